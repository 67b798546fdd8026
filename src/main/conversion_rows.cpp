/*
 * Builds the conversion's rows from the input sheet. resolve_mapping decides once per mapping row
 * whether it supplies a fixed value, an input column or nothing. build_rows then applies that
 * decision to every data row: it cleans and logs changed cells, consolidates dates and cuts
 * collection codes. Each data row yields a working copy and a validated copy; the validated copy
 * also carries the input's institution columns. The cleaned-cell set and the input collection
 * codes are kept per row, in row order. Labels are interned in the shared ColumnTable, so one
 * column index means the same column in every row.
 */
#include "main/conversion_rows.hpp"

#include "data_cleaner/data_cleaner.hpp"
#include "data_validator/unicode_text.hpp"
#include "main/cleaning_log.hpp"

namespace velk {
namespace {

// These header texts are looked up by exact match in the input's header row and are also interned
// as row columns.
constexpr std::string_view kDatasetNumberColumn = "データセット管理番号";
constexpr std::string_view kCollectionCodeColumn = "コレクションコード";
constexpr std::string_view kInstitutionCodeColumn = "機関コード";
constexpr std::string_view kInstitutionNameColumn = "機関名";
constexpr std::string_view kInstitutionNameJapaneseColumn = "機関名（日本語）";

/// One mapping row, resolved once for all data rows.
struct MappedColumn {
  std::string label;
  std::string type;
  ColumnIndex column = 0;
  // resolve_mapping picks the source: a non-empty value comes before an input column, and an input
  // column that matches no header gives kNothing, which makes the row's cell empty.
  enum Source { kFixedValue, kInputColumn, kNothing } source = kNothing;
  std::string value;                     // kFixedValue: the value as sent
  std::string cleaned_value;             // kFixedValue: after cleaning and the flag rule
  std::size_t input_position = 0;        // kInputColumn
};

std::vector<MappedColumn> resolve_mapping(const std::vector<TableRow>& table_data, const InputHeaders& headers,
                                          bool skip_cleaning, ColumnTable& columns) {
  std::vector<MappedColumn> mapped;
  mapped.reserve(table_data.size());
  for (const auto& row : table_data) {
    MappedColumn m;
    m.label = get_string(row.label);
    m.type = get_string(row.type);
    m.column = columns.intern(m.label);
    std::string value = get_string(row.value);
    const std::string input_column = get_string(row.excel_column);
    // A fixed value is used even when the mapping row also names an input column.
    if (!value.empty()) {
      m.source = MappedColumn::kFixedValue;
      // The same value in every row: cleaned once.
      std::string cleaned = skip_cleaning ? value : clean_data(value, m.type, m.label);
      // The flag rule runs on the cleaned text, so a cleaned "1" under one of the two flag labels
      // becomes "公開".
      m.cleaned_value = apply_publication_flag_rule(m.label, std::move(cleaned));
      m.value = std::move(value);
    } else if (auto position = input_column.empty() ? std::nullopt : headers.position_of(input_column)) {
      m.source = MappedColumn::kInputColumn;
      m.input_position = *position;
    }
    mapped.push_back(std::move(m));
  }
  return mapped;
}

// With no position, the result is empty text and no cell is read.
std::string text_at(const CellRange& range, std::size_t row, std::optional<std::size_t> position) {
  return position ? cell_text(range.get(row, *position)) : std::string();
}

/// Number of characters (code points) of `text`.
std::size_t character_count(std::string_view text) {
  std::size_t count = 0;
  // Each pass moves `at` past one code point and counts it once, so a multi-byte character counts
  // as one.
  for (std::size_t at = 0; at < text.size(); ++count) next_code_point(text, at);
  return count;
}

/// `text` left-padded with "0" to `width` characters; never shortened.
std::string zero_padded(std::string_view text, std::size_t width) {
  const std::size_t count = character_count(text);
  // Padding counts characters, not bytes: "7" at width 4 gives "0007", and "12345" stays as it is.
  std::string out(count < width ? width - count : 0, '0');
  out += text;
  return out;
}

}  // namespace

// A linear scan returns the first match, so when header texts repeat, the leftmost column wins.
std::optional<std::size_t> InputHeaders::position_of(std::string_view header) const {
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (texts[i] == header) return i;
  }
  return std::nullopt;
}

InputHeaders read_input_headers(const CellRange& range) {
  InputHeaders headers;
  headers.texts.reserve(range.width());
  // Row 0 of the range is the header row; data rows start at row 1.
  for (std::size_t col = 0; col < range.width(); ++col) headers.texts.push_back(cell_text(range.get(0, col)));
  headers.dataset_number = headers.position_of(kDatasetNumberColumn);
  headers.collection_code = headers.position_of(kCollectionCodeColumn);
  headers.institution_code = headers.position_of(kInstitutionCodeColumn);
  headers.institution_name = headers.position_of(kInstitutionNameColumn);
  headers.institution_name_japanese = headers.position_of(kInstitutionNameJapaneseColumn);
  return headers;
}

std::string apply_publication_flag_rule(std::string_view label, std::string text) {
  if (label != "GBIF公開フラグ" && label != "ジャパンサーチ公開フラグ") return text;
  // Matching is exact, so "TRUE" or " 1" passes through unchanged.
  if (text == "1" || text == "true") return "公開";
  if (text == "0" || text == "false") return "非公開";
  return text;
}

void consolidate_date_fields(DataRow& row, std::string_view target, std::string_view year_column,
                             std::string_view month_column, std::string_view day_column) {
  // A non-blank consolidated date is kept; only a blank one is filled from the separate parts.
  if (!trim_unicode_white_space(row.get_or_empty(target)).empty()) return;
  const std::string_view year = trim_unicode_white_space(row.get_or_empty(year_column));
  // Without a year no date is written; a month or day alone is ignored.
  if (year.empty()) return;
  const std::string_view month = trim_unicode_white_space(row.get_or_empty(month_column));
  const std::string_view day = trim_unicode_white_space(row.get_or_empty(day_column));
  // Year "2021", month "3" and no day give "202103**"; year "21", month "3" and day "5" give
  // "00210305".
  std::string date = zero_padded(year, 4);
  if (month.empty()) {
    date += "****";  // a day without a month is ignored
  } else if (day.empty()) {
    date += zero_padded(month, 2) + "**";
  } else {
    date += zero_padded(month, 2) + zero_padded(day, 2);
  }
  row.set(target, date);
}

ConversionRows build_rows(const CellRange& range, const InputHeaders& headers,
                          const std::vector<TableRow>& table_data, bool skip_cleaning,
                          const std::filesystem::path& log_path, std::shared_ptr<ColumnTable> table) {
  ConversionRows rows;
  rows.columns = std::move(table);
  ColumnTable& columns = *rows.columns;
  // The mapping is resolved once here, so fixed values are cleaned once for all rows.
  const auto mapped = resolve_mapping(table_data, headers, skip_cleaning, columns);
  // These labels are interned even when neither the mapping nor the input has them, so rows can be
  // set and read by index.
  const ColumnIndex dataset_number = columns.intern(kDatasetNumberColumn);
  const ColumnIndex collection_code = columns.intern(kCollectionCodeColumn);
  const std::pair<ColumnIndex, std::optional<std::size_t>> institution_columns[] = {
      {columns.intern(kInstitutionCodeColumn), headers.institution_code},
      {columns.intern(kInstitutionNameColumn), headers.institution_name},
      {columns.intern(kInstitutionNameJapaneseColumn), headers.institution_name_japanese},
  };
  // Whether "コレクションコード" takes an input column is a property of the
  // mapping, the same for every row; such a value is never cut.
  bool collection_code_from_input = false;
  // One mapping row that takes this label from an input column turns off the cut for every row.
  for (const auto& m : mapped) {
    if (m.source == MappedColumn::kInputColumn && m.label == kCollectionCodeColumn) {
      collection_code_from_input = true;
    }
  }

  // Row 0 is the header, so a range of height h gives h-1 data rows; an empty range gives zero
  // rather than wrapping around.
  const std::size_t data_rows = range.height() > 0 ? range.height() - 1 : 0;
  rows.validated.reserve(data_rows);
  rows.working.reserve(data_rows);
  rows.input_collection_codes.reserve(data_rows);
  rows.input_has_collection_code = headers.collection_code.has_value();
  rows.cleaned = CellSet(data_rows, columns.size());

  for (std::size_t i = 0; i < data_rows; ++i) {
    const std::size_t sheet_row = i + 1;
    DataRow row(rows.columns);
    for (const auto& m : mapped) {
      // Both pointers stay null for kNothing, so nothing is logged and the cell is set empty.
      const std::string* raw = nullptr;
      const std::string* cleaned = nullptr;
      // These strings live for the whole pass over one mapping row, so raw and cleaned stay valid
      // until row.set below.
      std::string cell, cleaned_cell;
      switch (m.source) {
        case MappedColumn::kFixedValue:
          raw = &m.value;
          cleaned = &m.cleaned_value;
          break;
        case MappedColumn::kInputColumn:
          cell = cell_text(range.get(sheet_row, m.input_position));
          if (!skip_cleaning) cleaned_cell = clean_data(cell, m.type, m.label);
          raw = &cell;
          // With skip_cleaning both pointers name the same text, so no change is logged.
          cleaned = skip_cleaning ? &cell : &cleaned_cell;
          break;
        case MappedColumn::kNothing:
          break;
      }
      // Only cells whose text changed are logged and marked as cleaned; a non-null raw always
      // comes with a non-null cleaned.
      if (raw && *raw != *cleaned) {
        // A log line that cannot be written is dropped; the cell keeps its
        // cleaned text.
        (void)write_cleaning_log(log_path, CleaningLogEntry{i + 2, m.label, m.type, *raw, *cleaned});
        rows.cleaned.insert(i, m.column);
      }
      row.set(m.column, cleaned ? std::string_view(*cleaned) : std::string_view());
    }
    // An input column headed "データセット管理番号" overrides any mapped value for that label.
    if (headers.dataset_number) row.set(dataset_number, text_at(range, sheet_row, headers.dataset_number));

    // The dates are consolidated after the mapped cells are set, so they read the cleaned year,
    // month and day.
    consolidate_date_fields(row, "記録年月日（始め）", "記録年（始め）", "記録月（始め）", "記録日（始め）");
    consolidate_date_fields(row, "記録年月日（終わり）", "記録年（終わり）", "記録月（終わり）", "記録日（終わり）");

    if (!collection_code_from_input) {
      if (auto code = row.get(collection_code)) {
        // Everything up to and including the first dash is cut: "ABC-123" becomes "123" and
        // "A-B-C" becomes "B-C"; a code without a dash is kept.
        if (auto dash = code->find('-'); dash != std::string_view::npos) {
          row.set(collection_code, code->substr(dash + 1));
        }
      }
    }

    // One entry is added per data row, empty when the input lacks the column, so entry i belongs
    // to data row i.
    if (headers.collection_code) {
      rows.input_collection_codes.emplace_back(text_at(range, sheet_row, headers.collection_code));
    } else {
      rows.input_collection_codes.emplace_back();
    }

    // The validated copy starts from the working row; only the copy takes the input's institution
    // texts, and the working row keeps its mapped values.
    DataRow validated = row;
    for (const auto& [column, position] : institution_columns) {
      if (position) validated.set(column, text_at(range, sheet_row, position));
    }
    rows.validated.push_back(std::move(validated));
    // Both copies are pushed in the same pass, so index i names the same data row in validated,
    // working and input_collection_codes.
    rows.working.push_back(std::move(row));
  }
  return rows;
}

}  // namespace velk
