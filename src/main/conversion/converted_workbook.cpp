#include "main/conversion/converted_workbook.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <random>
#include <system_error>

#include <xlsxwriter.h>

#include "common/number_syntax.hpp"
#include "common/system_error.hpp"
#include "common/unicode_text.hpp"
#include "data_cleaner/data_cleaner.hpp"
#include "platform/xlsx/sheet_cell_patch.hpp"

namespace velk {
namespace {

constexpr std::array<std::string_view, kFixedColumnCount> kFixedHeaders = {
    "エラー件数", "エラー内容", "環境省ランク", "産地都道府県ランク", "レッドデータ確認種",
    "管理ID", "データセット管理番号", "グローバルユニーク番号", "旧システム登録日時",
    "旧システム最終更新日時"};

// Columns 2 to 5 show these texts of the working copy.
constexpr std::array<std::string_view, 4> kRedListAndIdColumns = {"環境省ランク", "産地都道府県ランク",
                                                                  "レッドデータ確認種", "管理ID"};
constexpr std::string_view kRedSpeciesColumn = "レッドデータ確認種";
constexpr std::string_view kDatasetNumberColumn = "データセット管理番号";
constexpr std::string_view kCollectionCodeColumn = "コレクションコード";

constexpr lxw_col_t kMessagesColumn = 1;
constexpr lxw_col_t kDatasetColumn = 6;
constexpr double kMessagesColumnWidth = 40;

constexpr std::uint32_t kFill_Cleaned = 0xADD8E6;
constexpr std::uint32_t kFill_Masked = 0xFFA500;
constexpr std::uint32_t kFill_Red = 0xF9A1A7;
constexpr std::uint32_t kFill_Yellow = 0xFFFF99;
constexpr std::uint32_t kFill_Blue = 0x02B5F0;
constexpr std::uint32_t kNoFill = 0xFFFFFFFF;

// Worksheet XML beyond this size needs the zip's 64-bit extensions; below it
// the plain format is kept, which every spreadsheet program reads.
constexpr std::uint64_t kZip64Threshold = 3ull << 30;
// Rough XML bytes per cell besides its text, for that estimate.
constexpr std::uint64_t kXmlBytesPerCell = 48;

// The most characters a text cell holds.
constexpr std::size_t kTextLimit = 32767;

// The writer's one worksheet part, where the cells it cannot write exactly
// are set right after the save.
constexpr const char* kSheetPart = "xl/worksheets/sheet1.xml";

std::string writer_error(lxw_error error) { return lxw_strerror(error); }

/// Characters (code points) of a UTF-8 text, as the writer counts them for
/// its length limit.
std::size_t character_count(std::string_view text) {
  std::size_t count = 0;
  for (char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return count;
}

/// The shortest text that reads back as `value` ("0.07", "5e-324").
std::string shortest_number_text(double value) {
  char digits[32];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  return std::string(digits, end);
}

/// Whether the writer's own "%.16G" text of `value` differs from the
/// shortest one: it drops the 17th digit that some values need
/// (0.30000000000000004 becomes 0.3) and pads others (0.07 becomes
/// 0.07000000000000001).
bool writer_text_differs(double value, const std::string& shortest) {
  char printed[32];
  std::snprintf(printed, sizeof printed, "%.16G", value);
  return shortest != printed;
}

/// The content of an inline text cell, written as the writer writes one:
/// "&", "<" and ">" as entities, control characters other than TAB and LF
/// as "_xHHHH_" escapes.
std::string inline_text_content(std::string_view text) {
  std::string out = "<is><t xml:space=\"preserve\">";
  out.reserve(text.size() + 40);
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '&') {
      out += "&amp;";
    } else if (c == '<') {
      out += "&lt;";
    } else if (c == '>') {
      out += "&gt;";
    } else if (byte < 0x20 && c != '\t' && c != '\n') {
      char escape[8];
      std::snprintf(escape, sizeof escape, "_x%04X_", byte);
      out += escape;
    } else {
      out += c;
    }
  }
  return out + "</t></is>";
}

bool is_numeric_type(const std::string& type) {
  const std::string lower = unicode_lower(type);
  return lower == "int" || lower == "bool" || lower == "number" || lower == "numeric";
}

/// The value of a numeric-type cell text when it reads as a finite decimal
/// number. "inf" and "nan" and values beyond the double range stay text:
/// the xlsx format has no such numbers.
std::optional<double> finite_number(std::string_view text) {
  auto value = parse_number(text);
  if (!value || !std::isfinite(*value)) return std::nullopt;
  for (char c : text) {
    if (c == 'i' || c == 'I' || c == 'n' || c == 'N') return std::nullopt;
  }
  return value;
}

/// A name nobody else picks: the output name, hidden, with a random suffix.
std::filesystem::path temporary_sibling(const std::filesystem::path& output_path) {
  std::random_device random;
  const std::uint64_t suffix = (std::uint64_t{random()} << 32) ^ random();
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(suffix));
  return output_path.parent_path() / ("." + output_path.filename().string() + "." + hex + ".tmp");
}

}  // namespace

bool should_exclude_column(std::string_view label) {
  static constexpr std::array<std::string_view, 7> kExcluded = {
      "管理ID",        "記録年（始め）",   "記録月（始め）", "記録日（始め）",
      "記録年（終わり）", "記録月（終わり）", "記録日（終わり）"};
  return std::find(kExcluded.begin(), kExcluded.end(), label) != kExcluded.end();
}

std::unordered_set<std::string> masked_column_set(const LocationItems& items) {
  struct Choice {
    bool LocationItems::*flag;
    std::array<const char*, 2> columns;
  };
  static const Choice kChoices[] = {
      {&LocationItems::continent, {"大陸", "大陸（日本語）"}},
      {&LocationItems::water_area, {"水域", "水域（日本語）"}},
      {&LocationItems::island_group, {"島群", "島群（日本語）"}},
      {&LocationItems::island, {"島", "島（日本語）"}},
      {&LocationItems::prefecture, {"都道府県", "都道府県（日本語）"}},
      {&LocationItems::municipality, {"郡・市区町村", "郡・市区町村（日本語）"}},
      {&LocationItems::detailed_location, {"詳細地名", "詳細地名（日本語）"}},
      {&LocationItems::original_location, {"地名オリジナル表記", nullptr}},
      {&LocationItems::min_altitude, {"最低海抜", nullptr}},
      {&LocationItems::max_altitude, {"最高海抜", nullptr}},
      {&LocationItems::min_depth, {"最浅水深", nullptr}},
      {&LocationItems::max_depth, {"最深水深", nullptr}},
      {&LocationItems::mesh_code, {"メッシュコード", nullptr}},
      {&LocationItems::lat_lon, {"緯度（十進数表記）", "経度（十進数表記）"}},
  };
  std::unordered_set<std::string> masked;
  for (const auto& choice : kChoices) {
    if (!(items.*choice.flag)) continue;
    for (const char* column : choice.columns) {
      if (column) masked.insert(column);
    }
  }
  return masked;
}

std::vector<ConvertedColumn> converted_columns(const std::vector<TableRow>& table_data,
                                               const LocationItems& items, ColumnTable& columns) {
  const auto masked = masked_column_set(items);
  std::vector<ConvertedColumn> out;
  for (const auto& row : table_data) {
    std::string label = get_string(row.label);
    if (should_exclude_column(label)) continue;
    ConvertedColumn column;
    column.column = columns.intern(label);
    column.numeric = is_numeric_type(get_string(row.type));
    column.masked = masked.count(label) > 0;
    column.label = std::move(label);
    out.push_back(std::move(column));
  }
  return out;
}

int progress_percent(std::size_t index, std::size_t rows) {
  const double done = static_cast<double>(index + 1) / static_cast<double>(rows) * 100.0;
  return static_cast<int>(done);
}

// ---- the writer behind the workbook ----------------------------------------

struct ConvertedWorkbook::Writer {
  std::string temp_dir;  // kept alive: the writer holds a pointer to it
  lxw_workbook* workbook = nullptr;
  lxw_worksheet* sheet = nullptr;

  /// A format for one combination of mark and red-row, indexed by Mark.
  enum Mark { kNone, kCleaned, kRed, kYellow, kBlue, kMarkCount };
  std::array<lxw_format*, kMarkCount> plain{};    // ordinary rows (kNone: no format)
  std::array<lxw_format*, kMarkCount> red_row{};  // red-listed rows
  lxw_format* message = nullptr;
  lxw_format* masked = nullptr;
  lxw_format* red_bold_wrap = nullptr;  // made on first use

  std::vector<ConvertedColumn> columns;
  std::array<ColumnIndex, 4> red_list_and_id{};
  ColumnIndex red_species = 0;
  ColumnIndex dataset_number = 0;
  ColumnIndex collection_code = 0;
  lxw_col_t last_header_column = kFixedColumnCount - 1;

  std::string cell;  // the text being written, NUL-terminated for the writer
  std::uint64_t xml_bytes = 0;
  // Cells the writer cannot write exactly, in sheet order: numbers whose
  // "%.16G" text is not their shortest, and texts within the character limit
  // that the escape of "_x" takes past it (the writer counts the limit on
  // the escaped text). A stand-in is written and set right after the save.
  std::vector<CellPatch> patches;

  ~Writer() {
    if (workbook) lxw_workbook_free(workbook);
  }

  lxw_format* add_format(std::uint32_t fill, bool red_bold, bool wrap) {
    lxw_format* format = workbook_add_format(workbook);
    if (fill != kNoFill) {
      format_set_pattern(format, LXW_PATTERN_SOLID);
      format_set_bg_color(format, fill);
    }
    if (red_bold) {
      format_set_font_color(format, 0xFF0000);
      format_set_bold(format);
    }
    if (wrap) format_set_text_wrap(format);
    return format;
  }

  void add_formats() {
    // The order in which the workbook's styles list them.
    plain[kCleaned] = add_format(kFill_Cleaned, false, false);
    message = add_format(kNoFill, false, true);
    red_row[kNone] = add_format(kNoFill, true, false);
    red_row[kCleaned] = add_format(kFill_Cleaned, true, false);
    masked = add_format(kFill_Masked, false, false);
    plain[kRed] = add_format(kFill_Red, false, false);
    plain[kYellow] = add_format(kFill_Yellow, false, false);
    plain[kBlue] = add_format(kFill_Blue, false, false);
    red_row[kRed] = add_format(kFill_Red, true, false);
    red_row[kYellow] = add_format(kFill_Yellow, true, false);
    red_row[kBlue] = add_format(kFill_Blue, true, false);
  }

  lxw_error write_text(lxw_row_t row, lxw_col_t col, std::string_view text, lxw_format* format) {
    if (text.find("_x") != std::string_view::npos) {
      cell = escape_excel_ctrl(text);
    } else {
      cell.assign(text);
    }
    xml_bytes += cell.size() + kXmlBytesPerCell;
    // The limit is on the text a spreadsheet program shows, before escaping.
    if (cell.size() > kTextLimit && character_count(cell) > kTextLimit &&
        character_count(text) <= kTextLimit) {
      const lxw_error error = worksheet_write_string(sheet, row, col, "_", format);
      if (error == LXW_NO_ERROR) patches.push_back({row, col, inline_text_content(cell)});
      return error;
    }
    return worksheet_write_string(sheet, row, col, cell.c_str(), format);
  }

  lxw_error write_number(lxw_row_t row, lxw_col_t col, double value, lxw_format* format) {
    xml_bytes += kXmlBytesPerCell;
    const lxw_error error = worksheet_write_number(sheet, row, col, value, format);
    if (error != LXW_NO_ERROR) return error;
    std::string shortest = shortest_number_text(value);
    if (writer_text_differs(value, shortest)) patches.push_back({row, col, "<v>" + shortest + "</v>"});
    return error;
  }

  lxw_error write_blank(lxw_row_t row, lxw_col_t col, lxw_format* format) {
    xml_bytes += kXmlBytesPerCell;
    return worksheet_write_blank(sheet, row, col, format);
  }

  /// The mark of a mapped cell, by the first rule that applies.
  Mark mark_of(std::size_t index, const ConvertedColumn& column, std::string_view value,
               const ConversionRows& rows, const ValidationOutcome& validation) const {
    if (auto colour = validation.cell_colours.get(index, column.column)) {
      if (*colour == "red" || *colour == "ff0000") return kRed;
      if (*colour == "yellow" || *colour == "ffff00") return kYellow;
      if ((*colour == "blue" || *colour == "0000ff") && is_changed(index, column, value, rows)) {
        return kBlue;
      }
    }
    return rows.cleaned.contains(index, column.column) ? kCleaned : kNone;
  }

  bool is_changed(std::size_t index, const ConvertedColumn& column, std::string_view value,
                  const ConversionRows& rows) const {
    if (column.column == collection_code && rows.input_has_collection_code) {
      const auto& code = rows.input_collection_codes[index];
      return value != (code ? std::string_view(*code) : std::string_view());
    }
    auto validated = rows.validated[index].get(column.column);
    return validated && *validated != value;
  }
};

ConvertedWorkbook::ConvertedWorkbook(std::filesystem::path output_path)
    : output_path_(std::move(output_path)), temp_path_(temporary_sibling(output_path_)) {}

ConvertedWorkbook::~ConvertedWorkbook() = default;

Result<std::unique_ptr<ConvertedWorkbook>> ConvertedWorkbook::prepare(std::filesystem::path output_path) {
  std::unique_ptr<ConvertedWorkbook> book(new ConvertedWorkbook(std::move(output_path)));
  auto writer = std::make_unique<Writer>();
  // Rows go out to the writer's own temporary storage as they are written
  // (constant-memory mode), which keeps a million rows out of memory. That
  // storage lies in the output folder, where the output needs room anyway.
  writer->temp_dir = book->output_path_.parent_path().string();
  lxw_workbook_options options{};
  options.constant_memory = LXW_TRUE;
  options.tmpdir = writer->temp_dir.empty() ? nullptr : writer->temp_dir.data();
  options.use_zip64 = LXW_FALSE;
  writer->workbook = workbook_new_opt(book->temp_path_.string().c_str(), &options);
  if (!writer->workbook) return fail("Failed to write header: " + writer_error(LXW_ERROR_MEMORY_MALLOC_FAILED));
  writer->sheet = workbook_add_worksheet(writer->workbook, nullptr);
  if (!writer->sheet) return fail("Failed to write header: " + writer_error(LXW_ERROR_CREATING_TMPFILE));
  worksheet_set_column(writer->sheet, kMessagesColumn, kMessagesColumn, kMessagesColumnWidth, nullptr);
  writer->add_formats();
  book->writer_ = std::move(writer);
  return book;
}

Result<void> ConvertedWorkbook::write_header(std::vector<ConvertedColumn> columns, ColumnTable& table) {
  Writer& w = *writer_;
  for (std::size_t i = 0; i < kRedListAndIdColumns.size(); ++i) {
    w.red_list_and_id[i] = table.intern(kRedListAndIdColumns[i]);
  }
  w.red_species = table.intern(kRedSpeciesColumn);
  w.dataset_number = table.intern(kDatasetNumberColumn);
  w.collection_code = table.intern(kCollectionCodeColumn);

  lxw_col_t col = 0;
  for (std::string_view name : kFixedHeaders) {
    if (lxw_error error = w.write_text(0, col++, name, nullptr)) {
      return fail("Failed to write header: " + writer_error(error));
    }
  }
  for (const auto& column : columns) {
    // Past the sheet's last column the writer refuses the cell; the column
    // number must not wrap around before it gets there.
    const lxw_col_t at = col <= LXW_COL_MAX ? col : LXW_COL_MAX;
    if (lxw_error error = w.write_text(0, at, column.label, nullptr)) {
      return fail("Failed to write header: " + writer_error(error));
    }
    ++col;
  }
  w.last_header_column = static_cast<lxw_col_t>(col - 1);
  w.columns = std::move(columns);
  return {};
}

Result<void> ConvertedWorkbook::write_row(std::size_t index, const ConversionRows& rows,
                                          const ValidationOutcome& validation, std::string_view dataset_id) {
  Writer& w = *writer_;
  const DataRow& working = rows.working[index];
  const DataRow& validated = rows.validated[index];
  // Beyond the sheet's last row the writer refuses every cell.
  const auto row = static_cast<lxw_row_t>(std::min<std::size_t>(index + 1, LXW_ROW_MAX));
  const bool red_listed = working.has_text(w.red_species);
  const auto& formats = red_listed ? w.red_row : w.plain;
  lxw_format* const fixed_format = red_listed ? w.red_row[Writer::kNone] : nullptr;

  const auto& messages = validation.messages_of(index);
  if (lxw_error error = w.write_number(row, 0, static_cast<double>(messages.size()), fixed_format)) {
    return fail("Failed to write error count: " + writer_error(error));
  }
  if (!messages.empty()) {
    std::string joined = messages.front();
    for (std::size_t k = 1; k < messages.size(); ++k) (joined += '\n') += messages[k];
    lxw_format* format = w.message;
    if (red_listed) {
      if (!w.red_bold_wrap) w.red_bold_wrap = w.add_format(kNoFill, true, true);
      format = w.red_bold_wrap;
    }
    if (lxw_error error = w.write_text(row, kMessagesColumn, joined, format)) {
      return fail("Failed to write error content: " + writer_error(error));
    }
  }
  for (std::size_t k = 0; k < w.red_list_and_id.size(); ++k) {
    auto text = working.get(w.red_list_and_id[k]);
    if (!text || text->empty()) continue;
    if (lxw_error error = w.write_text(row, static_cast<lxw_col_t>(2 + k), *text, fixed_format)) {
      return fail("Failed to write " + std::string(kRedListAndIdColumns[k]) + ": " + writer_error(error));
    }
  }
  if (!dataset_id.empty()) {
    auto own = validated.get(w.dataset_number);
    const bool differs = own && !own->empty() && *own != dataset_id;
    lxw_format* format = differs ? formats[Writer::kBlue] : fixed_format;
    if (lxw_error error = w.write_text(row, kDatasetColumn, dataset_id, format)) {
      return fail("Failed to write データセット管理番号: " + writer_error(error));
    }
  }

  lxw_col_t col = kFixedColumnCount;
  for (const auto& column : w.columns) {
    const lxw_col_t at = col++;
    auto value = working.get(column.column);
    if (!value) continue;
    if (red_listed && column.masked) {
      if (lxw_error error = w.write_blank(row, at, w.masked)) {
        return fail("Failed to write masked cell: " + writer_error(error));
      }
      continue;
    }
    lxw_format* format = formats[w.mark_of(index, column, *value, rows, validation)];
    if (column.numeric) {
      if (auto number = finite_number(*value)) {
        if (lxw_error error = w.write_number(row, at, *number, format)) {
          return fail("Failed to write number: " + writer_error(error));
        }
        continue;
      }
      if (value->empty()) {
        if (!format) continue;
        if (lxw_error error = w.write_blank(row, at, format)) {
          return fail("Failed to write empty cell with format: " + writer_error(error));
        }
        continue;
      }
    }
    if (value->empty()) {
      if (!format) continue;
      if (lxw_error error = w.write_blank(row, at, format)) {
        return fail("Failed to write cell: " + writer_error(error));
      }
      continue;
    }
    if (lxw_error error = w.write_text(row, at, *value, format)) {
      return fail("Failed to write cell: " + writer_error(error));
    }
  }
  return {};
}

Result<void> ConvertedWorkbook::save(std::size_t data_rows) {
  Writer& w = *writer_;
  const auto last_row = static_cast<lxw_row_t>(std::min<std::size_t>(data_rows, LXW_ROW_MAX));
  if (lxw_error error = worksheet_autofilter(w.sheet, 0, 0, last_row, w.last_header_column)) {
    return fail("Failed to set autofilter: " + writer_error(error));
  }
  // The writer does not report failed writes to its row storage (a full
  // disk); they show in the stream's error flag.
  for (FILE* file : {w.sheet->optimize_tmpfile, w.sheet->file}) {
    if (file && (std::fflush(file) != 0 || std::ferror(file))) {
      return fail("Failed to save output file: " + system_error_text(errno ? errno : EIO));
    }
  }
  if (w.xml_bytes > kZip64Threshold) w.workbook->options.use_zip64 = LXW_TRUE;

  lxw_workbook* workbook = std::exchange(w.workbook, nullptr);
  const lxw_error error = workbook_close(workbook);  // frees the workbook in every case
  std::error_code ignored;
  if (error != LXW_NO_ERROR) {
    std::filesystem::remove(temp_path_, ignored);
    return fail("Failed to save output file: " + writer_error(error));
  }
  if (auto set_right = patch_sheet_cells(temp_path_, kSheetPart, w.patches); !set_right) {
    std::filesystem::remove(temp_path_, ignored);
    return fail("Failed to save output file: " + set_right.error());
  }
  std::error_code moved;
  std::filesystem::rename(temp_path_, output_path_, moved);
  if (moved) {
    std::filesystem::remove(temp_path_, ignored);
    return fail("Failed to save output file: " + system_error_text(moved));
  }
  return {};
}

}  // namespace velk
