// RuleEvaluator: what one thread needs to run the validator's rules on rows:
// an engine of its own, every rule's check and repair script compiled in it
// once, a check scope over it and a repair scope to fill.
//
// The passes share the rows out among threads (worker_threads.hpp) and give
// each thread one evaluator; the validator keeps them from one pass to the
// next until its rules or reference data change.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "data_validator/check_scope.hpp"
#include "data_validator/script_engine.hpp"
#include "data_validator/script_scope.hpp"

namespace velk {

class RuleEvaluator {
 public:
  /// Compiles the check and repair scripts of every rule of `rules`, whose
  /// checks and repairs see `reference`; both must outlive the evaluator.
  RuleEvaluator(const std::vector<ValidationRule>& rules, const ReferenceData& reference);
  RuleEvaluator(const RuleEvaluator&) = delete;
  RuleEvaluator& operator=(const RuleEvaluator&) = delete;

  CheckScope& scope() { return scope_; }

  /// The compiled check script of rule `rule` (its position in the rule
  /// list), for CheckScope::for_rule.
  const CompiledScript& check(std::size_t rule) const { return checks_[rule]; }

  /// Whether the check script of rule `rule` (its position in the rule
  /// list) says yes in the scope as set; a failing check prints
  /// its warning and counts as no.
  bool check_says_yes(std::size_t rule);

  /// The result text of the repair script of rule `rule` on `row`, in the
  /// repair scope of `rule`'s column. This uses the engine's scope: the
  /// check scope's row must be started again afterwards.
  Result<std::string> repair(std::size_t rule, const DataRow& row);

 private:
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

/// True when `answer` is yes. A failed answer prints "Warning: Script error
/// in rule {code}: {text}" (through the console) and counts as no.
bool check_says_yes(const Result<bool>& answer, const ValidationRule& rule);

/// The text a failed repair of `rule` stops a pass with.
std::string repair_failure(const ValidationRule& rule, const std::string& engine_text);

}  // namespace velk
