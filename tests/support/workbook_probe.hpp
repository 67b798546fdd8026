// Reads a written workbook back with an independent reader (openpyxl, run by
// Debian's python3) and answers what a spreadsheet program would show.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace velk::test {

/// The first sheet of `workbook` as openpyxl reads it:
///   {"title", "autofilter", "max_row", "max_column",
///    "widths": {"B": 40, ...},
///    "cells": {"A1": {"value", "type" ("s" text, "n" number),
///                     "fill", "font_color", "bold", "wrap"}, ...}}
/// Fills and colours are ARGB texts ("FFADD8E6") or null. A failure to run
/// the reader is answered as {"error": text}.
nlohmann::json probe_with_openpyxl(const std::filesystem::path& workbook);

/// Whether LibreOffice converts `workbook` to CSV without complaint;
/// answers the CSV text, or nothing when the conversion failed.
std::optional<std::string> convert_with_libreoffice(const std::filesystem::path& workbook,
                                                    const std::filesystem::path& work_dir);

}  // namespace velk::test
