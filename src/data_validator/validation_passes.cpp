// The three validation passes over a conversion's rows.
#include <cmath>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "data_validator/check_scope.hpp"
#include "data_validator/data_validator.hpp"
#include "data_validator/error_aggregation.hpp"
#include "data_validator/row_evaluation.hpp"
#include "main/app_handle.hpp"
#include "main/data_row.hpp"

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

std::vector<ValidationError> DataValidator::validate_data(std::span<const DataRow> rows,
                                                          AppHandle* window) {
  const auto zero_checked = zero_check_columns(rules_);
  std::vector<const ValidationRule*> evaluated;
  for (const ValidationRule& rule : rules_)
    if (is_evaluated(rule)) evaluated.push_back(&rule);

  std::vector<ValidationError> errors;
  CheckScope scope(*this);
  std::string column;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const DataRow& row = rows[i];
    scope.begin_row(row);
    for (const ValidationRule* rule : evaluated) {
      const std::string& script = *rule->error;
      if (rule->column != "*") {
        if (check_says_yes(engine_, scope.for_rule({rule->column, rule->length}), *rule, script))
          errors.push_back(ValidationError::from_rule(*rule, i));
        continue;
      }
      const std::string& code = rule->error_code;
      for (const DataRow::Cell cell : row) {
        column.assign(cell.name);
        if (code == "W003" && zero_checked.count(column) != 0) continue;
        std::optional<std::int64_t> length = rule->length;
        if (code == "W007") {
          const auto found = column_lengths_.find(column);
          if (found == column_lengths_.end()) continue;
          length = found->second;
        }
        if (!check_says_yes(engine_, scope.for_rule({cell.name, length}), *rule, script)) continue;
        ValidationError& error = errors.emplace_back(ValidationError::from_rule(*rule, i));
        error.column = column;
        error.length = length;
        if (prefixes_column(code)) error.message = "\xEF\xBC\x88" + column + "\xEF\xBC\x89" + rule->message;
      }
    }
    if (window && (i % 10 == 0 || i + 1 == rows.size()))
      window->emit(kProgressEvent, progress_percent(i, rows.size()));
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
