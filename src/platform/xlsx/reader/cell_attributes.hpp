// How the sheet reader reads a cell's attributes: its type ("t") and its
// place ("r"). Shared by the reading from events (sheet_reader.cpp) and the
// skim of plain rows (plain_row_skim.cpp), which must decide every cell alike.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/xlsx/cell_reference.hpp"

namespace velk {

/// What a cell's value element holds, by its "t" attribute (none: a number).
enum class ValueType : std::uint8_t { Number, Shared, Inline, FormulaText, Boolean, Error, IsoDate, Other };

/// A cell's "t" attribute: what its value is.
inline ValueType value_type(std::string_view t) {
  if (t == "n") return ValueType::Number;
  if (t == "s") return ValueType::Shared;
  if (t == "inlineStr") return ValueType::Inline;
  if (t == "str") return ValueType::FormulaText;
  if (t == "b") return ValueType::Boolean;
  if (t == "e") return ValueType::Error;
  if (t == "d") return ValueType::IsoDate;
  return ValueType::Other;
}

/// A cell's "r" attribute as a whole: "AB12" (or "ab12", or "AB012") gives
/// column 27 and row 11 (counted from 0). A reference without digits names
/// only the column and leaves `row` as it is.
inline bool parse_reference(std::string_view ref, std::uint32_t& col, std::uint32_t& row) {
  const char* end = ref.data() + ref.size();
  ReferenceRead read;
  const char* stop = read_cell_reference(ref.data(), end, read);
  if (stop == nullptr || stop != end) return false;
  col = read.column - 1;
  if (read.row != 0) row = read.row - 1;
  return true;
}

}  // namespace velk
