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

// The attributes of a cell as writers save them, from `p` (after "<c"):
// r="A1" (letters and a row number) first, then s="..." and t="..." at
// most once each, then '>' or '/>'. False for anything else, which the
// general scan then decides.
bool quick_cell_attrs(const char*& p, const char* end, std::uint32_t& row, std::uint32_t& col, ValueType& type,
                      bool& self_closing) {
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
    } else if (key == 't' && !seen_t) {
      seen_t = true;
      t = quick_value_type(std::string_view(value, static_cast<std::size_t>(q - value)));
    } else {
      return false;
    }
    ++q;
  }
  p = q;
  col = ref.column - 1;
  row = ref.row - 1;
  type = t;
  return true;
}

// One cell from its '<c' on; `col` and `row` come in as the cell's
// defaults and go out as its place. `valued` tells whether it holds a
// value.
Shape skim_cell(const SharedStringFacts& shared, const char*& p, const char* end, std::uint32_t& row,
                std::uint32_t& col, bool& valued) {
  p += 2;
  ValueType type = ValueType::Number;
  bool self_closing = false;
  if (!quick_cell_attrs(p, end, row, col, type, self_closing)) {
    Attr attrs[kMaxSkimAttrs];
    int count = 0;
    if (const Shape shape = scan_attrs(p, end, attrs, count, self_closing); shape != Shape::Taken) return shape;
    for (int i = 0; i < count; ++i) {
      if (attrs[i].name == "r") {
        if (!parse_reference(attrs[i].value, col, row)) return Shape::Other;
      } else if (attrs[i].name == "t") {
        type = value_type(attrs[i].value);
      }
    }
  }
  if (col >= kSheetColumns) return Shape::Other;
  bool has_value = false;
  bool has_inline = false;
  std::string_view value;
  std::string_view inline_text;
  if (!self_closing) {
    if (end - p < 4) return Shape::Cut;
    if (std::memcmp(p, "</c>", 4) == 0) {
      p += 4;
    } else if (std::memcmp(p, "<v>", 3) == 0) {
      p += 3;
      const char* lt = p;
      bool plain = true;
      if (!scan_text(lt, end, plain)) return Shape::Cut;
      value = std::string_view(p, static_cast<std::size_t>(lt - p));
      if (end - lt < 8) return Shape::Cut;
      if (std::memcmp(lt, "</v></c>", 8) != 0 || !plain) return Shape::Other;
      has_value = true;
      p = lt + 8;
    } else if (std::memcmp(p, "<is>", 4) == 0) {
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
      const char* lt = p;
      bool plain = true;
      if (!scan_text(lt, end, plain)) return Shape::Cut;
      inline_text = std::string_view(p, static_cast<std::size_t>(lt - p));
      constexpr std::string_view kClose = "</t></is></c>";
      if (end - lt < static_cast<std::ptrdiff_t>(kClose.size())) return Shape::Cut;
      if (std::memcmp(lt, kClose.data(), kClose.size()) != 0 || !plain) return Shape::Other;
      has_inline = true;
      p = lt + kClose.size();
    } else {
      return Shape::Other;
    }
  }
  std::string_view trimmed = value;
  while (!trimmed.empty() && is_blank(trimmed.front())) trimmed.remove_prefix(1);
  while (!trimmed.empty() && is_blank(trimmed.back())) trimmed.remove_suffix(1);
  switch (type) {
    case ValueType::Number:
      valued = has_value && !trimmed.empty();
      if (valued && !reads_as_number(trimmed)) return Shape::Other;
      break;
    case ValueType::Shared: {
      valued = false;
      if (!has_value || trimmed.empty()) break;
      // Nine digits at most cannot overflow; anything else is left to the
      // events' own reading.
      if (trimmed.size() > 9) return Shape::Other;
      std::uint32_t index = 0;
      for (const char d : trimmed) {
        if (d < '0' || d > '9') return Shape::Other;
        index = index * 10 + static_cast<std::uint32_t>(d - '0');
      }
      if (index >= shared.count) return Shape::Other;
      valued = !shared.is_empty(index);
      break;
    }
    case ValueType::Inline:
      valued = has_inline ? !inline_text.empty() : !value.empty();
      break;
    case ValueType::FormulaText:
    case ValueType::Other:
      valued = !value.empty();
      break;
    case ValueType::Boolean:
    case ValueType::Error:
    case ValueType::IsoDate:
      valued = has_value && !trimmed.empty();
      break;
  }
  return Shape::Taken;
}

// One row from its '<row' on, the places of its cells holding a value into
// `cells`; the row's number (`last_number` + 1 when it has none) and the
// column after its last cell go to `number` and `next_col`. Its cells must
// lie below `first_row`.
Shape skim_row(const SharedStringFacts& shared, std::vector<SkimmedCell>& cells, std::uint32_t first_row,
               std::uint64_t last_number, const char*& p, const char* end, std::uint64_t& number,
               std::uint32_t& next_col) {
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
      std::uint32_t cell_row = row;
      std::uint32_t cell_col = next_col;
      bool valued = false;
      if (const Shape shape = skim_cell(shared, p, end, cell_row, cell_col, valued); shape != Shape::Taken)
        return shape;
      next_col = cell_col + 1;
      if (!valued) continue;
      if (cell_row <= first_row) return Shape::Other;  // its contents are wanted
      cells.push_back({cell_row, cell_col});
      continue;
    }
    if (std::memcmp(p, "</row>", 6) != 0) return Shape::Other;
    p += 6;
    return Shape::Taken;
  }
}

}  // namespace

std::size_t PlainRowSkim::take_row(std::string_view bytes, std::uint32_t first_row, SheetPlace& place) {
  const char* const begin = bytes.data();
  const char* const end = begin + bytes.size();
  const char* p = begin;
  while (p < end && is_blank(*p)) ++p;
  std::uint64_t number = 0;
  std::uint32_t next_col = 0;
  const char* row_start = p;
  const Shape shape = skim_row(shared_, cells_, first_row, place.row_number, p, end, number, next_col);
  // A row cut off by the end of the bytes is left to the events, which read
  // on as they would have.
  if (shape == Shape::Cut) return 0;
  if (shape == Shape::Other) {
    // A row that begins as the skim expects but is not taken is left to the
    // events, and so are the next few, more after each miss.
    if (p - row_start > 4) {
      paused_rows_ = miss_backoff_;
      miss_backoff_ = std::min<std::uint32_t>(2 * miss_backoff_, 1024);
    }
    return 0;
  }
  miss_backoff_ = 1;
  place.row = static_cast<std::uint32_t>(number - 1);
  place.row_number = number;
  place.next_col = next_col;
  return static_cast<std::size_t>(p - begin);
}

}  // namespace velk
