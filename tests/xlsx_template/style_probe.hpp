// Reads a workbook back with independent readers: openpyxl (run by Debian's
// python3, which has it) and LibreOffice headless. Shared by the template
// editor's and the error summary's tests; header-only so each test program
// can include it.
#pragma once

#include <array>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace velk::test {

inline constexpr const char* kOpenpyxlProbe = R"PY(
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

inline std::string run_command(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  std::array<char, 4096> buffer{};
  std::size_t n = 0;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) out.append(buffer.data(), n);
  pclose(pipe);
  return out;
}

inline std::string shell_quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

/// Every sheet of `workbook` as openpyxl reads it: {"sheets": [{"title",
/// "merged": ["B6:C6", ...], "cells": {"A1": {"value", "type" ("s", "n",
/// "b", "e"), "fill" (ARGB of a solid fill or null), "bold", "font_color",
/// "border" (left border style), "number_format"}}}]}. A reader failure is
/// answered as {"error": its output}.
inline nlohmann::json probe_with_openpyxl(const std::filesystem::path& workbook) {
  const std::string script = (workbook.parent_path() / "probe.py").string();
  if (FILE* file = std::fopen(script.c_str(), "w")) {
    std::fputs(kOpenpyxlProbe, file);
    std::fclose(file);
  }
  const std::string out =
      run_command("/usr/bin/python3 " + shell_quoted(script) + " " + shell_quoted(workbook.string()) + " 2>&1");
  try {
    return nlohmann::json::parse(out);
  } catch (const nlohmann::json::exception&) {
    return {{"error", out}};
  }
}

/// The first sheet of `workbook` as LibreOffice headless converts it to CSV,
/// or nothing when the conversion fails (a damaged file is not converted).
inline std::optional<std::string> convert_with_libreoffice(const std::filesystem::path& workbook,
                                                           const std::filesystem::path& work_dir) {
  const auto profile = work_dir / "lo-profile";
  const auto out_dir = work_dir / "lo-out";
  run_command("soffice -env:UserInstallation=file://" + profile.string() +
              " --headless --norestore --convert-to csv:\"Text - txt - csv (StarCalc)\":44,34,76 --outdir " +
              shell_quoted(out_dir.string()) + " " + shell_quoted(workbook.string()) + " >/dev/null 2>&1");
  const auto csv = out_dir / (workbook.stem().string() + ".csv");
  FILE* file = std::fopen(csv.c_str(), "rb");
  if (file == nullptr) return std::nullopt;
  std::string text;
  std::array<char, 4096> buffer{};
  std::size_t n = 0;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), file)) > 0) text.append(buffer.data(), n);
  std::fclose(file);
  return text;
}

}  // namespace velk::test
