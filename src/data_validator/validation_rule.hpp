// The records of the validation engine: a rule of the rules database, an error
// one rule found in one row, and one group of errors for the summary workbook.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace velk {

/// One row of the rules table `errorcheck`, in the table's column order.
struct ValidationRule {
  std::int64_t pk_uid = 0;              ///< table key; the order of the rule list
  std::optional<std::int64_t> id;       ///< carried, read by nothing
  std::string column;                   ///< a standard column name, or "*" for every column
  std::optional<std::int64_t> length;   ///< maximum length of the column's values
  std::optional<std::int64_t> required; ///< the flag is on only when this is exactly 1
  std::optional<std::int64_t> unique;   ///< the flag is on only when this is exactly 1
  std::optional<std::string> error;     ///< the check script
  std::string error_code;               ///< e.g. "W007"; repairs find their rule by it
  std::string error_type;               ///< shown to users; empty marks a silent rule
  std::string color;                    ///< colour of the error's mark
  std::string message;                  ///< the error message
  std::optional<std::string> summary;   ///< text for the error-summary workbook
  std::optional<std::string> repair_script;

  bool is_required() const { return required == 1; }
  bool is_unique() const { return unique == 1; }
  /// The check script, or the empty text when the rule has none.
  const std::string& check_script() const {
    static const std::string none;
    return error ? *error : none;
  }
  /// The repair script, or the empty text when the rule has none.
  const std::string& repair() const {
    static const std::string none;
    return repair_script ? *repair_script : none;
  }
};

/// The texts of an error, as its rule gives them (for a wildcard rule, with
/// the real column and its length, and the message naming the column where
/// the code asks for it). Errors of one rule share one copy: a conversion
/// may report millions of errors from a few dozen rules.
struct ErrorTexts {
  std::optional<std::int64_t> length;
  std::string column;
  std::string error_code;
  std::string error_type;
  std::string color;
  std::string message;
  std::string summary;  ///< empty when the rule has none

  /// The texts of `rule`'s errors.
  static ErrorTexts of_rule(const ValidationRule& rule) {
    return ErrorTexts{rule.length,     rule.column,  rule.error_code,
                      rule.error_type, rule.color,   rule.message,
                      rule.summary.value_or(std::string())};
  }

  bool operator==(const ErrorTexts&) const = default;
};

/// One error: the texts it shares with the other errors of its rule, plus
/// the zero-based row index in the list that the pass was given.
class ValidationError {
 public:
  /// An error with empty texts in row 0.
  ValidationError() : texts_(no_texts()) {}
  /// An error of row `row` with shared texts; `texts` must not be null.
  ValidationError(std::shared_ptr<const ErrorTexts> texts, std::size_t row)
      : texts_(std::move(texts)), row(row) {}
  /// An error of row `row` with texts of its own.
  ValidationError(ErrorTexts texts, std::size_t row)
      : ValidationError(std::make_shared<const ErrorTexts>(std::move(texts)), row) {}

  /// The error that `rule` reports for row `row`, with texts of its own;
  /// passes that report many errors of a rule share one ErrorTexts instead.
  static ValidationError from_rule(const ValidationRule& rule, std::size_t row) {
    return ValidationError(ErrorTexts::of_rule(rule), row);
  }

  const ErrorTexts& texts() const { return *texts_; }
  const std::shared_ptr<const ErrorTexts>& shared_texts() const { return texts_; }
  const std::optional<std::int64_t>& length() const { return texts_->length; }
  const std::string& column() const { return texts_->column; }
  const std::string& error_code() const { return texts_->error_code; }
  const std::string& error_type() const { return texts_->error_type; }
  const std::string& color() const { return texts_->color; }
  const std::string& message() const { return texts_->message; }
  const std::string& summary() const { return texts_->summary; }

  friend bool operator==(const ValidationError& a, const ValidationError& b) {
    return a.row == b.row && (a.texts_ == b.texts_ || *a.texts_ == *b.texts_);
  }

 private:
  static const std::shared_ptr<const ErrorTexts>& no_texts() {
    static const auto none = std::make_shared<const ErrorTexts>();
    return none;
  }
  std::shared_ptr<const ErrorTexts> texts_;

 public:
  std::size_t row = 0;
};

/// One group of errors for the error-summary workbook.
struct ErrorSummary {
  std::optional<std::int64_t> length;  ///< of the group's first error
  std::string error_code;
  std::string error_type;
  std::string color;
  std::string message;
  std::string summary;                 ///< the display text of the group
  std::optional<std::string> column;   ///< only for codes that begin with "W"
  std::size_t count = 0;

  bool operator==(const ErrorSummary&) const = default;
};

}  // namespace velk
