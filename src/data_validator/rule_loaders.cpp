/*
 * Turns rows of the rules database into the validator's rule list, column lengths and column sets.
 * Each loader passes a SELECT and its two error texts to for_each_rules_row and reads columns by
 * position in its callback, so the positions must match the statement's column order. read_rules
 * records lengths while it appends rules, and read_column_lengths writes into the same map, so
 * whichever runs later decides a shared column's length.
 */
#include "data_validator/rule_loaders.hpp"

#include "data_validator/rules_database.hpp"

namespace velk {
namespace {

// The statement's layout is part of what the rules database is read with;
// keep its line breaks and indentation as they are.
constexpr const char* kRulesStatement =
    "SELECT PK_UID, ID, \"column\", length, required, \"unique\", error, error_code, "
    "error_type, color, message, summary, repair_script\n"
    "                 FROM errorcheck\n"
    "                 ORDER BY PK_UID";

// Positions 0 to 12 follow kRulesStatement's column list. The first getter that fails returns its
// error, and the partly filled rule is dropped.
Result<ValidationRule> read_rule(const RulesRow& row) {
  ValidationRule rule;
  auto pk_uid = row.integer(0);
  if (!pk_uid) return std::move(pk_uid).take_error();
  rule.pk_uid = *pk_uid;

// Reads position `index` with `getter`, returns its error, and otherwise moves the value into
// `rule.field`. With the optional getters, NULL stays an empty optional.
#define VELK_READ(field, getter, index)                        \
  {                                                            \
    auto value = row.getter(index);                            \
    if (!value) return std::move(value).take_error();          \
    rule.field = std::move(*value);                            \
  }
  // id, length, required and unique may be NULL, but the column name must be present text.
  VELK_READ(id, optional_integer, 1)
  VELK_READ(column, text, 2)
  VELK_READ(length, optional_integer, 3)
  VELK_READ(required, optional_integer, 4)
  VELK_READ(unique, optional_integer, 5)
  VELK_READ(error, optional_text, 6)
  // These four carry the empty text for NULL.
  {
    // Member pointers let one loop do the read and the early return for positions 7 to 10.
    const std::pair<std::string ValidationRule::*, int> texts[] = {
        {&ValidationRule::error_code, 7},
        {&ValidationRule::error_type, 8},
        {&ValidationRule::color, 9},
        {&ValidationRule::message, 10}};
    for (const auto& [field, index] : texts) {
      auto value = row.optional_text(index);
      if (!value) return std::move(value).take_error();
      rule.*field = value->value_or(std::string());
    }
  }
  VELK_READ(summary, optional_text, 11)
  VELK_READ(repair_script, optional_text, 12)
#undef VELK_READ
  return rule;
}

Result<void> read_column_set(const std::string& path, const char* sql, const char* query_failed,
                             ColumnSet& columns) {
  return for_each_rules_row(path, sql, {query_failed, "Failed to process row: {}"},
                            [&](const RulesRow& row) -> Result<void> {
                              // The first selected column must be non-NULL text; a NULL name fails
                              // the whole read.
                              auto name = row.text(0);
                              if (!name) return std::move(name).take_error();
                              columns.insert(std::move(*name));
                              return {};
                            });
}

}  // namespace

Result<void> read_rules(const std::string& path, std::vector<ValidationRule>& rules,
                        ColumnLengths& lengths) {
  return for_each_rules_row(
      path, kRulesStatement, {"Failed to query rules: {}", "Failed to process rule: {}"},
      [&](const RulesRow& row) -> Result<void> {
        auto rule = read_rule(row);
        if (!rule) return std::move(rule).take_error();
        // The test is whether a length is present, so a length of 0 is recorded too. Rules for
        // "name" with lengths 10 and then 20 leave 20. A "*" rule is still appended but sets no
        // length.
        if (rule->length && rule->column != "*") lengths[rule->column] = *rule->length;
        // Rules appended before a later row fails stay in `rules`.
        rules.push_back(std::move(*rule));
        return {};
      });
}

Result<void> read_column_lengths(const std::string& path, ColumnLengths& lengths) {
  // The SQL leaves out NULL and non-positive lengths, but a row whose length is not stored as an
  // INTEGER still fails through integer(1).
  return for_each_rules_row(
      path, "SELECT name, length FROM velk_columns WHERE length IS NOT NULL AND length > 0",
      {"Failed to query column lengths: {}", "Failed to process row: {}"},
      [&](const RulesRow& row) -> Result<void> {
        auto name = row.text(0);
        if (!name) return std::move(name).take_error();
        auto length = row.integer(1);
        if (!length) return std::move(length).take_error();
        // An existing entry is overwritten, including one set by read_rules.
        lengths[std::move(*name)] = *length;
        return {};
      });
}

Result<void> read_latin1_columns(const std::string& path, ColumnSet& columns) {
  return read_column_set(path, "SELECT name FROM velk_columns WHERE type = 'latin1'",
                         "Failed to query latin1 columns: {}", columns);
}

// Differs from read_latin1_columns only in the type the SQL selects.
Result<void> read_numeric_columns(const std::string& path, ColumnSet& columns) {
  return read_column_set(path, "SELECT name FROM velk_columns WHERE type = 'numeric'",
                         "Failed to query numeric columns: {}", columns);
}

}  // namespace velk
