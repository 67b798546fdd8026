// Small rules databases holding the name tables, built per test.
#pragma once

#include <sqlite3.h>

#include <string>
#include <utility>
#include <vector>

#include "support/temp_dir.hpp"

namespace velk::testing_reference {

/// A rules database in a temporary folder; `sql` runs on it first.
class RulesDatabase {
 public:
  explicit RulesDatabase(const std::string& sql) : path_((dir_.path() / "initial.db").string()) {
    sqlite3* db = nullptr;
    sqlite3_open(path_.c_str(), &db);
    char* message = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
      error_ = message ? message : "?";
      sqlite3_free(message);
    }
    sqlite3_close(db);
  }
  const std::string& path() const { return path_; }
  const std::string& setup_error() const { return error_; }

 private:
  test::TempDir dir_;
  std::string path_;
  std::string error_;
};

/// The SQL that creates `table` (name_ja, name_en) with the given rows.
inline std::string name_table(const std::string& table,
                              const std::vector<std::pair<std::string, std::string>>& rows) {
  std::string sql = "CREATE TABLE " + table + " (name_ja TEXT, name_en TEXT);";
  for (const auto& [ja, en] : rows)
    sql += "INSERT INTO " + table + " VALUES ('" + ja + "', '" + en + "');";
  return sql;
}

}  // namespace velk::testing_reference
