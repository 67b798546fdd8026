#include "main/conversion/conversion_input.hpp"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <cstddef>

#include "platform/input/input_readers.hpp"
#include "platform/xlsx/reader/first_sheet.hpp"

namespace velk {

Result<CellRange> read_conversion_input(const std::string& path, unsigned threads) {
  if (is_csv_path(path)) return read_csv_to_range(path);
  return read_first_sheet_of_file(path, {.texts = {.open_failed = "Failed to open Excel file: ",
                                                   .no_sheets = "No sheets found in workbook",
                                                   .read_failed = "Failed to read worksheet: "},
                                         .part = FirstSheetPart::Whole,
                                         .parallel = {.threads = threads}});
}

namespace {

#if defined(__GLIBC__)
// Handing pages back costs the steps after it the faults of taking fresh
// ones: on a conversion of a hundred thousand rows, about a tenth of its
// validation time for a gain of some twenty megabytes. It pays when the
// input held this much, about half a million rows of sixty columns.
constexpr std::size_t kWorthHandingBack = std::size_t{256} << 20;

std::size_t heap_in_use() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}
#endif

}  // namespace

void drop_conversion_input(CellRange& range) {
#if defined(__GLIBC__)
  const std::size_t held = heap_in_use();
  range = CellRange();
  const std::size_t left = heap_in_use();
  if (held > left && held - left >= kWorthHandingBack) malloc_trim(0);
#else
  range = CellRange();
#endif
}

}  // namespace velk
