/*
 * Builds a throwaway SQLite rules database in a temporary directory for the validator tests. The
 * constructor creates errorcheck, velk_columns, prefectures and countries with declared column
 * types. rule, column and prefecture each insert one row by composing SQL text and return the
 * fixture, so calls can be chained before load. load runs the six DataValidator loaders on that
 * file, records any failed step as a non-fatal test failure and still returns the validator.
 * keys_of and the ErrorKey printer let tests compare errors by row, column and code and print them
 * readably.
 */
#include "rules_fixture.hpp"

#include <gtest/gtest.h>
#include "support/sqlite_script.hpp"

#include <ostream>

namespace velk::test {
namespace {

// Doubling each single quote keeps the text one SQL literal, so it's becomes 'it''s'. The text is
// never cut short, so any input is stored whole.
std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out += '\'';
    out += c;
  }
  return out + "'";
}
// An empty optional becomes the SQL keyword NULL, which the loaders read as an absent value.
std::string quoted(const std::optional<std::string>& text) { return text ? quoted(*text) : "NULL"; }
std::string number(const std::optional<long long>& value) {
  return value ? std::to_string(*value) : "NULL";
}

}  // namespace

RulesFixture::RulesFixture() : path_((dir_.path() / "initial.db").string()) {
  exec(R"(CREATE TABLE errorcheck (PK_UID INTEGER PRIMARY KEY, ID INTEGER, "column" TEXT,
            length INTEGER, required INTEGER, "unique" INTEGER, error TEXT, error_code TEXT,
            error_type TEXT, color TEXT, message TEXT, summary TEXT, repair_script TEXT);
          CREATE TABLE velk_columns (id INTEGER PRIMARY KEY, name TEXT NOT NULL, mandatory INTEGER,
            editor TEXT, editor_values TEXT, type TEXT, default_value TEXT, length INTEGER);
          CREATE TABLE prefectures (name_ja TEXT, name_en TEXT);
          CREATE TABLE countries (name_ja TEXT, name_en TEXT);)");
}

RulesFixture& RulesFixture::rule(const RuleSpec& r) {
  // Keys rise with each call, and read_rules orders by PK_UID, so rules load in the order the test
  // added them.
  const int key = next_key_++;
  exec("INSERT INTO errorcheck VALUES (" + std::to_string(key) + ", NULL, " + quoted(r.column) +
       ", " + number(r.length) + ", " + number(r.required) + ", " + number(r.unique) + ", " +
       quoted(r.error) + ", " + quoted(r.error_code) + ", " + quoted(r.error_type) + ", " +
       quoted(r.color) + ", " + quoted(r.message) + ", " + quoted(r.summary) + ", " +
       quoted(r.repair_script) + ")");
  return *this;
}

RulesFixture& RulesFixture::column(const std::string& name, const std::string& type,
                                   std::optional<long long> length) {
  // id is left out, so SQLite assigns it. Every column is stored as non-mandatory with editor
  // 'text'.
  exec("INSERT INTO velk_columns (name, mandatory, editor, type, length) VALUES (" + quoted(name) +
       ", 0, 'text', " + quoted(type) + ", " + number(length) + ")");
  return *this;
}

RulesFixture& RulesFixture::prefecture(const std::string& name_ja, const std::string& name_en) {
  exec("INSERT INTO prefectures VALUES (" + quoted(name_ja) + ", " + quoted(name_en) + ")");
  return *this;
}

std::unique_ptr<DataValidator> RulesFixture::load() const {
  auto validator = std::make_unique<DataValidator>();
  // The array elements are initialised in order, so every loader runs even when an earlier one
  // fails. The column lengths come last, after the rules, so catalogue lengths replace the rule
  // lengths.
  const Result<void> steps[] = {
      validator->load_rules_from_db(path_),   validator->load_prefecture_data(path_),
      validator->load_country_data(path_),    validator->load_latin1_columns(path_),
      validator->load_numeric_columns(path_), validator->load_column_lengths(path_)};
  // EXPECT rather than ASSERT lets the caller keep going with a partly loaded validator.
  for (const auto& step : steps) EXPECT_TRUE(step.ok()) << step.error();
  return validator;
}

void RulesFixture::exec(const std::string& sql) const { run_sql(path_, sql); }

// Reduces errors to row, column and code, so a test can compare them without the other texts.
std::vector<ErrorKey> keys_of(const std::vector<ValidationError>& errors) {
  std::vector<ErrorKey> keys;
  for (const auto& e : errors) keys.push_back({e.row, e.column(), e.error_code()});
  return keys;
}

std::ostream& operator<<(std::ostream& out, const ErrorKey& key) {
  return out << "{" << key.row << ", " << key.column << ", " << key.code << "}";
}

}  // namespace velk::test
