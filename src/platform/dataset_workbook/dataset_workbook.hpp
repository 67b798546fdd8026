// The dataset workbook: the network's datasets, one row each under a header
// row that names the columns. The catalogue (the page's dataset list and
// lookup) and the validation engine (the chosen dataset's facts for the
// scripts) both read it here: its first sheet, its columns by header, its
// rows by DatasetNumber and the texts of its cells. What each makes of an
// acronym that holds no hyphen differs, so each says which it wants.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/result.hpp"
#include "platform/grid/cell_range.hpp"

namespace velk {

class DatasetWorkbook {
 public:
  /// Reads the first sheet of the workbook held in `bytes`. Errors: "Failed
  /// to open Excel file: {}", "No sheets found in workbook", "Failed to read
  /// worksheet: {}".
  static Result<DatasetWorkbook> read(std::string bytes);

  /// The column whose header (the first row's text) is `header`; of equal
  /// headers the rightmost. None when no header reads so.
  std::optional<std::size_t> column(std::string_view header) const;
  /// The same, or the error "{header} column not found".
  Result<std::size_t> required_column(std::string_view header) const;
  /// Every header and its column, by column (a repeated header at its
  /// rightmost column only).
  std::vector<std::pair<std::size_t, std::string>> headers_by_column() const;

  /// Rows of the sheet, the header row (row 0) among them.
  std::size_t height() const { return range_.height(); }
  /// The text of the cell at (row, col) as a spreadsheet program shows it:
  /// no cleaning step follows, so the sheet's escapes are decoded here.
  std::string text(std::size_t row, std::size_t col) const;
  /// The first row under the header row whose text in `number_column` (the
  /// DatasetNumber column) is `number` exactly; none when no row is.
  std::optional<std::size_t> dataset_row(std::size_t number_column, std::string_view number) const;

 private:
  explicit DatasetWorkbook(CellRange range);

  CellRange range_;
  std::unordered_map<std::string, std::size_t> columns_;
};

/// What an acronym that holds no "-" gives: no value (the catalogue's
/// dataset facts) or the empty text (the scripts' dataset values).
enum class AcronymWithoutHyphen { NoValue, EmptyText };

/// The part of a dataset's acronym after its first "-" (the empty text when
/// the hyphen ends it); an acronym without "-" gives what `without` says.
std::optional<std::string> acronym_after_hyphen(std::string_view acronym, AcronymWithoutHyphen without);

}  // namespace velk
