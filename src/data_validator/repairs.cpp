// Repairs: reported errors mended by their rule's repair script, and the
// silent rules that mend cells without reporting anything.
//
// The silent rules run one after another over all rows, and each sees what
// the earlier ones wrote. A row's repairs depend on that row alone, so the
// rows are shared out among threads and each row goes through all silent
// rules in turn: its scope is built once and again only after a repair
// changed it. What comes out is the same as rule after rule over all rows:
// the repairs are collected and written when every row is done, and when a
// repair fails, only those that come before the failure in rule-after-rule
// order are written, and only what those evaluations printed is printed, in
// that order.
#include <algorithm>
#include <mutex>
#include <optional>
#include <tuple>
#include <unordered_map>

#include "common/data_row.hpp"
#include "common/worker_threads.hpp"
#include "data_validator/check_scope.hpp"
#include "data_validator/data_validator.hpp"
#include "data_validator/rule_evaluator.hpp"
#include "data_validator/script_console.hpp"

namespace velk {

Result<std::string> DataValidator::execute_repair_script(const DataRow& row,
                                                         const ValidationRule& rule,
                                                         std::string_view script) {
  return calling_thread_evaluator().repair(rule, script, row);
}

Result<void> DataValidator::apply_repairs(std::span<DataRow> rows,
                                          const std::vector<ValidationError>& errors) {
  // The first rule in list order that carries each code.
  std::unordered_map<std::string_view, std::size_t> rule_of;
  for (std::size_t k = 0; k < rules_.size(); ++k) rule_of.try_emplace(rules_[k].error_code, k);

  // The repairs go in error order, on this thread.
  RuleEvaluator& repairer = calling_thread_evaluator();
  for (const ValidationError& error : errors) {
    const auto found = rule_of.find(error.error_code());
    if (found == rule_of.end()) return fail("Rule not found for error code: " + error.error_code());
    if (rules_[found->second].repair().empty()) continue;
    // The passes only make errors for rows of the list they were given; an
    // error from elsewhere must not reach past the rows.
    if (error.row >= rows.size())
      return fail("Row index out of range for error code: " + error.error_code());
    DataRow& row = rows[error.row];
    auto repaired = repairer.repair(found->second, row);
    if (!repaired) return std::move(repaired).take_error();
    row.set(error.column(), *repaired);
  }
  return {};
}

namespace {

constexpr std::size_t kSilentChunkRows = 256;

/// A point in rule-after-rule order: the silent rule's turn, then the row.
struct Turn {
  std::size_t rule = 0;  ///< position among the silent rules
  std::size_t row = 0;
  auto operator<=>(const Turn&) const = default;
};

/// What one chunk of rows gave.
struct SilentChunk {
  struct Change {
    Turn turn;
    std::string text;
  };
  struct Printed {
    Turn turn;
    std::size_t from, to;  ///< pieces of `console`
  };
  std::vector<Change> changes;  ///< in row order, each row's in rule order
  std::vector<Printed> printed;
  ConsoleCapture console;
  std::optional<std::pair<Turn, std::string>> failure;  ///< the chunk's first, by turn
};

}  // namespace

Result<void> DataValidator::apply_silent_repairs(std::span<DataRow> rows) {
  std::vector<std::size_t> silent;  // positions in the rule list
  for (std::size_t k = 0; k < rules_.size(); ++k) {
    const ValidationRule& rule = rules_[k];
    if (rule.error_type.empty() && !rule.check_script().empty() && !rule.repair().empty()) silent.push_back(k);
  }
  if (silent.empty() || rows.empty()) return {};
  std::vector<ColumnFacts> facts;
  for (std::size_t k : silent) facts.push_back(reference_.column_facts(rules_[k].column));

  // A repair into a column the table lacks adds the column to the table,
  // which only one thread may do.
  bool tables_hold_columns = true;
  const ColumnTable* checked = nullptr;
  for (const DataRow& row : rows) {
    if (row.column_table().get() == checked) continue;
    checked = row.column_table().get();
    for (std::size_t k : silent) tables_hold_columns = tables_hold_columns && checked->find(rules_[k].column);
  }
  const unsigned threads = prepare_pass(rows.size(), kSilentChunkRows);
  const unsigned used = tables_hold_columns ? threads : 1;

  std::vector<SilentChunk> chunks((rows.size() + kSilentChunkRows - 1) / kSilentChunkRows);
  for_each_chunk_on(rows.size(), kSilentChunkRows, used, [&](unsigned worker, std::size_t begin, std::size_t end) {
    SilentChunk& chunk = chunks[begin / kSilentChunkRows];
    RuleEvaluator& evaluator = this->evaluator(worker);
    CheckScope& scope = evaluator.scope();
    ConsoleCapture::Scope capture(chunk.console);
    for (std::size_t i = begin; i < end; ++i) {
      const DataRow* current = &rows[i];
      std::optional<DataRow> repaired;  // the row with this pass's repairs so far
      scope.begin_row(*current);
      for (std::size_t s = 0; s < silent.size(); ++s) {
        const ValidationRule& rule = rules_[silent[s]];
        const Turn turn{s, i};
        const std::size_t printed_before = chunk.console.size();
        std::optional<ColumnIndex> cell = current->column_table()->find(rule.column);
        if (cell && !current->contains(*cell)) cell.reset();
        const RuleTarget target{cell, rule.length, facts[s]};
        const CompiledScript& check = evaluator.check(silent[s]);
        const bool says_yes = !scope.answers_no(target, check) && evaluator.run_check(silent[s], target);
        bool stop = false;
        if (says_yes) {
          auto text = evaluator.repair(silent[s], *current);
          if (!text) {
            if (!chunk.failure || turn < chunk.failure->first) chunk.failure.emplace(turn, text.error());
            stop = true;
          } else {
            if (!repaired) repaired.emplace(rows[i]);
            repaired->set(rule.column, *text);
            current = &*repaired;
            chunk.changes.push_back({turn, std::move(*text)});
            scope.begin_row(*current);
          }
        }
        if (chunk.console.size() != printed_before)
          chunk.printed.push_back({turn, printed_before, chunk.console.size()});
        if (stop) break;
      }
    }
  });

  // The first failure in rule-after-rule order ends the pass there.
  std::optional<std::pair<Turn, std::string>> failure;
  for (SilentChunk& chunk : chunks)
    if (chunk.failure && (!failure || chunk.failure->first < failure->first)) failure = std::move(chunk.failure);
  const auto before_failure = [&](const Turn& turn) { return !failure || turn < failure->first; };

  std::vector<std::pair<Turn, const SilentChunk::Printed*>> printed;
  for (const SilentChunk& chunk : chunks)
    for (const auto& piece : chunk.printed)
      if (before_failure(piece.turn) || piece.turn == failure->first) printed.emplace_back(piece.turn, &piece);
  std::sort(printed.begin(), printed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [turn, piece] : printed)
    chunks[turn.row / kSilentChunkRows].console.write_out(piece->from, piece->to);

  for (const SilentChunk& chunk : chunks)
    for (const auto& change : chunk.changes)
      if (before_failure(change.turn)) rows[change.turn.row].set(rules_[silent[change.turn.rule]].column, change.text);

  if (failure) return fail(std::move(failure->second));
  return {};
}

}  // namespace velk
