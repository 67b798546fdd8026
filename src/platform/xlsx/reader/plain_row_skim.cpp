#include "platform/xlsx/reader/plain_row_skim.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "platform/xlsx/reader/cell_attributes.hpp"
#include "platform/xml/xml_stream.hpp"

namespace velk {
namespace {

enum class Shape : std::uint8_t { Taken, Cut, Other };

struct Attr {
  std::string_view name;
  std::string_view value;
};
constexpr int kMaxSkimAttrs = 12;

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// What a byte is to the skim: of a name, ending a value, or a byte the
// skim leaves to the events ('&' needs decoding, CR and blanks in
// attribute values are normalised, '<' is an error there).
enum : std::uint8_t { kPlain = 0, kName = 1, kColon = 2, kQuote = 4, kOpen = 8, kEscape = 16, kBlank = 32 };
struct ByteClasses {
  std::uint8_t of[256] = {};
  constexpr ByteClasses() {
    for (int c = 'a'; c <= 'z'; ++c) of[c] = kName;
    for (int c = 'A'; c <= 'Z'; ++c) of[c] = kName;
    for (int c = '0'; c <= '9'; ++c) of[c] = kName;
    of[static_cast<unsigned char>('_')] = of[static_cast<unsigned char>('-')] = of[static_cast<unsigned char>('.')] = kName;
    of[static_cast<unsigned char>(':')] = kName | kColon;
    of[static_cast<unsigned char>('"')] = kQuote;
    of[static_cast<unsigned char>('<')] = kOpen;
    of[static_cast<unsigned char>('&')] = kEscape;
    of[static_cast<unsigned char>('\r')] = kEscape | kBlank;
    of[static_cast<unsigned char>('\t')] = kBlank;
    of[static_cast<unsigned char>('\n')] = kBlank;
  }
};
constexpr ByteClasses kClasses{};
std::uint8_t byte_class(char c) { return kClasses.of[static_cast<unsigned char>(c)]; }

// The text from `p` up to the next '<', which must lie before `end`:
// false when there is none (the text is cut off) or it holds a byte the
// events would decode (`plain` then false).
bool scan_text(const char*& p, const char* end, bool& plain) {
  plain = true;
  for (; p < end; ++p) {
    const std::uint8_t c = byte_class(*p);
    if (c & kOpen) return true;
    if (c & kEscape) plain = false;
  }
  return false;
}

// The attributes of a start tag from `p` (just after its name) to its
// '>' or '/>', each after one blank and double-quoted, their values plain
// and free of the blanks an attribute value turns into spaces.
Shape scan_attrs(const char*& p, const char* end, Attr* attrs, int& count, bool& self_closing) {
  count = 0;
  for (;;) {
    if (p >= end) return Shape::Cut;
    const char c = *p;
    if (c == '>') {
      ++p;
      self_closing = false;
      return Shape::Taken;
    }
    if (c == '/') {
      if (p + 1 >= end) return Shape::Cut;
      if (p[1] != '>') return Shape::Other;
      p += 2;
      self_closing = true;
      return Shape::Taken;
    }
    if (c != ' ') return Shape::Other;
    const char* name = ++p;
    std::uint8_t seen = 0;
    for (; p < end; ++p) {
      const std::uint8_t k = byte_class(*p);
      if (!(k & kName)) break;
      seen |= k;
    }
    if (p + 1 >= end) return Shape::Cut;
    if (p == name || p[0] != '=' || p[1] != '"') return Shape::Other;
    const std::string_view key(name, static_cast<std::size_t>(p - name));
    p += 2;
    const char* value = p;
    for (;; ++p) {
      if (p >= end) return Shape::Cut;
      const std::uint8_t k = byte_class(*p);
      if (k == kPlain || (k & kName)) continue;
      if (k == kQuote) break;
      return Shape::Other;
    }
    if (count == kMaxSkimAttrs) return Shape::Other;
    // A duplicate is for the events to report; a prefixed name whose
    // local part the reader looks at is left to them too, and so is a
    // namespace declaration, which may take the element out of ours.
    if (is_namespace_declaration(key)) return Shape::Other;
    for (int i = 0; i < count; ++i)
      if (attrs[i].name.size() == key.size() && attrs[i].name == key) return Shape::Other;
    if (seen & kColon) {
      const std::string_view local = key.substr(key.rfind(':') + 1);
      if (local == "r" || local == "t" || local == "s") return Shape::Other;
    }
    attrs[count++] = Attr{key, std::string_view(value, static_cast<std::size_t>(p - value))};
    ++p;
  }
}

// Whether the number cell's text reads as a number (the test of the
// events' add_number in sheet_reader.cpp):
// plain decimals at once, anything else as from_chars takes it.
bool reads_as_number(std::string_view text) {
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  std::size_t i = text[0] == '-' ? 1 : 0;
  std::size_t digits = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
  if (i < text.size() && text[i] == '.' && digits > 0) {
    ++i;
    std::size_t fraction = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++fraction;
    digits += fraction;
    if (fraction == 0) digits = 0;
  }
  if (digits > 0 && digits <= 40 && i == text.size()) return true;
  double number = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
  return ec == std::errc() && ptr == text.data() + text.size();
}

// value_type, at once for the one-letter types.
ValueType quick_value_type(std::string_view t) {
  if (t.size() != 1) return value_type(t);
  switch (t[0]) {
    case 'n': return ValueType::Number;
    case 's': return ValueType::Shared;
    case 'b': return ValueType::Boolean;
    case 'e': return ValueType::Error;
    case 'd': return ValueType::IsoDate;
    default: return ValueType::Other;
  }
}

// A cell's "s" attribute, read as the events read it: the digits it
// begins with, 0 when that is no number (the value before the call).
void read_style(std::string_view value, std::uint32_t& style) {
  std::from_chars(value.data(), value.data() + value.size(), style);
}

// The attributes of a cell as writers save them, from `p` (after "<c"):
// r="A1" (letters and a row number) first, then s="..." and t="..." at
// most once each, then '>' or '/>'. False for anything else, which the
// general scan then decides.
bool quick_cell_attrs(const char*& p, const char* end, PlainCell& cell, bool& self_closing) {
  const char* q = p;
  if (end - q < 8 || std::memcmp(q, " r=\"", 4) != 0) return false;
  ReferenceRead ref;
  q = read_cell_reference(q + 4, end, ref);
  if (q == nullptr || ref.row == 0 || q == end || *q != '"') return false;
  ++q;
  bool seen_s = false;
  bool seen_t = false;
  ValueType t = ValueType::Number;
  for (;;) {
    if (end - q < 2) return false;
    if (q[0] == '>') {
      ++q;
      self_closing = false;
      break;
    }
    if (q[0] == '/') {
      if (q[1] != '>') return false;
      q += 2;
      self_closing = true;
      break;
    }
    if (end - q < 5 || q[0] != ' ' || q[2] != '=' || q[3] != '"') return false;
    const char key = q[1];
    q += 4;
    const char* value = q;
    for (;; ++q) {
      if (q >= end) return false;
      const std::uint8_t k = byte_class(*q);
      if (k == kPlain || (k & kName)) continue;
      if (k != kQuote) return false;
      break;
    }
    if (key == 's' && !seen_s) {
      seen_s = true;
      read_style(std::string_view(value, static_cast<std::size_t>(q - value)), cell.style);
    } else if (key == 't' && !seen_t) {
      seen_t = true;
      t = quick_value_type(std::string_view(value, static_cast<std::size_t>(q - value)));
    } else {
      return false;
    }
    ++q;
  }
  p = q;
  cell.col = ref.column - 1;
  cell.row = ref.row - 1;
  cell.type = t;
  return true;
}

// The text of a value or inline text element from `p` (just after its
// start tag) up to `close`, which must follow it: false when it does not
// (or the text holds a byte the events would decode).
Shape scan_element_text(const char*& p, const char* end, std::string_view close, std::string_view& text) {
  const char* lt = p;
  bool plain = true;
  if (!scan_text(lt, end, plain)) return Shape::Cut;
  text = std::string_view(p, static_cast<std::size_t>(lt - p));
  if (end - lt < static_cast<std::ptrdiff_t>(close.size())) return Shape::Cut;
  if (std::memcmp(lt, close.data(), close.size()) != 0 || !plain) return Shape::Other;
  p = lt + close.size();
  return Shape::Taken;
}

// One cell from its '<c' on, as written: `cell` comes in with the cell's
// default place and goes out with its place, type, style and contents.
Shape scan_cell(const char*& p, const char* end, PlainCell& cell) {
  p += 2;
  cell.type = ValueType::Number;
  cell.style = 0;
  bool self_closing = false;
  const std::uint32_t default_row = cell.row;
  const std::uint32_t default_col = cell.col;
  if (!quick_cell_attrs(p, end, cell, self_closing)) {
    cell.row = default_row;
    cell.col = default_col;
    cell.type = ValueType::Number;
    cell.style = 0;
    Attr attrs[kMaxSkimAttrs];
    int count = 0;
    if (const Shape shape = scan_attrs(p, end, attrs, count, self_closing); shape != Shape::Taken) return shape;
    for (int i = 0; i < count; ++i) {
      if (attrs[i].name == "r") {
        if (!parse_reference(attrs[i].value, cell.col, cell.row)) return Shape::Other;
      } else if (attrs[i].name == "t") {
        cell.type = value_type(attrs[i].value);
      } else if (attrs[i].name == "s") {
        read_style(attrs[i].value, cell.style);
      }
    }
  }
  if (cell.col >= kSheetColumns) return Shape::Other;
  cell.has_value = cell.has_inline = false;
  cell.value = cell.inline_text = {};
  if (self_closing) return Shape::Taken;
  if (end - p < 4) return Shape::Cut;
  if (std::memcmp(p, "</c>", 4) == 0) {
    p += 4;
    return Shape::Taken;
  }
  if (std::memcmp(p, "<v>", 3) == 0) {
    p += 3;
    cell.has_value = true;
    return scan_element_text(p, end, "</v></c>", cell.value);
  }
  if (std::memcmp(p, "<is>", 4) != 0) return Shape::Other;
  p += 4;
  constexpr std::string_view kPreserve = "<t xml:space=\"preserve\">";
  if (end - p < static_cast<std::ptrdiff_t>(kPreserve.size())) return Shape::Cut;
  if (std::memcmp(p, "<t>", 3) == 0) {
    p += 3;
  } else if (std::memcmp(p, kPreserve.data(), kPreserve.size()) == 0) {
    p += kPreserve.size();
  } else {
    return Shape::Other;
  }
  cell.has_inline = true;
  return scan_element_text(p, end, "</t></is></c>", cell.inline_text);
}

// Whether the header read's events would decide `cell` without an error
// and find a value in it (`valued`).
bool decide_valued(const SharedStringFacts& shared, const PlainCell& cell, bool& valued) {
  std::string_view trimmed = cell.value;
  while (!trimmed.empty() && is_blank(trimmed.front())) trimmed.remove_prefix(1);
  while (!trimmed.empty() && is_blank(trimmed.back())) trimmed.remove_suffix(1);
  switch (cell.type) {
    case ValueType::Number:
      valued = cell.has_value && !trimmed.empty();
      return !valued || reads_as_number(trimmed);
    case ValueType::Shared: {
      valued = false;
      if (!cell.has_value || trimmed.empty()) return true;
      // Nine digits at most cannot overflow; anything else is left to the
      // events' own reading.
      if (trimmed.size() > 9) return false;
      std::uint32_t index = 0;
      for (const char d : trimmed) {
        if (d < '0' || d > '9') return false;
        index = index * 10 + static_cast<std::uint32_t>(d - '0');
      }
      if (index >= shared.count) return false;
      valued = !shared.is_empty(index);
      return true;
    }
    case ValueType::Inline:
      valued = cell.has_inline ? !cell.inline_text.empty() : !cell.value.empty();
      return true;
    case ValueType::FormulaText:
    case ValueType::Other:
      valued = !cell.value.empty();
      return true;
    case ValueType::Boolean:
    case ValueType::Error:
    case ValueType::IsoDate:
      valued = cell.has_value && !trimmed.empty();
      return true;
  }
  return false;
}

// One row from its '<row' on, as written, its cells into `cells`; the
// row's number (`last_number` + 1 when it has none) and the column after
// its last cell go to `number` and `next_col`.
Shape scan_row(std::vector<PlainCell>& cells, std::uint64_t last_number, const char*& p, const char* end,
               std::uint64_t& number, std::uint32_t& next_col) {
  if (end - p < 5) return Shape::Cut;
  if (std::memcmp(p, "<row", 4) != 0) return Shape::Other;
  p += 4;
  Attr attrs[kMaxSkimAttrs];
  int count = 0;
  bool self_closing = false;
  if (const Shape shape = scan_attrs(p, end, attrs, count, self_closing); shape != Shape::Taken) return shape;
  number = last_number + 1;
  for (int i = 0; i < count; ++i) {
    if (attrs[i].name != "r") continue;
    const std::string_view r = attrs[i].value;
    const auto [ptr, ec] = std::from_chars(r.data(), r.data() + r.size(), number);
    if (ec != std::errc() || ptr != r.data() + r.size() || number == 0) return Shape::Other;
  }
  if (number > kSheetRows) return Shape::Other;
  const auto row = static_cast<std::uint32_t>(number - 1);
  next_col = 0;
  cells.clear();
  if (self_closing) return Shape::Taken;
  for (;;) {
    if (end - p < 6) return Shape::Cut;
    if (p[0] != '<') return Shape::Other;
    if (p[1] == 'c') {
      PlainCell& cell = cells.emplace_back();
      cell.row = row;
      cell.col = next_col;
      if (const Shape shape = scan_cell(p, end, cell); shape != Shape::Taken) return shape;
      next_col = cell.col + 1;
      continue;
    }
    if (std::memcmp(p, "</row>", 6) != 0) return Shape::Other;
    p += 6;
    return Shape::Taken;
  }
}

}  // namespace

std::size_t PlainRowSkim::scan_plain_row(std::string_view bytes, SheetPlace& place) {
  const char* const begin = bytes.data();
  const char* const end = begin + bytes.size();
  const char* p = begin;
  while (p < end && is_blank(*p)) ++p;
  std::uint64_t number = 0;
  std::uint32_t next_col = 0;
  const char* row_start = p;
  const Shape shape = scan_row(plain_cells_, place.row_number, p, end, number, next_col);
  // A row cut off by the end of the bytes is left to the events, which read
  // on as they would have.
  if (shape == Shape::Cut) return 0;
  if (shape == Shape::Other) {
    // A row that begins as the skim expects but is not taken is left to the
    // events, and so are the next few, more after each miss.
    if (p - row_start > 4) missed();
    return 0;
  }
  place.row = static_cast<std::uint32_t>(number - 1);
  place.row_number = number;
  place.next_col = next_col;
  return static_cast<std::size_t>(p - begin);
}

std::size_t PlainRowSkim::take_plain_row(std::string_view bytes, SheetPlace& place) {
  const std::size_t taken = scan_plain_row(bytes, place);
  if (taken > 0) miss_backoff_ = 1;
  return taken;
}

std::size_t PlainRowSkim::take_row(std::string_view bytes, std::uint32_t first_row, SheetPlace& place) {
  SheetPlace after = place;
  const std::size_t taken = scan_plain_row(bytes, after);
  if (taken == 0) return 0;
  cells_.clear();
  for (const PlainCell& cell : plain_cells_) {
    bool valued = false;
    // A cell of the first row or above: its contents are wanted.
    if (!decide_valued(shared_, cell, valued) || (valued && cell.row <= first_row)) {
      missed();
      return 0;
    }
    if (valued) cells_.push_back({cell.row, cell.col});
  }
  miss_backoff_ = 1;
  place = after;
  return taken;
}

void PlainRowSkim::missed() {
  paused_rows_ = miss_backoff_;
  miss_backoff_ = std::min<std::uint32_t>(2 * miss_backoff_, 1024);
}

}  // namespace velk
