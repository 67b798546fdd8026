// The xlsx reader on whole files, through the entry the conversion uses (the
// input file's first sheet), then every other sheet of the workbook as the
// red-list loader reads them.
#include <cstddef>
#include <cstdint>
#include <string>

#include "main/conversion/conversion_input.hpp"
#include "platform/xlsx/reader/xlsx_reader.hpp"
#include "support/scratch_folder.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const auto path = velk::fuzz::write_scratch_file("input.xlsx", bytes);
  (void)velk::read_conversion_input(path.string(), 1);

  auto workbook = velk::XlsxWorkbook::open_bytes(bytes);
  if (!workbook) return 0;
  for (std::size_t sheet = 1; sheet < workbook->sheet_names().size(); ++sheet) (void)workbook->read_sheet(sheet);
  return 0;
}
