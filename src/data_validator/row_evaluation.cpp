#include "data_validator/row_evaluation.hpp"

#include <cstdio>
#include <string>

#include "data_validator/check_scope.hpp"
#include "data_validator/data_validator.hpp"

namespace velk {

bool check_says_yes(ScriptEngine& engine, const ScriptScope& scope, const ValidationRule& rule,
                    std::string_view script) {
  auto answer = engine.evaluate_bool(script, scope);
  if (answer) return *answer;
  // One write per line, so that lines from other threads do not interleave.
  const std::string line =
      "Warning: Script error in rule " + rule.error_code + ": " + answer.error() + "\n";
  std::fputs(line.c_str(), stderr);
  return false;
}

std::optional<ValidationError> DataValidator::validate_row(std::size_t row_index, const DataRow& row,
                                                           const ValidationRule& rule,
                                                           std::string_view script) {
  CheckScope scope(*this);
  scope.begin_row(row);
  if (!check_says_yes(engine_, scope.for_rule(target_of(*this, rule, row)), rule, script))
    return std::nullopt;
  return ValidationError::from_rule(rule, row_index);
}

}  // namespace velk
