// The template editor on a fuzzed template: open it, make the edits the
// error summary makes (values of each kind, a solid fill, the sheet's last
// cell), save it, and open what was saved, which must succeed: an editor that
// accepted a template must not write a workbook it cannot read back.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/xlsx/template/xlsx_template.hpp"
#include "support/require.hpp"
#include "support/scratch_folder.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto path = velk::fuzz::write_scratch_file("template.xlsx", bytes);
  auto editor = velk::XlsxTemplate::open(path);
  if (!editor) return 0;

  for (std::size_t sheet = 0; sheet < editor->sheet_count(); ++sheet) {
    (void)editor->set_value(sheet, "B2", "標本番号 & <ID>");
    (void)editor->set_value(sheet, "A1", "12.5");
    (void)editor->set_value(sheet, "C1", "true");
    (void)editor->set_value(sheet, "D7", "#N/A");
    (void)editor->set_value(sheet, "A3", "");
    (void)editor->set_solid_fill(sheet, "B2", "FFF9A1A7");
    (void)editor->set_solid_fill(sheet, "E9", "FFFFFF00");
    (void)editor->set_value(sheet, "XFD1048576", "last");
  }
  const auto saved = velk::fuzz::scratch_folder() / "saved.xlsx";
  if (!editor->save(saved)) return 0;
  velk::fuzz::require(velk::XlsxTemplate::open(saved).ok(), "a saved template does not open again");
  return 0;
}
