// VerdictMemo: check verdicts remembered by the cell text they judged.
//
// Most evaluations of a validation pass run a script that reads nothing but
// its rule's own entries (value, value_str, is_latin1_column,
// is_numeric_column, max_length) and the library, on columns whose texts
// repeat from row to row (prefectures, names, dates, counts). Such a
// script's verdict on a text is the same on every row, so one thread
// remembers it per rule and column and answers the next row with that text
// without running the script again.
//
// Only what cannot differ is remembered: the script must reach nothing of
// the library but functions known to answer from their arguments alone, and
// read no cell, no row fact and not today's date
// (CheckScope::judges_cell_alone); the evaluation must have printed
// nothing, which also leaves out failing checks (they print a warning); and
// the texts are views into rows that stay put for the whole pass. A slot
// whose texts hardly repeat stops remembering, so that unique columns cost
// neither memory nor time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace velk {

class VerdictMemo {
 public:
  /// Forgets everything and makes room for `rules` rules over `columns`
  /// columns (a column table's size).
  void reset(std::size_t rules, std::size_t columns);

  /// The slot of rule `k` judging column `column` (a wildcard rule's
  /// per-column copy) or its own column (nothing).
  std::size_t slot(std::size_t k, std::optional<std::uint32_t> column) const {
    return k * (columns_ + 1) + (column ? *column : columns_);
  }

  /// The verdict remembered in `slot` for the cell text `text` (nothing for
  /// a row without the cell), if any.
  std::optional<bool> recall(std::size_t slot, const std::optional<std::string_view>& text);

  /// Remembers `verdict` for `text` in `slot`.
  void remember(std::size_t slot, const std::optional<std::string_view>& text, bool verdict);

 private:
  struct Slot {
    std::unordered_map<std::string_view, bool> by_text;
    std::optional<bool> without_cell;
    std::uint32_t lookups = 0;
    std::uint32_t hits = 0;
    bool off = false;
  };
  static void turn_off(Slot& slot);

  std::size_t columns_ = 0;
  std::vector<Slot> slots_;
};

}  // namespace velk
