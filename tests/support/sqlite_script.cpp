/*
 * Test helpers over the SQLite C API. run_sql opens or creates a database file, executes a whole
 * script and reports failure through gtest assertions, while catalogue_column_names reads the
 * velk_columns names in id order from a file opened read-only.
 */
#include "support/sqlite_script.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace velk::test {

void run_sql(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK) << path;
  char* message = nullptr;
  const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
  // The message is copied before sqlite3_free releases it, so the assertion can still print it.
  const std::string why = message ? message : "";
  sqlite3_free(message);
  sqlite3_close(db);
  ASSERT_EQ(rc, SQLITE_OK) << why << "\n" << sql;
}

std::vector<std::string> catalogue_column_names(const std::string& path) {
  std::vector<std::string> names;
  sqlite3* db = nullptr;
  sqlite3_stmt* statement = nullptr;
  // A failed open or prepare skips the loop and leaves the list empty; finalize and close still
  // run on whatever handles exist.
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
      sqlite3_prepare_v2(db, "SELECT name FROM velk_columns ORDER BY id", -1, &statement, nullptr) == SQLITE_OK)
    while (sqlite3_step(statement) == SQLITE_ROW)
      names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return names;
}

}  // namespace velk::test
