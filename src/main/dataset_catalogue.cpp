/*
 * Serves the two catalogue commands by reading and unsealing the dataset workbook on each call,
 * finding columns by their header text, and turning sheet rows into DatasetListItem or DatasetInfo
 * values that to_json writes as ordered JSON objects. The list keeps rows that have a
 * DatasetNumber and sorts them by it. The lookup finds one row by that number, fills optional
 * fields from cells that may be absent or empty, and prints them before returning.
 */
#include "main/dataset_catalogue.hpp"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "common/debug_quote.hpp"
#include "main/encrypted_resource.hpp"
#include "platform/dataset_workbook/dataset_workbook.hpp"

namespace velk {
namespace {

constexpr const char* kDatasetWorkbook = "resources/datasetdata.xlsx.enc";

// The opening steps shared by both commands: the unsealed dataset workbook.
Result<DatasetWorkbook> read_dataset_workbook(AppHandle& app) {
  auto dir = app.resource_dir();
  if (!dir) return std::move(dir).take_error();
  // The resource-folder error and the unsealing errors pass through unchanged; parse errors come
  // from DatasetWorkbook::read.
  auto bytes = read_encrypted_resource(*dir / kDatasetWorkbook);
  if (!bytes) return std::move(bytes).take_error();
  return DatasetWorkbook::read(std::move(*bytes));
}

// The cell text, or null for a missing column or an empty text.
std::optional<std::string> field_at(const DatasetWorkbook& workbook, std::size_t row,
                                    std::optional<std::size_t> col) {
  if (!col) return std::nullopt;
  std::string text = workbook.text(row, *col);
  // An empty cell becomes null, so callers cannot tell it from a missing column.
  if (text.empty()) return std::nullopt;
  return text;
}

// Some("text") with the text quoted as messages quote it, or None.
std::string debug_value(const std::optional<std::string>& value) {
  // A present value prints as Some( plus the debug_quote form plus ), and a null one as None.
  return value ? "Some(" + debug_quote(*value) + ")" : "None";
}

void print_query_results(const DatasetInfo& info) {
  const std::pair<const char*, const std::optional<std::string>*> lines[] = {
      {"DatasetID", &info.dataset_id},
      {"InstitutionName", &info.institution_name},
      {"InstitutionName(Japanese)", &info.institution_name_japanese},
      {"InstitutionCode", &info.institution_code},
      {"InstitutionNumber", &info.institution_number},
      {"DatasetAcronym", &info.dataset_acronym},
      {"Title", &info.title},
      {"Title(Japanese)", &info.title_japanese},
  };
  std::string out = "Query results from Excel:\n";
  for (const auto& [header, value] : lines) out += std::string("  ") + header + ": " + debug_value(*value) + "\n";
  // Flushed so the printed block reaches standard output before the command returns.
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
}

}  // namespace

void to_json(nlohmann::ordered_json& json, const DatasetListItem& item) {
  json = nlohmann::ordered_json::object();
  json["dataset_id"] = item.dataset_id;
  json["institution_name_japanese"] = item.institution_name_japanese;
  json["title_japanese"] = item.title_japanese;
  json["dataset_number"] = item.dataset_number;
  json["dataset_acronym"] = item.dataset_acronym;
}

void to_json(nlohmann::ordered_json& json, const DatasetInfo& info) {
  json = nlohmann::ordered_json::object();
  auto put = [&](const char* key, const std::optional<std::string>& value) {
    // Null fields are written as JSON null rather than left out, so every object carries all eight
    // keys.
    json[key] = value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
  };
  put("dataset_id", info.dataset_id);
  put("institution_name", info.institution_name);
  put("institution_name_japanese", info.institution_name_japanese);
  put("institution_code", info.institution_code);
  put("institution_number", info.institution_number);
  put("dataset_acronym", info.dataset_acronym);
  put("title", info.title);
  put("title_japanese", info.title_japanese);
}

Result<std::vector<DatasetListItem>> get_dataset_list(AppHandle& app) {
  auto workbook = read_dataset_workbook(app);
  if (!workbook) return std::move(workbook).take_error();
  // All five columns must resolve before any row is read; the first missing one ends the command
  // with its error.
  std::size_t columns[5];
  const char* const names[5] = {"DatasetID", "InstitutionName(Japanese)", "Title(Japanese)", "DatasetNumber",
                                "DatasetAcronym"};
  for (int i = 0; i < 5; ++i) {
    auto col = workbook->required_column(names[i]);
    if (!col) return std::move(col).take_error();
    columns[i] = *col;
  }
  std::vector<DatasetListItem> items;
  // Starts at row 1, so row 0 is never listed.
  for (std::size_t row = 1; row < workbook->height(); ++row) {
    DatasetListItem item{workbook->text(row, columns[0]), workbook->text(row, columns[1]),
                         workbook->text(row, columns[2]), workbook->text(row, columns[3]),
                         workbook->text(row, columns[4])};
    // Dropping rows without a number is what keeps dataset_number non-empty in the list.
    if (!item.dataset_number.empty()) items.push_back(std::move(item));
  }
  // std::string compares as unsigned bytes, which is UTF-8 byte order.
  std::stable_sort(items.begin(), items.end(), [](const DatasetListItem& a, const DatasetListItem& b) {
    // The comparison is textual, so "10" sorts before "9"; stable_sort keeps the sheet order of
    // equal numbers.
    return a.dataset_number < b.dataset_number;
  });
  return items;
}

Result<DatasetInfo> get_dataset_info(AppHandle& app, const std::string& dataset_number) {
  auto workbook = read_dataset_workbook(app);
  if (!workbook) return std::move(workbook).take_error();
  auto number_col = workbook->required_column("DatasetNumber");
  if (!number_col) return std::move(number_col).take_error();
  // No matching row ends the command with the not-found text carrying the requested number.
  const auto row = workbook->dataset_row(*number_col, dataset_number);
  if (!row) return fail("Dataset not found for DatasetNumber: " + dataset_number);
  // Unlike the list, missing columns are not errors here: column() yields nothing and the field
  // stays null.
  const auto field = [&](std::string_view header) { return field_at(*workbook, *row, workbook->column(header)); };
  DatasetInfo info;
  info.dataset_id = field("DatasetID");
  info.institution_name = field("InstitutionName");
  info.institution_name_japanese = field("InstitutionName(Japanese)");
  info.institution_code = field("InstitutionCode");
  info.institution_number = field("InstitutionNumber");
  // Only a non-empty acronym reaches acronym_after_hyphen, where NoValue turns an acronym without
  // a hyphen into null.
  if (const auto acronym = field("DatasetAcronym"))
    info.dataset_acronym = acronym_after_hyphen(*acronym, AcronymWithoutHyphen::NoValue);
  info.title = field("Title");
  info.title_japanese = field("Title(Japanese)");
  print_query_results(info);
  return info;
}

}  // namespace velk
