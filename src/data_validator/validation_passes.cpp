// The three validation passes over a conversion's rows.
//
// validate_data shares the rows out among threads in chunks, each thread
// with an evaluator of its own (rule_evaluator.hpp). Rows are independent,
// so each chunk's errors are those one thread would have found; whoever
// finishes a chunk hands on every finished chunk at the front of the list in
// order (its errors, what its scripts printed and the progress events of its
// rows), so the list, the console and the events come out as one thread
// would have made them. The unique and required passes run each rule on a
// thread of its own (a unique rule compares rows with one another) and put
// the errors together in rule order.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>

#include "common/data_row.hpp"
#include "common/progress_sink.hpp"
#include "common/in_order_hand_on.hpp"
#include "common/worker_threads.hpp"
#include "common/standard_columns.hpp"
#include "data_validator/check_scope.hpp"
#include "data_validator/data_validator.hpp"
#include "data_validator/rule_evaluator.hpp"
#include "data_validator/script_console.hpp"
#include "data_validator/verdict_memo.hpp"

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
  return code == kZeroValueErrorCode || code == kValueErrorCode || code == kFormatErrorCode ||
         code == kLengthErrorCode;
}

/// The rules validate_data evaluates, with what it needs to know about them.
struct CheckPlan {
  struct Rule {
    std::size_t position;  ///< in the validator's rule list
    const ValidationRule* rule;
    ColumnFacts facts;     ///< of the rule's column
    bool wildcard;
    bool skips_zero_checked;    ///< W003: leaves columns with zero rules alone
    bool takes_column_length;   ///< W007: runs on columns with a length, with it
    bool names_column;          ///< its per-column message names the column
    std::shared_ptr<const ErrorTexts> texts;  ///< of its errors; wildcard rules make theirs per column
  };
  std::vector<Rule> rules;
  std::unordered_set<std::string> zero_checked;

  CheckPlan(const std::vector<ValidationRule>& all, const ReferenceData& reference)
      : zero_checked(zero_check_columns(all)) {
    for (std::size_t k = 0; k < all.size(); ++k)
      if (is_evaluated(all[k]))
        rules.push_back(Rule{k, &all[k], reference.column_facts(all[k].column), all[k].column == "*",
                             all[k].error_code == kZeroValueErrorCode, all[k].error_code == kLengthErrorCode,
                             prefixes_column(all[k].error_code),
                             std::make_shared<const ErrorTexts>(ErrorTexts::of_rule(all[k]))});
  }
};

/// What validate_data needs to know about the columns of one column table,
/// worked out once per table rather than once per evaluation.
class ColumnPlans {
 public:
  struct Column {
    ColumnFacts facts;
    std::optional<std::int64_t> length;  ///< from the column-length map
    bool zero_checked = false;
  };

  ColumnPlans(const ReferenceData& reference, const CheckPlan& plan) : reference_(reference), plan_(plan) {}

  /// Switches to the table of `row` (rows of one conversion share one).
  void use_table_of(const DataRow& row) {
    const ColumnTable* table = row.column_table().get();
    if (table == table_ && columns_.size() == table->size()) return;
    if (table != table_) columns_.clear();
    table_ = table;
    for (ColumnIndex c = static_cast<ColumnIndex>(columns_.size()); c < table->size(); ++c) {
      const std::string name(table->name(c));
      const auto length = reference_.column_lengths.find(name);
      columns_.push_back(Column{reference_.column_facts(name),
                                length == reference_.column_lengths.end()
                                    ? std::nullopt
                                    : std::optional<std::int64_t>(length->second),
                                plan_.zero_checked.count(name) != 0});
    }
    rule_columns_.clear();
    for (const CheckPlan::Rule& rule : plan_.rules) rule_columns_.push_back(table->find(rule.rule->column));
    wildcard_texts_.clear();
    memo_.reset(plan_.rules.size(), table->size());
    judges_cell_alone_.assign(plan_.rules.size(), kUnknown);
  }

  /// Whether the verdicts of the k-th planned rule's script may be
  /// remembered by cell text (CheckScope::judges_cell_alone), worked out on
  /// the table's first row.
  bool judges_cell_alone(std::size_t k, const CheckScope& scope, const CompiledScript& script) {
    auto& known = judges_cell_alone_[k];
    if (known == kUnknown) known = scope.judges_cell_alone(script) ? kYes : kNo;
    return known == kYes;
  }
  VerdictMemo& memo() { return memo_; }

  /// The texts of the k-th planned rule's errors in column `c`, which the
  /// rule checked with `length`: made once per rule and column.
  const std::shared_ptr<const ErrorTexts>& wildcard_texts(std::size_t k, ColumnIndex c,
                                                          std::optional<std::int64_t> length) {
    if (wildcard_texts_.size() <= k) wildcard_texts_.resize(plan_.rules.size());
    auto& of_rule = wildcard_texts_[k];
    if (of_rule.size() <= c) of_rule.resize(table_->size());
    auto& texts = of_rule[c];
    if (!texts) {
      const CheckPlan::Rule& planned = plan_.rules[k];
      ErrorTexts made = *planned.texts;
      made.column = std::string(table_->name(c));
      made.length = length;
      if (planned.names_column) made.message = "\xEF\xBC\x88" + made.column + "\xEF\xBC\x89" + made.message;
      texts = std::make_shared<const ErrorTexts>(std::move(made));
    }
    return texts;
  }

  const Column& column(ColumnIndex c) const { return columns_[c]; }
  /// The column index of the k-th planned rule's column, when the table has it.
  std::optional<ColumnIndex> rule_column(std::size_t k) const { return rule_columns_[k]; }

 private:
  const ReferenceData& reference_;
  const CheckPlan& plan_;
  const ColumnTable* table_ = nullptr;
  std::vector<Column> columns_;
  std::vector<std::optional<ColumnIndex>> rule_columns_;
  // Per planned rule and column index: the texts of a wildcard rule's errors.
  std::vector<std::vector<std::shared_ptr<const ErrorTexts>>> wildcard_texts_;
  static constexpr std::int8_t kUnknown = -1, kNo = 0, kYes = 1;
  std::vector<std::int8_t> judges_cell_alone_;  ///< by planned rule
  VerdictMemo memo_;
};

/// Evaluates every planned rule on rows [begin, end), appending the errors.
void check_rows(RuleEvaluator& evaluator, ColumnPlans& plans, const CheckPlan& plan,
                std::span<const DataRow> rows, std::size_t begin, std::size_t end,
                std::vector<ValidationError>& errors) {
  CheckScope& scope = evaluator.scope();
  // Whether the k-th planned rule finds an error under `target`, whose cell
  // holds `text`: remembered or worked out by its script.
  const auto says_yes = [&](std::size_t k, std::optional<ColumnIndex> memo_column,
                            const std::optional<std::string_view>& text, const RuleTarget& target,
                            const CompiledScript& script) {
    const std::size_t position = plan.rules[k].position;
    if (!plans.judges_cell_alone(k, scope, script)) return evaluator.run_check(position, target);
    VerdictMemo& memo = plans.memo();
    const std::size_t slot = memo.slot(k, memo_column);
    if (const auto known = memo.recall(slot, text)) return *known;
    const std::uint64_t writes = console_writes_on_this_thread();
    const bool verdict = evaluator.run_check(position, target);
    if (console_writes_on_this_thread() == writes) memo.remember(slot, text, verdict);
    return verdict;
  };
  std::vector<DataRow::Cell> cells;
  for (std::size_t i = begin; i < end; ++i) {
    const DataRow& row = rows[i];
    plans.use_table_of(row);
    scope.begin_row(row);
    cells.assign(row.begin(), row.end());
    for (std::size_t k = 0; k < plan.rules.size(); ++k) {
      const CheckPlan::Rule& planned = plan.rules[k];
      const ValidationRule& rule = *planned.rule;
      const CompiledScript& script = evaluator.check(planned.position);
      if (!planned.wildcard) {
        std::optional<ColumnIndex> cell = plans.rule_column(k);
        if (cell && !row.contains(*cell)) cell.reset();
        const RuleTarget target{cell, rule.length, planned.facts};
        if (scope.answers_no(target, script)) continue;
        const std::optional<std::string_view> text = cell ? row.get(*cell) : std::nullopt;
        if (says_yes(k, std::nullopt, text, target, script)) errors.emplace_back(planned.texts, i);
        continue;
      }
      for (const DataRow::Cell& cell : cells) {
        const ColumnPlans::Column& column = plans.column(cell.column);
        if (planned.skips_zero_checked && column.zero_checked) continue;
        std::optional<std::int64_t> length = rule.length;
        if (planned.takes_column_length) {
          if (!column.length) continue;
          length = column.length;
        }
        const RuleTarget target{cell.column, length, column.facts};
        if (scope.answers_no(target, script)) continue;
        if (!says_yes(k, cell.column, cell.text, target, script)) continue;
        errors.emplace_back(plans.wildcard_texts(k, cell.column, length), i);
      }
    }
  }
}

/// Rows per chunk: a few milliseconds of work, so that threads stay busy to
/// the end and progress events keep coming.
constexpr std::size_t kChunkRows = 64;

/// What one chunk of validate_data gives: its errors and what its scripts
/// printed.
struct CheckedChunk {
  std::vector<ValidationError> errors;
  ConsoleCapture console;
};

}  // namespace

std::vector<ValidationError> DataValidator::validate_data(std::span<const DataRow> rows,
                                                          ProgressSink* progress) {
  const CheckPlan plan(rules_, reference_);
  const unsigned threads = prepare_pass(rows.size(), kChunkRows);
  // Errors, script output and progress events come out in row order.
  std::vector<ValidationError> errors;
  InOrderHandOn<CheckedChunk> follower(
      (rows.size() + kChunkRows - 1) / kChunkRows, [&](std::size_t index, CheckedChunk& chunk) {
        if (errors.empty()) errors = std::move(chunk.errors);
        else errors.insert(errors.end(), std::make_move_iterator(chunk.errors.begin()),
                           std::make_move_iterator(chunk.errors.end()));
        chunk.console.write_out();
        if (!progress) return;
        const std::size_t end = std::min(rows.size(), (index + 1) * kChunkRows);
        for (std::size_t i = index * kChunkRows; i < end; ++i)
          if (i % 10 == 0 || i + 1 == rows.size()) progress->emit(kProgressEvent, progress_percent(i, rows.size()));
      });
  std::vector<ColumnPlans> plans(threads, ColumnPlans(reference_, plan));
  for_each_chunk_on(rows.size(), kChunkRows, threads, [&](unsigned worker, std::size_t begin, std::size_t end) {
    CheckedChunk chunk;
    {
      // One thread prints as it goes; several keep their lines for the follower.
      std::optional<ConsoleCapture::Scope> capture;
      if (threads > 1) capture.emplace(chunk.console);
      check_rows(evaluator(worker), plans[worker], plan, rows, begin, end, chunk.errors);
    }
    follower.finish(begin / kChunkRows, std::move(chunk));
  });
  return errors;
}

namespace {

/// A rule's column in rows that mostly share one column table: looked up by
/// index in that table, by name in any other.
class RuleColumn {
 public:
  RuleColumn(std::span<const DataRow> rows, const std::string& name) : name_(name) {
    if (!rows.empty()) {
      table_ = rows.front().column_table().get();
      index_ = table_->find(name);
    }
  }
  std::optional<std::string_view> in(const DataRow& row) const {
    if (row.column_table().get() != table_) return row.get(name_);
    return index_ ? row.get(*index_) : std::nullopt;
  }

 private:
  const std::string& name_;
  const ColumnTable* table_ = nullptr;
  std::optional<ColumnIndex> index_;
};

/// Rows per chunk of the unique and required passes.
constexpr std::size_t kColumnChunkRows = 16384;

/// Texts of its own for each of `rules`: threads that share one reference
/// count for millions of errors spend their time passing its cache line
/// around. The texts are the same, so the errors are too.
std::vector<std::shared_ptr<const ErrorTexts>> texts_of(const std::vector<const ValidationRule*>& rules) {
  std::vector<std::shared_ptr<const ErrorTexts>> texts;
  for (const ValidationRule* rule : rules) texts.push_back(std::make_shared<const ErrorTexts>(ErrorTexts::of_rule(*rule)));
  return texts;
}

/// The rows of one rule's column that hold a text, with where each text
/// was seen first. Rows are compared in parts by the hash of their text, a
/// part per thread, each part in row order, so every row learns the first
/// row of its text as one thread going row after row would.
class RepeatedTexts {
 public:
  static constexpr std::size_t kNone = ~std::size_t{0};

  RepeatedTexts(std::span<const DataRow> rows, const RuleColumn& column, unsigned threads)
      : cells_(rows.size()), hashes_(rows.size()), part_(rows.size(), kNoPart), first_(rows.size(), kNone),
        parts_(static_cast<std::uint8_t>(std::clamp(threads, 1u, 64u))) {
    for_each_chunk(rows.size(), kColumnChunkRows, threads, [&](std::size_t begin, std::size_t end) {
      for (std::size_t i = begin; i < end; ++i) {
        const auto cell = column.in(rows[i]);
        if (!cell || cell->empty()) continue;
        cells_[i] = *cell;
        hashes_[i] = std::hash<std::string_view>{}(*cell);
        part_[i] = static_cast<std::uint8_t>(hashes_[i] % parts_);
      }
    });
    for_each_chunk(parts_, 1, threads, [&](std::size_t part, std::size_t) { find_first_rows(part); });
  }

  /// The first row holding the text of row `i`, when that is an earlier
  /// row; kNone for a row that holds no text or the first of its text.
  std::size_t earlier_row_of(std::size_t i) const { return first_[i]; }

 private:
  static constexpr std::uint8_t kNoPart = 0xFF;

  // One open-addressing table of row numbers per part: the rows of the part
  // go in in row order, so the row a text finds there is its first.
  void find_first_rows(std::size_t part) {
    std::size_t count = 0;
    for (const std::uint8_t p : part_) count += p == part;
    std::size_t capacity = 16;
    while (capacity < 2 * count) capacity *= 2;
    const std::size_t mask = capacity - 1;
    std::vector<std::size_t> slots(capacity, kNone);
    for (std::size_t i = 0; i < part_.size(); ++i) {
      if (part_[i] != part) continue;
      for (std::size_t at = (hashes_[i] / parts_) & mask;; at = (at + 1) & mask) {
        const std::size_t seen = slots[at];
        if (seen == kNone) {
          slots[at] = i;
          break;
        }
        if (hashes_[seen] == hashes_[i] && cells_[seen] == cells_[i]) {
          first_[i] = seen;
          break;
        }
      }
    }
  }

  std::vector<std::string_view> cells_;
  std::vector<std::size_t> hashes_;
  std::vector<std::uint8_t> part_;    // per row: its part, or kNoPart without a text
  std::vector<std::size_t> first_;    // per row: the earlier first row of its text, or kNone
  std::uint8_t parts_;
};

}  // namespace

std::vector<ValidationError> DataValidator::validate_unique_constraints(
    std::span<const DataRow> rows) const {
  std::vector<ValidationError> errors;
  for (const ValidationRule& rule : rules_) {
    if (!rule.is_unique()) continue;
    const auto texts = std::make_shared<const ErrorTexts>(ErrorTexts::of_rule(rule));
    const RepeatedTexts repeated(rows, RuleColumn(rows, rule.column), pass_threads());
    // A text's first row is reported once, just before its first repeat.
    std::vector<bool> reported(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const std::size_t first = repeated.earlier_row_of(i);
      if (first == RepeatedTexts::kNone) continue;
      if (!reported[first]) {
        reported[first] = true;
        errors.emplace_back(texts, first);
      }
      errors.emplace_back(texts, i);
    }
  }
  return errors;
}

std::vector<ValidationError> DataValidator::validate_required_fields(
    std::span<const DataRow> rows) const {
  std::vector<const ValidationRule*> required;
  for (const ValidationRule& rule : rules_)
    if (rule.is_required() && rule.check_script().empty()) required.push_back(&rule);
  if (required.empty() || rows.empty()) return {};
  std::vector<RuleColumn> columns;
  for (const ValidationRule* rule : required) columns.emplace_back(rows, rule->column);
  // Rows in chunks on all threads, each chunk with its errors per rule;
  // put together rule by rule, chunk by chunk: rule after rule, row after row.
  const std::size_t chunks = (rows.size() + kColumnChunkRows - 1) / kColumnChunkRows;
  std::vector<std::vector<std::vector<ValidationError>>> found(chunks);
  for_each_chunk(rows.size(), kColumnChunkRows, pass_threads(), [&](std::size_t begin, std::size_t end) {
    auto& of_chunk = found[begin / kColumnChunkRows];
    of_chunk.resize(required.size());
    const auto texts = texts_of(required);
    for (std::size_t i = begin; i < end; ++i)
      for (std::size_t r = 0; r < required.size(); ++r) {
        const auto cell = columns[r].in(rows[i]);
        if (!cell || cell->empty()) of_chunk[r].emplace_back(texts[r], i);
      }
  });
  std::size_t total = 0;
  for (const auto& of_chunk : found)
    for (const auto& of_rule : of_chunk) total += of_rule.size();
  std::vector<ValidationError> errors;
  errors.reserve(total);
  for (std::size_t r = 0; r < required.size(); ++r)
    for (auto& of_chunk : found)
      errors.insert(errors.end(), std::make_move_iterator(of_chunk[r].begin()),
                    std::make_move_iterator(of_chunk[r].end()));
  return errors;
}

}  // namespace velk
