// DataRow: one converted record, a map from output column name to cell text.
//
// A conversion holds every input row twice (the validated and the working
// copy), up to a million rows of some sixty columns, so a row is stored
// compactly: the column names live once in a ColumnTable that all rows of a
// conversion share, and a row keeps only (column index, text) pairs with all
// its texts in one buffer. Copying a row is cheap: the copy shares the buffer
// until one of the two is changed.
//
// A column is either missing or holds a text, which may be empty; "present
// and not empty" is a question that callers ask often, hence `has_text`.
//
// Access by name hashes the name once per call. Code that reads the same
// column in many rows resolves the name once with `ColumnTable::find` (or
// `intern`) and uses the index overloads.
//
// Threads: rows may be read from several threads at once, but a row and the
// copies made of it must not be changed while another thread reads or copies
// any of them. The ColumnTable grows only through `intern` and `set` by
// name, which must not run while another thread uses the table.
#pragma once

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

  /// Sets `column` to `text`, adding the column when the row lacks it (and
  /// adding the name to the column table when the table lacks it). `text`
  /// may be a view into this row.
  void set(std::string_view column, std::string_view text);
  void set(ColumnIndex column, std::string_view text);

  /// Number of columns the row holds.
  std::size_t size() const { return storage_ ? storage_->slots.size() : 0; }
  bool empty() const { return size() == 0; }

  /// The row's columns in column-index order.
  const_iterator begin() const;
  const_iterator end() const;

  /// Same columns with the same texts (compared by name, so rows of
  /// different tables compare as maps).
  friend bool operator==(const DataRow& a, const DataRow& b);

 private:
  struct Slot {
    ColumnIndex column;
    std::uint32_t offset;
    std::uint32_t length;
  };
  struct Storage {
    std::vector<Slot> slots;  // sorted by column
    std::string text;         // every slot's text; replaced texts leave garbage
    std::size_t garbage = 0;  // bytes of `text` that no slot refers to any more
  };

  const Slot* find_slot(ColumnIndex column) const;
  Storage& writable_storage();
  void compact(Storage& storage);

  std::shared_ptr<ColumnTable> columns_;
  std::shared_ptr<Storage> storage_;  // null for a row without columns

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
  const_iterator& operator++() {
    ++position_;
    return *this;
  }
  const_iterator operator++(int) {
    auto old = *this;
    ++position_;
    return old;
  }
  bool operator==(const const_iterator& other) const { return position_ == other.position_; }

 private:
  friend class DataRow;
  const_iterator(const DataRow* row, std::size_t position) : row_(row), position_(position) {}
  const DataRow* row_ = nullptr;
  std::size_t position_ = 0;
};

}  // namespace velk
