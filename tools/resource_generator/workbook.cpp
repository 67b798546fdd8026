/*
 * Writes a workbook with one sheet per TSV source. All sources are read first, so a bad file fails
 * before the workbook exists. Each sheet gets a bold header in row 1 that is frozen in place, and
 * every column is 14 wide. A "prefecture_ranks" column is spread over the 52 prefecture columns,
 * and its cells are parsed row by row. Plain decimal numbers in data rows are written as numbers,
 * every other non-empty cell as text, and empty cells are left unwritten.
 */
#include "workbook.hpp"

#include <xlsxwriter.h>

#include <algorithm>
#include <map>
#include <regex>

#include "tsv.hpp"
#include "xlsx_check.hpp"

namespace velk::tools {
namespace {

namespace fs = std::filesystem;

// The prefecture columns of a red-list sheet, in their fixed order; the
// spellings (totori, kakoshima) are those of the red lists.
const std::vector<std::string> kRedListPrefectures = {
    "hokkaido", "aomori", "iwate", "miyagi", "akita", "yamagata", "fukushima", "ibaraki",
    "tochigi", "gunma", "saitama", "chiba", "tokyo", "kanagawa", "niigata", "toyama",
    "ishikawa", "fukui", "yamanashi", "nagano", "gifu", "shizuoka", "aichi", "mie",
    "shiga", "kyoto", "osaka", "hyogo", "nara", "wakayama", "totori", "shimane",
    "okayama", "hiroshima", "yamaguchi", "tokushima", "kagawa", "ehime", "kochi", "fukuoka",
    "saga", "nagasaki", "kumamoto", "oita", "miyazaki", "kakoshima", "okinawa",
    "tokyo_kitatama", "tokyo_minamitama", "tokyo_nishitama", "tokyo_izu", "tokyo_ogasawara"};
const std::string kRanksColumn = "prefecture_ranks";

// Allows at most 15 integer digits and no leading zeros, exponent or "+": "0123", "1e5" and a
// 16-digit code stay text, while "-3.50" becomes a number.
bool is_plain_number(const std::string& cell) {
  static const std::regex number(R"(-?(0|[1-9][0-9]{0,14})(\.[0-9]+)?)");
  return std::regex_match(cell, number);
}

// "tokyo=VU;chiba=EN" -> {tokyo: VU, chiba: EN}; unknown keys are refused.
std::map<std::string, std::string> parse_ranks(const std::string& cell, const std::string& where) {
  std::map<std::string, std::string> ranks;
  std::size_t start = 0;
  // An empty cell gives an empty map. A trailing ';' simply ends the loop, but ";;" yields an
  // empty item, which has no '=' and is refused. A key given twice keeps its last rank.
  while (start < cell.size()) {
    std::size_t end = cell.find(';', start);
    if (end == std::string::npos) end = cell.size();
    const std::string item = cell.substr(start, end - start);
    const std::size_t equals = item.find('=');
    const std::string key = item.substr(0, equals);
    // Refused when there is no '=', when the rank is empty ("tokyo="), or when the key is not a
    // listed prefecture; "=VU" fails on its empty key.
    if (equals == std::string::npos || equals + 1 == item.size() ||
        std::find(kRedListPrefectures.begin(), kRedListPrefectures.end(), key) ==
            kRedListPrefectures.end()) {
      throw SourceError(where + ": bad prefecture rank \"" + item + "\"");
    }
    ranks[key] = item.substr(equals + 1);
    start = end + 1;
  }
  return ranks;
}

// The sheet's columns with the ranks column spread out.
std::vector<std::string> output_header(const TsvTable& table) {
  std::vector<std::string> header;
  for (const std::string& name : table.header) {
    if (name == kRanksColumn) {
      header.insert(header.end(), kRedListPrefectures.begin(), kRedListPrefectures.end());
    } else {
      header.push_back(name);
    }
  }
  return header;
}

std::vector<std::string> output_row(const TsvTable& table, std::size_t r) {
  std::vector<std::string> row;
  // Every rank error names the source file and line of this row.
  const std::string where = table.path.string() + ":" + std::to_string(table.line_numbers[r]);
  for (std::size_t c = 0; c < table.header.size(); ++c) {
    if (table.header[c] != kRanksColumn) {
      row.push_back(table.rows[r][c]);
      continue;
    }
    const std::map<std::string, std::string> ranks = parse_ranks(table.rows[r][c], where);
    for (const std::string& key : kRedListPrefectures) {
      const auto found = ranks.find(key);
      // A prefecture missing from the cell gets an empty string, which write_row leaves as no cell
      // at all.
      row.push_back(found == ranks.end() ? std::string() : found->second);
    }
  }
  return row;
}

void write_row(lxw_worksheet* sheet, lxw_row_t row, const std::vector<std::string>& cells,
               lxw_format* format) {
  for (std::size_t c = 0; c < cells.size(); ++c) {
    const auto col = static_cast<lxw_col_t>(c);
    // Empty cells are skipped, so gaps stay truly blank.
    if (cells[c].empty()) continue;
    // Only unformatted data rows are tested for numbers, so a header that looks numeric is still
    // written as bold text.
    if (format == nullptr && is_plain_number(cells[c])) {
      check(worksheet_write_number(sheet, row, col, std::stod(cells[c]), nullptr), "number");
    } else {
      check(worksheet_write_string(sheet, row, col, cells[c].c_str(), format), "text");
    }
  }
}

}  // namespace

void build_workbook(const fs::path& out, const std::vector<SheetSource>& sheets) {
  std::vector<TsvTable> tables;
  for (const SheetSource& source : sheets) tables.push_back(read_tsv(source.tsv));

  lxw_workbook* workbook = workbook_new(out.c_str());
  if (workbook == nullptr) throw SourceError(out.string() + ": cannot create workbook");
  WorkbookGuard guard(workbook, out);
  lxw_format* header_format = workbook_add_format(workbook);
  format_set_bold(header_format);
  for (std::size_t s = 0; s < sheets.size(); ++s) {
    // The name is validated before the sheet is added, so a bad or duplicate name throws
    // SourceError naming the sheet.
    check(workbook_validate_sheet_name(workbook, sheets[s].name.c_str()), sheets[s].name);
    lxw_worksheet* sheet = workbook_add_worksheet(workbook, sheets[s].name.c_str());
    const TsvTable& table = tables[s];
    const std::vector<std::string> header = output_header(table);
    write_row(sheet, 0, header, header_format);
    for (std::size_t r = 0; r < table.rows.size(); ++r) {
      write_row(sheet, static_cast<lxw_row_t>(r + 1), output_row(table, r), nullptr);
    }
    // read_tsv refuses a file without a header, so header.size() - 1 does not underflow.
    check(worksheet_set_column(sheet, 0, static_cast<lxw_col_t>(header.size() - 1), 14, nullptr),
          "column widths");
    // Freezes row 1 so the header stays visible while scrolling.
    worksheet_freeze_panes(sheet, 1, 0);
  }
  guard.close();
}

}  // namespace velk::tools
