// The cleaning log `{stem}_cleaning_log.tsv`: a header line, then one
// tab-separated line per cell that the cleaning changed.
//
// `write_cleaning_log` opens, appends one line and closes; a conversion,
// which may log hundreds of thousands of lines, writes them through one
// CleaningLogStream instead: the same bytes, in large writes.
//
// The log never ends in part of a line: a write that fails part-way (a full
// disk) is cut back to the last line that reached the file whole. Writers
// of one log lock it around each write, so two conversions into one folder
// with the same input stem share one log: the header of the later one
// first, then the lines of both that came after it, each line whole.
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

/// Creates (or empties) the log and writes the header line, whole or not at
/// all. Errors:
///   "Failed to create log file at \"{path}\": {}"  the file cannot be opened
///   "Failed to write header: {}"                   the write fails
Result<void> write_log_header(const std::filesystem::path& path);

/// Appends one line "row\tcolumn\ttype\toriginal\tcleaned\n" (texts as they
/// are, unescaped), whole or not at all, creating the file when it is
/// missing. Errors:
///   "Failed to open log file: {}", "Failed to write to log file: {}"
Result<void> write_cleaning_log(const std::filesystem::path& path, const CleaningLogEntry& entry);

/// Appends the line of one entry, exactly as write_cleaning_log writes it,
/// to `out`.
void append_cleaning_log_line(std::string& out, std::uint64_t row, std::string_view column,
                              std::string_view cleaning_type, std::string_view original, std::string_view cleaned);

/// An open cleaning log that lines are appended to through one buffer.
/// Lines that cannot be written are dropped without a word, as the
/// conversion wants them: a log that cannot be opened takes nothing, and a
/// failed write loses the lines of that write that did not reach the file
/// whole.
class CleaningLogStream {
 public:
  /// Opens `path` for appending, creating it when it is missing.
  explicit CleaningLogStream(const std::filesystem::path& path);
  ~CleaningLogStream();
  CleaningLogStream(const CleaningLogStream&) = delete;
  CleaningLogStream& operator=(const CleaningLogStream&) = delete;

  /// Appends whole lines (their bytes as append_cleaning_log_line made them).
  void append(std::string_view lines);
  /// Writes what the buffer holds.
  void flush();

 private:
  int fd_ = -1;
  std::string buffer_;
};

}  // namespace velk
