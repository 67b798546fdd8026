// The rules database initial.db, built from its schema, one TSV file per
// reference table and SQL files of rule rows.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace velk::tools {

struct TableSource {
  std::string table;
  std::filesystem::path tsv;
};

/// Writes a fresh database at `out`: runs `schema`, inserts every TSV row
/// into its table (cells bound as text, `\N` as NULL; the tables are STRICT,
/// so SQLite itself refuses a cell that does not fit its column's type), then
/// runs each SQL file in order. Nothing is left at `out` when a step fails.
void build_initial_db(const std::filesystem::path& out, const std::filesystem::path& schema,
                      const std::vector<TableSource>& tables,
                      const std::vector<std::filesystem::path>& sql_files);

}  // namespace velk::tools
