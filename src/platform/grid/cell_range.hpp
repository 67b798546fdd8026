// CellRange: a rectangular grid of cell values, as a sheet or a CSV file
// yields it.
//
// The range spans from the first to the last row and from the leftmost to the
// rightmost column that hold a value; positions count from the range's first
// row and column. Cells are stored compactly (all texts in one arena, nine
// bytes per stored cell, rows without values not stored at all), so a range
// of millions of cells costs little more than its text. Its cells are read
// as text with cell_text.hpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/xlsx/cell_reference.hpp"
#include "platform/grid/text_arena.hpp"

namespace velk {

enum class CellKind : std::uint8_t {
  Empty,     ///< no value
  Text,      ///< shared string, inline string, formula text result, CSV field
  Integer,   ///< a whole number held as integer
  Float,     ///< any other number
  Boolean,   ///< TRUE / FALSE
  DateTime,  ///< a number whose cell style is a date/time format (serial days)
  DateText,  ///< a date-time held as text (ISO, t="d")
  Duration,  ///< a duration, held as its text
  Error,     ///< an error literal such as "#N/A"
};

/// One cell as read. `text` stays valid while the CellRange it came from lives.
struct CellValue {
  CellKind kind = CellKind::Empty;
  std::string_view text;    ///< Text, DateText, Duration, Error
  std::int64_t integer = 0; ///< Integer
  double number = 0;        ///< Float, DateTime (serial day number, 1900 system)
  bool boolean = false;     ///< Boolean
};

/// The grid of one sheet or CSV file. Copying is cheap for texts shared with
/// the workbook (shared strings) and copies everything else.
class CellRange {
 public:
  CellRange() = default;

  /// Rows in the range (0 when it holds no cell).
  std::size_t height() const { return height_; }
  /// Columns in the range (0 when it holds no cell).
  std::size_t width() const { return width_; }
  /// True when the range holds no cell at all.
  bool empty() const { return height_ == 0 || width_ == 0; }

  /// The cell at (row, col), counted from the range's first row and column;
  /// Empty for a position outside the range or without a value.
  CellValue get(std::size_t row, std::size_t col) const;

  /// Calls `visit(col, value)` for every cell of `row` with a value, left to
  /// right: what get() gives along the row, at the cost of the row's stored
  /// cells instead of the range's width. (Two cells, at A1 and at
  /// XFD1048576, make a range of 17 billion positions.)
  template <class Visit>
  void for_each_value_in_row(std::size_t row, Visit&& visit) const {
    if (row >= height_ || row_slots_[row] == kNoRow) return;
    const StoredRow& stored = rows_[row_slots_[row]];
    for (std::uint32_t i = 0; i < stored.count; ++i) {
      const std::uint64_t column =
          stored.cols_at == kDenseRow ? std::uint64_t{stored.first_col} + i : sparse_cols_[stored.cols_at + i];
      if (column < first_col_ || column - first_col_ >= width_) continue;
      const CellValue value = value_of(cell_at(stored.first_cell + i));
      if (value.kind != CellKind::Empty) visit(static_cast<std::size_t>(column - first_col_), value);
    }
  }

  /// True for a sheet's range: its texts are as the workbook stores them,
  /// with "_xHHHH_" escapes for characters that XML cannot hold. A CSV
  /// file's texts hold no escapes.
  bool texts_escaped() const { return texts_escaped_; }

 private:
  friend class CellRangeBuilder;

  // A stored cell: the payload (a text reference, an integer, the bits of a
  // double, a boolean) and its kind. Packed so a cell costs nine bytes.
  struct [[gnu::packed]] StoredCell {
    std::uint64_t payload;
    std::uint8_t kind;  // CellKind, plus kSharedFlag for shared-string texts
  };
  // A stored row: its cells are [first_cell, first_cell + count). A dense row
  // covers the columns first_col .. first_col + count - 1; a sparse row (far
  // apart cells) keeps each cell's column in sparse_cols_ from cols_at.
  struct StoredRow {
    std::uint64_t first_cell;
    std::uint64_t cols_at;  // kDenseRow for a dense row
    std::uint32_t first_col;
    std::uint32_t count;
  };
  static constexpr std::uint8_t kSharedFlag = 0x80;
  static constexpr std::uint64_t kDenseRow = ~std::uint64_t{0};
  static constexpr std::size_t kBlockBits = 16;  // cells per storage block: 65,536
  static constexpr std::uint32_t kNoRow = ~std::uint32_t{0};

  const StoredCell& cell_at(std::uint64_t index) const {
    return blocks_[index >> kBlockBits][index & ((std::uint64_t{1} << kBlockBits) - 1)];
  }
  const StoredCell* find(std::size_t row, std::size_t col) const;
  CellValue value_of(const StoredCell& cell) const;

  std::size_t height_ = 0;
  std::size_t width_ = 0;
  std::uint32_t first_col_ = 0;               // absolute column of range column 0
  bool texts_escaped_ = false;
  std::vector<std::uint32_t> row_slots_;      // range row -> index in rows_, or kNoRow
  std::vector<StoredRow> rows_;
  // Storage blocks take their memory straight from the system (pages
  // mapped and unmapped), so a range gives all of it back when it goes,
  // whatever the allocator made of the memory freed before.
  template <class T>
  struct PageAllocator {
    using value_type = T;
    PageAllocator() = default;
    template <class U>
    PageAllocator(const PageAllocator<U>&) {}
    T* allocate(std::size_t n) { return static_cast<T*>(map_pages(n * sizeof(T))); }
    void deallocate(T* p, std::size_t n) { unmap_pages(p, n * sizeof(T)); }
    bool operator==(const PageAllocator&) const { return true; }
  };
  static void* map_pages(std::size_t bytes);
  static void unmap_pages(void* at, std::size_t bytes);
  using Block = std::vector<StoredCell, PageAllocator<StoredCell>>;
  std::vector<Block> blocks_;
  std::vector<std::uint32_t> sparse_cols_;
  TextArena texts_;                                 // texts of this range
  std::shared_ptr<const SharedTexts> shared_;       // shared strings of the workbook
};

/// Builds a CellRange from cells given row by row, as readers meet them.
/// Rows and columns are absolute (0-based); cells may come in any order, a
/// later cell at the same position replaces an earlier one (a row given
/// any number of cells keeps at most one per column while it is built), and
/// Empty cells are simply not given. The range is the bounding box of the
/// given cells, unless `finish_with_extent` fixes it.
class CellRangeBuilder {
 public:
  /// Columns a row has: A to XFD. A cell in a column beyond them counts as
  /// passing the cell limit.
  static constexpr std::uint32_t kMaxColumns = kSheetColumns;

  /// `shared` are the workbook's shared strings that add_shared refers to.
  explicit CellRangeBuilder(std::shared_ptr<const SharedTexts> shared = nullptr);

  /// The most cells a range may store (gaps inside dense rows included);
  /// beyond it too_large() turns true and further cells are dropped.
  void set_cell_limit(std::uint64_t limit) { cell_limit_ = limit; }
  /// True once the cell limit was passed.
  bool too_large() const { return too_large_; }

  void add_text(std::uint32_t row, std::uint32_t col, std::string_view text) {
    add_text_of(row, col, CellKind::Text, text);
  }
  /// A text-held cell of the given kind (Text, DateText, Duration, Error).
  void add_text_of(std::uint32_t row, std::uint32_t col, CellKind kind, std::string_view text);
  /// A text cell holding shared string `index` of the builder's SharedTexts.
  void add_shared(std::uint32_t row, std::uint32_t col, std::uint32_t index);
  void add_integer(std::uint32_t row, std::uint32_t col, std::int64_t value);
  void add_float(std::uint32_t row, std::uint32_t col, double value);
  void add_boolean(std::uint32_t row, std::uint32_t col, bool value);
  void add_date_time(std::uint32_t row, std::uint32_t col, double serial);

  /// Storage blocks are reserved whole as they begin, so cells never move;
  /// after grow_blocks() they grow with the cells instead, for a builder
  /// whose cells are soon appended to another's: it then takes no more
  /// memory than its cells need.
  void grow_blocks() { whole_blocks_ = false; }

  /// Marks the texts as a workbook stores them (see CellRange::texts_escaped).
  void mark_texts_escaped() { range_.texts_escaped_ = true; }

  /// Takes the cells given to `later` as if they had been given to this
  /// builder after its own, in the same order (a sheet read in pieces on
  /// several threads is joined so): the range finished then is the one a
  /// single builder given all the cells would finish, and this passes the
  /// cell limit exactly where that one would. `later` must refer to the
  /// same shared strings; it is left empty. Answers false, as too_large()
  /// then is, when this passes the cell limit (or `later` passed its own).
  bool append(CellRangeBuilder&& later);

  /// The range of the given cells' bounding box.
  CellRange finish();
  /// A range whose rows 0..height-1 and columns 0..width-1 are fixed, holding
  /// empty cells where none was given (the CSV reader's grid).
  CellRange finish_with_extent(std::size_t height, std::size_t width);
  /// The range of the given cells' rows, spanning the absolute columns
  /// first_col..last_col, which hold every given cell (a few rows of a
  /// wider range).
  CellRange finish_spanning(std::uint32_t first_col, std::uint32_t last_col);

 private:
  struct Pending {
    std::uint32_t col;
    std::uint8_t kind;
    std::uint64_t payload;
  };
  // Where the pending row holds the cell of a column: valid while `serial`
  // is the pending row's serial.
  struct ColumnSlot {
    std::uint32_t serial;
    std::uint32_t index;  // into pending_
  };
  void add(std::uint32_t row, std::uint32_t col, std::uint8_t kind, std::uint64_t payload);
  void clear_pending();
  void flush_row();
  bool store_pending(CellRange::StoredRow& row);
  void append_cell(std::uint64_t payload, std::uint8_t kind);
  void append_cells(const CellRange& from, std::uint64_t begin, std::uint64_t end);
  void merge_unordered_rows();
  struct Columns {
    std::uint32_t first;
    std::uint32_t last;
  };
  CellRange build(bool fixed_extent, std::size_t height, std::size_t width, const Columns* columns = nullptr);

  CellRange range_;
  std::vector<Pending> pending_;
  std::vector<ColumnSlot> column_slots_;  // per column up to the rightmost given
  std::uint32_t pending_serial_ = 1;
  std::vector<std::uint32_t> row_numbers_;  // absolute row of each stored row
  std::uint32_t pending_row_ = 0;
  bool has_pending_ = false;
  bool rows_unordered_ = false;
  std::uint64_t cell_count_ = 0;
  std::uint64_t cell_limit_ = std::uint64_t{1} << 31;
  bool too_large_ = false;
  bool whole_blocks_ = true;
};

}  // namespace velk
