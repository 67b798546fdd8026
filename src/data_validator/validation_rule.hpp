// The records of the validation engine: a rule of the rules database, an error
// one rule found in one row, and one group of errors for the summary workbook.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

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

/// One error: a rule's copies plus the zero-based row index in the list that
/// the pass was given. For a wildcard rule `column` is the real column.
struct ValidationError {
  std::optional<std::int64_t> length;
  std::string column;
  std::string error_code;
  std::string error_type;
  std::string color;
  std::string message;
  std::string summary;  ///< empty when the rule has none
  std::size_t row = 0;

  /// The error that `rule` reports for row `row`.
  static ValidationError from_rule(const ValidationRule& rule, std::size_t row) {
    return ValidationError{rule.length,     rule.column,  rule.error_code,
                           rule.error_type, rule.color,   rule.message,
                           rule.summary.value_or(std::string()), row};
  }

  bool operator==(const ValidationError&) const = default;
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
