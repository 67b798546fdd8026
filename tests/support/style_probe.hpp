// Reads every sheet of a workbook back with openpyxl (run by Debian's
// python3, which has it), with the cell styles the template editor must keep
// (borders, number formats) and the merged ranges. Shared by the template
// editor's and the error summary's tests; header-only so each test program
// can include it. (support/workbook_probe.hpp reads the first sheet only.)
#pragma once

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "support/command_output.hpp"

namespace velk::test {

inline constexpr const char* kStyleProbeScript = R"PY(
import json, sys, warnings
warnings.simplefilter("ignore")
import openpyxl
book = openpyxl.load_workbook(sys.argv[1])
def colour(c):
    return c.rgb if c is not None and c.type == "rgb" else None
sheets = []
for sheet in book.worksheets:
    cells = {}
    for row in sheet.iter_rows():
        for cell in row:
            solid = cell.fill is not None and cell.fill.fill_type == "solid"
            cells[cell.coordinate] = {
                "value": cell.value,
                "type": cell.data_type,
                "fill": colour(cell.fill.fgColor) if solid else None,
                "bold": bool(cell.font.bold),
                "font_color": colour(cell.font.color),
                "border": cell.border.left.style,
                "number_format": cell.number_format,
            }
    sheets.append({"title": sheet.title, "merged": sorted(str(r) for r in sheet.merged_cells.ranges),
                   "cells": cells})
print(json.dumps({"sheets": sheets}, ensure_ascii=False, default=str))
)PY";

namespace style_probe {

inline std::string run_command(const std::string& command) { return velk::test::command_output(command); }

inline std::string shell_quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace style_probe

/// Every sheet of `workbook` as openpyxl reads it: {"sheets": [{"title",
/// "merged": ["B6:C6", ...], "cells": {"A1": {"value", "type" ("s", "n",
/// "b", "e"), "fill" (ARGB of a solid fill or null), "bold", "font_color",
/// "border" (left border style), "number_format"}}}]}. A reader failure is
/// answered as {"error": its output}.
inline nlohmann::json probe_styles_with_openpyxl(const std::filesystem::path& workbook) {
  const std::string script = (workbook.parent_path() / "style_probe.py").string();
  if (FILE* file = std::fopen(script.c_str(), "w")) {
    std::fputs(kStyleProbeScript, file);
    std::fclose(file);
  }
  const std::string out =
      style_probe::run_command("/usr/bin/python3 " + style_probe::shell_quoted(script) + " " +
                               style_probe::shell_quoted(workbook.string()) + " 2>&1");
  try {
    return nlohmann::json::parse(out);
  } catch (const nlohmann::json::exception&) {
    return {{"error", out}};
  }
}

}  // namespace velk::test
