// Generated specimen inputs, the same bytes on every run, for the tests and
// the benchmarks alike:
//   - the curator-like workbook: sixty columns as a curator keeps them, 23
//     under the network's standard names and 37 of the curator's own;
//   - the standard workbook: the sixty standard columns, each under its own
//     name, with the mapping that feeds every one of them from its header;
//   - the page's mapping for any input, made from the column catalogue and
//     the input's headers as the page makes it;
//   - a plain grid of specimen-like cells for the reader benchmarks.
// The cells hold what curators' workbooks hold: shared strings, numbers as
// number cells, gaps, full-width and half-width forms, dates typed in
// several ways and a few spreadsheet escapes.
//
// Recorded outputs in the tests were made from these inputs: a change to
// any cell, column or mapping here changes those recordings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <xlsxwriter.h>

namespace velk::testdata {

enum class Kind {
  Id, Flag, InstitutionCode, InstitutionName, InstitutionNameJa, CollectionCode, Catalog, Basis,
  Count, Quantity, Unit, Sex, Stage, Scientific, Author, Japanese, Rank, Higher, HigherJa,
  Person, PersonJa, DateText, Year, Month, Day, Prefecture, PrefectureJa, Municipality, Locality,
  Altitude, Latitude, Longitude, Datum, Bool, Remarks, Url,
  // The curator-like input's own kinds.
  CollectorJa, CountryJa, PrefectureJaVaried, Measure, Note, Shelf, Entered,
};

struct SyntheticColumn {
  const char* name;
  const char* type;  // the cleaning type the catalogue gives the column
  Kind kind;
};

/// The sixty standard columns of the standard workbook.
const std::vector<SyntheticColumn>& synthetic_columns();

/// The mapping the page would send for the standard workbook: every column
/// fed from its input header, except the two publication flags, which carry
/// fixed values.
nlohmann::json synthetic_table_data();

/// One synthetic cell: a text, a number, or nothing.
struct SyntheticCell {
  enum { kEmpty, kText, kNumber } kind = kEmpty;
  std::string text;
  double number = 0;
};

/// The cells of the generated rows. Each call draws from one random
/// sequence, so the cells depend on the order of the calls: row by row,
/// column by column, as the workbooks are written.
class SyntheticRows {
 public:
  explicit SyntheticRows(std::uint32_t seed = 20240503) : random_(seed) {}

  SyntheticCell cell(std::size_t row, const SyntheticColumn& column);

 private:
  std::mt19937 random_;
};

/// The curator-like input: sixty columns as a curator keeps them, 23 under
/// the network's standard names (the page maps those by their header) and
/// 37 of the curator's own, which no standard column takes. Japanese names,
/// prefectures, dates split into year, month and day, numbers as number
/// cells, full-width text and "_x000D_" escapes, with gaps.
const std::vector<SyntheticColumn>& curator_columns();

/// The mapping the page sends for `headers` (the answer of
/// get_excel_columns), made from the column catalogue `definitions` (the
/// parsed answer of load_velk_columns) as the page makes it: every standard
/// column at its default value, a column whose name is one of the headers
/// fed from that header, the two publication flags (positions 1 and 2) at
/// "公開" when no header feeds them.
nlohmann::json page_table_data(const nlohmann::json& definitions, const std::vector<std::string>& headers);

/// Writes the cells of `columns` for `rows` data rows below their header
/// row into `path`, as a spreadsheet program saves a workbook (shared
/// strings), from the default seed. Answers the writer's error, or
/// LXW_NO_ERROR.
lxw_error write_workbook_of(const std::string& path, const std::vector<SyntheticColumn>& columns, std::size_t rows);

/// Writes the curator-like input of `rows` data rows.
lxw_error write_curator_workbook(const std::string& path, std::size_t rows);

/// Writes the standard workbook of `rows` data rows below the header row,
/// as a spreadsheet program would save it (shared strings). Answers the
/// writer's error, or LXW_NO_ERROR.
lxw_error write_synthetic_workbook(const std::string& path, std::size_t rows);

/// The reader benchmarks' plain grid: catalogue numbers, scientific and
/// Japanese names, localities, coordinates and dates, about 15 bytes a
/// cell, some repeating and some unique as in real collections. Every cell
/// is a function of its row and column alone.
namespace grid {

enum class CellType { Text, Number };

/// The column's type: every sixth column holds numbers.
CellType cell_type(int col);

/// The text of a text cell.
std::string cell_value(long row, int col);

/// The value of a number cell.
double cell_number(long row, int col);

}  // namespace grid

}  // namespace velk::testdata
