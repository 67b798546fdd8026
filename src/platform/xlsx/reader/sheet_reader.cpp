#include "platform/xlsx/reader/sheet_reader.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/xlsx/cell_reference.hpp"
#include "platform/xlsx/reader/cell_attributes.hpp"
#include "platform/xlsx/reader/piece_reader.hpp"
#include "platform/xlsx/reader/plain_row_skim.hpp"
#include "platform/xml/xml_stream.hpp"

namespace velk {
namespace {

// Serial day 0 of the 1904 date system is serial 1462 of the 1900 system.
constexpr double k1904Offset = 1462;

std::string_view trim_ascii(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t\r\n");
  return s.substr(first, last - first + 1);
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
      : parts_(parts), builder_(sink), shared_(shared), plain_rows_(shared) {}

  bool reads_namespace(std::string_view uri) const override { return is_spreadsheet_namespace(uri); }

  // For a piece of the sheet that begins with a row: the handler stands
  // inside sheetData between two rows, where it does not know the place of
  // the last row. The piece's first row must name its number; if instead
  // something that depends on that place comes first, the handler stops.
  void begin_between_rows() {
    in_sheet_data_ = true;
    anchored_ = false;
  }
  // Whether the handler stands as begin_between_rows() makes it stand.
  bool between_rows() const { return in_sheet_data_ && !in_cell_; }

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
      if (name == "sheetData") {
        in_sheet_data_ = true;
        refresh_skimming();
      }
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
      end_row();
    } else if (name == "sheetData") {
      in_sheet_data_ = false;
    }
    refresh_skimming();
  }

  // Whole rows from the front of `bytes` (plain_row_skim.hpp).
  std::size_t skim(std::string_view bytes) override {
    std::size_t taken = 0;
    if constexpr (Sink::kFirstRowOnly) {
      while (const std::size_t row = plain_rows_.take_row(bytes, builder_.first_row(), place_)) {
        for (const auto& [cell_row, cell_col] : plain_rows_.cells()) builder_.add_column(cell_row, cell_col);
        bytes.remove_prefix(row);
        taken += row;
      }
    } else {
      // Each cell is decided as the events decide it; an error stops the
      // parse there, as at the end of that cell's element.
      while (const std::size_t row = plain_rows_.take_plain_row(bytes, place_)) {
        taken += row;
        for (const PlainCell& cell : plain_rows_.plain_cells()) {
          decide_plain_cell(cell);
          if (stopped()) return taken;
        }
        end_row();
        ++builder_.plain_rows;
        if (stopped()) return taken;
        bytes.remove_prefix(row);
      }
    }
    if (plain_rows_.paused()) set_skimming(false);
    return taken;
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
    plain_rows_.row_begun();
    const char* r = find_attr(attrs, "r");
    if (!anchored_) {
      if (r == nullptr) return stop_unanchored();
      anchored_ = true;
    }
    std::uint64_t number = place_.row_number + 1;  // rows without a number follow the last one
    if (r != nullptr) {
      const auto [ptr, ec] = std::from_chars(r, r + std::strlen(r), number);
      if (ec != std::errc() || *ptr != '\0' || number == 0) return stop_with("invalid row number \"" + std::string(r) + "\"");
    }
    if (number > kSheetRows) return stop_with("row " + std::to_string(number) + " is beyond the sheet's last row");
    place_.row = static_cast<std::uint32_t>(number - 1);
    place_.row_number = number;
    place_.next_col = 0;
  }

  void start_cell(const char** attrs) {
    if (!anchored_) return stop_unanchored();
    in_cell_ = true;
    has_value_ = has_inline_ = in_value_ = in_inline_ = false;
    value_.clear();
    rich_.reset();
    type_ = ValueType::Number;
    style_ = 0;
    cell_row_ = place_.row;
    cell_col_ = place_.next_col;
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
    place_.next_col = cell_col_ + 1;
    skim_ = !builder_.wants_contents(cell_row_);
  }

  void end_row() {
    if (builder_.too_large())
      stop_with("the sheet holds more than " + std::to_string(parts_.limits.max_cells) + " cells");
  }

  void stop_unanchored() { stop_with("a piece of the sheet does not begin with a numbered row"); }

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
    decide_cell(value_, has_value_, has_inline_, rich_.text);
  }

  // A cell of a plain row, decided as its events would have had it.
  void decide_plain_cell(const PlainCell& cell) {
    cell_row_ = cell.row;
    cell_col_ = cell.col;
    type_ = cell.type;
    style_ = cell.style;
    decide_cell(cell.value, cell.has_value, cell.has_inline, cell.inline_text);
  }

  // The cell at cell_row_, cell_col_ of type_ and style_: its value
  // element's text `raw` (when `has_value`), its inline string's
  // `inline_text` (when `has_inline`).
  void decide_cell(std::string_view raw, bool has_value, bool has_inline, std::string_view inline_text) {
    const std::string_view value = trim_ascii(raw);
    switch (type_) {
      case ValueType::Number:
        if (has_value && !value.empty()) add_number(value);
        break;
      case ValueType::Shared: {
        if (!has_value || value.empty()) break;
        std::uint32_t index = 0;
        const auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), index);
        if (ec != std::errc() || ptr != value.data() + value.size() || index >= shared_.count)
          return stop_with("cell " + reference() + " refers to a shared string that does not exist (" +
                           std::string(value) + ")");
        if (!shared_.is_empty(index)) builder_.add_shared(cell_row_, cell_col_, index);
        break;
      }
      case ValueType::Inline:
        add_text(has_inline ? inline_text : raw);
        break;
      case ValueType::FormulaText:
      case ValueType::Other:
        add_text(raw);
        break;
      case ValueType::Boolean:
        if (has_value && !value.empty())
          builder_.add_boolean(cell_row_, cell_col_, value != "0" && value != "false");
        break;
      case ValueType::Error:
        if (has_value && !value.empty())
          builder_.add_text_of(cell_row_, cell_col_, CellKind::Error, value == "#GETTING_DATA" ? "#DATA!" : value);
        break;
      case ValueType::IsoDate:
        if (has_value && !value.empty()) builder_.add_text_of(cell_row_, cell_col_, CellKind::DateText, value);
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


  // Skimming: whole plain rows are decided straight from the bytes, between
  // the rows the events read (plain_row_skim.hpp): by the whole read all
  // along, by the first-row scan once it keeps only the columns of rows
  // below its first one.
  void refresh_skimming() {
    const bool between_rows = in_sheet_data_ && !in_cell_ && !plain_rows_.paused();
    if constexpr (Sink::kFirstRowOnly) {
      set_skimming(between_rows && builder_.past_first_row());
    } else {
      set_skimming(between_rows && anchored_ && parts_.parallel.plain_rows);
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
  bool anchored_ = true;  // the place of the last row is known
  ValueType type_ = ValueType::Number;
  std::uint32_t style_ = 0;
  SheetPlace place_;
  std::uint32_t cell_row_ = 0;
  std::uint32_t cell_col_ = 0;
  PlainRowSkim plain_rows_;
};

// The whole sheet into a range.
struct WholeRange : CellRangeBuilder {
  using CellRangeBuilder::CellRangeBuilder;
  static constexpr bool kFirstRowOnly = false;
  std::uint64_t plain_rows = 0;  // rows taken straight from the bytes
  bool wants_contents(std::uint32_t) const { return true; }

  // The builder of one piece of a read in pieces.
  static std::unique_ptr<WholeRange> for_piece(const XlsxWorkbook::Parts& parts) {
    auto builder = std::make_unique<WholeRange>(parts.shared);
    builder->set_cell_limit(parts.limits.max_cells);
    builder->grow_blocks();
    return builder;
  }
  // Appends the builder of the piece after this one's cells; false when the
  // pieces cannot give what one builder would.
  bool append(WholeRange&& later) {
    plain_rows += later.plain_rows;
    return CellRangeBuilder::append(std::move(later));
  }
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
  static constexpr bool kFirstRowOnly = true;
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

  // The scan of one piece of a read in pieces.
  static std::unique_ptr<FirstRowScan> for_piece(const XlsxWorkbook::Parts&) {
    return std::make_unique<FirstRowScan>();
  }

  // Appends the scan of the cells that follow this scan's in the sheet (a
  // later piece's, scanned afresh), so that this scan stands as one scan of
  // the cells of both would: the lower first row with its cells (a later
  // cell at a column replacing an earlier one), the columns spanned, and
  // the runs, one that goes on across the cut counted once. Scans always
  // join: answers true.
  bool append(FirstRowScan&& later) {
    if (!later.any_) return true;  // no cell holding a value, so no run either
    if (!any_ || later.first_row_ < first_row_) {
      for (const FirstRowCell& cell : cells_) slots_[cell.col] = kNoSlot;
      cells_.clear();
      first_row_ = later.first_row_;
    }
    if (later.first_row_ == first_row_) {
      for (FirstRowCell& cell : later.cells_) column_cell(cell.col, cell.kind) = std::move(cell);
    }
    first_col_ = any_ ? std::min(first_col_, later.first_col_) : later.first_col_;
    last_col_ = any_ ? std::max(last_col_, later.last_col_) : later.last_col_;
    any_ = true;
    // The later scan's first run comes as its cells would: onto this scan's
    // open run when of the same row, else as the next run.
    const Run& first = later.runs_ == 0 ? later.run_ : later.first_run_;
    if (in_run_ && first.row == run_.row) {
      run_.cells += first.cells;
      run_.first = std::min(run_.first, first.first);
      run_.last = std::max(run_.last, first.last);
    } else {
      start_run(first);
    }
    if (later.runs_ == 0) return true;  // that run is still open
    // Its later runs follow one another as in the later scan, which told
    // whether they come out of order; the last is still open.
    close_run();
    stored_bound_ += later.stored_bound_ - run_bound(later.first_run_);
    runs_ += later.runs_ - 1;
    unordered_ = unordered_ || later.unordered_;
    in_run_ = true;
    run_ = later.run_;
    return true;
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

  // A run of consecutive cells holding a value, all of one row.
  struct Run {
    std::uint32_t row = 0;
    std::uint64_t cells = 0;
    std::uint32_t first = 0;  // its lowest and highest column
    std::uint32_t last = 0;
  };

  // The builder stores each run as one stored row: densely (its span) when
  // the span is at most twice its cells plus 16, else cell by cell.
  static std::uint64_t run_bound(const Run& run) {
    const std::uint64_t span = std::uint64_t{run.last} - run.first + 1;
    return span <= 2 * run.cells + 16 ? std::max(span, run.cells) : run.cells;
  }

  void count_stored(std::uint32_t row, std::uint32_t col) {
    if (!in_run_ || row != run_.row) start_run(Run{row, 0, col, col});
    ++run_.cells;
    run_.first = std::min(run_.first, col);
    run_.last = std::max(run_.last, col);
  }
  // Closes the open run and opens `run` after it.
  void start_run(const Run& run) {
    close_run();
    if (runs_ > 0 && run.row <= run_.row) unordered_ = true;
    in_run_ = true;
    run_ = run;
  }
  void close_run() {
    if (!in_run_) return;
    in_run_ = false;
    if (runs_ == 0) first_run_ = run_;
    ++runs_;
    stored_bound_ += run_bound(run_);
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
  Run run_;        // the open run, or the last one closed
  Run first_run_;  // the first one closed
  std::uint64_t runs_ = 0;  // runs closed
  std::uint64_t stored_bound_ = 0;  // of the runs closed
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
  return parse_xml(*reader, handler, Sink::kFirstRowOnly);
}

// The sheet read in pieces of whole rows (piece_reader.hpp), each into a
// sink of its own (a range builder, a first-row scan), joined in order into
// `whole`.
template <class Sink>
class SheetPieces : public PieceWork {
 public:
  SheetPieces(const XlsxWorkbook::Parts& parts, const std::string& part, const SharedStringFacts& shared, Sink& whole)
      : parts_(parts), part_(part), shared_(shared), whole_(whole) {}

  // A row that names its number: the only rows a piece can begin with.
  bool may_begin(std::string_view tag) const override {
    const std::size_t close = tag.find('>');
    if (close == std::string_view::npos) return false;
    const std::string_view attrs = tag.substr(0, close);
    for (std::size_t at = attrs.find("r="); at != std::string_view::npos; at = attrs.find("r=", at + 1)) {
      const char before = attrs[at - 1];
      if (before == ' ' || before == '\t' || before == '\n' || before == '\r') return true;
    }
    return false;
  }

  Result<XmlPieceState> parse(std::size_t index, std::string& bytes, const XmlPieceState* start,
                              bool last) override {
    auto sink = Sink::for_piece(parts_);
    SheetHandler<Sink> handler(parts_, *sink, shared_);
    if (start != nullptr) handler.begin_between_rows();
    auto end = parse_xml_piece(bytes, part_, handler, start, last);
    if (!end) return end;
    if (!last && !handler.between_rows()) return fail("a piece of the sheet ends inside a row");
    pieces_.put(index, std::move(sink));
    return end;
  }

  bool join(std::size_t index) override {
    std::unique_ptr<Sink> piece = pieces_.take(index);
    return piece && whole_.append(std::move(*piece));
  }

 private:
  const XlsxWorkbook::Parts& parts_;
  const std::string& part_;
  const SharedStringFacts& shared_;
  Sink& whole_;
  ParsedPieces<Sink> pieces_;
};

WholeRange whole_range_builder(const XlsxWorkbook::Parts& parts) {
  WholeRange builder(parts.shared);
  builder.set_cell_limit(parts.limits.max_cells);
  builder.mark_texts_escaped();
  return builder;
}

// The sheet read in pieces on several threads into `whole`: false when it
// is to be read on one (`whole` is then to be dropped).
template <class Sink>
bool walk_sheet_in_pieces(const XlsxWorkbook::Parts& parts, const std::string& part, const SharedStringFacts& shared,
                          Sink& whole, std::size_t& pieces) {
  pieces = 0;
  const auto index = parts.zip.find(part);
  if (!index) return false;
  const auto split = piece_split(parts.parallel, parts.zip.declared_size(*index));
  if (!split) return false;
  auto reader = parts.zip.open_entry(*index, parts.limits.large_part());
  if (!reader) return false;
  SheetPieces<Sink> work(parts, part, shared, whole);
  if (read_in_pieces(*reader, "row", *split, work, pieces)) return true;
  pieces = 0;
  return false;
}

// The sheet read in pieces on several threads, or nullopt when it is to be
// read on one.
std::optional<CellRange> read_sheet_in_pieces(const XlsxWorkbook::Parts& parts, const std::string& part,
                                              const SharedStringFacts& shared, std::size_t& pieces,
                                              std::uint64_t& plain_rows) {
  WholeRange whole = whole_range_builder(parts);
  if (!walk_sheet_in_pieces(parts, part, shared, whole, pieces)) return std::nullopt;
  plain_rows = whole.plain_rows;
  return whole.finish();
}

}  // namespace

Result<CellRange> read_worksheet(const XlsxWorkbook::Parts& parts, const std::string& part, std::size_t& pieces,
                                 std::uint64_t& plain_rows) {
  SharedStringFacts shared;
  if (parts.shared) {
    shared.count = parts.shared->refs.size();
    shared.texts = parts.shared.get();
  }
  pieces = 0;
  plain_rows = 0;
  if (auto range = read_sheet_in_pieces(parts, part, shared, pieces, plain_rows)) return std::move(*range);
  WholeRange builder = whole_range_builder(parts);
  Result<void> walked = walk_worksheet(parts, part, builder, shared);
  plain_rows = builder.plain_rows;
  if (!walked) return std::move(walked).take_error();
  return builder.finish();
}

Result<FirstRowCells> scan_first_row(const XlsxWorkbook::Parts& parts, const std::string& part,
                                     const SharedStringFacts& shared, std::size_t& pieces) {
  {
    FirstRowScan scan;
    if (walk_sheet_in_pieces(parts, part, shared, scan, pieces)) return scan.finish();
  }
  FirstRowScan scan;
  VELK_TRY(walk_worksheet(parts, part, scan, shared));
  return scan.finish();
}

}  // namespace velk
