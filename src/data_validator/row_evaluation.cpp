// validate_row: one check script on one row, run as the passes run a rule's
// check, on the evaluator of the calling thread.
#include "common/data_row.hpp"
#include "data_validator/check_scope.hpp"
#include "data_validator/data_validator.hpp"
#include "data_validator/rule_evaluator.hpp"

namespace velk {

std::optional<ValidationError> DataValidator::validate_row(std::size_t row_index, const DataRow& row,
                                                           const ValidationRule& rule,
                                                           std::string_view script) {
  RuleEvaluator& evaluator = calling_thread_evaluator();
  const CompiledScript& compiled = evaluator.compile_check(script);
  CheckScope& scope = evaluator.scope();
  scope.begin_row(row);
  const RuleTarget target = target_of(reference_, rule, row);
  if (scope.answers_no(target, compiled) || !evaluator.run_check(rule, compiled, target)) return std::nullopt;
  return ValidationError::from_rule(rule, row_index);
}

}  // namespace velk
