// The xlsx reader on one fuzzed part inside an otherwise valid package, so
// that mutations reach the part's parser instead of the zip layer. The build
// defines which part: VELK_FUZZ_SHEET, _SHARED_STRINGS, _WORKBOOK or _STYLES. The workbook harness takes the
// workbook part and its relationships in one input, split at the first
// kRelsSeparator (no separator: the default relationships).
//
// The sheet and shared-string harnesses also read each sheet's header row
// by streaming (read_first_row, from a workbook of its own) and stop the
// run when it differs from the first row of the whole read, or fails
// otherwise; read each sheet again, whole and its header row, in pieces
// of a few bytes on several threads, which must give the reads on one
// thread exactly (range, row or error); and read each sheet whole without
// the fast path of plain rows, on one thread and in pieces, which must
// give the same.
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
// A range's first row as one text: its width and each cell's kind and
// text, or the error.
std::string first_row_text(const velk::Result<velk::CellRange>& range) {
  if (!range) return "error: " + range.error();
  if (range->empty()) return "empty";
  std::string out = "width " + std::to_string(range->width());
  for (std::size_t c = 0; c < range->width(); ++c) {
    const velk::CellValue cell = range->get(0, c);
    out += " | " + std::to_string(static_cast<int>(cell.kind)) + " " + velk::cell_text(cell);
  }
  return out;
}

// A whole range as one text: its extent and every cell's kind and text, or
// the error.
std::string range_text(const velk::Result<velk::CellRange>& range) {
  if (!range) return "error: " + range.error();
  std::string out = std::to_string(range->height()) + "x" + std::to_string(range->width());
  for (std::size_t r = 0; r < range->height(); ++r)
    for (std::size_t c = 0; c < range->width(); ++c) {
      const velk::CellValue cell = range->get(r, c);
      if (cell.kind != velk::CellKind::Empty)
        out += " | " + std::to_string(r) + "," + std::to_string(c) + " " + std::to_string(static_cast<int>(cell.kind)) +
               " " + velk::cell_text(cell);
    }
  return out;
}
#endif

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string package = velk::fuzz::xlsx_package(parts_with(input));
  auto workbook = velk::XlsxWorkbook::open_bytes(package, {}, {1, 0, 0});
  if (!workbook) return 0;
  for (std::size_t sheet = 0; sheet < workbook->sheet_names().size(); ++sheet) {
    const auto whole = workbook->read_sheet(sheet);
#if defined(VELK_FUZZ_SHEET) || defined(VELK_FUZZ_SHARED_STRINGS)
    auto streaming = velk::XlsxWorkbook::open_bytes(package, {}, {1, 0, 0});
    if (!streaming) __builtin_trap();
    const std::string first_row = first_row_text(streaming->read_first_row(sheet));
    if (first_row != first_row_text(whole)) __builtin_trap();
    auto in_pieces = velk::XlsxWorkbook::open_bytes(package, {}, {3, 0, 100});
    if (!in_pieces || range_text(in_pieces->read_sheet(sheet)) != range_text(whole)) __builtin_trap();
    auto streaming_in_pieces = velk::XlsxWorkbook::open_bytes(package, {}, {3, 0, 100});
    if (!streaming_in_pieces || first_row_text(streaming_in_pieces->read_first_row(sheet)) != first_row) __builtin_trap();
    for (const velk::XlsxParallelRead events_only : {velk::XlsxParallelRead{1, 0, 0, false}, {3, 0, 100, false}}) {
      auto by_events = velk::XlsxWorkbook::open_bytes(package, {}, events_only);
      if (!by_events || range_text(by_events->read_sheet(sheet)) != range_text(whole)) __builtin_trap();
    }
#else
    (void)whole;
#endif
  }
  return 0;
}
