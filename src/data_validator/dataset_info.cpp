// DataValidator::load_dataset_info: the chosen dataset's facts from the
// dataset workbook, for the "dataset_" values of the scripts.
#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "data_validator/data_validator.hpp"
#include "platform/xlsx/reader/cell_text.hpp"
#include "platform/xlsx/reader/xlsx_reader.hpp"

namespace velk {
namespace {

// The workbook columns read, the key each one is kept under, and whether
// it is the acronym (kept from after its first "-").
struct DatasetColumn {
  std::string_view header;
  std::string_view key;
  bool acronym;
};
constexpr DatasetColumn kColumns[] = {
    {"InstitutionCode", "InstitutionCode", false},
    {"InstitutionName", "InstitutionName", false},
    {"InstitutionName(Japanese)", "InstitutionNameJapanese", false},
    {"DatasetAcronym", "DatasetAcronym", true},
};

void debug_line(const std::string& text) {
  const std::string line = "DEBUG load_dataset_info: " + text + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
}

// Header text -> position in the range's first row; a repeated header keeps
// its last position. `order` lists the headers by their kept positions.
struct HeaderIndex {
  std::unordered_map<std::string, std::size_t> positions;

  std::optional<std::size_t> find(std::string_view header) const {
    const auto it = positions.find(std::string(header));
    if (it == positions.end()) return std::nullopt;
    return it->second;
  }

  std::string listing() const {
    std::vector<std::pair<std::size_t, std::string>> by_position;
    for (const auto& [header, position] : positions) by_position.emplace_back(position, header);
    std::sort(by_position.begin(), by_position.end());
    std::string out = "{";
    for (const auto& [position, header] : by_position) {
      if (out.size() > 1) out += ", ";
      out += "\"" + header + "\": " + std::to_string(position);
    }
    return out + "}";
  }
};

HeaderIndex header_index(const CellRange& range) {
  HeaderIndex index;
  if (range.height() == 0) return index;
  for (std::size_t col = 0; col < range.width(); ++col)
    index.positions[shown_cell_text(range, 0, col)] = col;
  return index;
}

std::string position_text(const std::optional<std::size_t>& position) {
  return position ? std::to_string(*position) : "absent";
}

// The part after the first "-", or the empty text.
std::string after_first_hyphen(const std::string& text) {
  const std::size_t at = text.find('-');
  return at == std::string::npos ? std::string() : text.substr(at + 1);
}

}  // namespace

Result<void> DataValidator::load_dataset_info(std::string workbook_bytes,
                                              const std::string& dataset_number) {
  forget_evaluators();
  debug_line("Called with dataset_id=" + dataset_number);
  auto workbook = XlsxWorkbook::open_bytes(std::move(workbook_bytes));
  if (!workbook) return fail("Failed to open Excel file: " + workbook.error());
  if (workbook->sheet_names().empty()) return fail("No sheets found in workbook");
  auto range = workbook->read_sheet(std::size_t{0});
  if (!range) return fail("Failed to read worksheet: " + range.error());

  const HeaderIndex headers = header_index(*range);
  const auto number_column = headers.find("DatasetNumber");
  if (!number_column) return fail("DatasetNumber column not found");
  std::optional<std::size_t> positions[std::size(kColumns)];
  for (std::size_t i = 0; i < std::size(kColumns); ++i) positions[i] = headers.find(kColumns[i].header);

  for (std::size_t row = 1; row < range->height(); ++row) {
    if (shown_cell_text(*range, row, *number_column) != dataset_number) continue;
    DatasetInformation info;
    std::string listing = "{";
    for (std::size_t i = 0; i < std::size(kColumns); ++i) {
      if (!positions[i]) continue;
      std::string text = shown_cell_text(*range, row, *positions[i]);
      if (kColumns[i].acronym) text = after_first_hyphen(text);
      if (listing.size() > 1) listing += ", ";
      listing += "\"" + std::string(kColumns[i].key) + "\": \"" + text + "\"";
      info.emplace(kColumns[i].key, std::move(text));
    }
    debug_line("Found dataset_id=" + dataset_number);
    debug_line("header_indices=" + headers.listing());
    debug_line("institution_code_idx=" + position_text(positions[0]) +
               ", institution_name_idx=" + position_text(positions[1]) +
               ", institution_name_jp_idx=" + position_text(positions[2]) +
               ", collection_code=" + position_text(positions[3]));
    debug_line("info=" + listing + "}");
    reference_.dataset_info = std::move(info);
    return {};
  }
  debug_line("DatasetID '" + dataset_number + "' not found in Excel file");
  reference_.dataset_info.reset();
  return {};
}

}  // namespace velk
