/*
 * Builds the converted xlsx through a streaming workbook. converted_columns picks the mapped
 * columns to show, and prepare() creates the workbook and its formats. write_header() records the
 * column indices the row writer needs and writes sheet row 0, so it must come before write_rows().
 * write_rows() formats each data row through Writer::format_row: first the fixed columns (error
 * count, messages, red-list and ID texts, dataset id), then the mapped cells, filled by validation
 * colour, cleaning mark or masking. save() sets the autofilter and writes the package to a
 * temporary file that is then renamed over the output.
 */
#include "main/conversion/converted_workbook.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <system_error>

#include "common/file_io.hpp"
#include "common/number_syntax.hpp"
#include "common/system_error.hpp"
#include "common/unicode_text.hpp"
#include "common/standard_columns.hpp"
#include "platform/xlsx/writer/streaming_workbook.hpp"
#include "platform/xlsx/writer/zip_writer.hpp"

namespace velk {
namespace {

// Sheet columns 0 to 9 in order; index 1 is kMessagesColumn and index 6 is kDatasetColumn.
constexpr std::array<std::string_view, kFixedColumnCount> kFixedHeaders = {
    "エラー件数", "エラー内容", "環境省ランク", "産地都道府県ランク", kRedSpeciesColumn,
    "管理ID", kDatasetNumberColumn, "グローバルユニーク番号", "旧システム登録日時",
    "旧システム最終更新日時"};

// Columns 2 to 5 show these texts of the working copy.
constexpr std::array<std::string_view, 4> kRedListAndIdColumns = {"環境省ランク", "産地都道府県ランク",
                                                                  kRedSpeciesColumn, "管理ID"};
// Parallel to kRedListAndIdColumns: entry k reports a failure at sheet column 2 + k.
constexpr std::array<std::string_view, 4> kRedListAndIdFailures = {
    "Failed to write 環境省ランク", "Failed to write 産地都道府県ランク", "Failed to write レッドデータ確認種",
    "Failed to write 管理ID"};

constexpr std::size_t kMessagesColumn = 1;
constexpr std::size_t kDatasetColumn = 6;
constexpr double kMessagesColumnWidth = 40;

// RGB fills for cleaned, masked and the three validation marks.
constexpr std::uint32_t kFill_Cleaned = 0xADD8E6;
constexpr std::uint32_t kFill_Masked = 0xFFA500;
constexpr std::uint32_t kFill_Red = 0xF9A1A7;
constexpr std::uint32_t kFill_Yellow = 0xFFFF99;
constexpr std::uint32_t kFill_Blue = 0x02B5F0;
// Font colour of red-listed rows, used bold.
constexpr std::uint32_t kRedFont = 0xFF0000;

/// "{what}: {the writer's text}" when the cell was refused.
Result<void> cell_written(CellError error, std::string_view what) {
  if (error == CellError::kNone) return {};
  return fail(std::string(what) + ": " + std::string(cell_error_text(error)));
}

// Compared after lower-casing, so "INT" or "Numeric" also make the column numeric.
bool is_numeric_type(const std::string& type) {
  const std::string lower = unicode_lower(type);
  return lower == "int" || lower == "bool" || lower == "number" || lower == "numeric";
}

/// The value of a numeric-type cell text when it reads as a finite decimal
/// number. "inf" and "nan" and values beyond the double range stay text:
/// the xlsx format has no such numbers.
std::optional<double> finite_number(std::string_view text) {
  // A parsed value that is infinite, for example one past the double range, is rejected here.
  auto value = parse_number(text);
  if (!value || !std::isfinite(*value)) return std::nullopt;
  // Any text containing an i or n letter stays text even when it parses finite, so spellings of
  // infinity or NaN never become numbers.
  for (char c : text) {
    if (c == 'i' || c == 'I' || c == 'n' || c == 'N') return std::nullopt;
  }
  return value;
}

}  // namespace

// These labels never become mapped columns; 管理ID is shown among the fixed columns instead.
bool should_exclude_column(std::string_view label) {
  static constexpr std::array<std::string_view, 7> kExcluded = {
      "管理ID",        "記録年（始め）",   "記録月（始め）", "記録日（始め）",
      "記録年（終わり）", "記録月（終わり）", "記録日（終わり）"};
  return std::find(kExcluded.begin(), kExcluded.end(), label) != kExcluded.end();
}

std::unordered_set<std::string> masked_column_set(const LocationItems& items) {
  struct Choice {
    // Pointer to a bool member of LocationItems, read per choice as items.*flag.
    bool LocationItems::*flag;
    std::array<const char*, 2> columns;
  };
  // A null second name marks an item with only one column.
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

// Keeps table_data's order, so mapped column i lands on sheet column kFixedColumnCount + i.
std::vector<ConvertedColumn> converted_columns(const std::vector<MappingRow>& table_data,
                                               const LocationItems& items, ColumnTable& columns) {
  const auto masked = masked_column_set(items);
  std::vector<ConvertedColumn> out;
  for (const auto& row : table_data) {
    if (should_exclude_column(row.label)) continue;
    ConvertedColumn column;
    column.column = columns.intern(row.label);
    column.numeric = is_numeric_type(row.type);
    // Masking applies only on red-listed rows, in format_mapped_cells.
    column.masked = masked.count(row.label) > 0;
    column.label = row.label;
    out.push_back(std::move(column));
  }
  return out;
}

// ---- the writer behind the workbook ----------------------------------------

struct ConvertedWorkbook::Writer {
  std::unique_ptr<StreamingWorkbook> book;

  /// A format for one combination of mark and red-row, indexed by Mark.
  enum Mark { kNone, kCleaned, kRed, kYellow, kBlue, kMarkCount };
  // plain[kNone] stays 0, the same style id the header cells are written with.
  std::array<StyleId, kMarkCount> plain{};    // ordinary rows (kNone: no format)
  std::array<StyleId, kMarkCount> red_row{};  // red-listed rows
  StyleId message = 0;
  StyleId masked = 0;
  StyleId red_bold_wrap = 0;

  std::vector<ConvertedColumn> columns;
  std::array<ColumnIndex, 4> red_list_and_id{};
  ColumnIndex red_species = 0;
  ColumnIndex dataset_number = 0;
  ColumnIndex collection_code = 0;
  // Covers only the fixed columns until write_header adds the mapped ones.
  std::size_t last_header_column = kFixedColumnCount - 1;
  std::size_t next_row = 0;  // the next data row index write_rows expects

  StyleId add_format(std::optional<std::uint32_t> fill, bool red_bold, bool wrap) {
    CellFormat format;
    format.fill = fill;
    if (red_bold) {
      format.font_colour = kRedFont;
      format.bold = true;
    }
    format.wrap = wrap;
    return book->add_format(format);
  }

  void add_formats() {
    // The order in which the workbook's styles list them.
    plain[kCleaned] = add_format(kFill_Cleaned, false, false);
    message = add_format(std::nullopt, false, true);
    red_row[kNone] = add_format(std::nullopt, true, false);
    red_row[kCleaned] = add_format(kFill_Cleaned, true, false);
    masked = add_format(kFill_Masked, false, false);
    plain[kRed] = add_format(kFill_Red, false, false);
    plain[kYellow] = add_format(kFill_Yellow, false, false);
    plain[kBlue] = add_format(kFill_Blue, false, false);
    red_row[kRed] = add_format(kFill_Red, true, false);
    red_row[kYellow] = add_format(kFill_Yellow, true, false);
    red_row[kBlue] = add_format(kFill_Blue, true, false);
    red_bold_wrap = add_format(std::nullopt, true, true);
  }

  /// What the rows of one write_rows() call are written from.
  struct Source {
    const ConversionRows& rows;
    const ValidationOutcome& validation;
    std::string_view dataset_id;
    /// The mark of each colour number of the validation's palette.
    std::array<Mark, 256> colour_marks{};
  };

  /// The mark a colour text asks for; blue only on a changed cell.
  static Mark colour_mark(std::string_view colour) {
    if (colour == "red" || colour == "ff0000") return kRed;
    if (colour == "yellow" || colour == "ffff00") return kYellow;
    if (colour == "blue" || colour == "0000ff") return kBlue;
    return kNone;
  }

  static void number_colour_marks(Source& source) {
    const auto& palette = source.validation.cell_colours.palette();
    // Palette entry n is colour number n + 1.
    for (std::size_t n = 0; n < palette.size(); ++n) source.colour_marks[n + 1] = colour_mark(palette[n]);
  }

  /// The mark of a mapped cell, by the first rule that applies.
  Mark mark_of(std::size_t index, const ConvertedColumn& column, std::string_view value,
               const Source& source) const {
    const CellColours& colours = source.validation.cell_colours;
    const std::uint8_t number = colours.number(index, column.column);
    // An off-palette cell has its text fetched through get() and mapped by text.
    const Mark mark = number == CellColours::kOffPalette ? colour_mark(*colours.get(index, column.column))
                                                         : source.colour_marks[number];
    // Red and yellow always win; blue shows only on a changed cell, and otherwise a cleaning mark
    // gives the cleaned fill.
    if (mark == kRed || mark == kYellow) return mark;
    if (mark == kBlue && is_changed(index, column, value, source.rows)) return kBlue;
    return source.rows.cleaned.contains(index, column.column) ? kCleaned : kNone;
  }

  bool is_changed(std::size_t index, const ConvertedColumn& column, std::string_view value,
                  const ConversionRows& rows) const {
    // The collection code is compared with the input's own cell; without one it compares to an
    // empty text, so any non-empty value counts as changed.
    if (column.column == collection_code && rows.input_has_collection_code) {
      const auto& code = rows.input_collection_codes[index];
      return value != (code ? std::string_view(*code) : std::string_view());
    }
    // A cell without a validated value never counts as changed.
    auto validated = rows.validated[index].get(column.column);
    return validated && *validated != value;
  }

  /// Formats data row `index` as sheet row index + 1.
  Result<void> format_row(std::size_t index, const Source& source, SheetXml& xml) const;
  Result<void> format_mapped_cells(std::size_t index, bool red_listed, const Source& source, SheetXml& xml) const;
};

Result<void> ConvertedWorkbook::Writer::format_row(std::size_t index, const Source& source, SheetXml& xml) const {
  const DataRow& working = source.rows.working[index];
  const DataRow& validated = source.rows.validated[index];
  const std::string_view dataset_id = source.dataset_id;
  // A row is red-listed when its red-species column has text.
  const bool red_listed = working.has_text(red_species);
  const auto& formats = red_listed ? red_row : plain;
  // Fixed columns of red-listed rows get the red bold font without a fill; other rows get style 0.
  const StyleId fixed_format = red_listed ? red_row[kNone] : 0;
  // Sheet row index + 1, since row 0 is the header.
  xml.begin_row(index + 1);

  const auto& messages = source.validation.messages_of(index);
  // The count is written even when it is 0.
  VELK_TRY(cell_written(xml.number(0, static_cast<double>(messages.size()), fixed_format),
                        "Failed to write error count"));
  if (!messages.empty()) {
    std::string joined(messages.front());
    // Three messages a, b, c become "a\nb\nc", shown on separate lines by the wrapping format.
    for (std::size_t k = 1; k < messages.size(); ++k) (joined += '\n') += messages[k];
    VELK_TRY(cell_written(xml.text(kMessagesColumn, joined, red_listed ? red_bold_wrap : message),
                          "Failed to write error content"));
  }
  for (std::size_t k = 0; k < red_list_and_id.size(); ++k) {
    auto text = working.get(red_list_and_id[k]);
    // A missing or empty text leaves the cell absent.
    if (!text || text->empty()) continue;
    VELK_TRY(cell_written(xml.text(2 + k, *text, fixed_format), kRedListAndIdFailures[k]));
  }
  // Written only when a dataset id is given; the fill is blue when the input's own non-empty
  // number differs, so an own "D1" with id "D2" is blue.
  if (!dataset_id.empty()) {
    auto own = validated.get(dataset_number);
    const bool differs = own && !own->empty() && *own != dataset_id;
    VELK_TRY(cell_written(xml.text(kDatasetColumn, dataset_id, differs ? formats[kBlue] : fixed_format),
                          "Failed to write データセット管理番号"));
  }
  VELK_TRY(format_mapped_cells(index, red_listed, source, xml));
  xml.end_row();
  return {};
}

Result<void> ConvertedWorkbook::Writer::format_mapped_cells(std::size_t index, bool red_listed,
                                                            const Source& source, SheetXml& xml) const {
  const DataRow& working = source.rows.working[index];
  const auto& formats = red_listed ? red_row : plain;
  std::size_t at = kFixedColumnCount;
  for (const auto& column : columns) {
    // The column advances even for skipped cells, keeping each value under its header.
    const std::size_t col = at++;
    auto value = working.get(column.column);
    // A column the row lacks gets no cell at all, not even a fill.
    if (!value) continue;
    // On red-listed rows masking overrides every mark: the value is replaced by an orange-filled
    // blank.
    if (red_listed && column.masked) {
      VELK_TRY(cell_written(xml.blank(col, masked), "Failed to write masked cell"));
      continue;
    }
    // The format is chosen before the emptiness check so that empty cells still show their fill.
    const StyleId format = formats[mark_of(index, column, *value, source)];
    if (value->empty()) {
      // A blank only where a format shows.
      VELK_TRY(cell_written(xml.blank(col, format), column.numeric ? "Failed to write empty cell with format"
                                                                    : "Failed to write cell"));
      continue;
    }
    if (column.numeric) {
      // A numeric column whose text is not a finite number falls through and is written as text.
      if (auto number = finite_number(*value)) {
        VELK_TRY(cell_written(xml.number(col, *number, format), "Failed to write number"));
        continue;
      }
    }
    VELK_TRY(cell_written(xml.text(col, *value, format), "Failed to write cell"));
  }
  return {};
}

ConvertedWorkbook::ConvertedWorkbook(std::filesystem::path output_path)
    : output_path_(std::move(output_path)) {}

ConvertedWorkbook::~ConvertedWorkbook() = default;

Result<std::unique_ptr<ConvertedWorkbook>> ConvertedWorkbook::prepare(std::filesystem::path output_path,
                                                                     unsigned threads) {
  std::unique_ptr<ConvertedWorkbook> book(new ConvertedWorkbook(std::move(output_path)));
  auto writer = std::make_unique<Writer>();
  // The small parts are made at the save in a scratch file beside the
  // output, under a temporary name of its own.
  auto streaming = StreamingWorkbook::create(temporary_name_beside(book->output_path_), threads);
  if (!streaming) return fail("Failed to write header: " + streaming.error());
  writer->book = std::move(*streaming);
  writer->book->set_column_width(kMessagesColumn, kMessagesColumnWidth);
  writer->add_formats();
  book->writer_ = std::move(writer);
  return book;
}

Result<void> ConvertedWorkbook::write_header(std::vector<ConvertedColumn> columns, ColumnTable& table) {
  Writer& w = *writer_;
  // These indices are what format_row reads, so write_rows needs this call first.
  for (std::size_t i = 0; i < kRedListAndIdColumns.size(); ++i) {
    w.red_list_and_id[i] = table.intern(kRedListAndIdColumns[i]);
  }
  w.red_species = table.intern(kRedSpeciesColumn);
  w.dataset_number = table.intern(kDatasetNumberColumn);
  w.collection_code = table.intern(kCollectionCodeColumn);
  // With 10 fixed and 25 mapped columns this is 10 + 25 − 1 = 34, the autofilter's right edge.
  w.last_header_column = kFixedColumnCount + columns.size() - 1;
  w.columns = std::move(columns);

  auto format_header = [&](std::size_t, SheetXml& xml) -> Result<void> {
    xml.begin_row(0);
    std::size_t col = 0;
    for (std::string_view name : kFixedHeaders) {
      VELK_TRY(cell_written(xml.text(col++, name, 0), "Failed to write header"));
    }
    for (const auto& column : w.columns) {
      VELK_TRY(cell_written(xml.text(col++, column.label, 0), "Failed to write header"));
    }
    xml.end_row();
    return {};
  };
  // One row, index 0, with a progress callback that does nothing.
  return w.book->write_rows(0, 1, format_header, [](std::size_t) {});
}

Result<void> ConvertedWorkbook::write_rows(std::size_t first, std::size_t last, const ConversionRows& rows,
                                           const ValidationOutcome& validation, std::string_view dataset_id,
                                           const std::function<void(std::size_t)>& row_written) {
  Writer& w = *writer_;
  Writer::Source source{rows, validation, dataset_id};
  // Marks are rebuilt from the palette on every call, since the palette belongs to the validation
  // outcome passed in.
  Writer::number_colour_marks(source);
  auto format = [&](std::size_t index, SheetXml& xml) { return w.format_row(index, source, xml); };
  return w.book->write_rows(first, last, format, row_written);
}

Result<void> ConvertedWorkbook::save(std::size_t data_rows) {
  Writer& w = *writer_;
  // The filter spans sheet rows 0 to data_rows: the header plus each data row.
  if (auto filtered = w.book->set_autofilter(0, 0, data_rows, w.last_header_column); !filtered) {
    return fail("Failed to set autofilter: " + filtered.error());
  }
  // The package is written under a name made for this save alone, so that
  // another conversion saving the same output at the same time writes a
  // file of its own, and whichever rename comes last leaves its file whole.
  auto temp = create_temporary_beside(output_path_);
  if (!temp) return fail("Failed to save output file: " + std::string(kCannotCreatePackage));
  ::close(temp->fd);
  auto saved = w.book->save(temp->path);
  std::error_code ignored;
  if (!saved) {
    // The temporary file is removed on failure, and any error from removing it is ignored.
    std::filesystem::remove(temp->path, ignored);
    return fail("Failed to save output file: " + saved.error());
  }
  std::error_code moved;
  // The rename replaces an existing output, so the output path only ever holds a complete package.
  std::filesystem::rename(temp->path, output_path_, moved);
  if (moved) {
    std::filesystem::remove(temp->path, ignored);
    return fail("Failed to save output file: " + system_error_text(moved));
  }
  return {};
}

}  // namespace velk
