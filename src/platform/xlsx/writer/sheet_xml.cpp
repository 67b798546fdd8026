#include "platform/xlsx/writer/sheet_xml.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>

#include "common/unicode_text.hpp"

namespace velk {
namespace {

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

/// Whether byte `c` is written as an escape "_x00HH_": the control
/// characters XML cannot hold, and CR, which XML would read as LF.
constexpr bool written_as_escape(unsigned char c) { return c < 0x20 && c != '\t' && c != '\n'; }

/// Whether the "_" at `at` would begin an escape "_xHHHH_" in the output.
/// Its closing "_" is either a "_" of the text or the start of the escape
/// of the character after the hex digits ("_x005F" then CR would be written
/// "_x005F_x000D_", which reads as "_" followed by "x000D_").
bool begins_escape_in_output(std::string_view text, std::size_t at) {
  if (at + 7 > text.size() || text[at + 1] != 'x') return false;
  for (std::size_t i = at + 2; i < at + 6; ++i)
    if (!is_hex(text[i])) return false;
  const auto closing = static_cast<unsigned char>(text[at + 6]);
  return closing == '_' || written_as_escape(closing);
}

// The bytes a text may not be copied through as they are: markup, "_"
// (which may begin an escape) and the control characters but tab and line
// feed.
constexpr std::array<bool, 256> kNeedsLook = [] {
  std::array<bool, 256> needs{};
  for (unsigned c = 0; c < 0x20; ++c) needs[c] = written_as_escape(static_cast<unsigned char>(c));
  for (const unsigned char c : {'&', '<', '>', '_'}) needs[c] = true;
  return needs;
}();

/// Whether any of the eight bytes of `word` is below 0x20 or one of & < > _
/// (the tests are exact about whether there is one, not about which).
bool word_needs_look(std::uint64_t word) {
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  constexpr std::uint64_t kHighs = kOnes * 0x80;
  const auto has_zero = [](std::uint64_t x) { return (x - kOnes) & ~x & kHighs; };
  const std::uint64_t below_space = (word - kOnes * 0x20) & ~word & kHighs;
  return (below_space | has_zero(word ^ (kOnes * '&')) | has_zero(word ^ (kOnes * '<')) |
          has_zero(word ^ (kOnes * '>')) | has_zero(word ^ (kOnes * '_'))) != 0;
}

/// The first byte from `at` on that needs a look, or text.size(). Plain
/// runs are passed over eight bytes at a time.
std::size_t next_look(std::string_view text, std::size_t at) {
  for (;;) {
    while (at + 8 <= text.size()) {
      std::uint64_t word;
      std::memcpy(&word, text.data() + at, 8);
      if (word_needs_look(word)) break;
      at += 8;
    }
    const std::size_t stop = std::min(text.size(), at + 8);
    while (at < stop && !kNeedsLook[static_cast<unsigned char>(text[at])]) ++at;
    if (at < stop || at == text.size()) return at;
  }
}

void append_escaped(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::size_t plain = 0;  // start of the run not yet copied
  for (std::size_t i = next_look(text, 0); i < text.size(); i = next_look(text, i + 1)) {
    const auto c = static_cast<unsigned char>(text[i]);
    const char* replacement = nullptr;
    char control[8];
    switch (c) {
      case '&': replacement = "&amp;"; break;
      case '<': replacement = "&lt;"; break;
      case '>': replacement = "&gt;"; break;
      case '_':
        if (begins_escape_in_output(text, i)) {
          out.append(text.data() + plain, i - plain);
          out += "_x005F";
          plain = i;  // the "_" itself follows
        }
        continue;
      default:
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

/// Copies `literal` (without its terminating zero) to `out`; past its end.
template <std::size_t N>
char* put(char* out, const char (&literal)[N]) {
  std::memcpy(out, literal, N - 1);
  return out + N - 1;
}

/// Writes the letters of column `column` (zero-based) to `out`; past them.
/// One or two letters, as nearly all columns have, without a loop.
char* put_column_letters(char* out, std::size_t column) {
  if (column < 26) {
    *out++ = static_cast<char>('A' + column);
  } else if (column < 26 + 26 * 26) {
    *out++ = static_cast<char>('A' + (column - 26) / 26);
    *out++ = static_cast<char>('A' + (column - 26) % 26);
  } else {
    char letters[kMaxColumnLetters];
    std::size_t count = put_column_letters_backwards(column + 1, letters);
    while (count) *out++ = letters[--count];
  }
  return out;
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

char* SheetXml::put_cell_start(char* out, std::size_t column, StyleId style) const {
  out = put(out, "<c r=\"");
  out = put_column_letters(out, column);
  // A copy of fixed size is cheaper than one of the digits' own size; the
  // room after them is written over next.
  std::memcpy(out, row_number_, kRowDigits);
  out += row_number_size_;
  *out++ = '"';
  if (style) {
    out = put(out, " s=\"");
    out = std::to_chars(out, out + 10, style).ptr;
    *out++ = '"';
  }
  return out;
}

CellError SheetXml::number(std::size_t column, double value, StyleId style) {
  if (!in_range(column)) return CellError::kIndexOutOfRange;
  char cell[kCellStartSize + 48];
  char* out = put(put_cell_start(cell, column, style), "><v>");
  // The shortest text that reads back as the same double.
  out = std::to_chars(out, out + 32, value).ptr;
  out = put(out, "</v></c>");
  xml_.append(cell, static_cast<std::size_t>(out - cell));
  return CellError::kNone;
}

CellError SheetXml::text(std::size_t column, std::string_view text, StyleId style) {
  if (!in_range(column)) return CellError::kIndexOutOfRange;
  if (text.size() > kCellMaxCharacters && utf8_character_count(text) > kCellMaxCharacters) {
    return CellError::kTextTooLong;
  }
  char cell[kCellStartSize + 48];
  char* out = put_cell_start(cell, column, style);
  // Leading or trailing white space survives only when marked so.
  auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n'; };
  const bool keep_space = !text.empty() && (is_space(text.front()) || is_space(text.back()));
  out = keep_space ? put(out, " t=\"inlineStr\"><is><t xml:space=\"preserve\">") : put(out, " t=\"inlineStr\"><is><t>");
  xml_.append(cell, static_cast<std::size_t>(out - cell));
  append_escaped(xml_, text);
  xml_ += "</t></is></c>";
  return CellError::kNone;
}

CellError SheetXml::blank(std::size_t column, StyleId style) {
  if (!in_range(column)) return CellError::kIndexOutOfRange;
  if (!style) return CellError::kNone;  // a blank without a style is no cell
  char cell[kCellStartSize + 2];
  char* out = put(put_cell_start(cell, column, style), "/>");
  xml_.append(cell, static_cast<std::size_t>(out - cell));
  return CellError::kNone;
}

}  // namespace velk
