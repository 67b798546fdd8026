/*
 * Compiles every rule's check and repair once, at construction, in this evaluator's own engine,
 * and stores them by rule position so later calls can look them up by index. A check sets the
 * check scope for its target, then runs the script as a yes/no answer; a failed answer prints a
 * warning and counts as no. A repair fills a separate repair scope for the rule's column from the
 * row and reference data, limited to the names the script reads when those are known, and runs the
 * script for its text.
 */
#include "data_validator/rule_evaluator.hpp"

#include "data_validator/script_console.hpp"
#include "data_validator/script_source.hpp"

namespace velk {
namespace {

// A value in `answer` is returned as it stands; an error is printed and becomes false. For
// example, error code "E12" with error "boom" prints "Warning: Script error in rule E12: boom".
bool says_yes(const Result<bool>& answer, const ValidationRule& rule) {
  if (answer) return *answer;
  console_write(ConsoleStream::Error,
                "Warning: Script error in rule " + rule.error_code + ": " + answer.error() + "\n");
  return false;
}

}  // namespace

RuleEvaluator::RuleEvaluator(const std::vector<ValidationRule>& rules, const ReferenceData& reference)
    : rules_(rules), reference_(reference), scope_(reference, engine_) {
  checks_.reserve(rules.size());
  repairs_.reserve(rules.size());
  repair_reads_.reserve(rules.size());
  for (const ValidationRule& rule : rules) {
    // An empty script still takes a slot, as a default CompiledScript, so positions stay aligned
    // with `rules`. Checks go through compile_check so the scope learns what they read; repairs do
    // not.
    checks_.push_back(rule.check_script().empty() ? CompiledScript{} : compile_check(rule.check_script()));
    repairs_.push_back(rule.repair().empty() ? CompiledScript{} : engine_.compile(rule.repair()));
    // Nothing is stored both for an empty repair and for one whose names cannot be listed; either
    // way run_repair then gets null.
    repair_reads_.push_back(rule.repair().empty() ? std::nullopt : names_read(rule.repair()));
  }
}

const CompiledScript& RuleEvaluator::compile_check(std::string_view script) {
  const CompiledScript& compiled = engine_.compile(script);
  // engine_.compile caches by text, so the same text gives back the same object and the scope is
  // told about it again.
  scope_.read_by(compiled);
  return compiled;
}

bool RuleEvaluator::run_check(std::size_t rule, const RuleTarget& target) {
  return run_check(rules_[rule], checks_[rule], target);
}

bool RuleEvaluator::run_check(const ValidationRule& rule, const CompiledScript& script, const RuleTarget& target) {
  scope_.for_rule(target, script);
  return says_yes(engine_.run_bool(script), rule);
}

Result<std::string> RuleEvaluator::repair(std::size_t rule, const DataRow& row) {
  const auto& reads = repair_reads_[rule];
  // An empty optional becomes null, meaning the repair may read any name.
  return run_repair(rules_[rule], repairs_[rule], reads ? &*reads : nullptr, row);
}

Result<std::string> RuleEvaluator::repair(const ValidationRule& rule, std::string_view script, const DataRow& row) {
  // names_read is worked out again on every call; only the compiled script is cached by text.
  const auto reads = names_read(script);
  return run_repair(rule, engine_.compile(script), reads ? &*reads : nullptr, row);
}

Result<std::string> RuleEvaluator::run_repair(const ValidationRule& rule, const CompiledScript& script,
                                              const std::vector<std::string>* reads, const DataRow& row) {
  fill_repair_scope(repair_scope_, reference_, row, rule.column, reads);
  // Running with a scope clears and reloads the engine's layers, which is why the check scope's
  // row must be begun again afterwards.
  auto text = engine_.run_text(script, repair_scope_);
  if (!text) return fail("Failed to execute repair script for rule " + rule.error_code + ": " + text.error());
  return text;
}

}  // namespace velk
