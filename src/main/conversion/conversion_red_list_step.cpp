// The red-list step of the conversion: after the repairs, the working rows
// from Japan are checked against the red list of the chosen category.
#include "main/conversion/conversion_context.hpp"
#include "main/encrypted_resource.hpp"
#include "main/rules_db_cache.hpp"
#include "redcheck/red_checker.hpp"

namespace velk {

// Checks the working rows against a red list and lets the checker update them, or skips without
// error when the admin setting says so or the chosen category has no red-list workbook. The
// checker is built first, so the category is parsed even on a skip. Otherwise it reads the
// encrypted workbook from resources/redlist/<name>.enc under the resource folder, loads it, prints
// its counts, and loads the prefecture mapping from the rules database cache before checking. Any
// failed step returns its error, and the rows are left unchecked.
Result<void> run_red_list_step(ConversionContext& context) {
  RedChecker checker(target_category_from_str(context.args.red_data_check), context.console);
  checker.set_worker_threads(context.threads);
  if (context.args.skip_red_data_check) {
    context.console << "Red data check skipped by admin setting\n";
    return {};
  }
  const auto workbook_name = red_list_workbook_name(checker.category());
  if (!workbook_name) {
    context.console << "Red data check skipped (target category: チェックしない)\n";
    return {};
  }

  auto resource_dir = context.app.resource_dir();
  if (!resource_dir) return std::move(resource_dir).take_error();
  auto bytes = read_encrypted_resource(*resource_dir / "resources" / "redlist" /
                                       (std::string(*workbook_name) + ".enc"));
  if (!bytes) return std::move(bytes).take_error();
  VELK_TRY(checker.load_redlist(std::move(*bytes)));
  context.console << "Red list loaded: " << checker.unique_species_count() << " unique species, "
                  << checker.total_entry_count() << " total entries\n";

  auto database = get_db_cache_path(context.app);
  if (!database) return std::move(database).take_error();
  VELK_TRY(checker.load_prefecture_mapping(database->string()));
  checker.check_and_update_rows(context.rows.working);
  context.console << "Red data check completed\n";
  return {};
}

}  // namespace velk
