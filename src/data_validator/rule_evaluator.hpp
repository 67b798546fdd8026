// RuleEvaluator: what one thread needs to run rules on rows: an engine of
// its own, every rule's check and repair script compiled in it once, a check
// scope over it and a repair scope to fill.
//
// Every check and every repair of the validator runs through one: the passes
// share the rows out among threads (worker_threads.hpp) and give each thread
// one evaluator, and the validator's one-off validate_row and
// execute_repair_script run on the evaluator of the calling thread. The
// validator keeps them from one pass to the next until its rules or
// reference data change.
//
// A failing check prints "Warning: Script error in rule {code}: {text}"
// (through the console, script_console.hpp) and counts as no; a failing
// repair answers "Failed to execute repair script for rule {code}: {text}".
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "data_validator/check_scope.hpp"
#include "data_validator/reference_data.hpp"
#include "data_validator/script_engine.hpp"
#include "data_validator/script_scope.hpp"
#include "data_validator/validation_rule.hpp"

namespace velk {

class RuleEvaluator {
 public:
  /// Compiles the check and repair scripts of every rule of `rules`, whose
  /// checks and repairs see `reference`; both must outlive the evaluator.
  RuleEvaluator(const std::vector<ValidationRule>& rules, const ReferenceData& reference);
  RuleEvaluator(const RuleEvaluator&) = delete;
  RuleEvaluator& operator=(const RuleEvaluator&) = delete;

  /// The check scope: begin_row before the checks of a row.
  CheckScope& scope() { return scope_; }

  /// The compiled check script of rule `rule` (its position in the rule
  /// list), for the scope's questions about it (answers_no, ...).
  const CompiledScript& check(std::size_t rule) const { return checks_[rule]; }

  /// `script` compiled as a check in this evaluator's engine (once per
  /// text), with the scope serving it from the next row on.
  const CompiledScript& compile_check(std::string_view script);

  /// Whether the check script of rule `rule` (its position in the rule list)
  /// says yes under `target` on the scope's current row: the scope is set
  /// for the target, then the script runs.
  bool run_check(std::size_t rule, const RuleTarget& target);
  /// The same for `script` (from compile_check) as the check of `rule`,
  /// which need not be in the rule list.
  bool run_check(const ValidationRule& rule, const CompiledScript& script, const RuleTarget& target);

  /// The result text of the repair script of rule `rule` (its position in
  /// the rule list) on `row`, in the repair scope of the rule's column. This
  /// uses the engine's scope: the check scope's row must be started again
  /// afterwards.
  Result<std::string> repair(std::size_t rule, const DataRow& row);
  /// The same for `script` as the repair of `rule`, which need not be in the
  /// rule list (compiled here once per text).
  Result<std::string> repair(const ValidationRule& rule, std::string_view script, const DataRow& row);

 private:
  /// `reads`: the names the script can read, or null when it may read any.
  Result<std::string> run_repair(const ValidationRule& rule, const CompiledScript& script,
                                 const std::vector<std::string>* reads, const DataRow& row);

  const std::vector<ValidationRule>& rules_;
  const ReferenceData& reference_;
  ScriptEngine engine_;
  std::vector<CompiledScript> checks_;   ///< by rule position
  std::vector<CompiledScript> repairs_;  ///< by rule position
  /// By rule position: the names its repair script can read, or nothing when
  /// it may read any name.
  std::vector<std::optional<std::vector<std::string>>> repair_reads_;
  CheckScope scope_;
  ScriptScope repair_scope_;
};

}  // namespace velk
