// Reading the rules database: every loader opens its own connection, runs one
// parameterless SELECT, reads each row's columns by position with strict
// storage classes, and closes the connection again.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "common/result.hpp"

struct sqlite3_stmt;

namespace velk {

/// The two texts of a loader that depend on the loader: "{}" stands for the
/// database layer's error text.
struct RulesQueryTexts {
  const char* query_failed;  ///< e.g. "Failed to query rules: {}"
  const char* row_failed;    ///< e.g. "Failed to process rule: {}"
};

/// One result row. Each getter checks the storage class of its column and
/// fails with a text naming the class found, the position and the column's
/// name ("Invalid column type Real at index: 3, name: length").
class RulesRow {
 public:
  explicit RulesRow(sqlite3_stmt* statement) : statement_(statement) {}

  /// An INTEGER column that must not be NULL.
  Result<std::int64_t> integer(int index) const;
  /// An INTEGER column or NULL.
  Result<std::optional<std::int64_t>> optional_integer(int index) const;
  /// A TEXT column (valid UTF-8) that must not be NULL.
  Result<std::string> text(int index) const;
  /// A TEXT column (valid UTF-8) or NULL.
  Result<std::optional<std::string>> optional_text(int index) const;

 private:
  Result<void> expect(int index, int storage_class, bool null_allowed) const;
  sqlite3_stmt* statement_;
};

/// Opens the rules database at `path` (read-write, create, URI names, no
/// mutex, extended result codes, 5000 ms busy timeout), prepares `sql`, and
/// calls `on_row` for every result row in order. Failures: "Failed to open
/// database: {}", "Failed to prepare statement: {}", the loader's query text,
/// and its row text for a failing step or an `on_row` failure (whose own text
/// fills the placeholder). The connection is closed on every path.
Result<void> for_each_rules_row(const std::string& path, const char* sql,
                                const RulesQueryTexts& texts,
                                const std::function<Result<void>(const RulesRow&)>& on_row);


}  // namespace velk
