// testdata_gen [--curator] OUTPUT.xlsx [ROWS]
//
// Writes the standard specimen workbook of ROWS data rows (100000 by
// default) and, beside it, OUTPUT.xlsx.mapping.json: the column mapping
// (`tableData`) that the page would send for it. With --curator it writes
// the curator-like input instead (sixty columns, 23 of them under standard
// names) and no mapping: the page's mapping of that input comes from the
// column catalogue (the conversion benchmark makes it as the page does).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "testdata_gen/specimen_input.hpp"

int main(int argc, char** argv) {
  const bool curator = argc > 1 && std::strcmp(argv[1], "--curator") == 0;
  const int first = curator ? 2 : 1;
  // An option it does not know is no file name to write over.
  const bool unknown_option = argc > first && argv[first][0] == '-';
  if (argc < first + 1 || argc > first + 2 || unknown_option) {
    std::fprintf(stderr, "usage: %s [--curator] OUTPUT.xlsx [ROWS]\n", argv[0]);
    return argc > first && std::strcmp(argv[first], "--help") == 0 ? 0 : 2;
  }
  const std::string path = argv[first];
  const std::size_t rows = argc == first + 2 ? std::strtoull(argv[first + 1], nullptr, 10) : 100000;
  const lxw_error error = curator ? velk::testdata::write_curator_workbook(path, rows)
                                  : velk::testdata::write_synthetic_workbook(path, rows);
  if (error) {
    std::fprintf(stderr, "cannot write %s: %s\n", path.c_str(), lxw_strerror(error));
    return 1;
  }
  if (!curator) std::ofstream(path + ".mapping.json") << velk::testdata::synthetic_table_data().dump(1) << '\n';
  const auto& columns = curator ? velk::testdata::curator_columns() : velk::testdata::synthetic_columns();
  std::printf("%s: %zu data rows x %zu columns\n", path.c_str(), rows, columns.size());
  return 0;
}
