#include "platform/input/input_readers.hpp"

#include <algorithm>
#include <cstring>
#include <memory>


#include "common/file_io.hpp"
#include "common/system_error.hpp"
#include "platform/grid/cell_text.hpp"
#include "platform/text/decoders.hpp"
#include "platform/xlsx/reader/first_sheet.hpp"
#include "platform/xlsx/reader/xlsx_options.hpp"

namespace velk {
namespace {

// ---- CSV parsing -----------------------------------------------------------

// A CSV file becomes a sheet of the converted workbook, so it can hold no
// more than a sheet does: 16,384 columns (A to XFD) and 1,048,576 rows.
// Files beyond that come from no spreadsheet program, and refusing them
// early keeps the reader's memory proportional to its input.
constexpr std::size_t kMaxFields = CellRangeBuilder::kMaxColumns;
constexpr std::size_t kMaxRecords = 1048576;

// The reader's grammar: comma-separated fields, double-quoted fields with
// doubled quotes inside, records ended by CR, LF or CR LF, empty lines
// skipped. A quote opens a quoted field only at the start of a field; text
// after a closing quote joins the field. An unclosed quote runs to the end.
class CsvParser {
 public:
  explicit CsvParser(std::string_view text) : text_(text) {}

  /// Reads the next record's fields into `fields`; false at the end. The
  /// position where the reader began the record (after the previous record's
  /// line end) is kept for error texts. A record of more than kMaxFields
  /// fields ends the reading with too_wide() set.
  bool next(std::vector<std::string_view>& fields) {
    fields.clear();
    used_ = 0;
    record_byte_ = pos_;
    record_line_ = 1 + newlines_;
    const std::size_t n = text_.size();
    while (pos_ < n && (text_[pos_] == '\n' || text_[pos_] == '\r')) {
      newlines_ += text_[pos_] == '\n';
      ++pos_;
    }
    if (pos_ >= n) return false;
    while (read_field(fields)) {
      if (fields.size() == kMaxFields) {
        too_wide_ = true;
        return false;
      }
    }
    return true;
  }

  bool too_wide() const { return too_wide_; }
  std::size_t record_byte() const { return record_byte_; }
  std::size_t record_line() const { return record_line_; }

 private:
  // Reads one field; true when a comma followed it (another field comes).
  bool read_field(std::vector<std::string_view>& fields) {
    const std::size_t n = text_.size();
    if (pos_ < n && text_[pos_] == '"') {
      fields.push_back(read_quoted());
    } else {
      const std::size_t start = pos_;
      while (pos_ < n && !is_special(text_[pos_])) ++pos_;
      fields.push_back(text_.substr(start, pos_ - start));
    }
    if (pos_ >= n) return false;
    const char end = text_[pos_++];
    if (end == ',') return true;
    newlines_ += end == '\n';
    return false;  // CR or LF ends the record; a following LF is skipped next time
  }

  // A quoted field: the text between the quotes with "" read as ", plus any
  // text after the closing quote up to the next comma or line end (quotes
  // there taken literally). Only such fields are copied; the others are
  // views of the text.
  std::string_view read_quoted() {
    const std::size_t n = text_.size();
    const std::size_t start = ++pos_;  // after the opening quote
    std::size_t quote = find_quote(pos_);
    count_newlines(start, quote);
    const bool doubled = quote + 1 < n && text_[quote + 1] == '"';
    if (quote >= n || (!doubled && (quote + 1 >= n || is_special(text_[quote + 1])))) {
      pos_ = std::min(quote + 1, n);
      return text_.substr(start, quote - start);
    }
    std::string& field = new_buffer();
    field.assign(text_.data() + start, quote - start);
    pos_ = quote;
    while (pos_ + 1 < n && text_[pos_ + 1] == '"') {  // a doubled quote
      field.push_back('"');
      const std::size_t from = pos_ + 2;
      quote = find_quote(from);
      count_newlines(from, quote);
      field.append(text_.data() + from, std::min(quote, n) - from);
      pos_ = quote;
      if (quote >= n) return field;  // unclosed: runs to the end
    }
    ++pos_;  // the closing quote
    const std::size_t tail = pos_;
    while (pos_ < n && !is_special(text_[pos_])) ++pos_;
    field.append(text_.data() + tail, pos_ - tail);
    return field;
  }

  std::size_t find_quote(std::size_t from) const {
    const void* hit = std::memchr(text_.data() + from, '"', text_.size() - from);
    return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - text_.data()) : text_.size();
  }

  void count_newlines(std::size_t from, std::size_t to) {
    to = std::min(to, text_.size());
    newlines_ += static_cast<std::size_t>(std::count(text_.data() + from, text_.data() + to, '\n'));
  }

  static bool is_special(char c) { return c == ',' || c == '\n' || c == '\r'; }

  // Copied fields live until the next record; a pool of buffers keeps
  // earlier fields' views valid while later ones are built.
  std::string& new_buffer() {
    if (used_ == buffers_.size()) buffers_.push_back(std::make_unique<std::string>());
    std::string& b = *buffers_[used_++];
    b.clear();
    return b;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t newlines_ = 0;
  std::size_t record_byte_ = 0;
  std::size_t record_line_ = 1;
  std::vector<std::unique_ptr<std::string>> buffers_;
  std::size_t used_ = 0;
  bool too_wide_ = false;
};

std::string record_error(std::size_t record, const CsvParser& parser, const std::string& what) {
  return "Failed to parse CSV row: CSV error: record " + std::to_string(record) +
         " (line: " + std::to_string(parser.record_line()) + ", byte: " + std::to_string(parser.record_byte()) +
         "): " + what;
}

}  // namespace

std::string decode_csv_bytes(std::string bytes) {
  const std::string_view view(bytes);
  if (view.starts_with("\xEF\xBB\xBF")) return decode_utf8(view.substr(3)).text;
  if (view.starts_with("\xFF\xFE")) return decode_utf16le(view.substr(2)).text;
  if (view.starts_with("\xFE\xFF")) return decode_utf16be(view.substr(2)).text;
  // Valid UTF-8 decodes to itself; one bad byte anywhere makes the whole
  // file Shift_JIS.
  if (is_well_formed_utf8(view)) return bytes;
  return decode_shift_jis(view).text;
}

Result<CellRange> parse_csv_text(std::string_view text) {
  CsvParser parser(text);
  CellRangeBuilder builder;
  const std::uint64_t max_cells = XlsxLimits().max_cells;  // the same bound as a sheet's
  builder.set_cell_limit(max_cells);
  std::vector<std::string_view> fields;
  std::size_t records = 0;
  std::size_t width = 0;
  while (parser.next(fields)) {
    if (records == kMaxRecords)
      return fail(record_error(records, parser, "found more records than the " + std::to_string(kMaxRecords) +
                                                    " rows a sheet holds"));
    if (records == 0) {
      width = fields.size();
    } else if (fields.size() != width) {
      return fail(record_error(records, parser, "found record with " + std::to_string(fields.size()) +
                                                    " fields, but the previous record has " +
                                                    std::to_string(width) + " fields"));
    }
    const auto row = static_cast<std::uint32_t>(records);
    for (std::size_t c = 0; c < fields.size(); ++c)
      if (!fields[c].empty()) builder.add_text(row, static_cast<std::uint32_t>(c), fields[c]);
    if (builder.too_large())
      return fail(record_error(records, parser, "the file holds more than " + std::to_string(max_cells) + " cells"));
    ++records;
  }
  if (parser.too_wide())
    return fail(record_error(records, parser, "found record with more than " + std::to_string(kMaxFields) +
                                                  " fields, the columns a sheet holds"));
  if (records == 0) return fail("CSV file is empty");
  CellRange range = builder.finish_with_extent(records, width);
  if (builder.too_large())
    return fail(record_error(records - 1, parser, "the file holds more than " + std::to_string(max_cells) + " cells"));
  return range;
}

Result<CellRange> read_csv_to_range(const std::string& path) {
  auto file = read_whole_file(path);
  if (!file) return fail("Failed to read CSV file: " + file.error());
  const std::string text = decode_csv_bytes(std::move(*file));
  return parse_csv_text(text);
}

namespace {

// A header as a spreadsheet program shows it (a text's escapes decoded).
std::string header_text(const CellRange& range, std::size_t col) {
  switch (range.get(0, col).kind) {
    case CellKind::Integer:
    case CellKind::Float:
    case CellKind::Text:
    case CellKind::Boolean:
      return shown_cell_text(range, 0, col);
    default:
      return "列" + std::to_string(col + 1);
  }
}

std::vector<std::string> header_texts(const CellRange& range) {
  std::vector<std::string> headers;
  if (range.empty()) return headers;
  headers.reserve(range.width());
  for (std::size_t c = 0; c < range.width(); ++c) headers.push_back(header_text(range, c));
  return headers;
}

}  // namespace

bool is_csv_path(const std::string& path) {
  // Only the ASCII letters C, S and V lower-case to c, s and v, so comparing
  // the last four bytes in ASCII decides as whole-text lower-casing would.
  if (path.size() < 4) return false;
  std::string ending = path.substr(path.size() - 4);
  for (char& c : ending) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return ending == ".csv";
}

Result<std::vector<std::string>> read_header_texts(const std::string& path, unsigned threads) {
  if (is_csv_path(path)) {
    auto range = read_csv_to_range(path);
    if (!range) return std::move(range).take_error();
    return header_texts(*range);
  }
  auto range = read_first_sheet_of_file(path, {.texts = {.open_failed = "Failed to open Excel file: ",
                                                         .no_sheets = "No sheets found in the Excel file",
                                                         .read_failed = "Failed to read sheet: "},
                                               .part = FirstSheetPart::FirstRow,
                                               .parallel = {.threads = threads}});
  if (!range) return std::move(range).take_error();
  return header_texts(*range);
}

}  // namespace velk
