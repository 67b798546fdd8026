#include "platform/xlsx/reader/sheet_reader.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "platform/xlsx/cell_reference.hpp"
#include "platform/xml/xml_stream.hpp"

namespace velk {
namespace {

// Serial day 0 of the 1904 date system is serial 1462 of the 1900 system.
constexpr double k1904Offset = 1462;

enum class ValueType : std::uint8_t { Number, Shared, Inline, FormulaText, Boolean, Error, IsoDate, Other };

ValueType value_type(std::string_view t) {
  if (t == "n") return ValueType::Number;
  if (t == "s") return ValueType::Shared;
  if (t == "inlineStr") return ValueType::Inline;
  if (t == "str") return ValueType::FormulaText;
  if (t == "b") return ValueType::Boolean;
  if (t == "e") return ValueType::Error;
  if (t == "d") return ValueType::IsoDate;
  return ValueType::Other;
}

std::string_view trim_ascii(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t\r\n");
  return s.substr(first, last - first + 1);
}

// A cell's "r" attribute as a whole: "AB12" (or "ab12", or "AB012") gives
// column 27 and row 11 (counted from 0). A reference without digits names
// only the column and leaves `row` as it is.
bool parse_reference(std::string_view ref, std::uint32_t& col, std::uint32_t& row) {
  const char* end = ref.data() + ref.size();
  ReferenceRead read;
  const char* stop = read_cell_reference(ref.data(), end, read);
  if (stop == nullptr || stop != end) return false;
  col = read.column - 1;
  if (read.row != 0) row = read.row - 1;
  return true;
}

// The cells of a sheet as the reader decides them, handed to `Sink`: the
// range builder when the whole sheet is read, the first-row scan when only
// the header row is wanted. Every decision (what a cell holds, whether it
// holds a value, what makes the sheet unreadable) is made here, once for
// both.
//
// A sink answers wants_contents(row): for rows whose contents it drops, the
// texts of inline strings are not collected (only whether they hold any
// character), since that is where most of a sheet's bytes lie.
template <class Sink>
class SheetHandler : public XmlHandler {
 public:
  SheetHandler(const XlsxWorkbook::Parts& parts, Sink& sink, const SharedStringFacts& shared)
      : parts_(parts), builder_(sink), shared_(shared) {}

  bool reads_namespace(std::string_view uri) const override { return is_spreadsheet_namespace(uri); }

  void on_start(std::string_view name, const char** attrs) override {
    if (in_cell_) {
      if (name == "v") {
        in_value_ = true;
        has_value_ = true;
      } else if (name == "is") {
        in_inline_ = true;
        has_inline_ = true;
      } else if (in_inline_) {
        rich_.start(name);
      }
      return;
    }
    if (!in_sheet_data_) {
      if (name == "sheetData") in_sheet_data_ = true;
      return;
    }
    if (name == "c") {
      start_cell(attrs);
    } else if (name == "row") {
      start_row(attrs);
    }
    refresh_skimming();
  }

  void on_end(std::string_view name) override {
    if (in_cell_) {
      if (name == "c") {
        end_cell();
        refresh_skimming();
      } else if (name == "v") {
        in_value_ = false;
      } else if (name == "is") {
        in_inline_ = false;
      } else if (in_inline_) {
        rich_.end(name);
      }
      return;
    }
    if (name == "row") {
      if (builder_.too_large())
        stop_with("the sheet holds more than " + std::to_string(parts_.limits.max_cells) + " cells");
    } else if (name == "sheetData") {
      in_sheet_data_ = false;
    }
    refresh_skimming();
  }

  std::size_t skim(std::string_view bytes) override {
    if constexpr (Sink::kSkims) {
      return skim_rows(bytes);
    } else {
      return 0;
    }
  }

  void on_text(std::string_view text) override {
    if (in_value_) {
      value_.append(text);
    } else if (in_inline_) {
      // A row whose contents are dropped keeps only whether its inline
      // texts hold a character: one byte says as much as all of them.
      if (skim_ && !rich_.text.empty()) return;
      rich_.append(skim_ ? text.substr(0, 1) : text);
    }
  }

 private:
  void start_row(const char** attrs) {
    if (suppressed_rows_ > 0) --suppressed_rows_;
    const char* r = find_attr(attrs, "r");
    std::uint64_t number = next_row_ + 1;  // rows without a number follow the last one
    if (r != nullptr) {
      const auto [ptr, ec] = std::from_chars(r, r + std::strlen(r), number);
      if (ec != std::errc() || *ptr != '\0' || number == 0) return stop_with("invalid row number \"" + std::string(r) + "\"");
    }
    if (number > kSheetRows) return stop_with("row " + std::to_string(number) + " is beyond the sheet's last row");
    row_ = static_cast<std::uint32_t>(number - 1);
    next_row_ = number;
    next_col_ = 0;
  }

  void start_cell(const char** attrs) {
    in_cell_ = true;
    has_value_ = has_inline_ = in_value_ = in_inline_ = false;
    value_.clear();
    rich_.reset();
    type_ = ValueType::Number;
    style_ = 0;
    cell_row_ = row_;
    cell_col_ = next_col_;
    skim_ = false;
    for (const char** a = attrs; *a != nullptr; a += 2) {
      const std::string_view key = local_name(a[0]);
      if (key == "r") {
        if (!parse_reference(a[1], cell_col_, cell_row_))
          return stop_with("invalid cell reference \"" + std::string(a[1]) + "\"");
      } else if (key == "t") {
        type_ = value_type(std::string_view(a[1]));
      } else if (key == "s") {
        std::from_chars(a[1], a[1] + std::strlen(a[1]), style_);
      }
    }
    if (cell_col_ >= kSheetColumns) return stop_with("a cell lies beyond the sheet's last column");
    next_col_ = cell_col_ + 1;
    skim_ = !builder_.wants_contents(cell_row_);
  }

  std::string reference() const { return format_cell_reference({cell_col_ + 1, cell_row_ + 1}); }

  TimeFormat time_format() const {
    return style_ < parts_.time_formats.size() ? parts_.time_formats[style_] : TimeFormat::None;
  }

  // The serial of the 1900 date system for a number shown as `format`. Only
  // what names a day moves between the date systems: a duration is the same
  // length in both, and so is a time of day without a date (a value below
  // 1), which the 1900 system gives the same number.
  double serial_1900(TimeFormat format, double number) const {
    if (!parts_.date1904 || format == TimeFormat::Elapsed) return number;
    if (format == TimeFormat::TimeOfDay && number < 1) return number;
    return number + k1904Offset;
  }

  void add_number(std::string_view text) {
    if (!text.empty() && text[0] == '+') text.remove_prefix(1);
    const char* begin = text.data();
    const char* end = begin + text.size();
    const TimeFormat format = time_format();
    if (!shows_time(format)) {
      std::int64_t integer = 0;
      const auto [ptr, ec] = std::from_chars(begin, end, integer);
      if (ec == std::errc() && ptr == end) return builder_.add_integer(cell_row_, cell_col_, integer);
    }
    double number = 0;
    const auto [ptr, ec] = std::from_chars(begin, end, number);
    if (ec != std::errc() || ptr != end || text.empty())
      return stop_with("cell " + reference() + " holds no number: \"" + std::string(text) + "\"");
    if (shows_time(format)) return builder_.add_date_time(cell_row_, cell_col_, serial_1900(format, number));
    builder_.add_float(cell_row_, cell_col_, number);
  }

  void end_cell() {
    in_cell_ = in_value_ = in_inline_ = false;
    const std::string_view value = trim_ascii(value_);
    switch (type_) {
      case ValueType::Number:
        if (has_value_ && !value.empty()) add_number(value);
        break;
      case ValueType::Shared: {
        if (!has_value_ || value.empty()) break;
        std::uint32_t index = 0;
        const auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), index);
        if (ec != std::errc() || ptr != value.data() + value.size() || index >= shared_.count)
          return stop_with("cell " + reference() + " refers to a shared string that does not exist (" +
                           std::string(value) + ")");
        if (!shared_.is_empty(index)) builder_.add_shared(cell_row_, cell_col_, index);
        break;
      }
      case ValueType::Inline:
        add_text(has_inline_ ? rich_.text : value_);
        break;
      case ValueType::FormulaText:
      case ValueType::Other:
        add_text(value_);
        break;
      case ValueType::Boolean:
        if (has_value_ && !value.empty())
          builder_.add_boolean(cell_row_, cell_col_, value != "0" && value != "false");
        break;
      case ValueType::Error:
        if (has_value_ && !value.empty())
          builder_.add_text_of(cell_row_, cell_col_, CellKind::Error, value == "#GETTING_DATA" ? "#DATA!" : value);
        break;
      case ValueType::IsoDate:
        if (has_value_ && !value.empty()) builder_.add_text_of(cell_row_, cell_col_, CellKind::DateText, value);
        break;
    }
  }

  // Texts are kept as stored: blanks are not trimmed (only numbers and codes
  // are) and "_xHHHH_" escapes are left for the one who reads the text. An
  // empty text (an empty shared string, an inline string without text, a
  // formula whose result is "") shows as an empty cell does and is left out
  // like one, so it does not stretch the range.
  void add_text(std::string_view text) {
    if (!text.empty()) builder_.add_text(cell_row_, cell_col_, text);
  }


  // Skimming: once the sink keeps only the columns of rows below its first
  // one, whole rows are decided straight from the bytes. A row is taken
  // only when every byte of it is of the plain shape writers save (the
  // same attributes, the same few cell contents, no entities, comments or
  // blanks inside) and every cell of it would be decided without an error
  // and in a row below the first one; anything else is left, whole, to the
  // events, which then give the outcome (the error included) as ever.
  void refresh_skimming() {
    if constexpr (Sink::kSkims)
      set_skimming(in_sheet_data_ && !in_cell_ && suppressed_rows_ == 0 && builder_.past_first_row());
  }

  enum class Shape : std::uint8_t { Taken, Cut, Other };

  struct Attr {
    std::string_view name;
    std::string_view value;
  };
  static constexpr int kMaxSkimAttrs = 12;

  static bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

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
  static constexpr ByteClasses kClasses{};
  static std::uint8_t byte_class(char c) { return kClasses.of[static_cast<unsigned char>(c)]; }

  // The text from `p` up to the next '<', which must lie before `end`:
  // false when there is none (the text is cut off) or it holds a byte the
  // events would decode (`plain` then false).
  static bool scan_text(const char*& p, const char* end, bool& plain) {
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
  static Shape scan_attrs(const char*& p, const char* end, Attr* attrs, int& count, bool& self_closing) {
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

  // Whether the number cell's text reads as a number (add_number's test):
  // plain decimals at once, anything else as from_chars takes it.
  static bool reads_as_number(std::string_view text) {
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

  // One cell from its '<c' on; `col` and `row` come in as the cell's
  // defaults and go out as its place. `valued` tells whether it holds a
  // value.
  static ValueType quick_value_type(std::string_view t) {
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
  static bool quick_cell_attrs(const char*& p, const char* end, std::uint32_t& row, std::uint32_t& col,
                               ValueType& type, bool& self_closing) {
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
  Shape skim_cell(const char*& p, const char* end, std::uint32_t& row, std::uint32_t& col, bool& valued) const {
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
        if (index >= shared_.count) return Shape::Other;
        valued = !shared_.is_empty(index);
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

  // One row from its '<row' on, into `cells_` (the places of the cells
  // holding a value); the row's number and the column after its last cell
  // go to `number` and `next_col`.
  Shape skim_row(const char*& p, const char* end, std::uint64_t& number, std::uint32_t& next_col) {
    if (end - p < 5) return Shape::Cut;
    if (std::memcmp(p, "<row", 4) != 0) return Shape::Other;
    p += 4;
    Attr attrs[kMaxSkimAttrs];
    int count = 0;
    bool self_closing = false;
    if (const Shape shape = scan_attrs(p, end, attrs, count, self_closing); shape != Shape::Taken) return shape;
    number = next_row_ + 1;
    for (int i = 0; i < count; ++i) {
      if (attrs[i].name != "r") continue;
      const std::string_view r = attrs[i].value;
      const auto [ptr, ec] = std::from_chars(r.data(), r.data() + r.size(), number);
      if (ec != std::errc() || ptr != r.data() + r.size() || number == 0) return Shape::Other;
    }
    if (number > kSheetRows) return Shape::Other;
    const auto row = static_cast<std::uint32_t>(number - 1);
    const std::uint32_t first_row = builder_.first_row();
    next_col = 0;
    skimmed_cells_.clear();
    if (self_closing) return Shape::Taken;
    for (;;) {
      if (end - p < 6) return Shape::Cut;
      if (p[0] != '<') return Shape::Other;
      if (p[1] == 'c') {
        std::uint32_t cell_row = row;
        std::uint32_t cell_col = next_col;
        bool valued = false;
        if (const Shape shape = skim_cell(p, end, cell_row, cell_col, valued); shape != Shape::Taken) return shape;
        next_col = cell_col + 1;
        if (!valued) continue;
        if (cell_row <= first_row) return Shape::Other;  // its contents are wanted
        skimmed_cells_.push_back({cell_row, cell_col});
        continue;
      }
      if (std::memcmp(p, "</row>", 6) != 0) return Shape::Other;
      p += 6;
      return Shape::Taken;
    }
  }

  // Whole rows from the front of `bytes`; a row cut off by their end is
  // left to the events, which read on as they would have.
  std::size_t skim_rows(std::string_view bytes) {
    const char* const begin = bytes.data();
    const char* const end = begin + bytes.size();
    const char* p = begin;
    std::size_t taken = 0;
    for (;;) {
      while (p < end && is_blank(*p)) ++p;
      std::uint64_t number = 0;
      std::uint32_t next_col = 0;
      const char* row_start = p;
      const Shape shape = skim_row(p, end, number, next_col);
      if (shape == Shape::Cut) return taken;
      if (shape == Shape::Other) {
        // A row that begins as the skim expects but is not taken is left to
        // the events, and so are the next few, more after each miss, so
        // that a sheet of rows the skim never takes is not scanned twice.
        if (p - row_start > 4) {
          suppressed_rows_ = miss_backoff_;
          miss_backoff_ = std::min<std::uint32_t>(2 * miss_backoff_, 1024);
          set_skimming(false);
        }
        return taken;
      }
      miss_backoff_ = 1;
      row_ = static_cast<std::uint32_t>(number - 1);
      next_row_ = number;
      next_col_ = next_col;
      for (const auto& [row, col] : skimmed_cells_) builder_.add_column(row, col);
      taken = static_cast<std::size_t>(p - begin);
    }
  }

  const XlsxWorkbook::Parts& parts_;
  Sink& builder_;
  const SharedStringFacts& shared_;
  RichTextCollector rich_;
  std::string value_;
  bool in_sheet_data_ = false;
  bool in_cell_ = false;
  bool in_value_ = false;
  bool in_inline_ = false;
  bool has_value_ = false;
  bool has_inline_ = false;
  bool skim_ = false;  // the sink drops this cell's contents
  ValueType type_ = ValueType::Number;
  std::uint32_t style_ = 0;
  std::uint32_t row_ = 0;
  std::uint64_t next_row_ = 0;  // 1-based number of the last row seen
  std::uint32_t next_col_ = 0;
  std::uint32_t cell_row_ = 0;
  std::uint32_t cell_col_ = 0;
  std::uint32_t suppressed_rows_ = 0;  // rows left to the events after a row the skim did not take
  std::uint32_t miss_backoff_ = 1;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> skimmed_cells_;  // row and column
};

// The whole sheet into a range.
struct WholeRange : CellRangeBuilder {
  using CellRangeBuilder::CellRangeBuilder;
  static constexpr bool kSkims = false;
  bool wants_contents(std::uint32_t) const { return true; }
  bool past_first_row() const { return false; }
  std::uint32_t first_row() const { return 0; }
  void add_column(std::uint32_t, std::uint32_t) {}
};

// The first row of the range and the columns the whole range spans, in
// memory that does not grow with the sheet: the cells of the lowest row
// holding a value so far (a lower one, should it come later, replaces
// them), one per column, and, from every other cell with a value, only its
// column. As in the range, a later cell at a column replaces the earlier
// one, so a row that gives one cell over and over holds it once.
//
// It also bounds from above how many cells the range builder would store
// for the same cells (gaps inside dense rows included), so the caller can
// tell when the builder's cell limit might have changed the outcome.
class FirstRowScan {
 public:
  static constexpr bool kSkims = true;
  bool wants_contents(std::uint32_t row) const { return !any_ || row <= first_row_; }
  bool too_large() const { return false; }
  // Once a cell with a value was seen, the contents of lower rows are
  // dropped: of a cell there, add_column records all that is kept.
  bool past_first_row() const { return any_; }
  std::uint32_t first_row() const { return first_row_; }
  void add_column(std::uint32_t row, std::uint32_t col) {
    count_stored(row, col);
    first_col_ = std::min(first_col_, col);
    last_col_ = std::max(last_col_, col);
  }

  void add_text(std::uint32_t row, std::uint32_t col, std::string_view text) {
    add_text_of(row, col, CellKind::Text, text);
  }
  void add_text_of(std::uint32_t row, std::uint32_t col, CellKind kind, std::string_view text) {
    if (FirstRowCell* cell = note(row, col, kind)) cell->text.assign(text);
  }
  void add_shared(std::uint32_t row, std::uint32_t col, std::uint32_t index) {
    if (FirstRowCell* cell = note(row, col, CellKind::Text)) {
      cell->shared = true;
      cell->shared_index = index;
    }
  }
  void add_integer(std::uint32_t row, std::uint32_t col, std::int64_t value) {
    if (FirstRowCell* cell = note(row, col, CellKind::Integer)) cell->integer = value;
  }
  void add_float(std::uint32_t row, std::uint32_t col, double value) {
    if (FirstRowCell* cell = note(row, col, CellKind::Float)) cell->number = value;
  }
  void add_boolean(std::uint32_t row, std::uint32_t col, bool value) {
    if (FirstRowCell* cell = note(row, col, CellKind::Boolean)) cell->boolean = value;
  }
  void add_date_time(std::uint32_t row, std::uint32_t col, double serial) {
    if (FirstRowCell* cell = note(row, col, CellKind::DateTime)) cell->number = serial;
  }

  FirstRowCells finish() {
    close_run();
    FirstRowCells result;
    if (!any_) return result;
    std::sort(cells_.begin(), cells_.end(), [](const FirstRowCell& a, const FirstRowCell& b) { return a.col < b.col; });
    result.cells = std::move(cells_);
    result.first_col = first_col_;
    result.last_col = last_col_;
    // Rows out of order are merged at the end by the builder, which stores
    // each merged row once more: at most twice its cells plus 16.
    result.stored_cells_bound = unordered_ ? 3 * stored_bound_ + 16 * runs_ : stored_bound_;
    return result;
  }

 private:
  // Records a cell with a value; answers where its contents go when it
  // lies in the lowest row so far, else nullptr.
  FirstRowCell* note(std::uint32_t row, std::uint32_t col, CellKind kind) {
    count_stored(row, col);
    if (!any_) {
      any_ = true;
      first_row_ = row;
      first_col_ = last_col_ = col;
    } else if (row < first_row_) {
      first_row_ = row;
      for (const FirstRowCell& cell : cells_) slots_[cell.col] = kNoSlot;
      cells_.clear();
    }
    first_col_ = std::min(first_col_, col);
    last_col_ = std::max(last_col_, col);
    if (row != first_row_) return nullptr;
    return &column_cell(col, kind);
  }

  // The cell held for `col` of the first row, emptied of what an earlier
  // cell there left.
  FirstRowCell& column_cell(std::uint32_t col, CellKind kind) {
    if (col >= slots_.size()) slots_.resize(std::size_t{col} + 1, kNoSlot);
    std::uint32_t& slot = slots_[col];
    if (slot == kNoSlot) {
      slot = static_cast<std::uint32_t>(cells_.size());
      cells_.emplace_back();
    }
    FirstRowCell& cell = cells_[slot];
    cell.col = col;
    cell.kind = kind;
    cell.text.clear();
    cell.shared = false;
    cell.shared_index = 0;
    cell.integer = 0;
    cell.number = 0;
    cell.boolean = false;
    return cell;
  }

  // The builder stores each run of consecutive cells of one row as one
  // stored row: densely (its span) when the span is at most twice its
  // cells plus 16, else cell by cell.
  void count_stored(std::uint32_t row, std::uint32_t col) {
    if (!in_run_ || row != run_row_) {
      close_run();
      if (runs_ > 0 && row <= run_row_) unordered_ = true;
      in_run_ = true;
      run_row_ = row;
      run_cells_ = 0;
      run_first_ = run_last_ = col;
    }
    ++run_cells_;
    run_first_ = std::min(run_first_, col);
    run_last_ = std::max(run_last_, col);
  }
  void close_run() {
    if (!in_run_) return;
    in_run_ = false;
    ++runs_;
    const std::uint64_t span = std::uint64_t{run_last_} - run_first_ + 1;
    stored_bound_ += span <= 2 * run_cells_ + 16 ? std::max(span, run_cells_) : run_cells_;
  }

  bool any_ = false;
  std::uint32_t first_row_ = 0;
  std::uint32_t first_col_ = 0;
  std::uint32_t last_col_ = 0;
  static constexpr std::uint32_t kNoSlot = ~std::uint32_t{0};
  std::vector<FirstRowCell> cells_;
  std::vector<std::uint32_t> slots_;  // per column: its cell in cells_, or kNoSlot
  bool in_run_ = false;
  bool unordered_ = false;
  std::uint32_t run_row_ = 0;
  std::uint64_t run_cells_ = 0;
  std::uint32_t run_first_ = 0;
  std::uint32_t run_last_ = 0;
  std::uint64_t runs_ = 0;
  std::uint64_t stored_bound_ = 0;
};

template <class Sink>
Result<void> walk_worksheet(const XlsxWorkbook::Parts& parts, const std::string& part, Sink& sink,
                            const SharedStringFacts& shared) {
  const auto index = parts.zip.find(part);
  if (!index) return fail("the sheet part " + part + " is missing");
  auto reader = parts.zip.open_entry(*index, parts.limits.large_part());
  if (!reader) return std::move(reader).take_error();
  SheetHandler<Sink> handler(parts, sink, shared);
  // The first-row scan decides the sheet faster than it inflates: the
  // inflating goes to a thread of its own.
  return parse_xml(*reader, handler, Sink::kSkims);
}

}  // namespace

Result<CellRange> read_worksheet(const XlsxWorkbook::Parts& parts, const std::string& part) {
  WholeRange builder(parts.shared);
  builder.set_cell_limit(parts.limits.max_cells);
  builder.mark_texts_escaped();
  SharedStringFacts shared;
  if (parts.shared) {
    shared.count = parts.shared->refs.size();
    shared.texts = parts.shared.get();
  }
  VELK_TRY(walk_worksheet(parts, part, builder, shared));
  return builder.finish();
}

Result<FirstRowCells> scan_first_row(const XlsxWorkbook::Parts& parts, const std::string& part,
                                     const SharedStringFacts& shared) {
  FirstRowScan scan;
  VELK_TRY(walk_worksheet(parts, part, scan, shared));
  return scan.finish();
}

}  // namespace velk
