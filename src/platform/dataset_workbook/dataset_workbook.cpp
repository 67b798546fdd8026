/*
 * Reads a workbook's first sheet into a CellRange and indexes its header row, so callers find
 * columns by their header text and rows by the text in a chosen column. read() turns the bytes
 * into a range or passes on the reader's error; the private constructor fills the header map once.
 * column(), required_column() and headers_by_column() answer from that map. dataset_row() and
 * text() read cells as shown text. acronym_after_hyphen() is a free helper that shares no state
 * with the class.
 */
#include "platform/dataset_workbook/dataset_workbook.hpp"

#include <algorithm>

#include "platform/grid/cell_text.hpp"
#include "platform/xlsx/reader/first_sheet.hpp"

namespace velk {

Result<DatasetWorkbook> DatasetWorkbook::read(std::string bytes) {
  auto range = read_first_sheet_of_bytes(std::move(bytes), {.texts = {.open_failed = "Failed to open Excel file: ",
                                                                      .no_sheets = "No sheets found in workbook",
                                                                      .read_failed = "Failed to read worksheet: "}});
  if (!range) return std::move(range).take_error();
  return DatasetWorkbook(std::move(range).value());
}

DatasetWorkbook::DatasetWorkbook(CellRange range) : range_(std::move(range)) {
  if (range_.empty()) return;
  // Later columns overwrite earlier ones in the map, so of equal headers the rightmost wins; an
  // empty range leaves the map empty and every lookup fails.
  for (std::size_t col = 0; col < range_.width(); ++col) columns_[text(0, col)] = col;
}

std::optional<std::size_t> DatasetWorkbook::column(std::string_view header) const {
  const auto it = columns_.find(std::string(header));
  if (it == columns_.end()) return std::nullopt;
  return it->second;
}

Result<std::size_t> DatasetWorkbook::required_column(std::string_view header) const {
  const auto col = column(header);
  if (!col) return fail(std::string(header) + " column not found");
  return *col;
}

std::vector<std::pair<std::size_t, std::string>> DatasetWorkbook::headers_by_column() const {
  std::vector<std::pair<std::size_t, std::string>> headers;
  headers.reserve(columns_.size());
  for (const auto& [header, col] : columns_) headers.emplace_back(col, header);
  // Each column is stored under one header only, so the pairs sort by column alone and the header
  // text never breaks a tie.
  std::sort(headers.begin(), headers.end());
  return headers;
}

std::string DatasetWorkbook::text(std::size_t row, std::size_t col) const { return shown_cell_text(range_, row, col); }

std::optional<std::size_t> DatasetWorkbook::dataset_row(std::size_t number_column, std::string_view number) const {
  // Starts at row 1 to pass over the header row; the scan is linear and the first exact match
  // wins.
  for (std::size_t row = 1; row < range_.height(); ++row)
    if (text(row, number_column) == number) return row;
  return std::nullopt;
}

std::optional<std::string> acronym_after_hyphen(std::string_view acronym, AcronymWithoutHyphen without) {
  const std::size_t hyphen = acronym.find('-');
  if (hyphen == std::string_view::npos) {
    if (without == AcronymWithoutHyphen::NoValue) return std::nullopt;
    return std::string();
  }
  // For example "AB-CD-EF" gives "CD-EF" and "AB-" gives the empty text.
  return std::string(acronym.substr(hyphen + 1));
}

}  // namespace velk
