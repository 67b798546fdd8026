#include "platform/xlsx/writer/sheet_xml.hpp"

#include <charconv>

#include "common/unicode_text.hpp"

namespace velk {
namespace {

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

/// Whether an escape "_xHHHH_" begins at `at`.
bool escape_at(std::string_view text, std::size_t at) {
  return at + 7 <= text.size() && text[at] == '_' && text[at + 1] == 'x' && is_hex(text[at + 2]) &&
         is_hex(text[at + 3]) && is_hex(text[at + 4]) && is_hex(text[at + 5]) && text[at + 6] == '_';
}

void append_escaped(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::size_t plain = 0;  // start of the run not yet copied
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    const char* replacement = nullptr;
    char control[8];
    switch (c) {
      case '&': replacement = "&amp;"; break;
      case '<': replacement = "&lt;"; break;
      case '>': replacement = "&gt;"; break;
      case '_':
        if (escape_at(text, i)) {
          out.append(text.data() + plain, i - plain);
          out += "_x005F";
          plain = i;  // the "_" itself follows
        }
        continue;
      default:
        if (c >= 0x20 || c == '\t' || c == '\n') continue;
        control[0] = '_';
        control[1] = 'x';
        control[2] = '0';
        control[3] = '0';
        control[4] = kHex[c >> 4];
        control[5] = kHex[c & 15];
        control[6] = '_';
        control[7] = '\0';
        replacement = control;
    }
    out.append(text.data() + plain, i - plain);
    out += replacement;
    plain = i + 1;
  }
  out.append(text.data() + plain, text.size() - plain);
}

}  // namespace

std::string_view cell_error_text(CellError error) {
  switch (error) {
    case CellError::kNone: return "No error.";
    case CellError::kIndexOutOfRange: return "Worksheet row or column index out of range.";
    case CellError::kTextTooLong: return "String exceeds Excel's limit of 32,767 characters.";
  }
  return "";
}

void SheetXml::begin_row(std::size_t row) {
  row_ = row;
  const auto written = std::to_chars(row_number_, row_number_ + sizeof row_number_, row + 1);
  row_number_size_ = static_cast<std::size_t>(written.ptr - row_number_);
  xml_ += "<row r=\"";
  xml_.append(row_number_, row_number_size_);
  xml_ += "\">";
}

void SheetXml::open_cell(std::size_t column, StyleId style) {
  char letters[kMaxColumnLetters];
  std::size_t count = put_column_letters_backwards(column + 1, letters);
  xml_ += "<c r=\"";
  // One letter to three: appended one by one, which is cheaper than a copy.
  while (count) xml_ += letters[--count];
  xml_.append(row_number_, row_number_size_);
  xml_ += '"';
  if (style) {
    char digits[12];
    const auto written = std::to_chars(digits, digits + sizeof digits, style);
    xml_ += " s=\"";
    xml_.append(digits, static_cast<std::size_t>(written.ptr - digits));
    xml_ += '"';
  }
}

CellError SheetXml::number(std::size_t column, double value, StyleId style) {
  if (!in_range(column)) return CellError::kIndexOutOfRange;
  open_cell(column, style);
  // The shortest text that reads back as the same double.
  char digits[32];
  const auto written = std::to_chars(digits, digits + sizeof digits, value);
  xml_ += "><v>";
  xml_.append(digits, static_cast<std::size_t>(written.ptr - digits));
  xml_ += "</v></c>";
  return CellError::kNone;
}

CellError SheetXml::text(std::size_t column, std::string_view text, StyleId style) {
  if (!in_range(column)) return CellError::kIndexOutOfRange;
  if (text.size() > kCellMaxCharacters && utf8_character_count(text) > kCellMaxCharacters) {
    return CellError::kTextTooLong;
  }
  open_cell(column, style);
  // Leading or trailing white space survives only when marked so.
  auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n'; };
  const bool keep_space = !text.empty() && (is_space(text.front()) || is_space(text.back()));
  xml_ += keep_space ? " t=\"inlineStr\"><is><t xml:space=\"preserve\">" : " t=\"inlineStr\"><is><t>";
  append_escaped(xml_, text);
  xml_ += "</t></is></c>";
  return CellError::kNone;
}

CellError SheetXml::blank(std::size_t column, StyleId style) {
  if (!in_range(column)) return CellError::kIndexOutOfRange;
  if (!style) return CellError::kNone;  // a blank without a style is no cell
  open_cell(column, style);
  xml_ += "/>";
  return CellError::kNone;
}

}  // namespace velk
