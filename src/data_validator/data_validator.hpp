// DataValidator: the validation engine of one conversion. It owns the rules
// and the reference data (reference_data.hpp) that the loaders fill from the
// rules database and the dataset workbook, and it is built, filled and used
// by the conversion's worker thread, then dropped. Scripts run on its
// evaluators (rule_evaluator.hpp), each with a script engine of its own: the
// passes over all rows share the rows out among threads of their own
// (worker_threads.hpp), one evaluator each, and their results are those of
// one thread; the one-off check and repair use the calling thread's.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "data_validator/name_map.hpp"
#include "data_validator/reference_data.hpp"
#include "data_validator/romaji.hpp"
#include "data_validator/rule_loaders.hpp"
#include "data_validator/validation_rule.hpp"

namespace velk {

class ProgressSink;
class DataRow;
class RuleEvaluator;

class DataValidator {
 public:
  /// No rules, empty maps and sets, no dataset information. Cannot fail.
  DataValidator();
  ~DataValidator();
  DataValidator(DataValidator&&) noexcept;
  DataValidator& operator=(DataValidator&&) noexcept;

  /// How many threads the passes over all rows use from now on (at least
  /// 1, the default); the conversion passes its own count. Every count
  /// gives the same results.
  void set_worker_threads(unsigned threads) { worker_threads_ = threads > 0 ? threads : 1; }

  // --- loaders of the rules database (each opens its own connection) ---

  /// Appends the rules in ascending PK_UID order and takes their lengths.
  Result<void> load_rules_from_db(const std::string& path);
  /// Takes the positive catalogue lengths, overwriting the rules' lengths.
  Result<void> load_column_lengths(const std::string& path);
  /// Adds the catalogue columns of type "latin1".
  Result<void> load_latin1_columns(const std::string& path);
  /// Adds the catalogue columns of type "numeric".
  Result<void> load_numeric_columns(const std::string& path);

  /// Adds name_ja -> name_en and name_en -> name_ja for every row of
  /// `prefectures`, then the romaji aliases whose canonical spelling is a
  /// key in some letter case. Texts: "Failed to open database: {}",
  /// "Failed to prepare statement: {}", "Failed to query prefectures: {}",
  /// "Failed to process row: {}" (rows read before it stay, no aliases).
  Result<void> load_prefecture_data(const std::string& path);
  /// The same two-way map from `countries`, without aliases ("Failed to
  /// query countries: {}").
  Result<void> load_country_data(const std::string& path);

  /// Finds the first row of the dataset workbook's first sheet whose
  /// DatasetNumber cell text equals `dataset_number` (exactly) and keeps its
  /// InstitutionCode, InstitutionName, InstitutionNameJapanese (from the
  /// column "InstitutionName(Japanese)") and DatasetAcronym (the text after
  /// its first "-", else empty) for every column the sheet has; no equal row
  /// clears the dataset information, which is not an error. Prints DEBUG
  /// lines on standard error. Texts: "Failed to open Excel file: {}", "No
  /// sheets found in workbook", "Failed to read worksheet: {}", "DatasetNumber
  /// column not found".
  Result<void> load_dataset_info(std::string workbook_bytes, const std::string& dataset_number);

  // --- prefecture look-ups (full Unicode lower-casing, White_Space trim) ---

  /// The value of a key equal to the text, else of a key beginning with it;
  /// null for none, and for an empty or blank text.
  const std::string* find_prefecture_by_prefix(std::string_view text) const;
  /// As find_prefecture_by_prefix, then a key contained in the text.
  const std::string* find_prefecture_by_contains(std::string_view text) const;

  /// Lower-cases the text and gives every romaji word its standard
  /// spelling (romaji.hpp): "Toukyou-To" gives "tokyo-to".
  static std::string normalize_romaji(std::string_view text);
  /// The standard spelling of one lower-cased word, or a copy of it.
  static std::string normalize_romaji_token(std::string_view word);

  // --- check scripts, validation passes, repairs ---
  // (row_evaluation.cpp, validation_passes.cpp, repairs.cpp; the summary
  // groups of the errors are aggregate_errors of error_aggregation.hpp)

  /// Evaluates `script` (the rule's check script) on `row` in the check
  /// scope (check_scope.hpp) and answers the error when the script says yes,
  /// as validate_data evaluates a rule on a row (rule_evaluator.hpp). A
  /// script that fails, or answers anything but a yes/no, prints "Warning:
  /// Script error in rule {code}: {text}" to standard error and counts as a
  /// pass.
  std::optional<ValidationError> validate_row(std::size_t row_index, const DataRow& row,
                                              const ValidationRule& rule, std::string_view script);

  /// Evaluates every rule with a check script and an error type on every
  /// row, a wildcard rule once per column of the row, and sends
  /// "validation-progress" through `progress` (when given) after rows 0, 10,
  /// 20, ... and the last.
  std::vector<ValidationError> validate_data(std::span<const DataRow> rows, ProgressSink* progress);
  /// Reports every row whose cell of a unique rule's column repeats an
  /// earlier row's (the first row once, before its first repeat).
  std::vector<ValidationError> validate_unique_constraints(std::span<const DataRow> rows) const;
  /// Reports every row whose cell of a required rule's column (a rule
  /// without check script) is missing or empty.
  std::vector<ValidationError> validate_required_fields(std::span<const DataRow> rows) const;

  /// Runs `script` (the rule's repair script) on `row` in the repair scope
  /// and answers its result's text, as apply_repairs repairs a cell
  /// (rule_evaluator.hpp). Fails with "Failed to execute repair script for
  /// rule {code}: {text}".
  Result<std::string> execute_repair_script(const DataRow& row, const ValidationRule& rule,
                                            std::string_view script);
  /// Repairs each error's cell with the repair script of the first rule that
  /// carries its code. Fails with "Rule not found for error code: {}" or the
  /// repair's text; repairs made before a failure stay.
  Result<void> apply_repairs(std::span<DataRow> rows, const std::vector<ValidationError>& errors);
  /// Runs each silent rule (empty error type, check and repair script) over
  /// all rows, writing the repair into the rule's column where the check
  /// says yes.
  Result<void> apply_silent_repairs(std::span<DataRow> rows);

  // --- members ---

  const std::vector<ValidationRule>& rules() const { return rules_; }
  /// What the loaders filled besides the rules (reference_data.hpp).
  const ReferenceData& reference() const { return reference_; }
  const NameMap& prefectures() const { return reference_.prefectures; }
  const NameMap& countries() const { return reference_.countries; }
  const ColumnSet& latin1_columns() const { return reference_.latin1_columns; }
  const ColumnSet& numeric_columns() const { return reference_.numeric_columns; }
  const ColumnLengths& column_lengths() const { return reference_.column_lengths; }
  const std::optional<DatasetInformation>& dataset_info() const { return reference_.dataset_info; }

 private:
  /// Readies one evaluator per thread for a pass over `rows` rows in chunks
  /// of `chunk_rows`, and answers how many threads it will use. Called on
  /// the pass's calling thread before any worker starts.
  unsigned prepare_pass(std::size_t rows, std::size_t chunk_rows);
  /// The threads a pass without script engines may use.
  unsigned pass_threads() const;
  /// The evaluator of thread `worker` of the pass prepare_pass readied
  /// (made on its first use).
  RuleEvaluator& evaluator(unsigned worker);
  /// The evaluator for work on the calling thread alone: the repairs of
  /// reported errors, validate_row and execute_repair_script.
  RuleEvaluator& calling_thread_evaluator();
  /// Drops the evaluators: what they compiled and took no longer holds.
  void forget_evaluators();

  unsigned worker_threads_ = 1;
  std::vector<std::unique_ptr<RuleEvaluator>> evaluators_;
  const DataValidator* evaluators_owner_ = nullptr;  ///< a moved validator makes them anew
  std::vector<ValidationRule> rules_;
  ReferenceData reference_;
};

}  // namespace velk
