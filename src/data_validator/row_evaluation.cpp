// validate_row: one check script on one row, in a scope built for it alone.
#include "data_validator/check_scope.hpp"
#include "data_validator/data_validator.hpp"
#include "data_validator/rule_evaluator.hpp"
#include "common/data_row.hpp"

namespace velk {

std::optional<ValidationError> DataValidator::validate_row(std::size_t row_index, const DataRow& row,
                                                           const ValidationRule& rule,
                                                           std::string_view script) {
  const CompiledScript& compiled = engine_.compile(script);
  CheckScope scope(reference_, engine_);
  scope.read_by(compiled);
  scope.begin_row(row);
  scope.for_rule(target_of(reference_, rule, row), compiled);
  if (!check_says_yes(engine_.run_bool(compiled), rule)) return std::nullopt;
  return ValidationError::from_rule(rule, row_index);
}

}  // namespace velk
