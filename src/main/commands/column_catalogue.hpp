// The column catalogue: the network's standard columns from the table
// `velk_columns` of the cached rules database, for the page's mapping grid.
#pragma once

#include <filesystem>
#include <string>

#include "common/result.hpp"
#include "main/app_handle.hpp"

namespace velk {

/// Reads `velk_columns` in ascending `id` from the database at `db_path` and
/// answers a compact JSON text of an array of column definitions, each an
/// object with the keys in byte order: `default` (when default_value is not
/// NULL), `editor`, `mandatory`, `name`, `type` (when not NULL) and `values`
/// (editor_values parsed as JSON; left out when NULL or not valid JSON).
/// Errors: "Failed to open database: {}", "Failed to prepare statement: {}",
/// "Failed to query: {}", "Failed to process row: {}".
Result<std::string> read_velk_columns(const std::filesystem::path& db_path);

/// The command: read_velk_columns() on the cached rules database
/// (get_db_cache_path's error text when its folder cannot be resolved).
Result<std::string> load_velk_columns(AppHandle& app);

}  // namespace velk
