#include "data_validator/check_scope.hpp"

#include <ctime>

#include "common/data_row.hpp"
#include "data_validator/data_validator.hpp"
#include "data_validator/prefecture_verdicts.hpp"
#include "data_validator/scope_value.hpp"

namespace velk {
namespace {

// The names of the six rule entries, which come before the cells.
constexpr std::string_view kRuleEntryNames[] = {"current_date",     "value",
                                                "value_str",        "is_latin1_column",
                                                "is_numeric_column", "max_length"};

constexpr std::string_view kDateStartColumn = "記録年月日（始め）";
constexpr std::string_view kDateEndColumn = "記録年月日（終わり）";
constexpr std::string_view kJapanesePrefectureColumn = "都道府県（日本語）";
constexpr std::string_view kRomanisedPrefectureColumn = "都道府県";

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
    {"country_en", "国"},
    {"country_ja", "国（日本語）"}};

bool is_rule_entry_name(std::string_view name) {
  for (std::string_view own : kRuleEntryNames)
    if (name == own) return true;
  return false;
}

std::string today_yyyymmdd() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char buffer[16];
  const std::size_t size = std::strftime(buffer, sizeof buffer, "%Y%m%d", &local);
  return std::string(buffer, size);
}

void push_dataset_entries(ScriptScope& scope, const std::vector<std::string>& names,
                          const std::vector<std::string_view>& values) {
  for (std::size_t i = 0; i < names.size(); ++i) scope.push_text(names[i], values[i]);
}

}  // namespace

ColumnFacts column_facts(const DataValidator& validator, std::string_view column) {
  const std::string name(column);
  return ColumnFacts{validator.latin1_columns().count(name) != 0,
                     validator.numeric_columns().count(name) != 0};
}

RuleTarget target_of(const DataValidator& validator, const ValidationRule& rule, const DataRow& row) {
  return RuleTarget{rule.column, rule.length, row.get(rule.column), column_facts(validator, rule.column)};
}

CheckScope::CheckScope(const DataValidator& validator) : validator_(validator) {
  if (const auto& info = validator.dataset_info()) {
    for (const auto& [key, text] : *info) {
      dataset_names_.push_back("dataset_" + key);
      dataset_values_.push_back(text);
    }
  }
}

void CheckScope::begin_row(const DataRow& row) {
  row_ = &row;
  current_date_ = today_yyyymmdd();

  row_names_own_entry_ = false;
  for (const DataRow::Cell cell : row)
    if (is_rule_entry_name(cell.name)) row_names_own_entry_ = true;

  const auto japanese = row.get(kJapanesePrefectureColumn);
  const auto romanised = row.get(kRomanisedPrefectureColumn);
  prefecture_ja_valid_.reset();
  prefecture_en_valid_.reset();
  prefecture_match_.reset();
  if (japanese) prefecture_ja_valid_ = prefecture_ja_valid(validator_, *japanese);
  if (romanised) prefecture_en_valid_ = prefecture_en_valid(validator_, *romanised);
  if (japanese && romanised) prefecture_match_ = prefectures_match(validator_, *japanese, *romanised);

  scope_.clear();
  pushed_facts_.clear();
  if (!row_names_own_entry_) {
    push_cells({}, false);
    push_row_facts();
    row_mark_ = scope_.mark();
  }
}

const ScriptScope& CheckScope::for_rule(const RuleTarget& target) {
  if (row_names_own_entry_) {
    // The exact push order, so that a cell called "value" hides the rule's value.
    scope_.clear();
    pushed_facts_.clear();
    push_rule_entries(target);
    push_cells(target.column, true);
    push_row_facts();
    return scope_;
  }
  scope_.truncate(row_mark_);
  push_rule_entries(target);
  // The rule's own cell is not among the cells a script sees by name; a
  // row fact of that name stays visible.
  if (target.cell && !is_pushed_fact(target.column))
    scope_.push_hidden(target.column);
  return scope_;
}

void CheckScope::push_rule_entries(const RuleTarget& target) {
  const std::string_view cell = target.cell.value_or(std::string_view());
  scope_.push_text("current_date", current_date_);
  push_integer_float_or_text(scope_, "value", cell);
  scope_.push_text("value_str", cell);
  scope_.push_bool("is_latin1_column", target.facts.latin1);
  scope_.push_bool("is_numeric_column", target.facts.numeric);
  if (target.length) scope_.push_integer("max_length", *target.length);
}

void CheckScope::push_cells(std::string_view except, bool skip_except) {
  for (const DataRow::Cell cell : *row_) {
    if (skip_except && cell.name == except) continue;
    push_integer_float_or_text(scope_, cell.name, cell.text);
  }
}

void CheckScope::push_row_facts() {
  const DataRow& row = *row_;
  const auto fact = [&](std::string_view name) { pushed_facts_.push_back(name); };
  if (auto start = row.get(kDateStartColumn)) {
    push_integer_or_text(scope_, "date_start", *start);
    fact("date_start");
  }
  if (auto end = row.get(kDateEndColumn)) {
    push_integer_or_text(scope_, "date_end", *end);
    fact("date_end");
  }
  for (const auto& [name, column] : kFloatFacts) {
    if (auto text = row.get(column)) {
      push_float_or_text(scope_, name, *text);
      fact(name);
    }
  }
  push_dataset_entries(scope_, dataset_names_, dataset_values_);
  for (const std::string& name : dataset_names_) fact(name);
  for (const auto& [name, column] : kTextFacts) {
    scope_.push_text(name, row.get_or_empty(column));
    fact(name);
  }
  if (prefecture_ja_valid_) {
    scope_.push_bool("is_valid_prefecture_ja", *prefecture_ja_valid_);
    fact("is_valid_prefecture_ja");
  }
  if (prefecture_en_valid_) {
    scope_.push_bool("is_valid_prefecture_en", *prefecture_en_valid_);
    fact("is_valid_prefecture_en");
  }
  if (prefecture_match_) {
    scope_.push_bool("prefecture_match", *prefecture_match_);
    fact("prefecture_match");
  }
}

bool CheckScope::is_pushed_fact(std::string_view name) const {
  for (std::string_view fact : pushed_facts_)
    if (fact == name) return true;
  return false;
}

void fill_repair_scope(ScriptScope& scope, const DataValidator& validator, const DataRow& row,
                       std::string_view column) {
  scope.clear();
  const std::string_view cell = row.get_or_empty(column);
  push_integer_float_or_text(scope, "value", cell);
  scope.push_text("value_str", cell);
  for (const DataRow::Cell other : row)
    if (other.name != column) push_integer_float_or_text(scope, other.name, other.text);
  if (const auto& info = validator.dataset_info())
    for (const auto& [key, text] : *info) scope.push_text("dataset_" + key, text);
}

}  // namespace velk
