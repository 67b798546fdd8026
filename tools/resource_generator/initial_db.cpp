/*
 * Builds the initial SQLite database at "OUT.partial" inside one transaction: the schema first,
 * then every TSV table through a prepared INSERT, then the SQL files in order, then COMMIT. Only
 * after the connection has closed is the file renamed to `out`. unique_ptr wrappers close the
 * connection and finalize statements on every exit path. Any failure throws SourceError carrying
 * SQLite's message and deletes the partial file; because `out` is removed at the start, it exists
 * afterwards only when the build completed.
 */
#include "initial_db.hpp"

#include <sqlite3.h>

#include <memory>

#include "tsv.hpp"

namespace velk::tools {
namespace {

namespace fs = std::filesystem;

struct DatabaseClose {
  void operator()(sqlite3* db) const { sqlite3_close(db); }
};
struct StatementFinalize {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Database = std::unique_ptr<sqlite3, DatabaseClose>;
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalize>;

// Reads sqlite3_errmsg, so it must be called before another call on `db` replaces the error.
[[noreturn]] void fail_at(const std::string& where, sqlite3* db) {
  throw SourceError(where + ": " + sqlite3_errmsg(db));
}

// sqlite3_exec runs every statement in `sql` in turn, so a whole schema or SQL file goes in one
// call.
void execute(sqlite3* db, const std::string& sql, const std::string& where) {
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) fail_at(where, db);
}

// Embedded quotes are doubled: my"t becomes "my""t".
std::string quoted_identifier(const std::string& name) {
  std::string quoted = "\"";
  for (char c : name) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

// A table taxa with columns id and name gives INSERT INTO "taxa" ("id", "name") VALUES (?, ?).
std::string insert_statement(const std::string& table, const std::vector<std::string>& columns) {
  std::string sql = "INSERT INTO " + quoted_identifier(table) + " (";
  std::string values;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    sql += (i ? ", " : "") + quoted_identifier(columns[i]);
    values += i ? ", ?" : "?";
  }
  return sql + ") VALUES (" + values + ")";
}

void insert_rows(sqlite3* db, const TableSource& source) {
  const TsvTable table = read_tsv(source.tsv);
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db, insert_statement(source.table, table.header).c_str(), -1, &raw,
                         nullptr) != SQLITE_OK) {
    fail_at(source.tsv.string() + ": header", db);
  }
  // Owning the statement here finalizes it even when fail_at throws in the loop.
  Statement insert(raw);
  for (std::size_t r = 0; r < table.rows.size(); ++r) {
    const std::vector<std::string>& cells = table.rows[r];
    for (std::size_t c = 0; c < cells.size(); ++c) {
      // SQLite parameters are 1-based.
      const int index = static_cast<int>(c) + 1;
      if (cells[c] == "\\N") {
        sqlite3_bind_null(insert.get(), index);
      } else {
        // SQLITE_TRANSIENT makes SQLite take its own copy of the text at bind time.
        sqlite3_bind_text(insert.get(), index, cells[c].data(), static_cast<int>(cells[c].size()),
                          SQLITE_TRANSIENT);
      }
    }
    if (sqlite3_step(insert.get()) != SQLITE_DONE) {
      fail_at(source.tsv.string() + ":" + std::to_string(table.line_numbers[r]), db);
    }
    // Reset and clear so the next row starts from a fresh statement; read_tsv makes every row as
    // wide as the header, so every parameter is bound again.
    sqlite3_reset(insert.get());
    sqlite3_clear_bindings(insert.get());
  }
}

}  // namespace

void build_initial_db(const fs::path& out, const fs::path& schema,
                      const std::vector<TableSource>& tables,
                      const std::vector<fs::path>& sql_files) {
  // The suffix is appended to the file name: initial.db becomes initial.db.partial.
  const fs::path partial = fs::path(out) += ".partial";
  // Both the stale partial file and the old output are removed, so the database starts empty.
  fs::remove(partial);
  fs::remove(out);
  {
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(partial.c_str(), &raw,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    // SQLite returns a handle even when opening fails, so it is owned here and its error message
    // can be read before it is closed.
    Database db(raw);
    if (rc != SQLITE_OK) fail_at(partial.string(), db.get());
    try {
      execute(db.get(), "BEGIN", partial.string());
      execute(db.get(), read_text(schema), schema.string());
      for (const TableSource& source : tables) insert_rows(db.get(), source);
      for (const fs::path& sql : sql_files) execute(db.get(), read_text(sql), sql.string());
      execute(db.get(), "COMMIT", partial.string());
    } catch (...) {
      // The connection is closed before the file is deleted.
      db.reset();
      fs::remove(partial);
      throw;
    }
  }
  // Runs after the block has closed the connection.
  fs::rename(partial, out);
}

}  // namespace velk::tools
