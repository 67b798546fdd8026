// Tab-separated source tables: the first line names the columns, every later
// line is one record. Blank lines and lines starting with "#" are skipped.
// Cells hold no tabs or line breaks; the text `\N` marks a NULL where the
// consumer allows one.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace velk::tools {

/// A source file that cannot be used; the text names the file and line.
struct SourceError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct TsvTable {
  std::filesystem::path path;
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> rows;  ///< each as wide as the header
  std::vector<int> line_numbers;               ///< source line of each row

  /// Position of a header name, or -1.
  int column(const std::string& name) const;
};

/// Reads a table; throws SourceError when a record is wider or narrower than
/// the header or the file cannot be read.
TsvTable read_tsv(const std::filesystem::path& path);

/// Reads a whole text file; throws SourceError when it cannot.
std::string read_text(const std::filesystem::path& path);

}  // namespace velk::tools
