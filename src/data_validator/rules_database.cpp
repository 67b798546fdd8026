/*
 * Opens a SQLite connection for each call, prepares one parameterless statement and hands every
 * result row to a callback as a RulesRow, whose getters check the storage class before they read.
 * The connection and statement sit in unique_ptrs with closing deleters, so each return releases
 * them. Error texts are built by putting the database's message, or the callback's error, into the
 * loader's "{}" pattern.
 */
#include "data_validator/rules_database.hpp"

#include <sqlite3.h>

#include <memory>
#include <string_view>

#include "platform/text/decoders.hpp"

namespace velk {
namespace {

// Only the first "{}" is replaced; a pattern without one comes back unchanged. For example,
// fill("Failed to query rules: {}", "locked") gives "Failed to query rules: locked".
std::string fill(const char* pattern, const std::string& text) {
  std::string out(pattern);
  const auto at = out.find("{}");
  if (at != std::string::npos) out.replace(at, 2, text);
  return out;
}

// Any code other than the four listed, including SQLITE_NULL, is named "Null".
const char* storage_class_name(int storage_class) {
  switch (storage_class) {
    case SQLITE_INTEGER: return "Integer";
    case SQLITE_FLOAT: return "Real";
    case SQLITE_TEXT: return "Text";
    case SQLITE_BLOB: return "Blob";
    default: return "Null";
  }
}

struct ConnectionCloser {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct StatementFinalizer {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};

}  // namespace

// sqlite3_column_type reports the class of this row's value rather than a declared type, so one
// column can pass in one row and fail in the next.
Result<void> RulesRow::expect(int index, int storage_class, bool null_allowed) const {
  const int found = sqlite3_column_type(statement_, index);
  if (found == storage_class || (found == SQLITE_NULL && null_allowed)) return {};
  const char* name = sqlite3_column_name(statement_, index);
  return fail(std::string("Invalid column type ") + storage_class_name(found) +
              " at index: " + std::to_string(index) + ", name: " + (name ? name : ""));
}

Result<std::int64_t> RulesRow::integer(int index) const {
  VELK_TRY(expect(index, SQLITE_INTEGER, false));
  return static_cast<std::int64_t>(sqlite3_column_int64(statement_, index));
}

Result<std::optional<std::int64_t>> RulesRow::optional_integer(int index) const {
  VELK_TRY(expect(index, SQLITE_INTEGER, true));
  // expect let NULL through, so it becomes an empty optional.
  if (sqlite3_column_type(statement_, index) == SQLITE_NULL)
    return std::optional<std::int64_t>();
  return std::optional<std::int64_t>(sqlite3_column_int64(statement_, index));
}

Result<std::string> RulesRow::text(int index) const {
  VELK_TRY(expect(index, SQLITE_TEXT, false));
  const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement_, index));
  // The length comes from sqlite3_column_bytes, so embedded NUL bytes are kept; a null pointer
  // gives the empty text.
  std::string value(bytes ? bytes : "", static_cast<std::size_t>(sqlite3_column_bytes(statement_, index)));
  if (!is_well_formed_utf8(value)) {
    const char* name = sqlite3_column_name(statement_, index);
    return fail("Invalid UTF-8 text at index: " + std::to_string(index) +
                ", name: " + (name ? name : ""));
  }
  return value;
}

Result<std::optional<std::string>> RulesRow::optional_text(int index) const {
  // NULL is checked here first because text() rejects it.
  if (sqlite3_column_type(statement_, index) == SQLITE_NULL)
    return std::optional<std::string>();
  auto value = text(index);
  if (!value) return std::move(value).take_error();
  return std::optional<std::string>(std::move(*value));
}

Result<void> for_each_rules_row(const std::string& path, const char* sql,
                                const RulesQueryTexts& texts,
                                const std::function<Result<void>(const RulesRow&)>& on_row) {
  // c_str() ends at the first NUL, so the file opened would not be the one `path` names.
  if (path.find('\0') != std::string::npos)
    return fail("Failed to open database: the path holds a NUL character");

  sqlite3* raw_db = nullptr;
  const int open_rc = sqlite3_open_v2(
      path.c_str(), &raw_db,
      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
  // The handle is owned before the result is checked, because sqlite3_open_v2 can hand back a
  // handle on failure that still has to be closed.
  std::unique_ptr<sqlite3, ConnectionCloser> db(raw_db);
  if (open_rc != SQLITE_OK) {
    // The handle's message is used when there is a handle; otherwise the text comes from the
    // result code alone.
    const std::string why = raw_db ? sqlite3_errmsg(raw_db) : sqlite3_errstr(open_rc);
    return fail("Failed to open database: " + why);
  }
  sqlite3_extended_result_codes(db.get(), 1);
  // A locked database is retried for up to 5000 ms before a step fails.
  sqlite3_busy_timeout(db.get(), 5000);

  sqlite3_stmt* raw_statement = nullptr;
  if (sqlite3_prepare_v2(db.get(), sql, -1, &raw_statement, nullptr) != SQLITE_OK)
    return fail(std::string("Failed to prepare statement: ") + sqlite3_errmsg(db.get()));
  std::unique_ptr<sqlite3_stmt, StatementFinalizer> statement(raw_statement);

  // The statements take no parameters; a statement that wanted some could
  // not start.
  if (const int wanted = sqlite3_bind_parameter_count(statement.get()); wanted != 0)
    return fail(fill(texts.query_failed, "Wrong number of parameters passed to query. Got 0, needed " +
                                             std::to_string(wanted)));

  // One RulesRow serves every step and reads whichever row is current, so it is only good during
  // its on_row call.
  const RulesRow row(statement.get());
  for (;;) {
    const int rc = sqlite3_step(statement.get());
    // A query that returns no rows succeeds without calling on_row.
    if (rc == SQLITE_DONE) return {};
    if (rc != SQLITE_ROW) return fail(fill(texts.row_failed, sqlite3_errmsg(db.get())));
    // A callback failure stops the loop; rows handled before it keep their effects.
    if (auto stored = on_row(row); !stored) return fail(fill(texts.row_failed, stored.error()));
  }
}

}  // namespace velk
