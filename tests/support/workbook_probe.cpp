/*
 * Checks written workbooks with outside tools. probe_with_openpyxl writes its embedded Python
 * script into a fresh TempDir, runs it on the workbook with python3 and parses the JSON it prints.
 * convert_with_libreoffice runs a headless soffice conversion to CSV in the caller's work folder
 * and reads the file back. Both shell out through command_output with stderr folded into the
 * captured text, so a tool's complaints become part of what is inspected.
 */
#include "support/workbook_probe.hpp"

#include "support/command_output.hpp"

#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "support/temp_dir.hpp"

namespace velk::test {
namespace {

// Reads the first worksheet only; per cell it records value, data type, solid fill colour, font
// colour, bold and wrap, and widths only for columns with customWidth set.
constexpr const char* kProbeScript = R"PY(
import json, sys, warnings
warnings.simplefilter("ignore")
import openpyxl
book = openpyxl.load_workbook(sys.argv[1])
sheet = book.worksheets[0]
def colour(c):
    if c is None or c.type != "rgb":
        return None
    return c.rgb
cells = {}
for row in sheet.iter_rows():
    for cell in row:
        fill = cell.fill.fgColor if cell.fill is not None and cell.fill.fill_type == "solid" else None
        cells[cell.coordinate] = {
            "value": cell.value,
            "type": cell.data_type,
            "fill": colour(fill),
            "font_color": colour(cell.font.color) if cell.font is not None else None,
            "bold": bool(cell.font.bold) if cell.font is not None else False,
            "wrap": bool(cell.alignment.wrap_text) if cell.alignment is not None else False,
        }
widths = {k: d.width for k, d in sheet.column_dimensions.items() if d.customWidth}
print(json.dumps({
    "title": sheet.title,
    "autofilter": sheet.auto_filter.ref,
    "max_row": sheet.max_row,
    "max_column": sheet.max_column,
    "widths": widths,
    "cells": cells,
}, ensure_ascii=False))
)PY";

std::string run(const std::string& command) { return velk::test::command_output(command); }

// Single quotes keep paths with spaces as one shell word.
std::string quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

}  // namespace

nlohmann::json probe_with_openpyxl(const std::filesystem::path& workbook) {
  TempDir dir;
  const auto script = dir.write("probe.py", kProbeScript);
  // With 2>&1 a Python traceback lands in out, so it is returned as the error text when parsing
  // fails.
  const std::string out = run("/usr/bin/python3 " + quoted(script) + " " + quoted(workbook) + " 2>&1");
  try {
    return nlohmann::json::parse(out);
  } catch (const std::exception&) {
    return {{"error", out}};
  }
}

std::optional<std::string> convert_with_libreoffice(const std::filesystem::path& workbook,
                                                    const std::filesystem::path& work_dir) {
  // A profile of its own keeps this run apart from any other soffice.
  const auto profile = work_dir / "lo-profile";
  const std::string command = "soffice -env:UserInstallation=file://" + profile.string() +
                              " --headless --convert-to csv:\"Text - txt - csv (StarCalc)\":44,34,76 --outdir " +
                              quoted(work_dir) + " " + quoted(workbook) + " 2>&1";
  const std::string log = run(command);
  // soffice names its output after the input's stem with a .csv extension, inside the --outdir
  // folder.
  const auto csv = work_dir / (workbook.stem().string() + ".csv");
  // Any "Error" in the log counts as failure even when a CSV was written.
  if (!std::filesystem::exists(csv) || log.find("Error") != std::string::npos) return std::nullopt;
  return read_file(csv);
}

}  // namespace velk::test
