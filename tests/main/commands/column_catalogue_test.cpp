/*
 * Tests load_velk_columns, which reads the velk_columns table from cache/initial.db and answers a
 * JSON array text with one object per row in id order, keys sorted. Each object carries name,
 * mandatory and editor. type and default are added only when not NULL, and values only when
 * editor_values parses as a single JSON value. A cell of the wrong SQLite type, or a mandatory
 * outside 32 bits, fails the whole load with a message naming the column. A missing table, column,
 * cache folder or openable file fails before any row is read.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "main/commands/column_catalogue.hpp"
#include "support/fake_app.hpp"

namespace velk {
namespace {

using test::call_command;
using test::FakeAppHandle;

// Only id and length have declared types, so SQLite keeps each value with the type it was inserted
// as; the error cases rely on this to store '1' as text, 1.5 as real and x'00' as a blob.
constexpr const char* kSchema =
    "CREATE TABLE velk_columns (id INTEGER PRIMARY KEY, name, mandatory, editor, editor_values, type, "
    "default_value, length INTEGER);";

// Builds the cached rules database of `app` from SQL statements.
std::filesystem::path build_database(FakeAppHandle& app, const std::string& sql) {
  // The same place load_velk_columns reads from, as the test that creates an empty file confirms.
  auto path = app.root() / "cache" / "initial.db";
  std::filesystem::create_directories(path.parent_path());
  sqlite3* db = nullptr;
  // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions
  // returning void.
  EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  char* error = nullptr;
  // The SQLite message is printed only when exec fails; sqlite3_free accepts the null left on
  // success.
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
  sqlite3_free(error);
  sqlite3_close(db);
  return path;
}

struct CatalogueCase {
  const char* what;
  const char* rows;    // INSERT statements after the schema
  const char* answer;  // the command's text, or its error
  bool ok;
};

class ColumnCatalogueTest : public testing::TestWithParam<CatalogueCase> {};

TEST_P(ColumnCatalogueTest, Answers) {
  FakeAppHandle app;
  const auto& c = GetParam();
  build_database(app, std::string(kSchema) + c.rows);
  auto columns = load_velk_columns(app);
  // Prints the value or the error so a wrong outcome is readable.
  ASSERT_EQ(columns.ok(), c.ok) << c.what << ": " << (columns.ok() ? *columns : columns.error());
  EXPECT_EQ(c.ok ? *columns : columns.error(), c.answer) << c.what;
}

// Worked order: ids 7, 2 and 5 come back as b, a, c. 'null' keeps "values":null, while '', 'not
// json' and '[1] [2]' drop the key. An empty default stays "". Numbers inside values keep their
// written form, such as 1.0. 2147483648 is one past the 32-bit maximum. A bad row after a good one
// still fails the whole load.
INSTANTIATE_TEST_SUITE_P(
    Cases, ColumnCatalogueTest,
    testing::Values(
        CatalogueCase{"empty table", "", "[]", true},
        CatalogueCase{"list editor",
                      "INSERT INTO velk_columns VALUES (1, '国名', 1, 'list', '[\"日本\",\"Japan\"]', 'latin1', NULL, 10);",
                      R"([{"editor":"list","mandatory":1,"name":"国名","type":"latin1","values":["日本","Japan"]}])",
                      true},
        CatalogueCase{"rows in id order, optional keys",
                      "INSERT INTO velk_columns VALUES (7, 'c', 0, 'input', 'null', NULL, '', NULL);"
                      "INSERT INTO velk_columns VALUES (2, 'b', 2, 'input', '', NULL, '公開', NULL);"
                      "INSERT INTO velk_columns VALUES (5, 'a', -1, 'input', 'not json', 'text', NULL, NULL);",
                      R"([{"default":"公開","editor":"input","mandatory":2,"name":"b"},)"
                      R"({"editor":"input","mandatory":-1,"name":"a","type":"text"},)"
                      R"({"default":"","editor":"input","mandatory":0,"name":"c","values":null}])",
                      true},
        CatalogueCase{"values embedded as JSON",
                      "INSERT INTO velk_columns VALUES (1, 'n', 0, 'list', ' {\"b\": [1.0, 2], \"a\": \"x\\\"\"} ', NULL, NULL, NULL);",
                      R"([{"editor":"list","mandatory":0,"name":"n","values":{"a":"x\"","b":[1.0,2]}}])", true},
        CatalogueCase{"trailing text after the choices",
                      "INSERT INTO velk_columns VALUES (1, 'n', 0, 'list', '[1] [2]', NULL, NULL, NULL);",
                      R"([{"editor":"list","mandatory":0,"name":"n"}])", true},
        CatalogueCase{"NULL name", "INSERT INTO velk_columns VALUES (1, NULL, 0, 'input', NULL, NULL, NULL, NULL);",
                      "Failed to process row: Invalid column type Null at index: 0, name: name", false},
        CatalogueCase{"mandatory as text",
                      "INSERT INTO velk_columns VALUES (1, 'n', '1', 'input', NULL, NULL, NULL, NULL);",
                      "Failed to process row: Invalid column type Text at index: 1, name: mandatory", false},
        CatalogueCase{"mandatory as real",
                      "INSERT INTO velk_columns VALUES (1, 'n', 1.5, 'input', NULL, NULL, NULL, NULL);",
                      "Failed to process row: Invalid column type Real at index: 1, name: mandatory", false},
        CatalogueCase{"mandatory beyond 32 bits",
                      "INSERT INTO velk_columns VALUES (1, 'n', 2147483648, 'input', NULL, NULL, NULL, NULL);",
                      "Failed to process row: Integer 2147483648 out of range at index 1", false},
        CatalogueCase{"editor as blob",
                      "INSERT INTO velk_columns VALUES (1, 'n', 0, x'00', NULL, NULL, NULL, NULL);",
                      "Failed to process row: Invalid column type Blob at index: 2, name: editor", false},
        CatalogueCase{"type as number, after a good row",
                      "INSERT INTO velk_columns VALUES (1, 'ok', 0, 'input', NULL, NULL, NULL, NULL);"
                      "INSERT INTO velk_columns VALUES (2, 'n', 0, 'input', NULL, 3, NULL, NULL);",
                      "Failed to process row: Invalid column type Integer at index: 4, name: type", false}));

TEST(ColumnCatalogue, MissingTableOrColumnFailsToPrepare) {
  FakeAppHandle app;
  // No database at all: the connection creates an empty file.
  std::filesystem::create_directories(app.root() / "cache");
  auto missing = load_velk_columns(app);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "Failed to prepare statement: no such table: velk_columns");
  EXPECT_TRUE(std::filesystem::exists(app.root() / "cache" / "initial.db"));

  FakeAppHandle other;
  // The table exists but lacks columns the query names, and the error names editor_values.
  build_database(other, "CREATE TABLE velk_columns (id INTEGER PRIMARY KEY, name, mandatory, editor);");
  EXPECT_EQ(load_velk_columns(other).error(), "Failed to prepare statement: no such column: editor_values");
}

TEST(ColumnCatalogue, OpenAndPathFailures) {
  FakeAppHandle app;
  // A failing cache directory lookup passes its message through unchanged.
  app.fail_cache_dir("no cache folder");
  EXPECT_EQ(load_velk_columns(app).error(), "no cache folder");

  FakeAppHandle unopenable;
  // SQLite does not create missing folders, so the open itself fails.
  unopenable.set_cache_dir(unopenable.root() / "no" / "such" / "folder");
  EXPECT_EQ(load_velk_columns(unopenable).error().rfind("Failed to open database: ", 0), 0u);
}

TEST(ColumnCatalogue, TheRouterAnswersTheTextAsAJsonString) {
  FakeAppHandle app;
  build_database(app, std::string(kSchema) +
                          "INSERT INTO velk_columns VALUES (1, 'コレクションコード', 1, 'input', NULL, NULL, NULL, 8);");
  auto answer = call_command(app, "load_velk_columns", nlohmann::json::object());
  ASSERT_TRUE(answer.has_value());
  ASSERT_TRUE(answer->ok) << answer->text;
  // The router's answer decodes to a JSON string that itself holds the JSON array text, so the
  // catalogue is encoded twice.
  auto text = test::answer_value(*answer);
  ASSERT_TRUE(text.is_string());
  EXPECT_EQ(text.get<std::string>(), R"([{"editor":"input","mandatory":1,"name":"コレクションコード"}])");
}

}  // namespace
}  // namespace velk
