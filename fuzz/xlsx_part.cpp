// The xlsx reader on one fuzzed part inside an otherwise valid package, so
// that mutations reach the part's parser instead of the zip layer. The build
// defines which part: VELK_FUZZ_SHEET, _SHARED_STRINGS, _WORKBOOK or _STYLES. The workbook harness takes the
// workbook part and its relationships in one input, split at the first
// kRelsSeparator (no separator: the default relationships).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/xlsx/xlsx_reader.hpp"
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  auto workbook = velk::XlsxWorkbook::open_bytes(velk::fuzz::xlsx_package(parts_with(input)));
  if (!workbook) return 0;
  for (std::size_t sheet = 0; sheet < workbook->sheet_names().size(); ++sheet) (void)workbook->read_sheet(sheet);
  return 0;
}
