#include "data_validator/rule_evaluator.hpp"

#include "data_validator/script_console.hpp"
#include "data_validator/script_source.hpp"

namespace velk {

bool check_says_yes(const Result<bool>& answer, const ValidationRule& rule) {
  if (answer) return *answer;
  console_write(ConsoleStream::Error,
                "Warning: Script error in rule " + rule.error_code + ": " + answer.error() + "\n");
  return false;
}

std::string repair_failure(const ValidationRule& rule, const std::string& engine_text) {
  return "Failed to execute repair script for rule " + rule.error_code + ": " + engine_text;
}

RuleEvaluator::RuleEvaluator(const std::vector<ValidationRule>& rules, const ReferenceData& reference)
    : rules_(rules), reference_(reference), scope_(reference, engine_) {
  checks_.reserve(rules.size());
  repairs_.reserve(rules.size());
  repair_reads_.reserve(rules.size());
  for (const ValidationRule& rule : rules) {
    checks_.push_back(rule.check_script().empty() ? CompiledScript{} : engine_.compile(rule.check_script()));
    repairs_.push_back(rule.repair().empty() ? CompiledScript{} : engine_.compile(rule.repair()));
    repair_reads_.push_back(rule.repair().empty() ? std::nullopt : names_read(rule.repair()));
    if (!rule.check_script().empty()) scope_.read_by(checks_.back());
  }
}

bool RuleEvaluator::check_says_yes(std::size_t rule) {
  return velk::check_says_yes(engine_.run_bool(checks_[rule]), rules_[rule]);
}

Result<std::string> RuleEvaluator::repair(std::size_t rule, const DataRow& row) {
  const ValidationRule& stored = rules_[rule];
  const auto& reads = repair_reads_[rule];
  fill_repair_scope(repair_scope_, reference_, row, stored.column, reads ? &*reads : nullptr);
  auto text = engine_.run_text(repairs_[rule], repair_scope_);
  if (!text) return fail(repair_failure(stored, text.error()));
  return text;
}

}  // namespace velk
