// The converted workbook `{stem}_output.xlsx`: one sheet whose rows are the
// input's data rows in the network's column format, after ten fixed columns
// (error count, messages, red-list results, management id, dataset number),
// with colour marks on flagged, repaired or cleaned cells and with chosen
// locality cells blanked in red-listed rows.
//
// The conversion drives it in four steps: prepare (in memory), write the
// header row, write the data rows, then save. The rows are formatted and
// compressed on several threads (platform/xlsx/writer/streaming_workbook.hpp); only
// their compressed sheet XML is held until the save. Nothing appears under
// the output name before the save: the workbook is written to a hidden
// temporary file in the output folder and renamed over the output name only
// when it is complete, so a failed conversion leaves an older output file
// untouched.
//
// Error texts name the cell being written, "Failed to write cell: {}" and so
// on, with the workbook writer's own text in {}.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "common/data_row.hpp"
#include "common/result.hpp"
#include "main/conversion/conversion_arguments.hpp"
#include "main/conversion/conversion_state.hpp"

namespace velk {

/// Number of fixed columns before the mapped ones.
inline constexpr std::size_t kFixedColumnCount = 10;

/// Whether a mapping row's label has no column of its own in the workbook:
/// "管理ID" (it has a fixed column) and the six separate year, month and day
/// columns (their values feed the two consolidated date columns).
bool should_exclude_column(std::string_view label);

/// The locality columns that `items` chooses for blanking in red-listed rows,
/// each named column with its "（日本語）" twin where one exists.
std::unordered_set<std::string> masked_column_set(const LocationItems& items);

/// One mapped column of the workbook (a mapping row whose label is not
/// excluded), in mapping order.
struct ConvertedColumn {
  std::string label;
  ColumnIndex column = 0;  ///< the label in the rows' column table
  bool numeric = false;    ///< type "int", "bool", "number" or "numeric" (any case)
  bool masked = false;     ///< blanked in red-listed rows
};

/// The mapped columns for `table_data`: one per mapping row whose label is
/// not excluded, with its label interned in `columns`.
std::vector<ConvertedColumn> converted_columns(const std::vector<MappingRow>& table_data,
                                               const LocationItems& items, ColumnTable& columns);

class ConvertedWorkbook {
 public:
  /// Prepares an empty workbook in memory that save() will write to
  /// `output_path`: its sheet, the width of the messages column and the cell
  /// formats. Its rows are written on up to `threads` threads. Fails only
  /// when the writer cannot allocate its workbook.
  static Result<std::unique_ptr<ConvertedWorkbook>> prepare(std::filesystem::path output_path, unsigned threads);

  /// Discards the workbook when it was not saved; the output file is not
  /// touched then.
  ~ConvertedWorkbook();
  ConvertedWorkbook(const ConvertedWorkbook&) = delete;
  ConvertedWorkbook& operator=(const ConvertedWorkbook&) = delete;

  /// Writes the header row: the ten fixed names, then the label of every
  /// column of `columns`. `table` is the rows' column table; the fixed
  /// columns' names are looked up there. Error: "Failed to write header: {}".
  Result<void> write_header(std::vector<ConvertedColumn> columns, ColumnTable& table);

  /// Writes data rows [first, last) from the working copies, marked by the
  /// validated copies, the validation outcome and the cleaned cells;
  /// `dataset_id` fills column 6. Calls after the header come in row order.
  /// `row_written(i)` is called on this thread after each row, in order.
  /// Stops at the first row that fails, with its error, after
  /// `row_written` for every row before it.
  Result<void> write_rows(std::size_t first, std::size_t last, const ConversionRows& rows,
                          const ValidationOutcome& validation, std::string_view dataset_id,
                          const std::function<void(std::size_t)>& row_written);

  /// Sets the autofilter over the header row and `data_rows` rows, writes
  /// the workbook and moves it to the output path, replacing an older file.
  /// Errors: "Failed to set autofilter: {}", "Failed to save output file: {}".
  Result<void> save(std::size_t data_rows);

  const std::filesystem::path& output_path() const { return output_path_; }

 private:
  struct Writer;
  explicit ConvertedWorkbook(std::filesystem::path output_path);

  std::filesystem::path output_path_;
  std::unique_ptr<Writer> writer_;
};

}  // namespace velk
