// The cleaning log `{stem}_cleaning_log.tsv`: a header line, then one
// tab-separated line per cell that the cleaning changed. Every call opens the
// file, writes, and closes it again; nothing is kept open or buffered.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace velk {

/// One changed cell.
struct CleaningLogEntry {
  std::uint64_t row = 0;      // input sheet row, the header row counting as 1
  std::string column;         // the mapping row's label
  std::string cleaning_type;  // the mapping row's type
  std::string original;       // the text before cleaning
  std::string cleaned;        // the cleaned text
};

/// The header line, exactly "Row\tColumn\tType\tOriginal\tCleaned\n".
inline constexpr std::string_view kCleaningLogHeader = "Row\tColumn\tType\tOriginal\tCleaned\n";

/// Creates (or truncates) the log and writes the header line. Errors:
///   "Failed to create log file at \"{path}\": {}"  the file cannot be opened
///   "Failed to write header: {}"                   the write fails
Result<void> write_log_header(const std::filesystem::path& path);

/// Appends one line "row\tcolumn\ttype\toriginal\tcleaned\n" (texts as they
/// are, unescaped), creating the file when it is missing. Errors:
///   "Failed to open log file: {}", "Failed to write to log file: {}"
Result<void> write_cleaning_log(const std::filesystem::path& path, const CleaningLogEntry& entry);

}  // namespace velk
