// The rules-database loaders: statements, storage classes, texts and the
// column-length map.
#include "data_validator/rule_loaders.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/sqlite_script.hpp"
#include "support/temp_dir.hpp"

namespace velk {
namespace {

class RulesDbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test gets a fresh database file in its own temporary directory.
    path_ = (dir_.path() / "initial.db").string();
    // Columns without declared types keep every value's own storage class.
    exec(R"(CREATE TABLE errorcheck (PK_UID INTEGER PRIMARY KEY, ID, "column", length, required,
              "unique", error, error_code, error_type, color, message, summary, repair_script);
            CREATE TABLE velk_columns (id INTEGER PRIMARY KEY, name TEXT NOT NULL, mandatory INTEGER,
              editor TEXT, editor_values TEXT, type TEXT, default_value TEXT, length);)");
  }

  void exec(const std::string& sql) { test::run_sql(path_, sql); }

  test::TempDir dir_;
  std::string path_;
};

TEST_F(RulesDbTest, ReadsRulesInKeyOrderWithTheirNullForms) {
  exec(R"(INSERT INTO errorcheck VALUES
      (7, NULL, '和名', 40, 1, 2, 'value == ""', 'E010', '必須', 'red', '和名がありません', '和名なし', 'value_str');
    INSERT INTO errorcheck VALUES
      (3, 11, '*', 5, 0, 1, NULL, NULL, NULL, NULL, NULL, NULL, NULL);)");
  // Key 3 was inserted second but comes first, because rules are read in PK_UID order.
  std::vector<ValidationRule> rules;
  ColumnLengths lengths;
  ASSERT_TRUE(read_rules(path_, rules, lengths).ok());
  ASSERT_EQ(rules.size(), 2u);

  const ValidationRule& first = rules[0];
  EXPECT_EQ(first.pk_uid, 3);
  EXPECT_EQ(first.id, 11);
  EXPECT_EQ(first.column, "*");
  // is_required and is_unique hold only for the value 1, so 0 and 2 are both false.
  EXPECT_FALSE(first.is_required());
  EXPECT_TRUE(first.is_unique());
  EXPECT_FALSE(first.error.has_value());
  // A NULL error_code, error_type, color or message becomes an empty string, while a NULL error,
  // summary, repair_script or ID becomes an empty optional.
  EXPECT_EQ(first.error_code, "");
  EXPECT_EQ(first.error_type, "");
  EXPECT_EQ(first.color, "");
  EXPECT_EQ(first.message, "");
  EXPECT_FALSE(first.summary.has_value());
  EXPECT_FALSE(first.repair_script.has_value());

  const ValidationRule& second = rules[1];
  EXPECT_EQ(second.pk_uid, 7);
  EXPECT_FALSE(second.id.has_value());
  EXPECT_EQ(second.length, 40);
  EXPECT_TRUE(second.is_required());
  EXPECT_FALSE(second.is_unique());  // 2 is not 1
  EXPECT_EQ(second.error, "value == \"\"");
  EXPECT_EQ(second.summary, "和名なし");
  EXPECT_EQ(second.repair_script, "value_str");

  // The "*" rule's length adds nothing.
  EXPECT_EQ(lengths, (ColumnLengths{{"和名", 40}}));
}

TEST_F(RulesDbTest, EmptyRuleTableGivesNoRules) {
  std::vector<ValidationRule> rules;
  ColumnLengths lengths;
  ASSERT_TRUE(read_rules(path_, rules, lengths).ok());
  EXPECT_TRUE(rules.empty());
  EXPECT_TRUE(lengths.empty());
}

TEST_F(RulesDbTest, BadStorageClassesFailTheRuleLoad) {
  struct Case {
    const char* row;
    const char* text;
  };
  // Each wrong storage class, and text that is not valid UTF-8, fails the whole load with a
  // message naming the class, the zero-based column index and the column name.
  const Case cases[] = {
      {"(1, NULL, NULL, NULL, NULL, NULL, NULL, 'E1', 't', 'red', 'm', NULL, NULL)",
       "Failed to process rule: Invalid column type Null at index: 2, name: column"},
      {"(1, NULL, 'a', 'ten', NULL, NULL, NULL, 'E1', 't', 'red', 'm', NULL, NULL)",
       "Failed to process rule: Invalid column type Text at index: 3, name: length"},
      {"(1, NULL, 'a', 2.5, NULL, NULL, NULL, 'E1', 't', 'red', 'm', NULL, NULL)",
       "Failed to process rule: Invalid column type Real at index: 3, name: length"},
      {"(1, NULL, 'a', NULL, NULL, NULL, NULL, 12, 't', 'red', 'm', NULL, NULL)",
       "Failed to process rule: Invalid column type Integer at index: 7, name: error_code"},
      {"(1, NULL, 'a', NULL, NULL, NULL, X'00', 'E1', 't', 'red', 'm', NULL, NULL)",
       "Failed to process rule: Invalid column type Blob at index: 6, name: error"},
      {"(1, NULL, CAST(X'C328' AS TEXT), NULL, NULL, NULL, NULL, 'E1', 't', 'red', 'm', NULL, NULL)",
       "Failed to process rule: Invalid UTF-8 text at index: 2, name: column"},
  };
  for (const Case& c : cases) {
    // The table is emptied first, so each case loads a single bad row.
    exec(std::string("DELETE FROM errorcheck; INSERT INTO errorcheck VALUES ") + c.row);
    std::vector<ValidationRule> rules;
    ColumnLengths lengths;
    const auto loaded = read_rules(path_, rules, lengths);
    ASSERT_FALSE(loaded.ok()) << c.row;
    EXPECT_EQ(loaded.error(), c.text) << c.row;
  }
}

TEST_F(RulesDbTest, NullKeyFailsTheRuleLoad) {
  // An INTEGER PRIMARY KEY column cannot hold NULL; read a view that yields one.
  exec(R"(ALTER TABLE errorcheck RENAME TO stored;
          CREATE VIEW errorcheck AS SELECT NULL AS PK_UID, ID, "column", length, required,
            "unique", error, error_code, error_type, color, message, summary, repair_script FROM stored;
          INSERT INTO stored VALUES (1, NULL, 'a', NULL, NULL, NULL, NULL, 'E1', 't', 'red', 'm', NULL, NULL);)");
  std::vector<ValidationRule> rules;
  ColumnLengths lengths;
  const auto loaded = read_rules(path_, rules, lengths);
  ASSERT_FALSE(loaded.ok());
  EXPECT_EQ(loaded.error(), "Failed to process rule: Invalid column type Null at index: 0, name: PK_UID");
}

TEST_F(RulesDbTest, MissingTablesAndUnopenablePathsFail) {
  test::TempDir other;
  const std::string empty = (other.path() / "empty.db").string();
  std::vector<ValidationRule> rules;
  ColumnLengths lengths;
  ColumnSet columns;
  EXPECT_EQ(read_rules(empty, rules, lengths).error(),
            "Failed to prepare statement: no such table: errorcheck");
  EXPECT_EQ(read_column_lengths(empty, lengths).error(),
            "Failed to prepare statement: no such table: velk_columns");
  EXPECT_EQ(read_latin1_columns(empty, columns).error(),
            "Failed to prepare statement: no such table: velk_columns");
  EXPECT_EQ(read_numeric_columns(empty, columns).error(),
            "Failed to prepare statement: no such table: velk_columns");

  const std::string in_missing_folder = (other.path() / "no" / "such" / "x.db").string();
  EXPECT_EQ(read_rules(in_missing_folder, rules, lengths).error().rfind("Failed to open database: ", 0), 0u);
  // The path holds a NUL byte, so opening fails the same way as a path in a missing folder.
  EXPECT_EQ(read_rules(std::string("a\0b", 3), rules, lengths).error().rfind("Failed to open database: ", 0), 0u);
}

TEST_F(RulesDbTest, CatalogueLengthsReplaceRuleLengths) {
  exec(R"(INSERT INTO errorcheck (PK_UID, "column", length) VALUES (1, '和名', 10), (2, '和名', 20), (3, '国', 5);
          INSERT INTO velk_columns (id, name, type, length) VALUES
            (0, '和名', 'string', 30), (1, '国', 'latin1', 0), (2, '属名', 'Latin1', -4),
            (3, '種小名', 'numeric', NULL);)");
  std::vector<ValidationRule> rules;
  ColumnLengths lengths;
  ASSERT_TRUE(read_rules(path_, rules, lengths).ok());
  // In key order a later rule's length for a column replaces an earlier one: 和名 goes from 10 to
  // 20. Only the rule-given lengths are present before the catalogue is read.
  EXPECT_EQ(lengths, (ColumnLengths{{"和名", 20}, {"国", 5}}));
  ASSERT_TRUE(read_column_lengths(path_, lengths).ok());
  // Only positive catalogue lengths replace rule lengths. 和名 becomes 30, 国's 0 keeps the rule's 5,
  // and -4 and NULL add nothing.
  EXPECT_EQ(lengths, (ColumnLengths{{"和名", 30}, {"国", 5}}));

  ColumnSet latin1, numeric;
  ASSERT_TRUE(read_latin1_columns(path_, latin1).ok());
  ASSERT_TRUE(read_numeric_columns(path_, numeric).ok());
  EXPECT_EQ(latin1, ColumnSet{"国"});  // "Latin1" differs in letter case
  // The type must equal "latin1" or "numeric" exactly.
  EXPECT_EQ(numeric, ColumnSet{"種小名"});
}

TEST_F(RulesDbTest, RealCatalogueLengthFailsTheLengthLoad) {
  // The id is given, so the length is the column the loader reads at index 1.
  exec("INSERT INTO velk_columns (id, name, length) VALUES (0, '和名', 12.5)");
  ColumnLengths lengths;
  EXPECT_EQ(read_column_lengths(path_, lengths).error(),
            "Failed to process row: Invalid column type Real at index: 1, name: length");
}

}  // namespace
}  // namespace velk
