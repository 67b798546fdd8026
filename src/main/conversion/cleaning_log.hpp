// The cleaning log `{stem}_cleaning_log.tsv`: a header line, then one
// tab-separated line per cell that the cleaning changed.
//
// A conversion holds its log open and locked (flock) from the header to its
// end: the log, the converted workbook and the error summary of one stem in
// one folder are its output set, and a second conversion of the same set,
// in this process or another, waits at the header until the first has
// ended. So the three files are always one conversion's whole. The
// conversion writes its lines through a CleaningLogStream: large writes of
// whole lines. `write_cleaning_log` opens, appends one line under the lock
// and closes.
//
// The log never ends in part of a line: a write that fails part-way (a full
// disk) is cut back to the last line that reached the file whole.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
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

/// A conversion's hold on its output set: the cleaning log, open and
/// locked until this is destroyed or closed.
class CleaningLog {
 public:
  /// Opens the log at `path`, creating it when it is missing, waits until
  /// no other writer holds it, empties it and writes the header line, whole
  /// or not at all. Errors:
  ///   "Failed to create log file at \"{path}\": {}"  the file cannot be opened or emptied
  ///   "Failed to write header: {}"                   the write fails
  static Result<CleaningLog> create(const std::filesystem::path& path);
  CleaningLog(CleaningLog&&) noexcept;
  CleaningLog& operator=(CleaningLog&&) = delete;
  ~CleaningLog();

  /// Lets the lock go and closes the log; once only. Error:
  ///   "Failed to write header: {}"  the close fails
  Result<void> close();

 private:
  friend class CleaningLogStream;
  struct Held;
  explicit CleaningLog(std::unique_ptr<Held> held);
  std::unique_ptr<Held> held_;
};

/// Creates (or empties) the log and writes the header line: a CleaningLog
/// made and closed at once. Errors as CleaningLog::create and close.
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

/// Lines appended to a conversion's log through one buffer, which the log
/// must outlive. Lines that cannot be written are dropped without a word,
/// as the conversion wants them: a failed write loses the lines of that
/// write that did not reach the file whole.
class CleaningLogStream {
 public:
  explicit CleaningLogStream(const CleaningLog& log);
  ~CleaningLogStream();
  CleaningLogStream(const CleaningLogStream&) = delete;
  CleaningLogStream& operator=(const CleaningLogStream&) = delete;

  /// Appends whole lines (their bytes as append_cleaning_log_line made them).
  void append(std::string_view lines);
  /// Writes what the buffer holds.
  void flush();

 private:
  int fd_;
  std::string buffer_;
};

}  // namespace velk
