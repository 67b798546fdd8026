// The dataset catalogue: the datasets of the sealed dataset workbook
// "resources/datasetdata.xlsx.enc", listed for the page's chooser and looked
// up by dataset number, by the page and by the conversion's error summary.
// Every call reads and unseals the workbook anew and keeps nothing.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.hpp"
#include "main/app_handle.hpp"

namespace velk {

/// One dataset for the chooser: the cell texts of its row, never null.
struct DatasetListItem {
  std::string dataset_id;                 ///< DatasetID
  std::string institution_name_japanese;  ///< InstitutionName(Japanese)
  std::string title_japanese;             ///< Title(Japanese)
  std::string dataset_number;             ///< DatasetNumber, never empty
  std::string dataset_acronym;            ///< DatasetAcronym, whole
};

/// The facts of one dataset; a field is null when its column is missing or
/// its cell text is empty.
struct DatasetInfo {
  std::optional<std::string> dataset_id;
  std::optional<std::string> institution_name;
  std::optional<std::string> institution_name_japanese;
  std::optional<std::string> institution_code;
  std::optional<std::string> institution_number;
  /// The acronym after its first "-" (the empty text when the hyphen ends
  /// it); null when the acronym holds no "-".
  std::optional<std::string> dataset_acronym;
  std::optional<std::string> title;
  std::optional<std::string> title_japanese;
};

/// JSON objects with the keys in field order.
void to_json(nlohmann::ordered_json& json, const DatasetListItem& item);
void to_json(nlohmann::ordered_json& json, const DatasetInfo& info);

/// The command get_dataset_list: every row of the workbook's first sheet
/// with a non-empty DatasetNumber, sorted stably by that text byte by byte.
/// Errors: the shell's and the sealed-resource texts, "Failed to open Excel
/// file: {}", "No sheets found in workbook", "Failed to read worksheet: {}",
/// and the first missing of "DatasetID column not found",
/// "InstitutionName(Japanese) column not found", "Title(Japanese) column not
/// found", "DatasetNumber column not found", "DatasetAcronym column not found".
Result<std::vector<DatasetListItem>> get_dataset_list(AppHandle& app);

/// The command get_dataset_info: the first row whose DatasetNumber text
/// equals `dataset_number` exactly. Prints "Query results from Excel:" and
/// the eight fields to standard output. Errors: as get_dataset_list up to
/// the sheet, then "DatasetNumber column not found" and "Dataset not found
/// for DatasetNumber: {}".
Result<DatasetInfo> get_dataset_info(AppHandle& app, const std::string& dataset_number);

}  // namespace velk
