/*
 * Renders a cell as text: floats and date-time serials go through float_text, which takes
 * to_chars' shortest round-trip digits in scientific form and lays them out without an exponent,
 * while the other kinds map directly.
 */
#include <charconv>
#include <cmath>
#include <string>

#include "platform/xlsx/cell_range.hpp"

namespace velk {

std::string float_text(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  // The shortest round-trip digits come from to_chars in scientific form
  // ("d.ddde±x"); they are then laid out positionally.
  char buf[64];
  const auto end = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific).ptr;
  const std::string_view sci(buf, static_cast<std::size_t>(end - buf));
  std::string out;
  std::size_t i = 0;
  if (sci[0] == '-') {
    out.push_back('-');
    i = 1;
  }
  const std::size_t e = sci.find('e');
  std::string digits;
  for (std::size_t k = i; k < e; ++k)
    if (sci[k] != '.') digits.push_back(sci[k]);
  int exponent = 0;
  // The plus sign is stepped over because from_chars accepts only a leading minus.
  std::from_chars(sci.data() + e + (sci[e + 1] == '+' ? 2 : 1), sci.data() + sci.size(), exponent);
  if (digits == "0") return out + "0";
  // For 1.25e-3 the digits are "125" and point is -2, so the first branch writes "0." then two
  // zeros then the digits, giving "0.00125"; for 1.2e+03 point is 4 against 2 digits, giving
  // "1200".
  const long point = static_cast<long>(exponent) + 1;  // digits before the decimal point
  const long count = static_cast<long>(digits.size());
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else if (point >= count) {
    out += digits;
    out.append(static_cast<std::size_t>(point - count), '0');
  } else {
    out.append(digits, 0, static_cast<std::size_t>(point));
    out.push_back('.');
    out.append(digits, static_cast<std::size_t>(point));
  }
  return out;
}

std::string cell_text(const CellValue& cell) {
  switch (cell.kind) {
    case CellKind::Empty:
      return {};
    case CellKind::Text:
    case CellKind::DateText:
    case CellKind::Duration:
    case CellKind::Error:
      return std::string(cell.text);
    case CellKind::Integer:
      return std::to_string(cell.integer);
    case CellKind::Float:
    case CellKind::DateTime:
      return float_text(cell.number);
    case CellKind::Boolean:
      return cell.boolean ? "true" : "false";
  }
  // Reached only for a kind value outside the enumerators.
  return {};
}

}  // namespace velk
