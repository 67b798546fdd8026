// CheckScope: the named values a check script sees when it judges one row
// under one rule.
//
// The values are, in push order (a later entry hides an earlier one of the
// same name): current_date, value, value_str, is_latin1_column,
// is_numeric_column, max_length (when the rule has a length), every other
// cell of the row under its own name, date_start, date_end, elevation_min,
// elevation_max, depth_min, depth_max (when the row has their columns), the
// dataset_ entries, latitude, longitude, country_en, country_ja and the
// three prefecture verdicts (when the row has the prefecture columns).
//
// A validation pass evaluates dozens of rules on one row, so the entries that
// do not depend on the rule (the cells, the row's named facts, the
// prefecture verdicts) are pushed once per row, and each evaluation adds its
// six rule entries after them and hides the rule's own cell. Since those six
// names then come last, this gives the same answers as the push order above
// unless a cell carries one of the six names; rows with such a cell are
// built in push order for every evaluation.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data_validator/script_scope.hpp"
#include "data_validator/validation_rule.hpp"

namespace velk {

class DataValidator;
class DataRow;

/// Whether a column is in the validator's latin-1 and numeric column sets.
struct ColumnFacts {
  bool latin1 = false;
  bool numeric = false;
};
ColumnFacts column_facts(const DataValidator& validator, std::string_view column);

/// The rule an evaluation runs under: its column and length, which differ
/// from the stored rule's for a wildcard rule's per-column copy, the row's
/// cell of that column (nothing when the row lacks it) and the column's facts.
struct RuleTarget {
  std::string_view column;
  std::optional<std::int64_t> length;
  std::optional<std::string_view> cell;
  ColumnFacts facts;
};

/// The target of `rule` as stored, on `row`.
RuleTarget target_of(const DataValidator& validator, const ValidationRule& rule, const DataRow& row);

class CheckScope {
 public:
  explicit CheckScope(const DataValidator& validator);

  /// Starts a row (it must outlive the evaluations on it); reads today's
  /// date and works out the row's facts and prefecture verdicts.
  void begin_row(const DataRow& row);

  /// The scope for evaluating `target` on the current row.
  const ScriptScope& for_rule(const RuleTarget& target);

 private:
  void push_rule_entries(const RuleTarget& target);
  void push_cells(std::string_view except, bool skip_except);
  void push_row_facts();
  bool is_pushed_fact(std::string_view name) const;

  const DataValidator& validator_;
  std::vector<std::string> dataset_names_;  ///< "dataset_" + key, one per entry
  std::vector<std::string_view> dataset_values_;

  const DataRow* row_ = nullptr;
  std::string current_date_;
  bool row_names_own_entry_ = false;  ///< a cell is called like one of the six rule entries
  std::vector<std::string_view> pushed_facts_;
  std::optional<bool> prefecture_ja_valid_, prefecture_en_valid_, prefecture_match_;

  ScriptScope scope_;
  ScriptScope::Mark row_mark_;
};

/// The scope of a repair script: value, value_str, every other cell of the
/// row under its own name, and the dataset_ entries.
void fill_repair_scope(ScriptScope& scope, const DataValidator& validator, const DataRow& row,
                       std::string_view column);

}  // namespace velk
