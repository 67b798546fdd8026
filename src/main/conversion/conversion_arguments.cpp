/*
 * Prints a conversion's arguments, refuses the skip switches unless the admin lock is open, and
 * derives the three output paths from the input's stem and the output folder. conversion_paths
 * goes through input_stem, so the log, workbook and summary always share one stem.
 */
#include "main/conversion/conversion_arguments.hpp"

#include "main/core_state.hpp"

namespace velk {

void print_argument_lines(const ConversionArguments& args, std::ostream& out) {
  out << "Selected File: " << args.selected_file << '\n'
      << "Selected Output Dir: " << args.selected_output_dir << '\n'
      << "Dataset ID (管理番号): " << args.dataset_id << '\n'
      << "Display Dataset ID: " << args.display_dataset_id << '\n'
      << "Red Data Check: " << args.red_data_check << '\n'
      << "Table Data Count: " << args.table_data.size() << '\n'
      << "Location Items: " << to_debug_text(args.location_items) << '\n';
}

Result<void> check_skip_switches_allowed(AppHandle& app, const ConversionArguments& args) {
  // Any one of the three switches is enough to require the unlock.
  const bool skipping = args.skip_data_cleaning || args.skip_data_validation || args.skip_red_data_check;
  if (skipping && !app.core_state().admin_unlocked())
    return fail("スキップ設定を使うには、先に管理者パスワードで認証してください");
  return {};
}

std::string input_stem(const std::string& selected_file) {
  // std::filesystem::path::stem() follows the same rule: ".profile" is its
  // own stem, "a.tar.gz" gives "a.tar", and a path ending in a separator
  // (or "." or "..") has no file name worth a stem.
  const std::filesystem::path path(selected_file);
  const std::string name = path.filename().string();
  // An empty stem still yields paths, each name then starting with an underscore, e.g.
  // "_output.xlsx".
  if (name.empty() || name == "." || name == "..") return "";
  // "data/plants.csv" gives "plants".
  return path.stem().string();
}

ConversionPaths conversion_paths(const ConversionArguments& args) {
  ConversionPaths paths;
  paths.stem = input_stem(args.selected_file);
  const std::filesystem::path dir(args.selected_output_dir);
  // With stem "plants" and folder "out" this is "out/plants_cleaning_log.tsv".
  paths.cleaning_log = dir / (paths.stem + "_cleaning_log.tsv");
  paths.output = dir / (paths.stem + "_output.xlsx");
  paths.error_summary = dir / (paths.stem + "_error_summary.xlsx");
  return paths;
}

}  // namespace velk
