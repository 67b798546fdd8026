/*
 * Turns workbook cells into the text they are read as and the text a user sees. cell_text picks a
 * layout by cell kind, using float_text for floats and date-times. float_text takes the shortest
 * round-trip digits from to_chars and writes them out with a decimal point instead of an exponent.
 * shown_cell_text adds one left-to-right pass of decode_ooxml_escapes, which reads each "_xHHHH_"
 * escape through escape_at.
 */
#include "platform/grid/cell_text.hpp"

#include <charconv>
#include <cmath>
#include <string>

#include "platform/text/utf8_writer.hpp"

namespace velk {
namespace {

// Answers -1 for a non-hex character, which escape_at takes as "no escape here".
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The code unit of an escape "_xHHHH_" at `at`, or -1.
long escape_at(const std::string& text, std::size_t at) {
  // An escape is exactly seven bytes: "_x", four hex digits, "_"; "_x000D_" gives 13.
  if (at + 7 > text.size() || text[at] != '_' || text[at + 1] != 'x' || text[at + 6] != '_') return -1;
  long unit = 0;
  for (std::size_t k = at + 2; k < at + 6; ++k) {
    const int digit = hex_value(text[k]);
    if (digit < 0) return -1;
    unit = unit * 16 + digit;
  }
  return unit;
}

}  // namespace

void decode_ooxml_escapes(std::string& text) {
  // With no "_x" anywhere there can be no escape, so the text is left as it is and no copy is
  // made.
  if (text.find("_x") == std::string::npos) return;
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const long unit = escape_at(text, i);
    if (unit < 0) {
      out.push_back(text[i++]);
      continue;
    }
    // The index moves past the escape, so decoded output is never scanned again: "_x005F_x0041_"
    // gives "_" and then the literal "x0041_".
    i += 7;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      const long low = escape_at(text, i);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // "_xD83D__xDE00_" gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        utf8::append(out, static_cast<std::uint32_t>(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00)));
        i += 7;
        continue;
      }
    }
    // A high surrogate without a following low one, or a lone low one, gives U+FFFD; a following
    // escape is then read on its own.
    if (unit >= 0xD800 && unit <= 0xDFFF) {
      utf8::append_replacement(out);
    } else {
      utf8::append(out, static_cast<std::uint32_t>(unit));
    }
  }
  text = std::move(out);
}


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
  std::from_chars(sci.data() + e + (sci[e + 1] == '+' ? 2 : 1), sci.data() + sci.size(), exponent);
  // For -0.0, "-" is already in out, so the answer is "-0".
  if (digits == "0") return out + "0";
  // 1.5e-7 gives digits "15" and point -6, so "0." plus six zeros plus "15"; 12.0 gives "12" with
  // point 2, so no decimal point.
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
    // 3.25 gives digits "325" and point 1, so "3" "." "25".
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
  return {};
}

std::string shown_cell_text(const CellRange& range, std::size_t row, std::size_t col) {
  const CellValue cell = range.get(row, col);
  std::string text = cell_text(cell);
  // Only Text cells are decoded, and only when the range reports escaped texts; DateText and Error
  // cells stay as stored.
  if (cell.kind == CellKind::Text && range.texts_escaped()) decode_ooxml_escapes(text);
  return text;
}

}  // namespace velk
