// The xlsx reader on one fuzzed part inside an otherwise valid package, so
// that mutations reach the part's parser instead of the zip layer. The build
// defines which part: VELK_FUZZ_SHEET, _SHARED_STRINGS, _WORKBOOK or _STYLES. The workbook harness takes the
// workbook part and its relationships in one input, split at the first
// kRelsSeparator (no separator: the default relationships).
//
// The sheet and shared-string harnesses check each sheet's whole read
// (on one thread) against the other reads that must give the same, and
// stop the run when one differs. Without VELK_FUZZ_PIECES: the header row
// read by streaming (read_first_row) against the whole read's first row,
// and the whole read without the fast path of plain rows. With
// VELK_FUZZ_PIECES, the reads in pieces of a few bytes on several threads:
// whole, its header row, and whole without the fast path, each against the
// one-thread read (range, row or error). The reads in pieces start threads
// for every input, which costs far more than the parse of a fuzzed part,
// so they run in harnesses of their own and leave the others fast.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/grid/cell_text.hpp"
#include "platform/xlsx/reader/xlsx_reader.hpp"
#include "support/xlsx_package.hpp"

namespace {

velk::fuzz::XlsxPackageParts parts_with(std::string_view input) {
  auto parts = velk::fuzz::default_package_parts();
#if defined(VELK_FUZZ_SHEET)
  parts.sheet = input;
#elif defined(VELK_FUZZ_SHARED_STRINGS)
  parts.shared_strings = input;
#elif defined(VELK_FUZZ_STYLES)
  parts.styles = input;
#elif defined(VELK_FUZZ_WORKBOOK)
  constexpr std::string_view kRelsSeparator = "\n--workbook-rels--\n";
  const auto split = input.find(kRelsSeparator);
  parts.workbook = input.substr(0, split);
  if (split != std::string_view::npos) parts.workbook_rels = input.substr(split + kRelsSeparator.size());
#else
#error "the build names no part to fuzz"
#endif
  return parts;
}

#if defined(VELK_FUZZ_SHEET) || defined(VELK_FUZZ_SHARED_STRINGS)
// A range's first row as one text: its width and each cell's column, kind
// and text, or the error.
std::string first_row_text(const velk::Result<velk::CellRange>& range) {
  if (!range) return "error: " + range.error();
  if (range->empty()) return "empty";
  std::string out = "width " + std::to_string(range->width());
  range->for_each_value_in_row(0, [&](std::size_t c, const velk::CellValue& cell) {
    out += " | " + std::to_string(c) + " " + std::to_string(static_cast<int>(cell.kind)) + " " + velk::cell_text(cell);
  });
  return out;
}

// A whole range as one text: its extent and every cell's kind and text, or
// the error. Only the cells with a value are visited: a sheet of a few cells
// far apart spans billions of positions.
std::string range_text(const velk::Result<velk::CellRange>& range) {
  if (!range) return "error: " + range.error();
  std::string out = std::to_string(range->height()) + "x" + std::to_string(range->width());
  for (std::size_t r = 0; r < range->height(); ++r)
    range->for_each_value_in_row(r, [&](std::size_t c, const velk::CellValue& cell) {
      out += " | " + std::to_string(r) + "," + std::to_string(c) + " " + std::to_string(static_cast<int>(cell.kind)) +
             " " + velk::cell_text(cell);
    });
  return out;
}
#endif

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string package = velk::fuzz::xlsx_package(parts_with(input));
  constexpr velk::XlsxParallelRead kOneThread{1, 0, 0};
  auto workbook = velk::XlsxWorkbook::open_bytes(package, {}, kOneThread);
  if (!workbook) return 0;
#if defined(VELK_FUZZ_SHEET) || defined(VELK_FUZZ_SHARED_STRINGS)
  // The reads checked against the whole read on one thread go to one
  // workbook (that one, or one reading in pieces): the header row first,
  // which keeps none of the shared strings it reads, so that the whole
  // reads after it read them as on a workbook of their own. (A later
  // sheet's header row finds the table they kept: the other way it is
  // read.)
#if defined(VELK_FUZZ_PIECES)
  constexpr velk::XlsxParallelRead kChecked{3, 0, 100};
  auto checked = velk::XlsxWorkbook::open_bytes(package, {}, kChecked);
  if (!checked) __builtin_trap();
#else
  constexpr velk::XlsxParallelRead kChecked = kOneThread;
  velk::XlsxWorkbook* const checked = &*workbook;
#endif
  velk::XlsxParallelRead events_only = kChecked;
  events_only.plain_rows = false;
#endif
  for (std::size_t sheet = 0; sheet < workbook->sheet_names().size(); ++sheet) {
#if defined(VELK_FUZZ_SHEET) || defined(VELK_FUZZ_SHARED_STRINGS)
    const std::string first_row = first_row_text(checked->read_first_row(sheet));
    const auto whole = workbook->read_sheet(sheet);
    const std::string whole_text = range_text(whole);
    if (first_row != first_row_text(whole)) __builtin_trap();
#if defined(VELK_FUZZ_PIECES)
    if (range_text(checked->read_sheet(sheet)) != whole_text) __builtin_trap();
#endif
    checked->set_parallel_read(events_only);
    if (range_text(checked->read_sheet(sheet)) != whole_text) __builtin_trap();
    checked->set_parallel_read(kChecked);
#else
    (void)workbook->read_sheet(sheet);
#endif
  }
  return 0;
}
