// Repairs: reported errors mended by their rule's repair script, and the
// silent rules that mend cells without reporting anything.
#include <unordered_map>

#include "common/data_row.hpp"
#include "data_validator/check_scope.hpp"
#include "data_validator/data_validator.hpp"
#include "data_validator/row_evaluation.hpp"

namespace velk {

Result<std::string> DataValidator::execute_repair_script(const DataRow& row,
                                                         const ValidationRule& rule,
                                                         std::string_view script) {
  ScriptScope scope;
  fill_repair_scope(scope, *this, row, rule.column);
  auto text = engine_.evaluate_text(script, scope);
  if (!text)
    return fail("Failed to execute repair script for rule " + rule.error_code + ": " + text.error());
  return text;
}

Result<void> DataValidator::apply_repairs(std::span<DataRow> rows,
                                          const std::vector<ValidationError>& errors) {
  // The first rule in list order that carries each code.
  std::unordered_map<std::string_view, const ValidationRule*> rule_of;
  for (const ValidationRule& rule : rules_) rule_of.try_emplace(rule.error_code, &rule);

  for (const ValidationError& error : errors) {
    const auto found = rule_of.find(error.error_code);
    if (found == rule_of.end()) return fail("Rule not found for error code: " + error.error_code);
    const ValidationRule& rule = *found->second;
    if (rule.repair().empty()) continue;
    // The passes only make errors for rows of the list they were given; an
    // error from elsewhere must not reach past the rows.
    if (error.row >= rows.size())
      return fail("Row index out of range for error code: " + error.error_code);
    DataRow& row = rows[error.row];
    auto repaired = execute_repair_script(row, rule, rule.repair());
    if (!repaired) return std::move(repaired).take_error();
    row.set(error.column, *repaired);
  }
  return {};
}

Result<void> DataValidator::apply_silent_repairs(std::span<DataRow> rows) {
  CheckScope scope(*this);
  for (const ValidationRule& rule : rules_) {
    if (!rule.error_type.empty() || rule.check_script().empty() || rule.repair().empty()) continue;
    for (DataRow& row : rows) {
      scope.begin_row(row);
      if (!check_says_yes(engine_, scope.for_rule(target_of(*this, rule, row)), rule, *rule.error))
        continue;
      auto repaired = execute_repair_script(row, rule, rule.repair());
      if (!repaired) return std::move(repaired).take_error();
      row.set(rule.column, *repaired);
    }
  }
  return {};
}

}  // namespace velk
