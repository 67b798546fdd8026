#include "main/conversion/conversion_input.hpp"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "platform/input/input_readers.hpp"
#include "platform/xlsx/reader/xlsx_reader.hpp"

namespace velk {

Result<CellRange> read_conversion_input(const std::string& path, unsigned threads) {
  if (is_csv_path(path)) return read_csv_to_range(path);
  XlsxParallelRead parallel;
  parallel.threads = threads;
  auto workbook = XlsxWorkbook::open(path, XlsxLimits{}, parallel);
  if (!workbook) return fail("Failed to open Excel file: " + workbook.error());
  if (workbook->sheet_names().empty()) return fail("No sheets found in workbook");
  auto range = workbook->read_sheet(std::size_t{0});
  if (!range) return fail("Failed to read worksheet: " + range.error());
  return std::move(range).value();
}

void drop_conversion_input(CellRange& range) {
  range = CellRange();
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

}  // namespace velk
