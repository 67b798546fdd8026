// The fast path through a worksheet: taking plain rows straight from the
// inflated bytes, without the tokenizer's tokens and events.
//
// Most of a sheet is rows of the one shape writers save. While the sheet
// reader skims (XmlHandler::skim), the tokenizer offers it the bytes it has
// checked, and the reader takes row after row from their front.
//
// A row is taken only when every byte of it is of that plain shape (the
// same attributes, the same few cell contents, no entities, comments or
// blanks inside; see plain_row_skim.cpp). take_plain_row() gives the cells
// of such a row as written (place, type, style, the texts of their value
// elements), for the whole read to decide as the events would have given
// them. take_row(), the header read's, keeps of the rows below the first
// one only the columns of their cells holding a value, and takes a row only
// when every cell of it would be decided without an error, exactly as the
// events would decide it, and lies below the first row.
//
// Both hand back to the tokenizer by taking nothing: at a row of any other
// shape, at one cut off by the end of the bytes offered, and take_row() at
// one that holds an error or a cell the header read wants the contents of.
// The tokenizer then parses that row as usual, so the outcome (an error
// included) is the one the events give. After a row that began like a
// plain one but was not taken, the skim pauses for the next few rows, more
// after each such miss, so that a sheet of rows it never takes is not
// scanned twice.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/xlsx/reader/cell_attributes.hpp"
#include "platform/xlsx/reader/shared_strings.hpp"

namespace velk {

/// Where the reading of a sheet stands between rows.
struct SheetPlace {
  std::uint32_t row = 0;          ///< the row last begun, counted from 0
  std::uint64_t row_number = 0;   ///< its number, counted from 1; 0 before the first (a row without one follows it)
  std::uint32_t next_col = 0;     ///< the column a cell without a reference takes
};

/// A cell holding a value, by its place (counted from 0).
struct SkimmedCell {
  std::uint32_t row;
  std::uint32_t col;
};

/// A cell of a plain row as written, not yet decided.
struct PlainCell {
  std::uint32_t row = 0;  ///< its place (counted from 0)
  std::uint32_t col = 0;
  std::uint32_t style = 0;  ///< the "s" attribute as the events read it
  ValueType type = ValueType::Number;
  bool has_value = false;   ///< it holds a value element ("<v>")
  bool has_inline = false;  ///< it holds an inline string ("<is><t>")
  std::string_view value;        ///< the value element's text, as written (no entity, no CR)
  std::string_view inline_text;  ///< the inline string's text, likewise
};

class PlainRowSkim {
 public:
  /// `shared` decides shared-string cells, as for the events.
  explicit PlainRowSkim(const SharedStringFacts& shared) : shared_(shared) {}

  /// Takes one whole plain row, and the blanks before it, from the front of
  /// `bytes` and answers how many bytes that was; 0 when it takes nothing.
  /// Every cell of the row must lie below `first_row`. A taken row moves
  /// `place` on as its events would, and its cells holding a value are in
  /// cells() until the next call.
  std::size_t take_row(std::string_view bytes, std::uint32_t first_row, SheetPlace& place);

  /// The cells holding a value of the row the last take_row() took.
  const std::vector<SkimmedCell>& cells() const { return cells_; }

  /// Takes one whole plain row, and the blanks before it, from the front of
  /// `bytes` and answers how many bytes that was; 0 when it takes nothing.
  /// A taken row moves `place` on as its events would, and its cells are in
  /// plain_cells(), in the order written, until the next call; their texts
  /// lie in `bytes`.
  std::size_t take_plain_row(std::string_view bytes, SheetPlace& place);

  /// The cells of the row the last take_plain_row() took.
  const std::vector<PlainCell>& plain_cells() const { return plain_cells_; }

  /// Whether the skim waits for the events to read some rows (after a miss).
  bool paused() const { return paused_rows_ > 0; }
  /// The events began a row.
  void row_begun() {
    if (paused_rows_ > 0) --paused_rows_;
  }

 private:
  std::size_t scan_plain_row(std::string_view bytes, SheetPlace& place);
  void missed();

  const SharedStringFacts& shared_;
  std::vector<SkimmedCell> cells_;
  std::vector<PlainCell> plain_cells_;
  std::uint32_t paused_rows_ = 0;  // rows left to the events after a row the skim did not take
  std::uint32_t miss_backoff_ = 1;
};

}  // namespace velk
