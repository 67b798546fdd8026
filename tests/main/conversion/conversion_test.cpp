// Whole conversions through the router, as the page starts them: inputs
// built in the test, then the cleaning log's bytes, the converted workbook
// read back with our reader and with openpyxl, and the progress events.
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <xlsxwriter.h>

#include "main/commands/page_records.hpp"
#include "main/conversion/conversion_input.hpp"
#include "main/rules_db_cache.hpp"
#include "platform/grid/cell_text.hpp"
#include "platform/xlsx/reader/xlsx_reader.hpp"
#include "conversion_run.hpp"
#include "support/digest.hpp"
#include "support/fake_app.hpp"
#include "support/sqlite_script.hpp"
#include "support/workbook_probe.hpp"
#include "testdata_gen/specimen_input.hpp"

namespace velk {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr std::string_view kLogHeader = "Row\tColumn\tType\tOriginal\tCleaned\n";

using test::location_items;

json map_column(const char* label, const char* column, const char* type = "string") {
  return {{"id", 0}, {"label", label}, {"excelColumn", column}, {"value", ""}, {"type", type}};
}

json map_value(const char* label, json value, const char* type = "string") {
  return {{"id", 0}, {"label", label}, {"excelColumn", ""}, {"value", std::move(value)}, {"type", type}};
}

/// One conversion's inputs and the files it leaves.
struct ConversionRun : test::ConversionRun {
  ConversionRun() {
    // Every conversion sets up the validation engine: the build's sealed
    // resources, and a rules database without rules so that no row gets an
    // error (tests/main/conversion/conversion_validation_test.cpp runs the shipped rules).
    app.set_resource_dir(VELK_APP_DIR);
    const auto db = get_db_cache_path(app);
    fs::create_directories(db->parent_path());
    test::run_sql(db->string(), test::read_file(fs::path(VELK_SOURCE_DIR) / "resources/initial_db/schema.sql"));
    fs::create_directories(out_dir);
    args = {{"selectedOutputDir", out_dir.string()}, {"datasetId", ""}, {"displayDatasetId", "DS-1"},
            {"redDataCheck", "チェックしない"},     {"locationItems", location_items()},
            {"tableData", json::array()}};
  }

  fs::path input(std::string_view name, std::string_view bytes) const {
    return app.root().write(std::string("in/") + std::string(name), bytes);
  }

  CommandAnswer run(const fs::path& input_path) { return run_input(input_path); }

  std::vector<int> progress() const {
    std::vector<int> out;
    for (const auto& p : app.payloads("conversion-progress")) out.push_back(p.get<int>());
    return out;
  }
};

/// Cell texts of the converted workbook's first sheet through our reader,
/// row by row; numbers marked with a leading "#". Texts as stored, or with
/// `shown` as a spreadsheet program shows them (escapes decoded).
std::vector<std::vector<std::string>> read_back(const fs::path& workbook, bool shown = false) {
  auto book = XlsxWorkbook::open(workbook);
  EXPECT_TRUE(book.ok()) << (book.ok() ? "" : book.error());
  if (!book) return {};
  auto range = book->read_sheet(std::size_t{0});
  EXPECT_TRUE(range.ok());
  if (!range) return {};
  std::vector<std::vector<std::string>> rows;
  for (std::size_t r = 0; r < range->height(); ++r) {
    auto& row = rows.emplace_back();
    for (std::size_t c = 0; c < range->width(); ++c) {
      const CellValue cell = range->get(r, c);
      const bool number = cell.kind == CellKind::Integer || cell.kind == CellKind::Float;
      row.push_back(number ? "#" + cell_text(cell) : shown ? shown_cell_text(*range, r, c) : cell_text(cell));
    }
  }
  return rows;
}

/// Writes an xlsx input with libxlsxwriter; `fill` writes its cells.
template <class Fill>
fs::path write_xlsx(const fs::path& path, Fill fill) {
  fs::create_directories(path.parent_path());
  lxw_workbook* book = workbook_new(path.string().c_str());
  lxw_worksheet* sheet = workbook_add_worksheet(book, nullptr);
  fill(book, sheet);
  EXPECT_EQ(workbook_close(book), LXW_NO_ERROR);
  return path;
}

TEST(Conversion, CsvInputGivesLogWorkbookAndProgress) {
  ConversionRun run;
  run.args["datasetId"] = "42";
  run.args["tableData"] = json::array({
      map_column("コレクションコード", "code", "latin1"),
      map_column("和名", "name"),
      map_column("個体数", "count", "int"),
      map_column("記録年（始め）", "year"),
      map_column("記録月（始め）", "month"),
      map_column("記録年月日（始め）", "nowhere", "date"),
      map_value("GBIF公開フラグ", true),
      map_value("機関コード", "ABC-DEF-1", "latin1"),
      map_column("データセット管理番号", "code"),
  });
  const auto input = run.input("specimens.csv",
                               "code,name,count,year,month,データセット管理番号\n"
                               "ＡＢ１,ﾔﾏﾈ,3,2024,5,41\n"
                               "C-2,ヤマネ, 12 ,99,,\n"
                               "C3,,x,,,42\n");
  const auto answer = run.run(input);
  ASSERT_TRUE(answer.ok) << answer.text;
  EXPECT_EQ(answer.text, "null");

  EXPECT_EQ(test::read_file(run.log("specimens")),
            std::string(kLogHeader) +
                "2\tコレクションコード\tlatin1\tＡＢ１\tAB1\n"
                "2\t和名\tstring\tﾔﾏﾈ\tヤマネ\n"
                "2\tGBIF公開フラグ\tstring\t1\t公開\n"
                "3\t個体数\tint\t 12 \t12\n"
                "3\tGBIF公開フラグ\tstring\t1\t公開\n"
                "4\tGBIF公開フラグ\tstring\t1\t公開\n");
  EXPECT_EQ(run.progress(), (std::vector<int>{33, 66, 100}));

  // Columns: 10 fixed, コレクションコード, 和名, 個体数, 記録年月日（始め）,
  // GBIF公開フラグ, 機関コード, データセット管理番号 (the year and month
  // columns are not shown).
  const auto rows = read_back(run.output("specimens"));
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(rows[0].begin() + 10, rows[0].end()),
            (std::vector<std::string>{"コレクションコード", "和名", "個体数", "記録年月日（始め）", "GBIF公開フラグ",
                                      "機関コード", "データセット管理番号"}));
  EXPECT_EQ(std::vector<std::string>(rows[1].begin() + 10, rows[1].end()),
            (std::vector<std::string>{"AB1", "ヤマネ", "#3", "202405**", "公開", "ABC-DEF-1", "41"}));
  // an input column's collection code is never cut; a year is padded
  EXPECT_EQ(std::vector<std::string>(rows[2].begin() + 10, rows[2].end()),
            (std::vector<std::string>{"C-2", "ヤマネ", "#12", "0099****", "公開", "ABC-DEF-1", ""}));
  EXPECT_EQ(rows[3][12], "x");  // not a number: a text cell
  for (std::size_t r = 1; r < 4; ++r) {
    EXPECT_EQ(rows[r][0], "#0");
    EXPECT_EQ(rows[r][6], "42");
  }

  const json sheet = test::probe_with_openpyxl(run.output("specimens"));
  ASSERT_FALSE(sheet.contains("error")) << sheet.dump();
  const json& cells = sheet["cells"];
  EXPECT_EQ(sheet["autofilter"], "A1:Q4");
  EXPECT_EQ(cells["G2"]["fill"], "FF02B5F0");  // the row's own number 41 differs from 42
  EXPECT_EQ(cells["G4"]["fill"], nullptr);     // 42 is the same
  EXPECT_EQ(cells["K2"]["fill"], "FFADD8E6");  // cleaned
  EXPECT_EQ(cells["K3"]["fill"], nullptr);
  EXPECT_EQ(cells["M3"]["type"], "n");
  EXPECT_EQ(cells["O2"]["fill"], "FFADD8E6");  // the publication flag counts as cleaned
  EXPECT_EQ(cells["A2"]["type"], "n");

  const auto csv = test::convert_with_libreoffice(run.output("specimens"), run.app.root().path());
  ASSERT_TRUE(csv.has_value());
  EXPECT_NE(csv->find("0,,,,,,42,,,,AB1,ヤマネ,3,202405**,公開,ABC-DEF-1,41"), std::string::npos) << *csv;
}

TEST(Conversion, XlsxInputCellTextsAndRangeOffset) {
  ConversionRun run;
  run.args["tableData"] = json::array({map_column("備考", "remarks"), map_column("数量", "amount", "numeric"),
                                       map_column("同定年月日", "when", "date"),
                                       map_column("レッドデータ確認種", "red")});
  run.args["locationItems"] = location_items(true);
  run.args["tableData"].push_back(map_column("都道府県", "pref"));
  // Two empty rows and one empty column before the range; a date cell, a
  // float, a half-width kana text, and a row red-listed by the mapping.
  const auto input = write_xlsx(run.app.root() / "in" / "sheet.xlsx", [](lxw_workbook* book, lxw_worksheet* s) {
    lxw_format* date = workbook_add_format(book);
    format_set_num_format(date, "yyyy-mm-dd");
    const char* headers[] = {"remarks", "amount", "when", "red", "pref"};
    for (int c = 0; c < 5; ++c) worksheet_write_string(s, 2, 1 + c, headers[c], nullptr);
    worksheet_write_string(s, 3, 1, "a\tb", nullptr);
    worksheet_write_number(s, 3, 2, 2.50, nullptr);
    lxw_datetime jan15 = {2024, 1, 15, 0, 0, 0};
    worksheet_write_datetime(s, 3, 3, &jan15, date);
    worksheet_write_string(s, 3, 5, "Tokyo", nullptr);
    worksheet_write_string(s, 4, 1, "ok", nullptr);
    worksheet_write_string(s, 4, 4, "ヤマネ／ヤマネ／Glirulus japonicus", nullptr);
    worksheet_write_string(s, 4, 5, "Tokyo", nullptr);
  });
  const auto answer = run.run(input);
  ASSERT_TRUE(answer.ok) << answer.text;
  // The sheet's fourth row is the range's second row: row 2 of the log.
  EXPECT_EQ(test::read_file(run.log("sheet")), std::string(kLogHeader) + "2\t備考\tstring\ta\tb\ta b\n");
  const auto rows = read_back(run.output("sheet"));
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[1][10], "a b");
  EXPECT_EQ(rows[1][11], "#2.5");
  EXPECT_EQ(rows[1][12], "45306");  // the serial number, which no date form matches
  EXPECT_EQ(rows[1][14], "Tokyo");
  EXPECT_EQ(rows[2][4], "ヤマネ／ヤマネ／Glirulus japonicus");

  const json cells = test::probe_with_openpyxl(run.output("sheet"))["cells"];
  EXPECT_EQ(cells["O3"]["value"], nullptr);  // masked in the red-listed row
  EXPECT_EQ(cells["O3"]["fill"], "FFFFA500");
  EXPECT_TRUE(cells["A3"]["bold"]);
  EXPECT_EQ(cells["K3"]["font_color"], "FFFF0000");
  EXPECT_EQ(cells["O2"]["value"], "Tokyo");
  EXPECT_EQ(cells["L2"]["type"], "n");
}

TEST(Conversion, StoredEscapesAreDecodedOnceAndBlankLookingRowsAreNoRecords) {
  ConversionRun run;
  run.args["tableData"] = json::array({map_column("備考", "remarks"), map_column("和名", "name_x0041_")});
  // The header is matched as the header command shows it; the texts are
  // what Excel stores for "literal _x0041_ text" and for a line break typed
  // as CR LF. Formulas whose result is "" fill rows 3 to 50.
  const auto input = write_xlsx(run.app.root() / "in" / "esc.xlsx", [](lxw_workbook*, lxw_worksheet* s) {
    worksheet_write_string(s, 0, 0, "remarks", nullptr);
    worksheet_write_string(s, 0, 1, "name_x005F_x0041_", nullptr);
    worksheet_write_string(s, 1, 0, "literal _x005F_x0041_ text", nullptr);
    worksheet_write_string(s, 1, 1, "ABC_x000D_\nDEF", nullptr);
    for (lxw_row_t r = 2; r < 50; ++r) {
      for (lxw_col_t c = 0; c < 2; ++c) worksheet_write_formula_str(s, r, c, "=IF(1,\"\")", nullptr, "");
    }
  });
  const auto answer = run.run(input);
  ASSERT_TRUE(answer.ok) << answer.text;
  EXPECT_EQ(test::read_file(run.log("esc")), std::string(kLogHeader) +
                                                 "2\t備考\tstring\tliteral _x005F_x0041_ text\tliteral _x0041_ text\n"
                                                 "2\t和名\tstring\tABC_x000D_\nDEF\tABC DEF\n");
  const auto rows = read_back(run.output("esc"));
  ASSERT_EQ(rows.size(), 2u);                                // one record, not 49
  EXPECT_EQ(rows[1][10], "literal _x005F_x0041_ text");     // stored so that Excel shows _x0041_
  EXPECT_EQ(rows[1][11], "ABC DEF");
  EXPECT_EQ(run.progress(), std::vector<int>{100});
}

// What reaches the converted workbook without cleaning (the input's own
// dataset number always, every mapped cell with cleaning off) is written as
// the input showed it: a workbook's escapes decoded once, a CSV file's text
// as it is. Numeric columns then take the same number-or-text rule as any
// cleaned text, and the dataset number is compared with the chosen one as
// shown.
TEST(Conversion, TextsThatSkipCleaningAreWrittenAsShown) {
  struct Case {
    const char* input;
    bool skip_cleaning;
    std::vector<std::string> cells;  // データセット管理番号, 備考, 個体数 as shown
    json dataset_fill;               // the fixed dataset-number column
  };
  const json blue = "FF02B5F0";
  const Case cases[] = {
      {"book.xlsx", true, {"#41", "A\r\nB", "#12"}, nullptr},
      {"book.xlsx", false, {"#41", "A B", "#12"}, nullptr},
      {"flat.csv", true, {"4_x0031_", "A_x000D_\nB", "1_x0032_"}, blue},
      {"flat.csv", false, {"4_x0031_", "A B", "#12"}, blue},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.input) + (c.skip_cleaning ? ", cleaning off" : ", cleaning on"));
    ConversionRun run;
    run.app.core_state().set_admin_unlocked(true);
    run.args["skipDataCleaning"] = c.skip_cleaning;
    run.args["datasetId"] = "41";
    run.args["tableData"] = json::array({
        map_value("データセット管理番号", "7", "int"),  // the input's own column overrides it
        map_column("備考", "note"),
        map_column("個体数", "count", "int"),
    });
    fs::path input;
    if (fs::path(c.input).extension() == ".xlsx") {
      input = write_xlsx(run.app.root() / "in" / c.input, [](lxw_workbook*, lxw_worksheet* s) {
        // Stored as written: Excel shows 41, a line break and 12.
        const char* cells[2][3] = {{"データセット管理番号", "note", "count"}, {"4_x0031_", "A_x000D_\nB", "1_x0032_"}};
        for (lxw_row_t r = 0; r < 2; ++r) {
          for (lxw_col_t col = 0; col < 3; ++col) worksheet_write_string(s, r, col, cells[r][col], nullptr);
        }
      });
    } else {
      input = run.input(c.input, "データセット管理番号,note,count\n4_x0031_,\"A_x000D_\nB\",1_x0032_\n");
    }
    const auto answer = run.run(input);
    ASSERT_TRUE(answer.ok) << answer.text;
    const auto rows = read_back(run.output(input.stem().string()), true);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(rows[1].begin() + 10, rows[1].end()), c.cells);
    EXPECT_EQ(test::probe_with_openpyxl(run.output(input.stem().string()))["cells"]["G2"]["fill"], c.dataset_fill);
    if (c.skip_cleaning) EXPECT_EQ(test::read_file(run.log(input.stem().string())), kLogHeader);
  }
}

TEST(Conversion, FixedValuesHeadersAndOverrides) {
  ConversionRun run;
  run.app.core_state().set_admin_unlocked(true);
  run.args["skipDataCleaning"] = true;
  json both = map_value("備考", "fixed");
  both["excelColumn"] = "dup";
  run.args["tableData"] = json::array({
      map_value("コレクションコード", "ABC-DEF-1", "latin1"),  // a fixed value is cut after its first "-"
      both,                                                    // the value wins over the column
      map_column("和名", "dup"),                               // the first of two equal headers
      map_value("ジャパンサーチ公開フラグ", false),            // the flag rule runs without cleaning
      map_value("データセット管理番号", "7"),                  // the input's own column overrides it
      map_column("学名", "列3"),                               // no such header: empty
  });
  const auto input = run.input("fixed.csv", "dup,dup,データセット管理番号\nfirst,second, 9 \n");
  ASSERT_TRUE(run.run(input).ok);
  EXPECT_EQ(test::read_file(run.log("fixed")), std::string(kLogHeader) + "2\tジャパンサーチ公開フラグ\tstring\t0\t非公開\n");
  const auto rows = read_back(run.output("fixed"));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(std::vector<std::string>(rows[1].begin() + 10, rows[1].end()),
            (std::vector<std::string>{"DEF-1", "fixed", "first", "非公開", " 9 ", ""}));
}

TEST(Conversion, HeaderOnlyAndEmptyInputs) {
  {
    ConversionRun run;
    run.args["tableData"] = json::array({map_column("和名", "name")});
    const auto answer = run.run(run.input("header.csv", "name\n"));
    ASSERT_TRUE(answer.ok) << answer.text;
    EXPECT_EQ(test::read_file(run.log("header")), kLogHeader);
    EXPECT_TRUE(run.progress().empty());
    const json sheet = test::probe_with_openpyxl(run.output("header"));
    EXPECT_EQ(sheet["max_row"], 1);
    EXPECT_EQ(sheet["autofilter"], "A1:K1");
  }
  const std::pair<std::string, std::string> empty_inputs[] = {
      {"empty.csv", "CSV file is empty"},
      {"blank.xlsx", "Input file is empty"},
      {"words.txt", "Failed to open Excel file: "},
  };
  for (const auto& [name, text] : empty_inputs) {
    ConversionRun run;
    fs::path input;
    if (name == "blank.xlsx") {
      input = write_xlsx(run.app.root() / "in" / name, [](lxw_workbook*, lxw_worksheet*) {});
    } else {
      input = run.input(name, name == "empty.csv" ? "" : "not a workbook");
    }
    const auto answer = run.run(input);
    EXPECT_FALSE(answer.ok) << name;
    EXPECT_TRUE(answer.text.starts_with(text)) << name << ": " << answer.text;
    const std::string stem = fs::path(name).stem().string();
    EXPECT_EQ(test::read_file(run.log(stem)), kLogHeader) << name;
    EXPECT_FALSE(fs::exists(run.output(stem))) << name;
  }
}

TEST(Conversion, FailuresKeepWhatWasWritten) {
  // An output folder that does not exist: nothing can be written.
  {
    ConversionRun run;
    run.args["selectedOutputDir"] = (run.out_dir / "missing").string();
    const auto answer = run.run(run.input("a.csv", "x\n1\n"));
    EXPECT_EQ(answer.text, "Failed to create log file at \"" + (run.out_dir / "missing" / "a_cleaning_log.tsv").string() +
                               "\": No such file or directory");
  }
  // A failure after the log was written: the log is complete and an older
  // workbook of the same name survives whole.
  {
    ConversionRun run;
    run.args["tableData"] = json::array({map_column("和名", "name")});
    const std::string older = "older output bytes";
    fs::create_directory(run.output("b"));  // the save cannot move over a folder
    run.app.root().write("out/b_output.xlsx/keep", older);
    const auto answer = run.run(run.input("b.csv", "name\nﾔﾏﾈ\n"));
    EXPECT_FALSE(answer.ok);
    EXPECT_TRUE(answer.text.starts_with("Failed to save output file: ")) << answer.text;
    EXPECT_EQ(test::read_file(run.log("b")), std::string(kLogHeader) + "2\t和名\tstring\tﾔﾏﾈ\tヤマネ\n");
    EXPECT_EQ(test::read_file(run.output("b") / "keep"), older);
    EXPECT_EQ(std::distance(fs::directory_iterator(run.out_dir), {}), 2);  // no temporary file left
  }
  // A failed input leaves an older workbook untouched.
  {
    ConversionRun run;
    run.app.root().write("out/c_output.xlsx", "older");
    EXPECT_FALSE(run.run(run.input("c.csv", "a,b\n1\n")).ok);
    EXPECT_EQ(test::read_file(run.output("c")), "older");
  }
}

// Two conversions of one output set (the same input stem into one folder)
// at once: the second waits until the first has ended, then runs, so that
// the log and the workbook are each one conversion's whole, the same one's.
// The first one's input is a pipe, which holds it between its log's header
// and its rows for as long as the test wants.
TEST(Conversion, ASecondConversionOfTheSameOutputSetWaitsForTheFirst) {
  ConversionRun first, second;
  second.args["selectedOutputDir"] = first.out_dir.string();
  for (ConversionRun* run : {&first, &second}) run->args["tableData"] = json::array({map_column("和名", "name")});
  const fs::path piped = first.app.root() / "in" / "specimens.csv";
  fs::create_directories(piped.parent_path());
  ASSERT_EQ(::mkfifo(piped.c_str(), 0600), 0);
  const fs::path plain = second.input("specimens.csv", "name\nｱｶﾈｽﾞﾐ\n");
  const fs::path log = first.log("specimens");

  CommandAnswer first_answer, second_answer;
  std::thread first_thread([&] { first_answer = first.run(piped); });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  std::error_code ignored;
  while (fs::file_size(log, ignored) != kLogHeader.size() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::atomic<bool> second_ended = false;
  std::thread second_thread([&] {
    second_answer = second.run(plain);
    second_ended = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(second_ended) << "the second conversion did not wait for the first";
  std::ofstream(piped) << "name\nﾔﾏﾈ\n";
  first_thread.join();
  second_thread.join();

  EXPECT_TRUE(first_answer.ok) << first_answer.text;
  EXPECT_TRUE(second_answer.ok) << second_answer.text;
  EXPECT_EQ(test::read_file(log), std::string(kLogHeader) + "2\t和名\tstring\tｱｶﾈｽﾞﾐ\tアカネズミ\n");
  const auto rows = read_back(first.output("specimens"));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_NE(std::find(rows[1].begin(), rows[1].end(), "アカネズミ"), rows[1].end());
  EXPECT_TRUE(fs::exists(first.summary("specimens")));
}

TEST(Conversion, SkipSwitchesNeedTheAdminLockOpen) {
  ConversionRun run;
  run.args["tableData"] = json::array({map_column("和名", "name")});
  run.args["skipDataCleaning"] = true;
  const auto input = run.input("s.csv", "name\nﾔﾏﾈ\n");
  const auto refused = run.run(input);
  EXPECT_FALSE(refused.ok);
  EXPECT_FALSE(fs::exists(run.log("s")));

  run.app.core_state().set_admin_unlocked(true);
  const auto answer = run.run(input);
  ASSERT_TRUE(answer.ok) << answer.text;
  EXPECT_EQ(test::read_file(run.log("s")), kLogHeader);
  EXPECT_EQ(read_back(run.output("s"))[1][10], "ﾔﾏﾈ");
}

using velk::test::digest;

// The converted workbook's cells and the cleaning log of a curator-shaped
// workbook, recorded: the parallel stages must give these bytes and cells.
TEST(Conversion, RecordedOutputsOfACuratorShapedWorkbook) {
  ConversionRun run;
  run.args["datasetId"] = "42";
  run.args["tableData"] = testdata::synthetic_table_data();
  const auto input = run.app.root() / "in" / "specimens.xlsx";
  fs::create_directories(input.parent_path());
  ASSERT_EQ(testdata::write_synthetic_workbook(input.string(), 1200), LXW_NO_ERROR);
  const auto answer = run.run(input);
  ASSERT_TRUE(answer.ok) << answer.text;
  std::string cells;
  for (const auto& row : read_back(run.output("specimens"))) {
    for (const auto& cell : row) cells += cell + "\t";
    cells += "\n";
  }
  const std::string log = test::read_file(run.log("specimens"));
  EXPECT_EQ(cells.size(), 718535u);
  EXPECT_EQ(digest(cells), "dacc63428f267bac");
  EXPECT_EQ(log.size(), 293502u);
  EXPECT_EQ(digest(log), "2fd951dd997a3f03");
}

TEST(Conversion, HundredRowsProgress) {
  ConversionRun run;
  std::string csv = "n\n";
  for (int i = 0; i < 100; ++i) csv += std::to_string(i) + "\n";
  ASSERT_TRUE(run.run(run.input("hundred.csv", csv)).ok);
  const auto progress = run.progress();
  ASSERT_EQ(progress.size(), 100u);
  EXPECT_EQ(progress[28], 28);
  EXPECT_EQ(progress[29], 30);
  EXPECT_EQ(progress.back(), 100);
}

TEST(Conversion, MoreRowsThanASheetHoldsFailWithoutWritingAWorkbook) {
  ConversionRun run;
  run.args["tableData"] = json::array({map_column("備考", "n")});
  run.app.root().write("out/big_output.xlsx", "older");
  std::string csv = "n\n";
  csv.reserve(3 * 1048577);
  for (std::size_t i = 0; i < 1048576; ++i) csv += "x\n";  // 1,048,577 rows with the header
  const auto answer = run.run(run.input("big.csv", csv));
  EXPECT_FALSE(answer.ok);
  // The reader refuses a CSV file of more records than a sheet has rows
  // before any row is built.
  EXPECT_EQ(answer.text,
            "Failed to parse CSV row: CSV error: record 1048576 (line: 1048577, byte: 2097152): found more records "
            "than the 1048576 rows a sheet holds");
  EXPECT_EQ(test::read_file(run.output("big")), "older");
  EXPECT_TRUE(run.progress().empty());
  EXPECT_EQ(std::distance(fs::directory_iterator(run.out_dir), {}), 2);
}

}  // namespace
}  // namespace velk
