/*
 * Fills the first sheet of a template workbook with one dataset row and one row per error group,
 * then saves it under a new name. SummarySheet wraps the template. It joins a column letter and a
 * row number into a cell reference and turns each setter failure into the summary's error text.
 * write_dataset_row fills row 4 and write_groups fills rows from 6 downward.
 * generate_error_summary_file opens the template, checks that it has a sheet, runs those two
 * writers in that order and saves. VELK_TRY stops at the first failed cell, so a failed write
 * returns before save() is reached.
 */
#include "main/conversion/error_summary_file.hpp"

#include <iostream>

#include "common/unicode_text.hpp"
#include "platform/xlsx/template/xlsx_template.hpp"

namespace velk {
namespace {

// Every cell goes to the template's first sheet; generate_error_summary_file checks that such a
// sheet exists before any write.
constexpr std::size_t kSheet = 0;
// Group rows start two rows below the dataset row 4, so n groups fill rows 6 to 5+n.
constexpr std::uint32_t kFirstGroupRow = 6;

/// A failed cell write; the typed setter fails only on texts beyond the
/// format's limits, which a summary value never reaches in practice.
Error write_failure(const Error& error) { return fail("Failed to write error summary file: " + error.text); }

// SummarySheet holds a reference to the template, so it must not outlive the XlsxTemplate owned by
// generate_error_summary_file.
class SummarySheet {
 public:
  explicit SummarySheet(XlsxTemplate& book) : book_(book) {}

  Result<void> set(std::string_view column, std::uint32_t row, std::string_view text) {
    auto written = book_.set_value(kSheet, reference(column, row), text);
    if (!written) return write_failure(std::move(written).take_error());
    return {};
  }

  Result<void> fill(std::string_view column, std::uint32_t row, std::string_view argb) {
    auto filled = book_.set_solid_fill(kSheet, reference(column, row), argb);
    if (!filled) return write_failure(std::move(filled).take_error());
    return {};
  }

 private:
  // The column text and the row number are joined as they are, so column "E" and row 7 give "E7".
  static std::string reference(std::string_view column, std::uint32_t row) {
    return std::string(column) + std::to_string(row);
  }
  XlsxTemplate& book_;
};

Result<void> write_dataset_row(SummarySheet& sheet, const std::string& dataset_number,
                               const std::optional<DatasetInfo>& info, std::size_t data_rows) {
  // An empty dataset number leaves D4 as the template has it.
  if (!dataset_number.empty()) VELK_TRY(sheet.set("D", 4, dataset_number));
  if (info) {
    // The table points at the optional fields instead of copying them; a field without a value
    // leaves its cell as the template has it.
    const std::pair<const char*, const std::optional<std::string>*> fields[] = {
        {"A", &info->institution_number},
        {"B", &info->institution_name_japanese},
        {"C", &info->institution_code},
        {"E", &info->dataset_acronym},
    };
    for (const auto& [column, value] : fields)
      if (*value) VELK_TRY(sheet.set(column, 4, **value));
    if (info->title_japanese) {
      std::cerr << "Debug: dataset title (Japanese): " << *info->title_japanese << '\n';
      VELK_TRY(sheet.set("F", 4, *info->title_japanese));
    }
  } else {
    // Without catalogue info, only G4 gets a marker; A4, B4, C4, E4 and F4 keep the template's
    // contents.
    std::cerr << "新規\n";
    VELK_TRY(sheet.set("G", 4, "新規"));
  }
  // H4 is written on both paths, including "0" when there are no data rows.
  return sheet.set("H", 4, std::to_string(data_rows));
}

std::string group_text(const ErrorSummary& group) {
  // A column "X" with the message "m" gives "(X): m"; without a column, the text is the message
  // alone.
  return group.column ? "(" + *group.column + "): " + group.message : group.message;
}

Result<void> write_groups(SummarySheet& sheet, const std::vector<ErrorSummary>& summaries) {
  // With no groups only B6 is written, so A6, D6, E6 and G6 keep the template's contents.
  if (summaries.empty()) return sheet.set("B", kFirstGroupRow, "エラーなし");
  std::uint32_t row = kFirstGroupRow;
  // k and row advance together, so group k (counting from 0) goes on row 6+k and is numbered k+1;
  // the third group lands on row 8 with the number 3.
  for (std::size_t k = 0; k < summaries.size(); ++k, ++row) {
    const ErrorSummary& group = summaries[k];
    VELK_TRY(sheet.set("A", row, std::to_string(k + 1)));
    VELK_TRY(sheet.set("B", row, group.error_type));
    // An empty colour leaves the fill alone; any other colour text gets a fill, and an unknown
    // name gets white.
    if (!group.color.empty()) VELK_TRY(sheet.fill("B", row, summary_fill_colour(group.color)));
    VELK_TRY(sheet.set("D", row, std::to_string(group.count)));
    VELK_TRY(sheet.set("E", row, group_text(group)));
    VELK_TRY(sheet.set("G", row, group.summary));
  }
  return {};
}

}  // namespace

std::string summary_fill_colour(std::string_view colour) {
  // The text is trimmed before the comparison, so " red " matches; the comparison is
  // case-sensitive, so "Red" gets white.
  const std::string_view name = trim_unicode_white_space(colour);
  if (name == "red") return "FFF9A1A7";
  if (name == "blue") return "FF02B5F0";
  if (name == "yellow") return "FFFFFF99";
  return "FFFFFFFF";
}

Result<void> generate_error_summary_file(const std::filesystem::path& template_path,
                                         const std::filesystem::path& output_path,
                                         const std::vector<ErrorSummary>& summaries,
                                         const std::string& dataset_number,
                                         const std::optional<DatasetInfo>& dataset_info, std::size_t data_rows) {
  auto book = XlsxTemplate::open(template_path);
  if (!book) return fail("Failed to read template file: " + book.error());
  // A template with no sheets is rejected here, before any cell is written to sheet 0.
  if (book->sheet_count() == 0) return fail("Failed to get worksheet");
  SummarySheet sheet(*book);
  VELK_TRY(write_dataset_row(sheet, dataset_number, dataset_info, data_rows));
  VELK_TRY(write_groups(sheet, summaries));
  // The save runs only after every cell has been written without error.
  auto saved = book->save(output_path);
  if (!saved) return write_failure(std::move(saved).take_error());
  return {};
}

}  // namespace velk
