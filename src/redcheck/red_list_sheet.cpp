// Reading one red-list sheet: its first row as headers, one entry per row
// with a Japanese name.
#include <cstdio>
#include <string>
#include <unordered_map>

#include "platform/grid/cell_range.hpp"
#include "platform/grid/cell_text.hpp"
#include "redcheck/red_checker.hpp"

namespace velk {

namespace {

using HeaderMap = std::unordered_map<std::string, std::size_t>;

// Header texts come from row 0 as displayed. An empty range gives an empty map, so load_sheet
// reports no wamei column.
HeaderMap header_map(const CellRange& range) {
  HeaderMap headers;
  if (range.height() == 0) return headers;
  for (std::size_t column = 0; column < range.width(); ++column)
    headers[shown_cell_text(range, 0, column)] = column;  // a repeated name: the later column wins
  return headers;
}

class SheetRow {
 public:
  // A SheetRow holds only references, so it must not outlive the range and the header map;
  // load_sheet builds each one as a temporary.
  SheetRow(const CellRange& range, const HeaderMap& headers, std::size_t row)
      : range_(range), headers_(headers), row_(row) {}

  // The cell text of the named column as a spreadsheet program shows it
  // (the red lists are not cleaned); empty when the sheet lacks it.
  std::string text(const std::string& column) const {
    auto found = headers_.find(column);
    return found == headers_.end() ? std::string() : shown_cell_text(range_, row_, found->second);
  }

 private:
  const CellRange& range_;
  const HeaderMap& headers_;
  std::size_t row_;
};

RedListEntry make_entry(std::string_view sheet_name, const SheetRow& row, std::string wamei) {
  RedListEntry entry;
  entry.sheet = std::string(sheet_name);
  entry.line_id = row.text("line_id");
  entry.wamei = std::move(wamei);
  entry.red_list = row.text("red_list");
  entry.group_id = row.text("group_id");
  entry.scientific_name_base = row.text("scientific_name_base");
  entry.japanese_name_base = row.text("japanese_name_base");
  entry.red_list_original = row.text("red_list_original");
  entry.red_list_flag = row.text("red_list_flag");
  entry.red_list_open = row.text("red_list_open");
  entry.red_list_open_flag = row.text("red_list_open_flag");
  entry.cultural_preservation = row.text("cultural_preservation");
  entry.aceswff_flag = row.text("aceswff_flag");
  entry.principal_flag = row.text("principal_flag");
  // Only prefecture columns present in the header with a non-empty cell enter prefecture_ranks, so
  // a missing key means unranked there, which is how prefecture_ranks_text reads it.
  for (auto key : red_list_prefecture_keys()) {
    std::string rank = row.text(std::string(key));
    if (!rank.empty()) entry.prefecture_ranks.emplace(std::string(key), std::move(rank));
  }
  return entry;
}

}  // namespace

std::size_t RedChecker::load_sheet(std::string_view sheet_name, const CellRange& range, bool& has_wamei) {
  const HeaderMap headers = header_map(range);
  auto wamei_column = headers.find("wamei");
  has_wamei = wamei_column != headers.end();
  if (!has_wamei) return 0;

  std::size_t added = 0;
  // Row 0 is the header, so data starts at row 1; rows with an empty wamei cell are skipped and
  // not counted.
  for (std::size_t row = 1; row < range.height(); ++row) {
    std::string wamei = shown_cell_text(range, row, wamei_column->second);
    if (wamei.empty()) continue;
    // Entries are grouped by the exact shown wamei text. The same name on several sheets, or twice
    // on one sheet, is appended in load order, and every such entry contributes to the joined
    // texts.
    auto& entries = red_list_[wamei];
    entries.push_back(make_entry(sheet_name, SheetRow(range, headers, row), std::move(wamei)));
    ++added;
  }
  return added;
}

}  // namespace velk
