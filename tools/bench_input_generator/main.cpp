// bench_input_generator OUTPUT.xlsx [ROWS]
//
// Writes a synthetic specimen workbook of ROWS data rows (100000 by default)
// and, beside it, OUTPUT.xlsx.mapping.json: the column mapping (`tableData`)
// that the page would send for it.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "synthetic_input.hpp"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: %s OUTPUT.xlsx [ROWS]\n", argv[0]);
    return 2;
  }
  const std::string path = argv[1];
  const std::size_t rows = argc == 3 ? std::strtoull(argv[2], nullptr, 10) : 100000;
  if (lxw_error error = velk::bench::write_synthetic_workbook(path, rows)) {
    std::fprintf(stderr, "cannot write %s: %s\n", path.c_str(), lxw_strerror(error));
    return 1;
  }
  std::ofstream(path + ".mapping.json") << velk::bench::synthetic_table_data().dump(1) << '\n';
  std::printf("%s: %zu data rows x %zu columns\n", path.c_str(), rows, velk::bench::synthetic_columns().size());
  return 0;
}
