// CheckScope: the named values a check script sees when it judges one row
// under one rule.
//
// The values are, in push order (a later entry hides an earlier one of the
// same name): current_date, value, value_str, is_latin1_column,
// is_numeric_column, max_length (when the rule has a length), every other
// cell of the row under its own name, date_start, date_end, elevation_min,
// elevation_max, depth_min, depth_max (when the row has their columns), the
// dataset_ entries, latitude, longitude, country_en, country_ja and the
// three prefecture verdicts (when the row has the prefecture columns).
//
// A validation pass evaluates hundreds of rules on one row, so the scope is
// built in the engine's two layers (script_engine.hpp): the cells and the
// row's facts, which come later in push order, go into the upper layer once
// per row, each cell converted once; the six rule entries go into the lower
// layer per evaluation, and the rule's own cell is taken out of the upper
// layer while the rule runs (a row fact of that name stays). Looking a name
// up through the layers then gives what the push order gives.
//
// Only what a script can see is made: the scope knows the scripts it serves
// (read_by), a row entry that none of them can read (CompiledScript::
// may_read) is left out, a rule entry that the running script cannot read is
// left as it is, an entry that already holds what the script must see is not
// set again, and a cell is converted on its first use in a row.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/data_row.hpp"
#include "data_validator/reference_data.hpp"
#include "data_validator/script_engine.hpp"
#include "data_validator/validation_rule.hpp"

namespace velk {

/// The rule an evaluation runs under: the row's cell of its column (the
/// cell's column index; nothing when the row lacks it), its length, which
/// differs from the stored rule's for a wildcard rule's per-column copy, and
/// the column's facts.
struct RuleTarget {
  std::optional<ColumnIndex> cell;
  std::optional<std::int64_t> length;
  ColumnFacts facts;
};

/// The target of `rule` as stored, on `row`.
RuleTarget target_of(const ReferenceData& reference, const ValidationRule& rule, const DataRow& row);

class CheckScope {
 public:
  /// A scope over `engine` that takes the dataset_ entries and the
  /// prefecture verdicts from `reference`, which must outlive it.
  CheckScope(const ReferenceData& reference, ScriptEngine& engine);

  /// Adds `script` to the scripts evaluated in this scope.
  void read_by(const CompiledScript& script);

  /// Starts a row (it must outlive the evaluations on it): its cells, facts
  /// and prefecture verdicts, and today's date. Any other use of the engine's
  /// layers in between needs the row started again.
  void begin_row(const DataRow& row);

  /// Sets the scope for evaluating `script` under `target` on the current row.
  void for_rule(const RuleTarget& target, const CompiledScript& script);

  /// Whether `script` answers the same on every row of the current row's
  /// table whose rule entries hold the same values: it is steady (reaches
  /// only library functions that answer from their arguments,
  /// script_source.hpp), and of the scope it reads nothing but its rule's
  /// entries: no cell, no row fact, not today's date.
  bool judges_cell_alone(const CompiledScript& script) const;

  /// Whether `script` answers false under `target` on the current row
  /// without being run: its guard is is_latin1_column or is_numeric_column,
  /// which the target's column makes false (and no cell of that name hides
  /// the rule's entry).
  bool answers_no(const RuleTarget& target, const CompiledScript& script) const;

 private:
  // Names the scope uses, interned in the engine.
  struct Names {
    explicit Names(ScriptEngine& engine);
    ScriptEngine::Name current_date, value, value_str, is_latin1_column, is_numeric_column, max_length;
    ScriptEngine::Name date_start, date_end;
    ScriptEngine::Name float_facts[4];
    ScriptEngine::Name text_facts[4];
    ScriptEngine::Name prefecture_ja_valid, prefecture_en_valid, prefecture_match;
  };

  bool readable(ScriptEngine::Name name) const {
    return readers_read_all_ || (name < readers_.size() && readers_[name]);
  }
  void use_table(const std::shared_ptr<ColumnTable>& table);
  void make_text(ColumnIndex column);
  void make_value(ColumnIndex column);
  void push_row_facts(const DataRow& row);
  void push_fact(ScriptEngine::Name name) { pushed_facts_.push_back(name); }
  bool is_pushed_fact(ScriptEngine::Name name) const;
  void restore_hidden_cell();
  const std::string& today();

  const ReferenceData& reference_;
  ScriptEngine& engine_;
  Names names_;
  std::vector<ScriptEngine::Name> dataset_names_;  ///< "dataset_" + key, one per entry
  std::vector<std::string_view> dataset_values_;
  std::vector<ScriptEngine::Name> fact_names_;     ///< every name a row fact may have

  // The column table of the rows: each column's name and whether a row fact
  // may share it, and the columns the row facts come from.
  std::shared_ptr<ColumnTable> table_;
  std::vector<ScriptEngine::Name> column_names_;
  std::vector<bool> may_be_fact_;
  bool cell_named_latin1_ = false, cell_named_numeric_ = false;  ///< a column so named
  struct FactColumns {
    std::optional<ColumnIndex> date_start, date_end, japanese_prefecture, romanised_prefecture;
    std::optional<ColumnIndex> float_facts[4], text_facts[4];
  } fact_columns_;

  bool readers_read_all_ = false;
  std::vector<bool> readers_;  ///< by name: some script served may read it

  const DataRow* row_ = nullptr;
  std::vector<std::string_view> texts_;  ///< the row's cells by column index
  std::vector<std::uint8_t> made_;       ///< by column index: kTextMade | kValueMade
  static constexpr std::uint8_t kTextMade = 1, kValueMade = 2;
  std::vector<ScriptEngine::Name> pushed_facts_;  ///< the facts the row has
  std::optional<ColumnIndex> hidden_;  ///< the cell taken out of the upper layer

  // What the lower layer holds now, so that an unchanged entry is not set
  // again: for value and value_str the cell slot, kEmptyText or kUnknown.
  static constexpr std::int64_t kUnknown = -2, kEmptyText = -1;
  struct Lower {
    std::int64_t value = kUnknown, value_str = kUnknown;
    int latin1 = -1, numeric = -1;  ///< -1 unknown, else the yes/no
    bool length_known = false;
    std::optional<std::int64_t> length;
  } lower_;
  void set_cell_entry(ScriptEngine::Name name, std::int64_t& held, const std::optional<ColumnIndex>& cell,
                      ScriptEngine::CellPart part);
  void set_bool_entry(ScriptEngine::Name name, int& held, bool value);

  std::time_t date_time_ = -1;
  std::string date_;
};

/// The scope of a repair script: value, value_str, every other cell of the
/// row under its own name, and the dataset_ entries; only those named in
/// `names_read` when it is given (the names the script can read, names_read
/// of script_source.hpp).
void fill_repair_scope(ScriptScope& scope, const ReferenceData& reference, const DataRow& row,
                       std::string_view column, const std::vector<std::string>* names_read = nullptr);

}  // namespace velk
