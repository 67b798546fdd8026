/*
 * Tests the row helpers of a conversion: consolidate_date_fields building one date text from year,
 * month and day columns, the publication flag rule, and how the cleaning log, output and error
 * summary paths come from the input name and output folder.
 */
#include "main/conversion_rows.hpp"

#include <gtest/gtest.h>

#include "main/conversion_arguments.hpp"
#include "main/conversion_input.hpp"

namespace velk {
namespace {

struct DateFieldsCase {
  // A nullopt field means the column is not set at all, which differs from an empty text.
  std::optional<const char*> target, year, month, day;
  std::optional<const char*> expected;  // the target afterwards; nothing when still missing
};

TEST(ConsolidateDateFields, Cases) {
  // Parts are trimmed, ideographic space included, then the year is padded with '0' to four
  // characters and month and day to two, and an absent or empty month or day becomes "**"; year
  // "99", month "1", day "2" gives "00990102". A blank year leaves the target missing.
  const DateFieldsCase cases[] = {
      {std::nullopt, "2024", "5", "3", "20240503"},
      {std::nullopt, "2024", "5", std::nullopt, "202405**"},
      {std::nullopt, "2024", std::nullopt, "3", "2024****"},  // a day without a month is ignored
      {std::nullopt, "99", "1", "2", "00990102"},
      {std::nullopt, "\u3000 2024 ", " 12\t", "31", "20241231"},
      {std::nullopt, "20245", "123", "456", "20245123456"},    // never shortened
      {std::nullopt, "2024", "Jan", "", "2024Jan**"},          // no digit test
      {std::nullopt, "令和", "5", "3", "00令和0503"},          // padding counts characters
      {"not a date", "2024", "5", "3", "not a date"},          // a non-blank target stays
      {" \u3000", "2024", "5", "3", "20240503"},               // a blank one is filled
      {"", std::nullopt, "5", "3", ""},                        // no year: nothing changes
      {std::nullopt, " ", "5", "3", std::nullopt},
  };
  for (const auto& c : cases) {
    // A fresh ColumnTable for each case keeps columns set in one case out of the next.
    DataRow row(std::make_shared<ColumnTable>());
    if (c.target) row.set("T", *c.target);
    if (c.year) row.set("Y", *c.year);
    if (c.month) row.set("M", *c.month);
    if (c.day) row.set("D", *c.day);
    consolidate_date_fields(row, "T", "Y", "M", "D");
    EXPECT_EQ(row.get("T"), c.expected ? std::optional<std::string_view>(*c.expected) : std::nullopt)
        << c.year.value_or("(none)") << "/" << c.month.value_or("(none)") << "/" << c.day.value_or("(none)");
  }
}

// Only "1" and "true" become 公開 and only "0" and "false" become 非公開, and only in the two flag
// columns; other spellings, a leading space or another column pass through unchanged.
TEST(PublicationFlagRule, OnlyExactTextsInTheTwoFlagColumns) {
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"GBIF公開フラグ", "1", "公開"},          {"GBIF公開フラグ", "true", "公開"},
      {"ジャパンサーチ公開フラグ", "0", "非公開"}, {"ジャパンサーチ公開フラグ", "false", "非公開"},
      {"GBIF公開フラグ", "TRUE", "TRUE"},       {"GBIF公開フラグ", "1.0", "1.0"},
      {"GBIF公開フラグ", " 1", " 1"},           {"備考", "1", "1"},
  };
  for (const auto& [label, text, expected] : cases) {
    EXPECT_EQ(apply_publication_flag_rule(label, text), expected) << label << " " << text;
  }
}

TEST(ConversionPaths, StemAndCsvChoice) {
  // input_stem drops only the last extension, and a name that begins with a dot is kept whole.
  EXPECT_EQ(input_stem("/data/標本.xlsx"), "標本");
  EXPECT_EQ(input_stem("/data/a.tar.csv"), "a.tar");
  EXPECT_EQ(input_stem("/data/.hidden"), ".hidden");
  EXPECT_EQ(input_stem("/data/noext"), "noext");
  EXPECT_EQ(input_stem("/data/"), "");
  ConversionArguments args;
  args.selected_file = "/in/x.csv";
  args.selected_output_dir = "/out";
  const auto paths = conversion_paths(args);
  EXPECT_EQ(paths.cleaning_log, "/out/x_cleaning_log.tsv");
  EXPECT_EQ(paths.output, "/out/x_output.xlsx");
  EXPECT_EQ(paths.error_summary, "/out/x_error_summary.xlsx");

  // The extension test ignores letter case, and a file named just ".csv" counts, although
  // input_stem keeps such a dot name whole.
  for (const char* csv : {"a.csv", "DATA.CSV", "b.Csv", "/x/.csv"}) EXPECT_TRUE(is_csv_path(csv)) << csv;
  for (const char* other : {"data.xls", "data.txt", "csv", "a.csvx", "a_csv"}) EXPECT_FALSE(is_csv_path(other)) << other;
}

}  // namespace
}  // namespace velk
