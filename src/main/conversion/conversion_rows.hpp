// Building the rows of a conversion: one DataRow per input data row from the
// column mapping, each cell cleaned and every change logged, the separate
// date columns merged, and the row kept in its validated and working copies.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/data_row.hpp"
#include "main/conversion/cleaning_log.hpp"
#include "main/conversion/conversion_arguments.hpp"
#include "main/conversion/conversion_state.hpp"
#include "platform/grid/cell_range.hpp"

namespace velk {

/// The input's header row and where the headers that the conversion treats
/// specially stand in it (the first exact match of each).
struct InputHeaders {
  std::vector<std::string> texts;  ///< cell text of every cell of the first row
  std::optional<std::size_t> dataset_number;             ///< "データセット管理番号"
  std::optional<std::size_t> collection_code;            ///< "コレクションコード"
  std::optional<std::size_t> institution_code;           ///< "機関コード"
  std::optional<std::size_t> institution_name;           ///< "機関名"
  std::optional<std::size_t> institution_name_japanese;  ///< "機関名（日本語）"

  /// The position of the first header equal to `header`, byte for byte.
  std::optional<std::size_t> position_of(std::string_view header) const;
};

/// Reads the headers from the range's first row (the range must not be empty).
InputHeaders read_input_headers(const CellRange& range);

/// Builds the rows for every range row after the first. Each mapping row
/// gives its label the row's fixed value, else the cell of its input column,
/// else the empty text; texts are cleaned unless `skip_cleaning`, and each
/// changed cell is appended to `cleaning_log` (a line that
/// cannot be written is dropped) and noted in the rows' cleaned-cell set.
/// The rows name their columns in `columns`, which may already hold names.
///
/// Input texts that are not cleaned (every input cell with `skip_cleaning`,
/// and always the dataset number, the collection codes and the validated
/// copies' institution columns taken from the input) are what the user saw:
/// a workbook's "_xHHHH_" escapes decoded once (shown_cell_text), a CSV
/// file's texts as they are. Cleaning gets, and the log shows, the stored
/// text; decoding alone is no change that is logged.
///
/// Rows are built in chunks on up to `threads` threads; the log gets its
/// lines in row order, through one buffered stream, whatever the thread
/// count. A long text that many cells share (one shared string) is cleaned
/// once per mapping row and kept once, not copied into every row. The rows
/// keep nothing of `range`, which may be dropped as soon as they exist.
ConversionRows build_rows(const CellRange& range, const InputHeaders& headers,
                          const std::vector<MappingRow>& table_data, bool skip_cleaning,
                          const CleaningLog& cleaning_log, std::shared_ptr<ColumnTable> columns,
                          unsigned threads);

/// Fills the date column `target` from the year, month and day columns, as
/// YYYYMMDD, YYYYMM** or YYYY**** (year padded to four characters, month and
/// day to two, never shortened, no digit check), unless `target` already
/// holds a text that is not blank or the year is blank. Blank means empty
/// after trimming Unicode white space.
void consolidate_date_fields(DataRow& row, std::string_view target, std::string_view year_column,
                             std::string_view month_column, std::string_view day_column);

/// The publication-flag rule for a fixed value: in "GBIF公開フラグ" and
/// "ジャパンサーチ公開フラグ", exactly "1" or "true" becomes "公開" and
/// exactly "0" or "false" becomes "非公開"; every other text stays.
std::string apply_publication_flag_rule(std::string_view label, std::string text);

}  // namespace velk
