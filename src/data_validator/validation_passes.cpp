// The three validation passes over a conversion's rows.
#include <cmath>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "common/data_row.hpp"
#include "common/progress_sink.hpp"
#include "data_validator/check_scope.hpp"
#include "data_validator/data_validator.hpp"
#include "data_validator/error_aggregation.hpp"
#include "data_validator/row_evaluation.hpp"

namespace velk {
namespace {

constexpr const char* kProgressEvent = "validation-progress";

bool is_evaluated(const ValidationRule& rule) {
  return !rule.check_script().empty() && !rule.error_type.empty();
}

/// The columns that have a rule of their own about zero values; the W003
/// wildcard rule leaves them to it.
std::unordered_set<std::string> zero_check_columns(const std::vector<ValidationRule>& rules) {
  std::unordered_set<std::string> columns;
  for (const ValidationRule& rule : rules) {
    const std::string& script = rule.check_script();
    if (script.find("value == 0") != std::string::npos ||
        script.find("value <= 0") != std::string::npos)
      columns.insert(rule.column);
  }
  return columns;
}

/// Codes whose per-column copies name their column in the message.
bool prefixes_column(const std::string& code) {
  return code == "W003" || code == "W004" || code == "W005" || code == "W007";
}

/// (i + 1) / n as a whole percentage, the quotient taken first.
std::int32_t progress_percent(std::size_t index, std::size_t count) {
  const double share = static_cast<double>(index + 1) / static_cast<double>(count);
  return static_cast<std::int32_t>(std::trunc(share * 100.0));
}

}  // namespace

namespace {

/// What validate_data needs to know about the columns of one column table,
/// worked out once per table rather than once per evaluation.
class ColumnPlans {
 public:
  struct Column {
    ColumnFacts facts;
    std::optional<std::int64_t> length;  ///< from the column-length map
    bool zero_checked = false;
  };

  ColumnPlans(const DataValidator& validator, const std::vector<const ValidationRule*>& rules,
              std::unordered_set<std::string> zero_checked)
      : validator_(validator), rules_(rules), zero_checked_(std::move(zero_checked)) {}

  /// Switches to the table of `row` (rows of one conversion share one).
  void use_table_of(const DataRow& row) {
    const ColumnTable* table = row.column_table().get();
    if (table == table_ && columns_.size() == table->size()) return;
    if (table != table_) columns_.clear();
    table_ = table;
    for (ColumnIndex c = static_cast<ColumnIndex>(columns_.size()); c < table->size(); ++c) {
      const std::string name(table->name(c));
      const auto length = validator_.column_lengths().find(name);
      columns_.push_back(Column{column_facts(validator_, name),
                                length == validator_.column_lengths().end()
                                    ? std::nullopt
                                    : std::optional<std::int64_t>(length->second),
                                zero_checked_.count(name) != 0});
    }
    rule_columns_.clear();
    for (const ValidationRule* rule : rules_) rule_columns_.push_back(table->find(rule->column));
  }

  const Column& column(ColumnIndex c) const { return columns_[c]; }
  /// The column index of the k-th rule's column, when the table has it.
  std::optional<ColumnIndex> rule_column(std::size_t k) const { return rule_columns_[k]; }

 private:
  const DataValidator& validator_;
  const std::vector<const ValidationRule*>& rules_;
  std::unordered_set<std::string> zero_checked_;
  const ColumnTable* table_ = nullptr;
  std::vector<Column> columns_;
  std::vector<std::optional<ColumnIndex>> rule_columns_;
};

}  // namespace

std::vector<ValidationError> DataValidator::validate_data(std::span<const DataRow> rows,
                                                          ProgressSink* progress) {
  std::vector<const ValidationRule*> evaluated;
  std::vector<ColumnFacts> rule_facts;
  for (const ValidationRule& rule : rules_) {
    if (!is_evaluated(rule)) continue;
    evaluated.push_back(&rule);
    rule_facts.push_back(column_facts(*this, rule.column));
  }
  ColumnPlans plans(*this, evaluated, zero_check_columns(rules_));

  std::vector<ValidationError> errors;
  CheckScope scope(*this);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const DataRow& row = rows[i];
    plans.use_table_of(row);
    scope.begin_row(row);
    for (std::size_t k = 0; k < evaluated.size(); ++k) {
      const ValidationRule& rule = *evaluated[k];
      const std::string& script = *rule.error;
      if (rule.column != "*") {
        const auto column = plans.rule_column(k);
        const RuleTarget target{rule.column, rule.length,
                                column ? row.get(*column) : std::nullopt, rule_facts[k]};
        if (check_says_yes(engine_, scope.for_rule(target), rule, script))
          errors.push_back(ValidationError::from_rule(rule, i));
        continue;
      }
      const std::string& code = rule.error_code;
      for (const DataRow::Cell cell : row) {
        const ColumnPlans::Column& column = plans.column(cell.column);
        if (code == "W003" && column.zero_checked) continue;
        std::optional<std::int64_t> length = rule.length;
        if (code == "W007") {
          if (!column.length) continue;
          length = column.length;
        }
        const RuleTarget target{cell.name, length, cell.text, column.facts};
        if (!check_says_yes(engine_, scope.for_rule(target), rule, script)) continue;
        ValidationError& error = errors.emplace_back(ValidationError::from_rule(rule, i));
        error.column = std::string(cell.name);
        error.length = length;
        if (prefixes_column(code))
          error.message = "\xEF\xBC\x88" + error.column + "\xEF\xBC\x89" + rule.message;
      }
    }
    if (progress && (i % 10 == 0 || i + 1 == rows.size()))
      progress->emit(kProgressEvent, progress_percent(i, rows.size()));
  }
  return errors;
}

std::vector<ValidationError> DataValidator::validate_unique_constraints(
    std::span<const DataRow> rows) const {
  std::vector<ValidationError> errors;
  for (const ValidationRule& rule : rules_) {
    if (!rule.is_unique()) continue;
    std::unordered_map<std::string_view, std::size_t> first_row_of;
    std::unordered_set<std::size_t> reported;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const auto cell = rows[i].get(rule.column);
      if (!cell || cell->empty()) continue;
      const auto [slot, inserted] = first_row_of.try_emplace(*cell, i);
      if (inserted) continue;
      if (reported.insert(slot->second).second)
        errors.push_back(ValidationError::from_rule(rule, slot->second));
      errors.push_back(ValidationError::from_rule(rule, i));
    }
  }
  return errors;
}

std::vector<ValidationError> DataValidator::validate_required_fields(
    std::span<const DataRow> rows) const {
  std::vector<ValidationError> errors;
  for (const ValidationRule& rule : rules_) {
    if (!rule.is_required() || !rule.check_script().empty()) continue;
    for (std::size_t i = 0; i < rows.size(); ++i)
      if (!rows[i].has_text(rule.column)) errors.push_back(ValidationError::from_rule(rule, i));
  }
  return errors;
}

std::vector<ErrorSummary> DataValidator::aggregate_errors(
    const std::vector<ValidationError>& errors) const {
  return group_errors(errors);
}

}  // namespace velk
