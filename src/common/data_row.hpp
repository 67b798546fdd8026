// DataRow: one converted record, a map from output column name to cell text.
//
// A conversion holds every input row twice (the validated and the working
// copy), up to a million rows of some hundred columns, so a row is stored
// compactly: the column names live once in a ColumnTable that all rows of a
// conversion share, and a row keeps only (column index, text) pairs.
//
// A row has two parts. Its frozen part is one block of exactly the size of
// its columns and texts, made by `freeze()`, which copies of the row share
// and nobody changes. Most columns of a converted row are present with an
// empty text (mapped, but fed by nothing), so the block keeps those as one
// bit each and spends a slot (four bytes, mostly) only on a column with a
// text, whose bytes follow in the block. Its own changes (columns set since
// the last freeze) belong to this row alone and win over the frozen part.
// So the two copies of a row share the texts they have in common, and
// setting a column in one copy touches neither the other copy nor the rest
// of the row; setting one to the text its frozen part gives changes nothing.
//
// A text is either copied into the row or, for long texts that many rows
// hold (one shared string in a hundred thousand cells), kept by reference:
// `set_kept` stores only where the text lies and keeps its owner alive.
//
// A column is either missing or holds a text, which may be empty; "present
// and not empty" is a question that callers ask often, hence `has_text`.
//
// Access by name hashes the name once per call. Code that reads the same
// column in many rows resolves the name once with `ColumnTable::find` (or
// `intern`) and uses the index overloads.
//
// Threads: a row must not be changed while another thread reads or copies
// that same row; different rows, also copies of one row, may be used and
// changed on different threads at once. The ColumnTable grows only through
// `intern` and `set` by a name it does not hold yet, which must not run
// while another thread uses the table (looking up a name it holds only
// reads it).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace velk {

/// Position of a column name in a ColumnTable.
using ColumnIndex = std::uint32_t;

/// The column names of one conversion, each stored once and numbered in the
/// order they were first added.
class ColumnTable {
 public:
  ColumnTable() = default;
  ColumnTable(const ColumnTable&) = delete;
  ColumnTable& operator=(const ColumnTable&) = delete;

  /// The index of `name`, adding the name when the table does not hold it.
  ColumnIndex intern(std::string_view name);
  /// The index of `name`, or nothing when the table does not hold it.
  std::optional<ColumnIndex> find(std::string_view name) const;
  /// The name at `index`; `index` must be below size().
  std::string_view name(ColumnIndex index) const { return names_[index]; }
  /// Number of names held.
  std::size_t size() const { return names_.size(); }

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };
  std::deque<std::string> names_;  // a deque keeps the names where the index points
  std::unordered_map<std::string_view, ColumnIndex, Hash, std::equal_to<>> index_;
};

/// One converted record; see the file comment.
class DataRow {
 public:
  /// One column of a row, as iteration yields it.
  struct Cell {
    ColumnIndex column;
    std::string_view name;
    std::string_view text;
  };
  class const_iterator;

  /// An empty row whose column names live in `columns`.
  explicit DataRow(std::shared_ptr<ColumnTable> columns);
  DataRow(const DataRow& other);
  DataRow(DataRow&& other) noexcept;
  DataRow& operator=(const DataRow& other);
  DataRow& operator=(DataRow&& other) noexcept;
  ~DataRow();

  /// The table that names this row's columns.
  const std::shared_ptr<ColumnTable>& column_table() const { return columns_; }

  /// The text of `column`, or nothing when the row lacks it. The view stays
  /// valid until this row is changed or destroyed.
  std::optional<std::string_view> get(std::string_view column) const;
  std::optional<std::string_view> get(ColumnIndex column) const;

  /// The text of `column`, or the empty text when the row lacks it.
  std::string_view get_or_empty(std::string_view column) const { return get(column).value_or(""); }
  std::string_view get_or_empty(ColumnIndex column) const { return get(column).value_or(""); }

  /// Whether the row holds `column` (its text may be empty).
  bool contains(std::string_view column) const { return get(column).has_value(); }
  bool contains(ColumnIndex column) const { return get(column).has_value(); }

  /// Whether the row holds `column` with a text that is not empty.
  bool has_text(std::string_view column) const { return !get_or_empty(column).empty(); }
  bool has_text(ColumnIndex column) const { return !get_or_empty(column).empty(); }

  /// Sets `column` to a copy of `text`, adding the column when the row lacks
  /// it (and adding the name to the column table when the table lacks it).
  /// `text` may be a view into this row.
  void set(std::string_view column, std::string_view text);
  void set(ColumnIndex column, std::string_view text);

  /// Sets `column` to `text` without copying it: the row, and every copy
  /// made of it, keeps `owner` alive, and `text` must stay valid as long as
  /// `owner` lives. A row keeps one owner; a text of another owner is copied.
  void set_kept(ColumnIndex column, std::string_view text, std::shared_ptr<const void> owner);

  /// Room for `columns` more columns among the row's own changes, so that
  /// setting them grows nothing. An empty row (one about to be built and
  /// frozen) reuses the buffers that the last row frozen on this thread
  /// left behind.
  void reserve(std::size_t columns);

  /// Folds the row's own changes into a new frozen part of exactly their
  /// size, shared by the copies made afterwards. The row's texts stay as
  /// they are.
  void freeze();

  /// Number of columns the row holds.
  std::size_t size() const;
  bool empty() const { return size() == 0; }

  /// The row's columns in column-index order.
  const_iterator begin() const;
  const_iterator end() const;

  /// Same columns with the same texts (compared by name, so rows of
  /// different tables compare as maps).
  friend bool operator==(const DataRow& a, const DataRow& b);

 private:
  // In a slot's length: the text is kept by reference, not copied.
  static constexpr std::uint32_t kKeptFlag = std::uint32_t{1} << 31;

  // A column of the row's own changes: the text at `where` in the changes'
  // own buffer, or, with kKeptFlag in `length`, at the address `where`.
  struct Slot {
    ColumnIndex column;
    std::uint32_t length;
    std::uintptr_t where;
  };
  struct Changes {
    std::vector<Slot> slots;  // sorted by column
    std::string text;         // own texts; replaced ones leave garbage
    std::size_t garbage = 0;  // bytes of `text` that no slot refers to any more
    std::size_t added = 0;    // columns that the frozen part lacks
    std::shared_ptr<const void> owner;  // keeps the kept texts alive
  };
  struct Frozen;        // the shared block; see data_row.cpp

  Changes& changes();
  static std::unique_ptr<Changes>& spare_changes();
  const Slot* find_change(ColumnIndex column) const;
  std::optional<std::string_view> get_frozen(ColumnIndex column) const;
  bool frozen_holds(ColumnIndex column) const;
  bool frozen_part_gives(ColumnIndex column, std::string_view text) const;
  std::string_view text_of(const Slot& slot) const;
  std::size_t frozen_count() const;
  void put(ColumnIndex column, std::uint32_t length, std::uintptr_t where);
  void compact_changes();
  static void release(Frozen* frozen);

  std::shared_ptr<ColumnTable> columns_;
  Frozen* frozen_ = nullptr;           // shared with copies; null when none
  std::unique_ptr<Changes> changes_;   // this row's own; null when none

  friend class const_iterator;
};

class DataRow::const_iterator {
 public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = Cell;
  using difference_type = std::ptrdiff_t;
  using pointer = void;
  using reference = Cell;

  const_iterator() = default;
  Cell operator*() const;
  const_iterator& operator++();
  const_iterator operator++(int) {
    auto old = *this;
    ++*this;
    return old;
  }
  bool operator==(const const_iterator& other) const {
    return frozen_at_ == other.frozen_at_ && empty_at_ == other.empty_at_ && changes_at_ == other.changes_at_;
  }

 private:
  friend class DataRow;
  // No column: a part with nothing left (never a column index).
  static constexpr ColumnIndex kNone = ~ColumnIndex{0};
  const_iterator(const DataRow* row, bool at_end);
  void next_empty();
  // The frozen part's current column: its next empty one or its next slot's.
  ColumnIndex frozen_column() const {
    return empty_at_ < slot_column_ ? static_cast<ColumnIndex>(empty_at_) : slot_column_;
  }
  // Which part the current column comes from: -1 frozen, 1 changes, 0 both
  // (the change wins).
  int side() const {
    const ColumnIndex frozen = frozen_column();
    return frozen < changed_column_ ? -1 : changed_column_ < frozen ? 1 : 0;
  }
  const DataRow* row_ = nullptr;
  const Frozen* frozen_ = nullptr;
  const char* text_ = nullptr;      // the frozen block's bytes
  std::uint64_t empty_bits_ = 0;    // the bits of empty_at_'s bitmap word from empty_at_ on
  // The three positions that tell iterators apart are as wide as a word:
  // narrower ones side by side would be compared as one, and read back so
  // right after each step they are written, which stalls.
  std::uint64_t frozen_at_ = 0;     // the next slot of the frozen block
  std::uint64_t empty_at_ = kNone;  // the next empty column of the frozen block
  std::uint64_t changes_at_ = 0;    // the next slot of the row's own changes
  std::uint32_t text_begin_ = 0;    // where the bytes of slot frozen_at_ begin
  ColumnIndex slot_column_ = kNone;     // the column of slot frozen_at_
  ColumnIndex changed_column_ = kNone;  // the column of change changes_at_
};

}  // namespace velk
