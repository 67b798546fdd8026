// The cached rules database: unsealed from the resource folder into the
// application cache folder at every start, read by every loader of rules,
// reference data and the column catalogue.
#pragma once

#include <filesystem>

#include "common/result.hpp"
#include "main/app_handle.hpp"

namespace velk {

/// The sealed rules database, relative to the resource folder.
inline constexpr const char* kSealedRulesDatabase = "resources/initial.db.enc";

/// Where the unsealed rules database lives: the application cache folder
/// joined with "initial.db". Creates and tests nothing. Error: the handle's
/// text when the cache folder cannot be resolved.
Result<std::filesystem::path> get_db_cache_path(const AppHandle& app);

/// The start-up step: unseals "resources/initial.db.enc" and overwrites the
/// cached rules database with it, creating missing folders (0777 before the
/// file-creation mask). It always rewrites the file. Errors, first failure
/// wins: the handle's texts; the system's text when a folder cannot be
/// created; the sealed-resource reader's texts; "DBキャッシュの書き込みに失敗: {}".
Result<void> prepare_initial_db(const AppHandle& app);

}  // namespace velk
