// The start-up step, kept apart from get_db_cache_path so that readers of the
// cached database do not pull in the unsealing.
#include <system_error>

#include "common/system_error.hpp"
#include "common/file_io.hpp"
#include "main/encrypted_resource.hpp"
#include "main/rules_db_cache.hpp"

namespace velk {

Result<void> prepare_initial_db(const AppHandle& app) {
  auto resource_dir = app.resource_dir();
  VELK_TRY(resource_dir);
  auto sealed = *resource_dir / kSealedRulesDatabase;

  auto db_path = get_db_cache_path(app);
  VELK_TRY(db_path);

  if (db_path->has_parent_path()) {
    std::error_code ec;
    std::filesystem::create_directories(db_path->parent_path(), ec);
    if (ec) return fail(system_error_text(ec));
  }

  auto plain = read_encrypted_resource(sealed);
  VELK_TRY(plain);

  if (auto written = write_whole_file(*db_path, *plain); !written)
    return fail("DBキャッシュの書き込みに失敗: " + written.error());
  return {};
}

}  // namespace velk
