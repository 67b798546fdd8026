/*
 * Derives the cached rules database path from the application cache folder.
 */
#include "main/rules_db_cache.hpp"

namespace velk {

Result<std::filesystem::path> get_db_cache_path(const AppHandle& app) {
  auto cache_dir = app.app_cache_dir();
  VELK_TRY(cache_dir);
  return *cache_dir / "initial.db";
}

}  // namespace velk
