#include "main/conversion_input.hpp"

#include "main/input_readers.hpp"
#include "platform/xlsx/xlsx_reader.hpp"

namespace velk {

bool is_csv_path(const std::string& path) {
  // Only the ASCII letters C, S and V lower-case to c, s and v, so comparing
  // the last four bytes in ASCII decides as whole-text lower-casing would.
  if (path.size() < 4) return false;
  std::string ending = path.substr(path.size() - 4);
  for (char& c : ending) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return ending == ".csv";
}

Result<CellRange> read_conversion_input(const std::string& path) {
  if (is_csv_path(path)) return read_csv_to_range(path);
  auto workbook = XlsxWorkbook::open(path);
  if (!workbook) return fail("Failed to open Excel file: " + workbook.error());
  if (workbook->sheet_names().empty()) return fail("No sheets found in workbook");
  auto range = workbook->read_sheet(std::size_t{0});
  if (!range) return fail("Failed to read worksheet: " + range.error());
  return std::move(range).value();
}

}  // namespace velk
