#include "main/conversion/conversion_rows.hpp"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "main/commands/page_records.hpp"
#include "main/conversion/cleaning_log.hpp"
#include "main/conversion/conversion_arguments.hpp"
#include "main/conversion/conversion_input.hpp"
#include "support/fake_app.hpp"
#include "support/bounded_run.hpp"
#include "support/digest.hpp"
#include "support/temp_dir.hpp"
#include "testdata_gen/specimen_input.hpp"

namespace velk {
namespace {

struct DateFieldsCase {
  std::optional<const char*> target, year, month, day;
  std::optional<const char*> expected;  // the target afterwards; nothing when still missing
};

TEST(ConsolidateDateFields, Cases) {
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

  for (const char* csv : {"a.csv", "DATA.CSV", "b.Csv", "/x/.csv"}) EXPECT_TRUE(is_csv_path(csv)) << csv;
  for (const char* other : {"data.xls", "data.txt", "csv", "a.csvx", "a_csv"}) EXPECT_FALSE(is_csv_path(other)) << other;
}

using velk::test::digest;

/// Everything build_rows leaves, as text: both copies of every row, the
/// input collection code and the cleaned cells.
std::string describe(const ConversionRows& rows) {
  std::string out;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    out += "row " + std::to_string(i) + "\n";
    for (const auto& cell : rows.validated[i]) out += "v " + std::string(cell.name) + "=" + std::string(cell.text) + "\n";
    for (const auto& cell : rows.working[i]) out += "w " + std::string(cell.name) + "=" + std::string(cell.text) + "\n";
    const auto& code = rows.input_collection_codes[i];
    out += code ? "c " + std::string(*code) + "\n" : "c none\n";
    for (ColumnIndex column = 0; column < rows.columns->size(); ++column) {
      if (rows.cleaned.contains(i, column)) out += "x " + std::string(rows.columns->name(column)) + "\n";
    }
  }
  return out;
}

/// A curator-shaped CSV with the cases that make cleaning and row building
/// differ: widths, half-width kana with sound marks, escapes, control
/// characters, dates in many forms, numbers, flags, the institution and
/// dataset-number columns, collection codes with "-", empty cells, and long
/// texts (cleaned and not) in several rows.
constexpr std::string_view kEdgeCaseCsv =
    "コレクションコード,name,kana,count,year,month,day,date,pref,機関コード,機関名,データセット管理番号,flag,note\n"
    "ＡＢ１,ﾔﾏﾈ,ｶﾞｷﾞ ﾊﾟﾝ ｳﾞｧ,3,2024,5,3,2024/5/3,東京都/神奈川県,NSMT,国立科学博物館,41,1,A_x000D_B\n"
    "C-2,ヤマネ,ｱﾞ,\" 12 \",99,,,２０２４．０５,Tokyo,,,,true,\"a\tb\"\n"
    "C3,,,x,,,,2024年5月3日,,X,,42,0,_x0041_ and _x3042_\n"
    "  ＡＢＣ　　１２３ ,\u3000ﾔﾏﾈ\u3000,,１，２３４．５円,2024,13,45,24/5/3,/,,,,false,_X0041_\n"
    "short row,,,,,,,,,,,,,\n"
    "D-4-5,ニホンヤマネ,ﾅﾞ,-12.5 m,,,,2024-05-03,沖縄県,a-b,,,００７,\"line\nbreak\"\n";

std::string edge_case_csv() {
  const std::string plain(300, 'p');
  const std::string kana = std::string(290, 'k') + "ﾔﾏﾈ_x000D_ ｶﾞ";
  std::string csv(kEdgeCaseCsv);
  for (int i = 0; i < 3; ++i) {
    csv += "L-" + plain + "," + plain + "," + kana + ",1,2024,1,1,2024/1/1," + kana + "," + plain + ",,,1," + kana +
           "\n";
  }
  return csv;
}

nlohmann::json edge_case_mapping() {
  auto column = [](const char* label, const char* header, const char* type) {
    return nlohmann::json{{"label", label}, {"excelColumn", header}, {"value", ""}, {"type", type}};
  };
  auto value = [](const char* label, nlohmann::json fixed, const char* type) {
    return nlohmann::json{{"label", label}, {"excelColumn", ""}, {"value", std::move(fixed)}, {"type", type}};
  };
  return nlohmann::json::array({
      column("カタログ番号", "コレクションコード", "latin1"),
      column("和名", "name", "string"),
      column("備考", "kana", "string"),
      column("個体数", "count", "number"),
      column("記録年（始め）", "year", "int"),
      column("記録月（始め）", "month", "int"),
      column("記録日（始め）", "day", "int"),
      column("同定年月日", "date", "date"),
      column("都道府県（日本語）", "pref", "string"),
      column("座標の非公開", "flag", "bool"),
      column("標本の所在", "note", "string"),
      column("和名", "kana", "string"),  // a later mapping row of the same label wins
      column("学名", "nowhere", "latin1"),
      value("GBIF公開フラグ", true, "string"),
      value("ジャパンサーチ公開フラグ", "false", "string"),
      value("コレクションコード", "ABC-DEF-1", "latin1"),
      value("機関名（日本語）", "ｶﾞｸ", "string"),
      value("科", std::string(300, 'z') + "ｶﾞ", "string"),  // long, and cleaned
  });
}

struct BuiltRows {
  ConversionRows rows;
  std::string log;
};

BuiltRows build_from(const std::filesystem::path& input, const nlohmann::json& mapping, bool skip_cleaning,
                     const std::filesystem::path& log_path, unsigned threads = 4) {
  auto range = read_conversion_input(input.string(), test::worker_threads());
  EXPECT_TRUE(range.ok()) << (range.ok() ? "" : range.error());
  if (!range) return {};
  auto table = read_mapping_rows(mapping);
  EXPECT_TRUE(table.ok()) << (table.ok() ? "" : table.error());
  if (!table) return {};
  auto log = CleaningLog::create(log_path);
  EXPECT_TRUE(log.ok()) << (log.ok() ? "" : log.error());
  if (!log) return {};
  BuiltRows built;
  built.rows = build_rows(*range, read_input_headers(*range), *table, skip_cleaning, *log,
                          std::make_shared<ColumnTable>(), threads);
  built.log = test::read_file(log_path);
  return built;
}

// Today's outputs of row building, recorded: both copies of every row, the
// cleaned cells and the cleaning log's bytes, for a curator-shaped workbook
// (shared strings, numbers, gaps, widths, dates) and an edge-case CSV.
TEST(BuildRows, RecordedOutputsStayTheSame) {
  test::TempDir dir;
  const auto workbook = dir / "specimens.xlsx";
  ASSERT_EQ(testdata::write_synthetic_workbook(workbook.string(), 1500), LXW_NO_ERROR);
  const auto csv = dir.write("edge.csv", edge_case_csv());
  struct Case {
    std::filesystem::path input;
    nlohmann::json mapping;
    bool skip_cleaning;
    std::size_t rows, cleaned;
    const char* rows_digest;
    const char* log_digest;
  };
  const Case cases[] = {
      {workbook, testdata::synthetic_table_data(), false, 1500, 7373, "b4b69c4e9ba77a4b", "d63169b3ba4ad57a"},
      {csv, edge_case_mapping(), false, 9, 77, "f85644350612920d", "91922e02d666a10f"},
      {csv, edge_case_mapping(), true, 9, 18, "e3e9023eee151c4e", "d8142d62bc1a179b"},
  };
  for (const auto& c : cases) {
    const auto built = build_from(c.input, c.mapping, c.skip_cleaning, dir / "log.tsv");
    const std::string rows = describe(built.rows);
    if (const char* dump = std::getenv("VELK_DUMP_ROWS")) {
      std::FILE* out = std::fopen((std::string(dump) + "/" + c.input.filename().string() + ".rows").c_str(), "a");
      std::fputs(rows.c_str(), out);
      std::fclose(out);
    }
    EXPECT_EQ(built.rows.size(), c.rows);
    EXPECT_EQ(built.rows.cleaned.count(), c.cleaned);
    EXPECT_EQ(digest(rows), c.rows_digest);
    EXPECT_EQ(digest(built.log), c.log_digest);
  }
}

// The same rows and the same log on one thread as on several, whatever
// order the chunks finish in.
TEST(BuildRows, ThreadCountChangesNothing) {
  test::TempDir dir;
  const auto workbook = dir / "specimens.xlsx";
  ASSERT_EQ(testdata::write_synthetic_workbook(workbook.string(), 2600), LXW_NO_ERROR);
  const auto csv = dir.write("edge.csv", edge_case_csv());
  for (const auto& [input, mapping] : {std::pair{workbook, testdata::synthetic_table_data()},
                                       std::pair{csv, edge_case_mapping()}}) {
    const auto one = build_from(input, mapping, false, dir / "one.tsv", 1);
    for (unsigned threads : {2u, 4u, 8u}) {
      const auto many = build_from(input, mapping, false, dir / "many.tsv", threads);
      EXPECT_EQ(describe(many.rows), describe(one.rows)) << input << " on " << threads << " threads";
      EXPECT_EQ(many.log, one.log) << input << " on " << threads << " threads";
    }
  }
}

// One long shared string shown by thousands of cells (a small workbook that
// names it everywhere): every row refers to one kept text instead of a copy
// of its own, so building the rows takes little memory. Copied, the rows
// below would need tens of gigabytes; the child process gets 2 GB of
// address space.
TEST(BuildRows, OneLongSharedStringIsKeptOnceForAllRows) {
  constexpr std::size_t kRows = 2000;
  const std::string long_text(8 << 20, 'a');  // cleaning leaves it as it is
  auto shared = std::make_shared<SharedTexts>();
  for (std::string_view text : {"note", "機関コード", "コレクションコード", "kana"}) {
    shared->refs.push_back(shared->arena.add(text));
  }
  shared->refs.push_back(shared->arena.add(long_text));
  const std::string kana_text = std::string(300, 'b') + "ﾔﾏﾈ";  // cleaning changes this one
  shared->refs.push_back(shared->arena.add(kana_text));
  CellRangeBuilder builder(shared);
  for (std::uint32_t col = 0; col < 4; ++col) builder.add_shared(0, col, col);
  for (std::uint32_t row = 1; row <= kRows; ++row) {
    for (std::uint32_t col = 0; col < 3; ++col) builder.add_shared(row, col, 4);
    builder.add_shared(row, 3, 5);
  }
  const CellRange range = builder.finish();
  const auto table = read_mapping_rows(nlohmann::json::array({
      {{"label", "備考"}, {"excelColumn", "note"}, {"value", ""}, {"type", "string"}},
      {{"label", "和名"}, {"excelColumn", "kana"}, {"value", ""}, {"type", "string"}},
  }));
  ASSERT_TRUE(table.ok());
  test::TempDir dir;
  const auto log_path = dir / "log.tsv";

  // Within 2 GiB, which copying the text into every row would pass by far.
  const std::string outcome = test::run_bounded({std::size_t{2} << 30, 120}, [&]() -> std::string {
    auto log = CleaningLog::create(log_path);
    if (!log) return log.error();
    const auto rows = build_rows(range, read_input_headers(range), *table, false, *log,
                                 std::make_shared<ColumnTable>(), 4);
    // Each place shows one kept text, the same bytes in every row.
    auto long_texts = [&](std::size_t i) {
      return std::array<std::optional<std::string_view>, 4>{
          rows.working[i].get("備考"), rows.validated[i].get("備考"), rows.validated[i].get("機関コード"),
          rows.input_collection_codes[i]};
    };
    const auto first = long_texts(0);
    bool shared_everywhere = rows.size() == kRows;
    for (const auto& text : first) shared_everywhere = shared_everywhere && text == long_text;
    const std::string cleaned_kana = std::string(300, 'b') + "ヤマネ";
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const auto texts = long_texts(i);
      for (std::size_t k = 0; k < texts.size(); ++k) {
        shared_everywhere = shared_everywhere && texts[k] && texts[k]->data() == first[k]->data() &&
                            texts[k]->size() == first[k]->size();
      }
      shared_everywhere = shared_everywhere && rows.working[i].get("和名") == cleaned_kana;
    }
    return shared_everywhere ? "shared" : "rows differ";
  });
  EXPECT_EQ(outcome, "shared");
  // The cleaned text is logged for every row, as for any other change.
  std::string expected_log(kCleaningLogHeader);
  for (std::size_t i = 0; i < kRows; ++i) {
    append_cleaning_log_line(expected_log, i + 2, "和名", "string", kana_text, std::string(300, 'b') + "ヤマネ");
  }
  EXPECT_TRUE(test::read_file(log_path) == expected_log);
}

// Texts that reach the rows without passing through cleaning (the input's
// own institution columns in the validated copy, its dataset number, its
// collection codes, and every mapped cell when cleaning is switched off)
// are what the spreadsheet program showed: a workbook's "_xHHHH_" escapes
// decoded once, a CSV file's texts as they are. Cleaning still sees, and
// logs, the stored text. Short and long (kept) texts alike.
TEST(BuildRows, TextsThatSkipCleaningAreTakenAsShown) {
  const std::string long_name = std::string(300, 'j') + "_x3042_";
  const std::string long_note = std::string(300, 'n') + "_x0041__x000D_";
  struct Cell {
    const char* header;
    std::string stored;
    std::string shown;  // in a workbook
  };
  const Cell cells[] = {
      {"機関コード", "KC_x004D_NH", "KCMNH"},
      {"機関名", "Kitahama_x000D_", "Kitahama\r"},
      {"機関名（日本語）", long_name, std::string(300, 'j') + "あ"},
      {"データセット管理番号", "4_x0031_", "41"},
      {"コレクションコード", "P_x004C_", "PL"},
      {"note", "A_x000D_\nB _x005F_x0041_ a_xyz", "A\r\nB _x0041_ a_xyz"},
      {"long", long_note, std::string(300, 'n') + "A\r"},
  };
  const auto table = read_mapping_rows(nlohmann::json::array({
      {{"label", "備考"}, {"excelColumn", "note"}, {"value", ""}, {"type", "string"}},
      {{"label", "科"}, {"excelColumn", "long"}, {"value", ""}, {"type", "string"}},
  }));
  ASSERT_TRUE(table.ok());
  test::TempDir dir;
  const auto log_path = dir / "log.tsv";

  for (const bool workbook : {true, false}) {
    CellRangeBuilder builder;
    for (std::uint32_t col = 0; col < std::size(cells); ++col) {
      builder.add_text(0, col, cells[col].header);
      builder.add_text(1, col, cells[col].stored);
    }
    if (workbook) builder.mark_texts_escaped();
    const CellRange range = builder.finish();
    auto shown = [&](std::size_t col) -> std::string_view { return workbook ? cells[col].shown : cells[col].stored; };

    for (const bool skip_cleaning : {false, true}) {
      SCOPED_TRACE(std::string(workbook ? "workbook" : "CSV") + (skip_cleaning ? ", cleaning off" : ", cleaning on"));
      auto cleaning_log = CleaningLog::create(log_path);
      ASSERT_TRUE(cleaning_log.ok());
      const auto rows = build_rows(range, read_input_headers(range), *table, skip_cleaning, *cleaning_log,
                                   std::make_shared<ColumnTable>(), 2);
      ASSERT_EQ(rows.size(), 1u);
      const DataRow& validated = rows.validated[0];
      const DataRow& working = rows.working[0];
      for (std::size_t col : {0, 1, 2}) EXPECT_EQ(validated.get(cells[col].header), shown(col)) << cells[col].header;
      EXPECT_EQ(working.get("データセット管理番号"), shown(3));
      EXPECT_EQ(validated.get("データセット管理番号"), shown(3));
      EXPECT_EQ(rows.input_collection_codes[0], shown(4));

      const std::string log = test::read_file(log_path);
      if (skip_cleaning) {
        EXPECT_EQ(working.get("備考"), shown(5));
        EXPECT_EQ(working.get("科"), shown(6));
        // Reading a text as shown is no cleaning: nothing logged or marked.
        EXPECT_EQ(log, "Row\tColumn\tType\tOriginal\tCleaned\n");
        EXPECT_EQ(rows.cleaned.count(), 0u);
      } else {
        EXPECT_EQ(working.get("備考"), "A B _x0041_ a_xyz");
        EXPECT_EQ(working.get("科"), std::string(300, 'n') + "A");
        // The log keeps the text before cleaning as stored.
        std::string expected = "Row\tColumn\tType\tOriginal\tCleaned\n";
        append_cleaning_log_line(expected, 2, "備考", "string", cells[5].stored, "A B _x0041_ a_xyz");
        append_cleaning_log_line(expected, 2, "科", "string", cells[6].stored, std::string(300, 'n') + "A");
        EXPECT_EQ(log, expected);
      }
    }
  }
}

}  // namespace
}  // namespace velk
