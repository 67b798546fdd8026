#include "main/dataset_catalogue.hpp"

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <unordered_map>

#include "common/debug_quote.hpp"
#include "main/encrypted_resource.hpp"
#include "platform/grid/cell_text.hpp"
#include "platform/xlsx/reader/xlsx_reader.hpp"

namespace velk {
namespace {

constexpr const char* kDatasetWorkbook = "resources/datasetdata.xlsx.enc";

// Header text -> position in the range's first row; of equal headers the
// rightmost wins.
class HeaderIndex {
 public:
  explicit HeaderIndex(const CellRange& range) {
    if (range.empty()) return;
    for (std::size_t col = 0; col < range.width(); ++col) positions_[shown_cell_text(range, 0, col)] = col;
  }
  std::optional<std::size_t> find(const std::string& header) const {
    const auto it = positions_.find(header);
    if (it == positions_.end()) return std::nullopt;
    return it->second;
  }

 private:
  std::unordered_map<std::string, std::size_t> positions_;
};

// The opening steps shared by both commands: the first sheet of the
// unsealed dataset workbook.
Result<CellRange> read_dataset_sheet(AppHandle& app) {
  auto dir = app.resource_dir();
  if (!dir) return std::move(dir).take_error();
  auto bytes = read_encrypted_resource(*dir / kDatasetWorkbook);
  if (!bytes) return std::move(bytes).take_error();
  auto workbook = XlsxWorkbook::open_bytes(std::move(*bytes));
  if (!workbook) return fail("Failed to open Excel file: " + workbook.error());
  if (workbook->sheet_names().empty()) return fail("No sheets found in workbook");
  auto range = workbook->read_sheet(std::size_t{0});
  if (!range) return fail("Failed to read worksheet: " + range.error());
  return std::move(range).value();
}

// The dataset workbook is read as a spreadsheet program shows it: its
// texts' escapes decoded, since no cleaning step follows.
std::string text_at(const CellRange& range, std::size_t row, std::size_t col) {
  return shown_cell_text(range, row, col);
}

// The cell text, or null for a missing column or an empty text.
std::optional<std::string> field_at(const CellRange& range, std::size_t row, std::optional<std::size_t> col) {
  if (!col) return std::nullopt;
  std::string text = text_at(range, row, *col);
  if (text.empty()) return std::nullopt;
  return text;
}

std::optional<std::string> acronym_after_hyphen(const std::optional<std::string>& acronym) {
  if (!acronym) return std::nullopt;
  const std::size_t hyphen = acronym->find('-');
  if (hyphen == std::string::npos) return std::nullopt;
  return acronym->substr(hyphen + 1);
}

// Some("text") with the text quoted as messages quote it, or None.
std::string debug_value(const std::optional<std::string>& value) {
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
  auto range = read_dataset_sheet(app);
  if (!range) return std::move(range).take_error();
  const HeaderIndex headers(*range);
  std::size_t columns[5];
  const char* const names[5] = {"DatasetID", "InstitutionName(Japanese)", "Title(Japanese)", "DatasetNumber",
                                "DatasetAcronym"};
  for (int i = 0; i < 5; ++i) {
    const auto col = headers.find(names[i]);
    if (!col) return fail(std::string(names[i]) + " column not found");
    columns[i] = *col;
  }
  std::vector<DatasetListItem> items;
  for (std::size_t row = 1; row < range->height(); ++row) {
    DatasetListItem item{text_at(*range, row, columns[0]), text_at(*range, row, columns[1]),
                         text_at(*range, row, columns[2]), text_at(*range, row, columns[3]),
                         text_at(*range, row, columns[4])};
    if (!item.dataset_number.empty()) items.push_back(std::move(item));
  }
  // std::string compares as unsigned bytes, which is UTF-8 byte order.
  std::stable_sort(items.begin(), items.end(), [](const DatasetListItem& a, const DatasetListItem& b) {
    return a.dataset_number < b.dataset_number;
  });
  return items;
}

Result<DatasetInfo> get_dataset_info(AppHandle& app, const std::string& dataset_number) {
  auto range = read_dataset_sheet(app);
  if (!range) return std::move(range).take_error();
  const HeaderIndex headers(*range);
  const auto number_col = headers.find("DatasetNumber");
  if (!number_col) return fail("DatasetNumber column not found");
  for (std::size_t row = 1; row < range->height(); ++row) {
    if (text_at(*range, row, *number_col) != dataset_number) continue;
    DatasetInfo info;
    info.dataset_id = field_at(*range, row, headers.find("DatasetID"));
    info.institution_name = field_at(*range, row, headers.find("InstitutionName"));
    info.institution_name_japanese = field_at(*range, row, headers.find("InstitutionName(Japanese)"));
    info.institution_code = field_at(*range, row, headers.find("InstitutionCode"));
    info.institution_number = field_at(*range, row, headers.find("InstitutionNumber"));
    info.dataset_acronym = acronym_after_hyphen(field_at(*range, row, headers.find("DatasetAcronym")));
    info.title = field_at(*range, row, headers.find("Title"));
    info.title_japanese = field_at(*range, row, headers.find("Title(Japanese)"));
    print_query_results(info);
    return info;
  }
  return fail("Dataset not found for DatasetNumber: " + dataset_number);
}

}  // namespace velk
