/*
 * Builds the named values that check and repair scripts see for one row. CheckScope fills two
 * engine layers: begin_row puts the row's cells and facts into the upper layer, and for_rule sets
 * the rule entries in the lower layer and takes the rule's own cell out of the upper one. read_by
 * must come before begin_row, because begin_row only makes the entries that some registered script
 * can read, and begin_row must come before for_rule. The scope caches what each layer holds so
 * that repeated rules on a row skip unchanged puts. fill_repair_scope instead fills a flat
 * ScriptScope from scratch on each call.
 */
#include "data_validator/check_scope.hpp"

#include <algorithm>

#include "common/data_row.hpp"
#include "common/standard_columns.hpp"
#include "data_validator/prefecture_verdicts.hpp"
#include "data_validator/scope_value.hpp"

namespace velk {
namespace {

using Layer = ScriptEngine::Layer;
using CellPart = ScriptEngine::CellPart;


// Row facts converted as floats (or texts): scope name, column.
constexpr std::pair<std::string_view, std::string_view> kFloatFacts[] = {
    {"elevation_min", "最低海抜"},
    {"elevation_max", "最高海抜"},
    {"depth_min", "最浅水深"},
    {"depth_max", "最深水深"}};
// Row facts that are always there as texts (empty when the row lacks them).
constexpr std::pair<std::string_view, std::string_view> kTextFacts[] = {
    {"latitude", "緯度（十進数表記）"},
    {"longitude", "経度（十進数表記）"},
    {"country_en", kCountryColumn},
    {"country_ja", kJapaneseCountryColumn}};

// Today's local date as eight digits: year, month, day. If strftime fails it returns 0, and the
// result is then an empty string.
std::string yyyymmdd(std::time_t now) {
  std::tm local{};
  localtime_r(&now, &local);
  char buffer[16];
  const std::size_t size = std::strftime(buffer, sizeof buffer, "%Y%m%d", &local);
  return std::string(buffer, size);
}

}  // namespace

// A column that the table knows but this row lacks gives no cell, so value and value_str become
// empty text for that rule.
RuleTarget target_of(const ReferenceData& reference, const ValidationRule& rule, const DataRow& row) {
  std::optional<ColumnIndex> cell = row.column_table()->find(rule.column);
  if (cell && !row.contains(*cell)) cell.reset();
  return RuleTarget{cell, rule.length, reference.column_facts(rule.column)};
}

CheckScope::Names::Names(ScriptEngine& engine)
    : current_date(engine.intern("current_date")),
      value(engine.intern("value")),
      value_str(engine.intern("value_str")),
      is_latin1_column(engine.intern("is_latin1_column")),
      is_numeric_column(engine.intern("is_numeric_column")),
      max_length(engine.intern("max_length")),
      date_start(engine.intern("date_start")),
      date_end(engine.intern("date_end")),
      prefecture_ja_valid(engine.intern("is_valid_prefecture_ja")),
      prefecture_en_valid(engine.intern("is_valid_prefecture_en")),
      prefecture_match(engine.intern("prefecture_match")) {
  // The bound 4 matches the sizes of kFloatFacts and kTextFacts, and of the two Names arrays
  // filled from them.
  for (std::size_t i = 0; i < 4; ++i) {
    float_facts[i] = engine.intern(kFloatFacts[i].first);
    text_facts[i] = engine.intern(kTextFacts[i].first);
  }
}

// dataset_values_ holds views into reference.dataset_info, so the reference data must outlive the
// scope. fact_names_ gathers every name a row fact can take; use_table and judges_cell_alone test
// against it.
CheckScope::CheckScope(const ReferenceData& reference, ScriptEngine& engine)
    : reference_(reference), engine_(engine), names_(engine) {
  if (const auto& info = reference.dataset_info) {
    for (const auto& [key, text] : *info) {
      dataset_names_.push_back(engine.intern("dataset_" + key));
      dataset_values_.push_back(text);
    }
  }
  fact_names_ = {names_.date_start, names_.date_end, names_.prefecture_ja_valid, names_.prefecture_en_valid,
                 names_.prefecture_match};
  fact_names_.insert(fact_names_.end(), std::begin(names_.float_facts), std::end(names_.float_facts));
  fact_names_.insert(fact_names_.end(), std::begin(names_.text_facts), std::end(names_.text_facts));
  fact_names_.insert(fact_names_.end(), dataset_names_.begin(), dataset_names_.end());
}

// The same table pointer whose column count is unchanged returns at once. A grown table interns
// only the columns it added, and a different table starts over. The fact columns are looked up
// again after any change.
void CheckScope::use_table(const std::shared_ptr<ColumnTable>& table) {
  if (table != table_) {
    table_ = table;
    column_names_.clear();
    may_be_fact_.clear();
    cell_named_latin1_ = cell_named_numeric_ = false;
  } else if (column_names_.size() == table->size()) {
    return;
  }
  for (ColumnIndex c = static_cast<ColumnIndex>(column_names_.size()); c < table->size(); ++c) {
    const ScriptEngine::Name name = engine_.intern(table->name(c));
    column_names_.push_back(name);
    may_be_fact_.push_back(std::find(fact_names_.begin(), fact_names_.end(), name) != fact_names_.end());
    cell_named_latin1_ = cell_named_latin1_ || name == names_.is_latin1_column;
    cell_named_numeric_ = cell_named_numeric_ || name == names_.is_numeric_column;
  }
  fact_columns_.date_start = table->find(kDateStartColumn);
  fact_columns_.date_end = table->find(kDateEndColumn);
  fact_columns_.japanese_prefecture = table->find(kJapanesePrefectureColumn);
  fact_columns_.romanised_prefecture = table->find(kRomanisedPrefectureColumn);
  for (std::size_t i = 0; i < 4; ++i) {
    fact_columns_.float_facts[i] = table->find(kFloatFacts[i].second);
    fact_columns_.text_facts[i] = table->find(kTextFacts[i].second);
  }
}

// Recomputed only when time() moves to another second, so the many rules on one row share one
// formatted date.
const std::string& CheckScope::today() {
  const std::time_t now = std::time(nullptr);
  if (now != date_time_) {
    date_time_ = now;
    date_ = yyyymmdd(now);
  }
  return date_;
}

// Merges the script's per-name read flags into readers_, so a name counts as readable if any
// served script may read it. reads_all makes every name readable.
void CheckScope::read_by(const CompiledScript& script) {
  if (script.reads_all) readers_read_all_ = true;
  if (readers_.size() < script.reads.size()) readers_.resize(script.reads.size(), false);
  for (std::size_t name = 0; name < script.reads.size(); ++name)
    if (script.reads[name]) readers_[name] = true;
}

// The made_ bits limit each cell to one conversion per row; begin_row resets them.
void CheckScope::make_text(ColumnIndex column) {
  if (made_[column] & kTextMade) return;
  engine_.set_cell_text(column, texts_[column]);
  made_[column] |= kTextMade;
}

void CheckScope::make_value(ColumnIndex column) {
  if (made_[column] & kValueMade) return;
  const ScopeValue value = integer_float_or_text(texts_[column]);
  // A cell whose value stays text gets its text slot set before the value is set.
  if (value.kind == ScriptKind::Text) make_text(column);
  engine_.set_cell_value(column, value);
  made_[column] |= kValueMade;
}

// Clearing the lower layer also requires resetting lower_. Without that reset, set_cell_entry and
// set_bool_entry would trust stale records and skip puts the new row needs.
void CheckScope::begin_row(const DataRow& row) {
  row_ = &row;
  use_table(row.column_table());
  engine_.clear(Layer::Upper);
  engine_.clear(Layer::Lower);
  hidden_.reset();
  lower_ = Lower{};
  // texts_ is only resized, so views from an earlier row may stay for columns this row lacks. They
  // are never read, because made_ is cleared and for_rule takes cells only from the row.
  texts_.resize(column_names_.size());
  made_.assign(column_names_.size(), 0);
  if (readable(names_.current_date)) engine_.put_text(Layer::Lower, names_.current_date, today());
  for (const DataRow::Cell cell : row) {
    texts_[cell.column] = cell.text;
    // The text is stored even when no script reads the cell by name, because a rule on that column
    // may still need it as value or value_str.
    if (!readable(column_names_[cell.column])) continue;
    make_value(cell.column);
    engine_.put_cell(Layer::Upper, column_names_[cell.column], cell.column, CellPart::Value);
  }
  push_row_facts(row);
}

// Each fact the row has is recorded in pushed_facts_ whether or not it is readable, since for_rule
// uses that list to decide whether hiding the rule's cell would remove a fact. The four text facts
// are always present; a missing column gives empty text.
void CheckScope::push_row_facts(const DataRow& row) {
  pushed_facts_.clear();
  const auto cell = [&](const std::optional<ColumnIndex>& column) -> std::optional<std::string_view> {
    return column ? row.get(*column) : std::nullopt;
  };
  // Every fact the row has counts for hiding cells; only readable ones are made.
  const auto fact = [&](ScriptEngine::Name name, auto&& put) {
    push_fact(name);
    if (readable(name)) put();
  };
  if (auto start = cell(fact_columns_.date_start))
    fact(names_.date_start, [&] { engine_.put(Layer::Upper, names_.date_start, integer_or_text(*start)); });
  if (auto end = cell(fact_columns_.date_end))
    fact(names_.date_end, [&] { engine_.put(Layer::Upper, names_.date_end, integer_or_text(*end)); });
  for (std::size_t i = 0; i < 4; ++i) {
    if (auto text = cell(fact_columns_.float_facts[i]))
      fact(names_.float_facts[i], [&] { engine_.put(Layer::Upper, names_.float_facts[i], float_or_text(*text)); });
  }
  for (std::size_t i = 0; i < dataset_names_.size(); ++i)
    fact(dataset_names_[i], [&] { engine_.put_text(Layer::Upper, dataset_names_[i], dataset_values_[i]); });
  for (std::size_t i = 0; i < 4; ++i) {
    const auto& column = fact_columns_.text_facts[i];
    fact(names_.text_facts[i], [&] {
      if (column && row.contains(*column)) {
        make_text(*column);
        engine_.put_cell(Layer::Upper, names_.text_facts[i], *column, CellPart::Text);
      } else {
        engine_.put_text(Layer::Upper, names_.text_facts[i], "");
      }
    });
  }
  const auto japanese = cell(fact_columns_.japanese_prefecture);
  const auto romanised = cell(fact_columns_.romanised_prefecture);
  if (japanese)
    fact(names_.prefecture_ja_valid, [&] {
      engine_.put_bool(Layer::Upper, names_.prefecture_ja_valid, prefecture_ja_valid(reference_.prefectures, *japanese));
    });
  if (romanised)
    fact(names_.prefecture_en_valid, [&] {
      engine_.put_bool(Layer::Upper, names_.prefecture_en_valid, prefecture_en_valid(reference_.prefectures, *romanised));
    });
  // The match verdict needs both prefecture cells, so a row with only one of them has no
  // prefecture_match entry.
  if (japanese && romanised)
    fact(names_.prefecture_match, [&] {
      engine_.put_bool(Layer::Upper, names_.prefecture_match,
                       prefectures_match(reference_.prefectures, *japanese, *romanised));
    });
}

bool CheckScope::is_pushed_fact(ScriptEngine::Name name) const {
  return std::find(pushed_facts_.begin(), pushed_facts_.end(), name) != pushed_facts_.end();
}

// Puts the hidden cell's value back under its column name, which undoes the erase in for_rule.
void CheckScope::restore_hidden_cell() {
  if (!hidden_) return;
  engine_.put_cell(Layer::Upper, column_names_[*hidden_], *hidden_, CellPart::Value);
  hidden_.reset();
}

// held records what the lower layer holds: a column index, kEmptyText, or kUnknown. kUnknown never
// equals a wanted value, so the first call on a row always puts. For example, if value holds
// column 3 and the next rule also targets column 3, nothing is put.
void CheckScope::set_cell_entry(ScriptEngine::Name name, std::int64_t& held,
                                const std::optional<ColumnIndex>& cell, CellPart part) {
  const std::int64_t wanted = cell ? static_cast<std::int64_t>(*cell) : kEmptyText;
  if (held == wanted) return;
  if (cell) {
    if (part == CellPart::Value) make_value(*cell);
    else make_text(*cell);
    engine_.put_cell(Layer::Lower, name, *cell, part);
  } else {
    engine_.put_text(Layer::Lower, name, "");
  }
  held = wanted;
}

// held is -1 (unknown), 0 or 1. After begin_row, the first call therefore always puts.
void CheckScope::set_bool_entry(ScriptEngine::Name name, int& held, bool value) {
  if (held == static_cast<int>(value)) return;
  engine_.put_bool(Layer::Lower, name, value);
  held = static_cast<int>(value);
}

void CheckScope::for_rule(const RuleTarget& target, const CompiledScript& script) {
  if (script.may_read(names_.value))
    set_cell_entry(names_.value, lower_.value, target.cell, CellPart::Value);
  if (script.may_read(names_.value_str))
    set_cell_entry(names_.value_str, lower_.value_str, target.cell, CellPart::Text);
  if (script.may_read(names_.is_latin1_column))
    set_bool_entry(names_.is_latin1_column, lower_.latin1, target.facts.latin1);
  if (script.may_read(names_.is_numeric_column))
    set_bool_entry(names_.is_numeric_column, lower_.numeric, target.facts.numeric);
  // length_known separates an unknown entry from a known absent length. A run of rules without a
  // length then erases max_length only once.
  if (script.may_read(names_.max_length) && !(lower_.length_known && lower_.length == target.length)) {
    if (target.length) engine_.put_integer(Layer::Lower, names_.max_length, *target.length);
    else engine_.erase(Layer::Lower, names_.max_length);
    lower_.length_known = true;
    lower_.length = target.length;
  }

  // The rule's own cell is not among the cells a script sees by name; a
  // row fact of that name stays visible. A cell taken out for an earlier
  // rule comes back once a script may read it.
  std::optional<ColumnIndex> hide;
  // A cell is hidden only when the script can read its name and no pushed row fact shares that
  // name, so the fact stays visible as push order requires.
  if (target.cell && script.may_read(column_names_[*target.cell]) &&
      !(may_be_fact_[*target.cell] && is_pushed_fact(column_names_[*target.cell])))
    hide = target.cell;
  // Only one cell can be hidden at a time. The earlier one comes back before another is hidden, or
  // when this script could read it; otherwise it stays out to save a put. For example, if column 5
  // is hidden and the next rule targets column 7, column 5 is restored and column 7 is erased.
  if (hidden_ && hidden_ != hide && (hide || script.may_read(column_names_[*hidden_]))) restore_hidden_cell();
  if (hide && hidden_ != hide) {
    engine_.erase(Layer::Upper, column_names_[*hide]);
    hidden_ = hide;
  }
}

// Unsteady scripts and scripts that read every name are never treated as judging the cell alone.
bool CheckScope::judges_cell_alone(const CompiledScript& script) const {
  if (script.reads_all || !script.steady) return false;
  const auto reads_any = [&](const std::vector<ScriptEngine::Name>& names) {
    return std::any_of(names.begin(), names.end(), [&](ScriptEngine::Name name) { return script.may_read(name); });
  };
  // A script that touches no column name, row fact or current_date depends only on its rule
  // entries, so its answer can be reused across rows of the table.
  return !script.may_read(names_.current_date) && !reads_any(fact_names_) && !reads_any(column_names_);
}

bool CheckScope::answers_no(const RuleTarget& target, const CompiledScript& script) const {
  if (!script.guard) return false;
  // A column named is_latin1_column would be pushed after the rule entry and hide it, so the
  // shortcut holds only when no such column exists.
  if (*script.guard == names_.is_latin1_column) return !target.facts.latin1 && !cell_named_latin1_;
  if (*script.guard == names_.is_numeric_column) return !target.facts.numeric && !cell_named_numeric_;
  return false;
}

// Clears the scope and rebuilds it on each call. Dataset names are composed as strings here rather
// than interned.
void fill_repair_scope(ScriptScope& scope, const ReferenceData& reference, const DataRow& row,
                       std::string_view column, const std::vector<std::string>* names_read) {
  // Leaving out what the script cannot read changes nothing it sees: the
  // entries it can read keep their order, so the same one wins a shared name.
  const auto wanted = [names_read](std::string_view name) {
    return names_read == nullptr || std::find(names_read->begin(), names_read->end(), name) != names_read->end();
  };
  scope.clear();
  // A missing cell gives an empty value, just as for an empty cell.
  const std::string_view cell = row.get_or_empty(column);
  if (wanted("value")) push_integer_float_or_text(scope, "value", cell);
  if (wanted("value_str")) scope.push_text("value_str", cell);
  // The repaired column itself appears only as value and value_str, never under its own name.
  for (const DataRow::Cell other : row)
    if (other.name != column && wanted(other.name)) push_integer_float_or_text(scope, other.name, other.text);
  if (const auto& info = reference.dataset_info)
    for (const auto& [key, text] : *info) {
      std::string name = "dataset_" + key;
      if (wanted(name)) scope.push_text(name, text);
    }
}

}  // namespace velk
