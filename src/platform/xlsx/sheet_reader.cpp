#include <algorithm>
#include <charconv>
#include <cstring>

#include "platform/xlsx/xlsx_parts.hpp"
#include "platform/xlsx/xml_stream.hpp"

namespace velk {
namespace {

// The sheet's own limits: columns A..XFD, rows 1..1,048,576.
constexpr std::uint32_t kMaxColumns = 16384;
constexpr std::uint32_t kMaxRows = 1048576;
// Serial day 0 of the 1904 date system is serial 1462 of the 1900 system.
constexpr double k1904Offset = 1462;

enum class ValueType : std::uint8_t { Number, Shared, Inline, FormulaText, Boolean, Error, IsoDate, Other };

ValueType value_type(const char* t) {
  if (t == nullptr || std::strcmp(t, "n") == 0) return ValueType::Number;
  if (std::strcmp(t, "s") == 0) return ValueType::Shared;
  if (std::strcmp(t, "inlineStr") == 0) return ValueType::Inline;
  if (std::strcmp(t, "str") == 0) return ValueType::FormulaText;
  if (std::strcmp(t, "b") == 0) return ValueType::Boolean;
  if (std::strcmp(t, "e") == 0) return ValueType::Error;
  if (std::strcmp(t, "d") == 0) return ValueType::IsoDate;
  return ValueType::Other;
}

std::string_view trim_ascii(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t\r\n");
  return s.substr(first, last - first + 1);
}

// The column letter's value 1..26 in either letter case, or 0.
std::uint64_t column_letter(char c) {
  if (c >= 'A' && c <= 'Z') return static_cast<std::uint64_t>(c - 'A' + 1);
  if (c >= 'a' && c <= 'z') return static_cast<std::uint64_t>(c - 'a' + 1);
  return 0;
}

// "AB12" (or "ab12") -> column 27 (0-based), row 11 (0-based). A reference
// without digits names only the column.
bool parse_reference(const char* ref, std::uint32_t& col, std::uint32_t& row, bool& has_row) {
  std::uint64_t c = 0;
  const char* p = ref;
  for (; column_letter(*p) != 0; ++p) {
    c = c * 26 + column_letter(*p);
    if (c > kMaxColumns) return false;
  }
  if (c == 0) return false;
  std::uint64_t r = 0;
  const char* digits = p;
  for (; *p >= '0' && *p <= '9'; ++p) {
    r = r * 10 + static_cast<std::uint64_t>(*p - '0');
    if (r > kMaxRows) return false;
  }
  if (*p != '\0') return false;
  has_row = p != digits;
  if (has_row && r == 0) return false;
  col = static_cast<std::uint32_t>(c - 1);
  if (has_row) row = static_cast<std::uint32_t>(r - 1);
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
  }

  void on_end(std::string_view name) override {
    if (in_cell_) {
      if (name == "c") {
        end_cell();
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
    const char* r = find_attr(attrs, "r");
    std::uint64_t number = next_row_ + 1;  // rows without a number follow the last one
    if (r != nullptr) {
      const auto [ptr, ec] = std::from_chars(r, r + std::strlen(r), number);
      if (ec != std::errc() || *ptr != '\0' || number == 0) return stop_with("invalid row number \"" + std::string(r) + "\"");
    }
    if (number > kMaxRows) return stop_with("row " + std::to_string(number) + " is beyond the sheet's last row");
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
        bool has_row = false;
        if (!parse_reference(a[1], cell_col_, cell_row_, has_row))
          return stop_with("invalid cell reference \"" + std::string(a[1]) + "\"");
      } else if (key == "t") {
        type_ = value_type(a[1]);
      } else if (key == "s") {
        std::from_chars(a[1], a[1] + std::strlen(a[1]), style_);
      }
    }
    if (cell_col_ >= kMaxColumns) return stop_with("a cell lies beyond the sheet's last column");
    next_col_ = cell_col_ + 1;
    skim_ = !builder_.wants_contents(cell_row_);
  }

  std::string reference() const {
    std::string letters;
    for (std::uint32_t c = cell_col_ + 1; c > 0; c = (c - 1) / 26)
      letters.insert(letters.begin(), static_cast<char>('A' + (c - 1) % 26));
    return letters + std::to_string(cell_row_ + 1);
  }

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
};

// The whole sheet into a range.
struct WholeRange : CellRangeBuilder {
  using CellRangeBuilder::CellRangeBuilder;
  bool wants_contents(std::uint32_t) const { return true; }
};

// The first row of the range and the columns the whole range spans, in
// memory that does not grow with the sheet: the cells of the lowest row
// holding a value so far (a lower one, should it come later, replaces
// them) and, from every other cell with a value, only its column.
//
// It also bounds from above how many cells the range builder would store
// for the same cells (gaps inside dense rows included), so the caller can
// tell when the builder's cell limit might have changed the outcome.
class FirstRowScan {
 public:
  bool wants_contents(std::uint32_t row) const { return !any_ || row <= first_row_; }
  bool too_large() const { return false; }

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
    // Of several cells at one column the last one counts, as in the range.
    std::stable_sort(cells_.begin(), cells_.end(),
                     [](const FirstRowCell& a, const FirstRowCell& b) { return a.col < b.col; });
    for (std::size_t i = 0; i < cells_.size(); ++i)
      if (i + 1 == cells_.size() || cells_[i + 1].col != cells_[i].col) result.cells.push_back(std::move(cells_[i]));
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
      cells_.clear();
    }
    first_col_ = std::min(first_col_, col);
    last_col_ = std::max(last_col_, col);
    if (row != first_row_) return nullptr;
    cells_.push_back(FirstRowCell{});
    cells_.back().col = col;
    cells_.back().kind = kind;
    return &cells_.back();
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
  std::vector<FirstRowCell> cells_;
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
  return parse_xml(*reader, handler);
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
