// The ten arguments of a conversion, decoded from what the page sends by the
// command layer (main/commands), the admin lock's check of the skip switches,
// and the output paths that the conversion derives from the arguments before
// it reads anything.
#pragma once

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "main/app_handle.hpp"
#include "main/conversion/location_items.hpp"

namespace velk {

/// One row of the column mapping, each value already in its text form: the
/// command layer decodes the page's JSON values once (get_string: null "",
/// true "1", false "0", a number in decimal, a text itself, an array or
/// object its compact JSON text).
struct MappingRow {
  std::string label;         ///< the output column's standard name
  std::string excel_column;  ///< the input header that feeds it ("excelColumn"); empty for none
  std::string value;         ///< a fixed value that overrides the input; empty for none
  std::string type;          ///< the cleaning type
};

struct ConversionArguments {
  std::string selected_file;          ///< the input file
  std::string selected_output_dir;    ///< where the three output files go
  std::vector<MappingRow> table_data; ///< the column mapping, in grid order
  std::string dataset_id;             ///< the dataset number; may be empty
  std::string display_dataset_id;     ///< the DatasetID shown on the page; only printed
  std::string red_data_check;         ///< the red-list category text
  LocationItems location_items;       ///< locality columns blanked in red-listed rows
  bool skip_data_cleaning = false;
  bool skip_data_validation = false;
  bool skip_red_data_check = false;
};

/// Prints the seven argument lines that open a conversion's console output
/// ("Selected File: {}", ..., "Location Items: {:?}").
void print_argument_lines(const ConversionArguments& args, std::ostream& out);

/// Refuses a conversion whose arguments skip any step while the process is
/// not unlocked: "スキップ設定を使うには、先に管理者パスワードで認証してください".
Result<void> check_skip_switches_allowed(AppHandle& app, const ConversionArguments& args);

/// The three files of a conversion, side by side in the output folder.
struct ConversionPaths {
  std::string stem;                      ///< the input's name without its last extension
  std::filesystem::path cleaning_log;    ///< "{stem}_cleaning_log.tsv"
  std::filesystem::path output;          ///< "{stem}_output.xlsx"
  std::filesystem::path error_summary;   ///< "{stem}_error_summary.xlsx"
};

/// The stem of `selected_file`: its file name without the last extension (a
/// name that begins with a dot and has no other dot is its own stem); empty
/// when the path has no file name.
std::string input_stem(const std::string& selected_file);

/// The output paths for `args`.
ConversionPaths conversion_paths(const ConversionArguments& args);

}  // namespace velk
