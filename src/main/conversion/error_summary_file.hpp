// The error-summary workbook "{stem}_error_summary.xlsx": a copy of the
// plain template "resources/error_summary_template.xlsx" with the dataset,
// its institution, the number of data rows and one row per error group
// written into fixed cells of its first sheet.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "data_validator/validation_rule.hpp"
#include "main/dataset_catalogue.hpp"

namespace velk {

/// The ARGB fill of a group's error-type cell for the group's colour text,
/// trimmed of Unicode white space: "FFF9A1A7" for "red", "FF02B5F0" for
/// "blue", "FFFFFF99" for "yellow" (lower case only), "FFFFFFFF" for any
/// other text. Callers fill nothing for an empty colour.
std::string summary_fill_colour(std::string_view colour);

/// Fills the template at `template_path` and saves it as `output_path`
/// (replacing an older file only once the new one is complete). Row 4: the
/// dataset number (D4), the institution number, Japanese name and code and
/// the dataset acronym and Japanese title (A4, B4, C4, E4, F4) from
/// `dataset_info`, or "新規" in G4 without it, and `data_rows` in H4. From
/// row 6 on, one row per group in list order: position (A), error type with
/// its colour fill (B), count (D), "(column): message" or the message (E),
/// display text (G); "エラーなし" in B6 when there are no groups. Values go
/// through the template's typed setter, so numbers become number cells.
/// Prints "Debug: dataset title (Japanese): {}" or "新規" to standard error.
/// Errors: "Failed to read template file: {}", "Failed to get worksheet",
/// "Failed to write error summary file: {}".
Result<void> generate_error_summary_file(const std::filesystem::path& template_path,
                                         const std::filesystem::path& output_path,
                                         const std::vector<ErrorSummary>& summaries,
                                         const std::string& dataset_number,
                                         const std::optional<DatasetInfo>& dataset_info, std::size_t data_rows);

}  // namespace velk
