// The per-conversion values that the steps of a conversion hand to each
// other: the rows in their two copies and the marks the converted workbook
// shows. Everything here lives for one conversion and is dropped at its end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/data_row.hpp"
#include "common/worker_threads.hpp"
#include "data_validator/validation_rule.hpp"

namespace velk {

/// A set of cells (row index, column), stored as one bit per cell of the
/// rows × columns known when the set was made; a column added to the table
/// later is never in the set.
class CellSet {
 public:
  CellSet() = default;
  CellSet(std::size_t rows, std::size_t columns);

  void insert(std::size_t row, ColumnIndex column);
  bool contains(std::size_t row, ColumnIndex column) const;
  std::size_t count() const { return count_; }

 private:
  std::size_t rows_ = 0;
  std::size_t columns_ = 0;
  std::size_t count_ = 0;
  std::vector<std::uint64_t> bits_;
};

/// One lower-cased colour text per cell (row index, column), stored densely
/// by column: each column that holds a colour at all keeps one byte per row,
/// which numbers the cell's colour in a palette of the distinct texts. A
/// conversion's errors colour a few of its columns, so the others cost
/// nothing. The columns grow to take any cell set.
class CellColours {
 public:
  /// The number of a cell without a colour.
  static constexpr std::uint8_t kNoColour = 0;

  CellColours() = default;
  /// Room for `rows` rows in every column without growing; `columns` is the
  /// number of columns there are (none of them takes room until coloured).
  CellColours(std::size_t rows, std::size_t columns);

  /// The colour of the cell, or nothing.
  std::optional<std::string_view> get(std::size_t row, ColumnIndex column) const;
  /// Sets the colour of the cell, replacing an earlier one.
  void set(std::size_t row, ColumnIndex column, std::string colour);
  /// The number of cells with a colour.
  std::size_t size() const { return count_; }

  /// The distinct colour texts; palette()[n - 1] is colour number n.
  const std::vector<std::string>& palette() const { return palette_; }
  /// The number of the cell's colour in palette(), kNoColour for none, and
  /// kOffPalette for a colour beyond the 254 numbered ones (get() has it).
  std::uint8_t number(std::size_t row, ColumnIndex column) const {
    if (column >= cells_.size() || row >= rows_) return kNoColour;
    const std::uint8_t* cells = cells_[column].get();
    return cells ? cells[row] : kNoColour;
  }
  static constexpr std::uint8_t kOffPalette = 255;

 private:
  std::uint8_t& cell(std::size_t row, ColumnIndex column);
  static std::uint64_t key(std::size_t row, ColumnIndex column) {
    return (static_cast<std::uint64_t>(row) << 32) | column;
  }

  std::size_t rows_ = 0;   // the length of every column's cells
  std::size_t count_ = 0;
  // Per column index, its rows' colour numbers, or null while it has none.
  std::vector<std::unique_ptr<std::uint8_t[]>> cells_;
  std::vector<std::string> palette_;
  // Colours of cells numbered kOffPalette: only when a conversion has more
  // distinct colour texts than a byte numbers.
  std::unordered_map<std::uint64_t, std::string> off_palette_;
};

/// Empties `items`, destroying them in chunks on up to `threads` threads.
template <class T>
void drop_in_parallel(std::vector<T>& items, unsigned threads) {
  constexpr std::size_t kChunk = 16384;
  for_each_chunk(items.size(), kChunk, threads, [&items](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) T gone(std::move(items[i]));
  });
  std::vector<T>().swap(items);
}

/// The rows of a conversion as built from the input and the mapping.
struct ConversionRows {
  /// The column names of every row below.
  std::shared_ptr<ColumnTable> columns = std::make_shared<ColumnTable>();
  /// Per data row: the row as built plus the input's own institution
  /// columns. Validation reads only these; the workbook compares with them.
  std::vector<DataRow> validated;
  /// Per data row: the row as built. Repairs and the red-list check write
  /// here, and the converted workbook shows these.
  std::vector<DataRow> working;
  /// Per data row: the text of the input's "コレクションコード" cell as
  /// shown (a workbook's escapes decoded); nothing when the input has no
  /// such header. The texts live in `kept_texts`.
  std::vector<std::optional<std::string_view>> input_collection_codes;
  /// What keeps the texts alive that the rows' views refer to beyond the
  /// rows themselves (the input collection codes).
  std::vector<std::shared_ptr<const void>> kept_texts;
  /// Whether the input has a "コレクションコード" header.
  bool input_has_collection_code = false;
  /// The cells (row index, label) that cleaning or the publication-flag rule
  /// changed: exactly the cells that got a cleaning-log entry.
  CellSet cleaned;

  std::size_t size() const { return working.size(); }
};

/// What the validation stage leaves for the workbook and the error summary.
/// Empty until that stage has run: no errors, no messages, no colours.
struct ValidationOutcome {
  /// The errors that survived the filters, in list order. Once the marks
  /// and the groups below are made from them nothing reads them, and they
  /// are dropped: a million rows may have millions of errors.
  std::vector<ValidationError> errors;
  /// The errors grouped for the error summary.
  std::vector<ErrorSummary> summaries;
  /// Per row index, the messages of that row's errors in list order. Shorter
  /// than the row list (or empty) when the last rows have no messages. The
  /// views show the errors' shared texts, not copies: one message per error
  /// of a million rows adds up.
  std::vector<std::vector<std::string_view>> row_messages;
  /// The texts that `row_messages` show, kept once the errors are dropped.
  std::vector<std::shared_ptr<const ErrorTexts>> message_texts;
  /// Per cell, the colour that won by rank.
  CellColours cell_colours;

  /// The messages of row `row` (none when it has no errors).
  const std::vector<std::string_view>& messages_of(std::size_t row) const {
    static const std::vector<std::string_view> none;
    return row < row_messages.size() ? row_messages[row] : none;
  }
};

}  // namespace velk
