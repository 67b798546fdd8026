/*
 * Reads a TSV source whole, then splits it into lines and tab-separated cells. The first line that
 * is neither blank nor a "#" comment becomes the header, and each later kept line becomes a row.
 * Every row's physical line number is kept so that error messages can point into the file.
 */
#include "tsv.hpp"

#include <fstream>
#include <sstream>

namespace velk::tools {
namespace {

// When no tab is left, tab - start wraps around and substr takes the rest of the line. "a\t\tb"
// gives a, "", b, and a trailing tab gives a trailing empty cell.
std::vector<std::string> split_tabs(const std::string& line) {
  std::vector<std::string> cells;
  std::size_t start = 0;
  for (;;) {
    const std::size_t tab = line.find('\t', start);
    cells.push_back(line.substr(start, tab - start));
    if (tab == std::string::npos) break;
    start = tab + 1;
  }
  return cells;
}

}  // namespace

int TsvTable::column(const std::string& name) const {
  for (std::size_t i = 0; i < header.size(); ++i) {
    if (header[i] == name) return static_cast<int>(i);
  }
  return -1;
}

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw SourceError(path.string() + ": cannot be read");
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TsvTable read_tsv(const std::filesystem::path& path) {
  TsvTable table;
  table.path = path;
  std::istringstream in(read_text(path));
  std::string line;
  // `number` counts every physical line, skipped ones included, so it matches the line an editor
  // shows.
  for (int number = 1; std::getline(in, line); ++number) {
    // Drops the '\r' of CRLF line endings, so that files saved on Windows read the same.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> cells = split_tabs(line);
    if (table.header.empty()) {
      table.header = std::move(cells);
      continue;
    }
    if (cells.size() != table.header.size()) {
      throw SourceError(path.string() + ":" + std::to_string(number) + ": " +
                        std::to_string(cells.size()) + " cells, the header has " +
                        std::to_string(table.header.size()));
    }
    table.rows.push_back(std::move(cells));
    table.line_numbers.push_back(number);
  }
  // A file with only blank or comment lines has no header and is refused.
  if (table.header.empty()) throw SourceError(path.string() + ": no header line");
  return table;
}

}  // namespace velk::tools
