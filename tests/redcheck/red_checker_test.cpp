/*
 * Tests RedChecker, which loads a Japanese-to-romaji prefecture mapping from an SQLite rules
 * database and red-list entries keyed by their wamei from sheets. It then fills three result
 * columns on each data row from Japan. The helpers build each input: an SQLite file holding only
 * the prefectures table, a CellRange from rows of texts, and DataRows sharing one ColumnTable. The
 * fixture loads the mapping in its constructor, before any sheet, so every TEST_F can load sheets
 * and check rows with it in place. The last tests build real workbooks with libxlsxwriter to drive
 * load_redlist end to end.
 */
#include "redcheck/red_checker.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <xlsxwriter.h>

#include <map>
#include <sstream>

#include "platform/grid/cell_range.hpp"
#include "support/temp_dir.hpp"

namespace velk {
namespace {

using ::testing::HasSubstr;

// A rules database holding only the prefectures table.
std::string prefecture_db(const test::TempDir& dir,
                          const std::vector<std::pair<std::string, std::string>>& rows) {
  // The file sits in the caller's temp dir, and each fixture has its own dir, so tests do not
  // share one database.
  const auto path = (dir / "rules.db").string();
  sqlite3* db = nullptr;
  // EXPECT and not ASSERT, because gtest's ASSERT macros return void and this helper returns the
  // path. The exec, prepare and step results go unchecked.
  EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  sqlite3_exec(db, "CREATE TABLE prefectures (name_ja TEXT, name_en TEXT)", nullptr, nullptr, nullptr);
  for (const auto& [ja, en] : rows) {
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO prefectures VALUES (?, ?)", -1, &insert, nullptr);
    // SQLITE_TRANSIENT makes SQLite copy the text, since ja and en are loop references.
    sqlite3_bind_text(insert, 1, ja.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 2, en.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(insert);
    sqlite3_finalize(insert);
  }
  sqlite3_close(db);
  return path;
}

// Six prefectures for the fixture's mapping; Tottori and Hyogo have romaji that the red list
// spells otherwise.
const std::vector<std::pair<std::string, std::string>> kPrefectures = {
    {"北海道", "Hokkaido"}, {"東京都", "Tokyo"},  {"大阪府", "Osaka"},
    {"鳥取県", "Tottori"},  {"鹿児島県", "Kagoshima"}, {"兵庫県", "Hyogo"},
};

// A sheet given as rows of texts; the first row holds the headers.
CellRange sheet(const std::vector<std::vector<std::string>>& rows) {
  // Empty texts add no cell, so a blank in rows leaves that cell absent in the range.
  CellRangeBuilder builder;
  for (std::uint32_t r = 0; r < rows.size(); ++r)
    for (std::uint32_t c = 0; c < rows[r].size(); ++c)
      if (!rows[r][c].empty()) builder.add_text(r, c, rows[r][c]);
  return builder.finish();
}

// Builds one DataRow over the shared table, setting each cell by its column name.
DataRow row(const std::shared_ptr<ColumnTable>& table, const std::map<std::string, std::string>& cells) {
  DataRow data(table);
  for (const auto& [column, text] : cells) data.set(column, text);
  return data;
}

class RedCheckerTest : public ::testing::Test {
 protected:
  // dir is declared before checker and table, so it is constructed first, and the constructor body
  // can put the rules database in it.
  RedCheckerTest() : checker(TargetCategory::Animal), table(std::make_shared<ColumnTable>()) {
    EXPECT_TRUE(checker.load_prefecture_mapping(prefecture_db(dir, kPrefectures)).ok());
  }

  // Every sheet these tests load has a wamei header; this fails the test if the checker did not
  // find one.
  void load(const std::vector<std::vector<std::string>>& rows) {
    bool has_wamei = false;
    checker.load_sheet("sheet1", sheet(rows), has_wamei);
    ASSERT_TRUE(has_wamei);
  }

  // Runs the check on one row from Japan and answers the row afterwards.
  DataRow check(std::map<std::string, std::string> cells) {
    // emplace leaves any country the caller gave, so only cells without 国 default to Japan.
    cells.emplace("国", "Japan");
    std::vector<DataRow> rows{row(table, cells)};
    checker.check_and_update_rows(rows);
    return rows[0];
  }

  test::TempDir dir;
  RedChecker checker;
  std::shared_ptr<ColumnTable> table;
};

// Only the exact texts select a category; a leading or trailing blank, or any other text, gives
// NoCheck, which has no workbook name.
TEST(TargetCategory, ExactTextsSelectCategories) {
  EXPECT_EQ(target_category_from_str("植物"), TargetCategory::Plant);
  EXPECT_EQ(target_category_from_str("動物"), TargetCategory::Animal);
  EXPECT_EQ(target_category_from_str("昆虫"), TargetCategory::Insect);
  EXPECT_EQ(target_category_from_str("昆虫・動物"), TargetCategory::AnimalInsect);
  EXPECT_EQ(target_category_from_str(" 植物"), TargetCategory::NoCheck);
  EXPECT_EQ(target_category_from_str("植物 "), TargetCategory::NoCheck);
  EXPECT_EQ(target_category_from_str("チェックしない"), TargetCategory::NoCheck);
  EXPECT_EQ(red_list_workbook_name(TargetCategory::AnimalInsect), "rdb_animal_insect.xlsx");
  EXPECT_FALSE(red_list_workbook_name(TargetCategory::NoCheck).has_value());
}

// Only whole-string variants are rewritten, e.g. Toukyou to tokyo; Toukyou-To is only lowercased,
// and Tottori loses one t.
TEST(NormalizeRomajiToExcel, OnlyWholeVariantsChange) {
  EXPECT_EQ(normalize_romaji_to_excel("OOSAKA"), "osaka");
  EXPECT_EQ(normalize_romaji_to_excel("Toukyou"), "tokyo");
  EXPECT_EQ(normalize_romaji_to_excel("Toukyou-To"), "toukyou-to");
  EXPECT_EQ(normalize_romaji_to_excel("Tottori"), "totori");
  EXPECT_EQ(normalize_romaji_to_excel("Nagano"), "nagano");
}

// Entries are joined with ｜. An empty rank shows as - and a flag follows its rank after ／. If
// every entry is wholly empty the result is empty, and equal ranks are not merged (VU｜VU).
TEST(JoinRedListValues, RanksFlagsAndDashes) {
  auto entry = [](std::string rank, std::string flag) {
    RedListEntry e;
    e.red_list_original = std::move(rank);
    e.aceswff_flag = std::move(flag);
    return e;
  };
  struct Case {
    std::vector<RedListEntry> entries;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {{entry("EN", "")}, "EN"},
      {{entry("EN", ""), entry("", "")}, "EN｜-"},
      {{entry("", ""), entry("", "")}, ""},
      {{entry("", "A")}, "-／A"},
      {{entry("VU", ""), entry("VU", "")}, "VU｜VU"},
  };
  for (const auto& c : cases) EXPECT_EQ(RedChecker::join_red_list_values(c.entries), c.expected);
}

// Each entry gives wamei／base／scientific. Equal triples collapse to their first occurrence, so
// three entries with the first and third equal give a／b／c｜a／／d.
TEST(JoinRedSpeciesValues, DuplicatesCollapseInOrder) {
  auto entry = [](std::string wamei, std::string base, std::string scientific) {
    RedListEntry e;
    e.wamei = std::move(wamei);
    e.japanese_name_base = std::move(base);
    e.scientific_name_base = std::move(scientific);
    return e;
  };
  EXPECT_EQ(RedChecker::join_red_species_values({entry("イヌワシ", "イヌワシ", "Aquila chrysaetos"),
                                                 entry("イヌワシ", "イヌワシ", "Aquila chrysaetos")}),
            "イヌワシ／イヌワシ／Aquila chrysaetos");
  EXPECT_EQ(RedChecker::join_red_species_values({entry("a", "b", "c"), entry("a", "", "d"), entry("a", "b", "c")}),
            "a／b／c｜a／／d");
}

// The database spells TOTTORI and hyougo, yet the pieces still find the keys totori and hyougo,
// and the labels come from the Japanese names.
TEST(LoadPrefectureMapping, CorrectsOnlyTheTwoRedListSpellings) {
  test::TempDir dir;
  RedChecker checker(TargetCategory::Plant);
  ASSERT_TRUE(checker.load_prefecture_mapping(prefecture_db(dir, {{"鳥取県", "TOTTORI"}, {"兵庫県", "hyougo"}})).ok());
  auto table = std::make_shared<ColumnTable>();
  RedListEntry ranked;
  ranked.prefecture_ranks = {{"totori", "NT"}, {"hyougo", "CR"}};
  EXPECT_EQ(checker.get_prefecture_ranks_for_row(row(table, {{"都道府県（日本語）", "鳥取県／兵庫県"}}), {ranked}),
            "[鳥取県]NT／[兵庫県]CR");
}

// An empty file has no prefectures table, so preparing the select fails. A row whose name_en is
// the integer 3 fails while rows are read. Each error carries the text that says which step
// failed.
TEST(LoadPrefectureMapping, DatabaseFailuresCarryTheirTexts) {
  test::TempDir dir;
  RedChecker checker(TargetCategory::Plant);
  const auto path = (dir / "empty.db").string();
  auto result = checker.load_prefecture_mapping(path);
  ASSERT_FALSE(result.ok());
  EXPECT_THAT(result.error(), HasSubstr("Failed to prepare statement: "));

  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  sqlite3_exec(db, "CREATE TABLE prefectures (name_ja, name_en); INSERT INTO prefectures VALUES ('x', 3)",
               nullptr, nullptr, nullptr);
  sqlite3_close(db);
  result = checker.load_prefecture_mapping(path);
  ASSERT_FALSE(result.ok());
  EXPECT_THAT(result.error(), HasSubstr("Failed to process row: "));
}

// Pieces are split on full-width or ASCII slashes and trimmed of ASCII and full-width blanks. A
// known prefecture with no rank gives -, and the beginning of a name matches, so 大阪 finds 大阪府. A
// piece that is more than a name gives no result at all. Results for each entry are joined with ｜,
// and the pieces within an entry with ／.
TEST_F(RedCheckerTest, PrefectureRanksPerPieceAndEntry) {
  RedListEntry osaka_only;
  osaka_only.prefecture_ranks = {{"osaka", "VU"}};
  RedListEntry unranked;
  RedListEntry tokyo_only;
  tokyo_only.prefecture_ranks = {{"tokyo", "EN"}};
  struct Case {
    std::string prefecture_text;
    std::vector<RedListEntry> entries;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"大阪府／北海道", {osaka_only}, "[大阪府]VU／-"},
      {"大阪府/北海道", {osaka_only}, "[大阪府]VU／-"},
      {" 大阪府　", {osaka_only}, "[大阪府]VU"},
      {"大阪", {osaka_only}, "[大阪府]VU"},                    // the beginning of a name
      {"大阪府大阪市", {osaka_only}, ""},                       // more than a name: no column
      {"Oosaka", {osaka_only}, "[大阪府]VU"},                   // romaji variant, label from the mapping
      {"北海道／東京都", {unranked}, "-／-"},
      {"北海道／東京都", {unranked, tokyo_only}, "-／-｜-／[東京都]EN"},
      {"北海道／東京都", {unranked, unranked}, "-／-｜-／-"},
      {"", {osaka_only}, ""},
      {"／／", {osaka_only}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.prefecture_text);
    EXPECT_EQ(checker.get_prefecture_ranks_for_row(row(table, {{"都道府県（日本語）", c.prefecture_text}}), c.entries),
              c.expected);
  }
}

// Without a mapping, Ohsaka still finds the key osaka, but the label stays the piece as written.
TEST(RedCheckerWithoutMapping, RomajiPiecesStillFormKeys) {
  RedChecker checker(TargetCategory::Animal);
  auto table = std::make_shared<ColumnTable>();
  RedListEntry entry;
  entry.prefecture_ranks = {{"osaka", "VU"}};
  EXPECT_EQ(checker.get_prefecture_ranks_for_row(row(table, {{"都道府県（日本語）", "Ohsaka"}}), {entry}),
            "[Ohsaka]VU");
}

// Row 2's empty wamei is skipped, while row 4's blank-only name counts. That leaves 3 entries and
// 2 species, in sheet order. Empty prefecture cells are not stored, so each entry holds only its
// ranked prefecture.
TEST_F(RedCheckerTest, LoadSheetKeepsEntriesInOrderAndSkipsEmptyNames) {
  load({{"line_id", "wamei", "red_list", "red_list_original", "osaka", "hokkaido"},
        {"1", "イヌワシ", "EN", "EN", "CR", ""},
        {"2", "", "VU", "VU", "", ""},
        {"3", "イヌワシ", "", "", "", "NT"},
        {"4", " ", "", "", "", ""}});
  EXPECT_EQ(checker.unique_species_count(), 2u);
  EXPECT_EQ(checker.total_entry_count(), 3u);
  const auto* entries = checker.entries_for("イヌワシ");
  ASSERT_NE(entries, nullptr);
  ASSERT_EQ(entries->size(), 2u);
  EXPECT_EQ((*entries)[0].line_id, "1");
  EXPECT_EQ((*entries)[0].prefecture_ranks, (std::unordered_map<std::string, std::string>{{"osaka", "CR"}}));
  EXPECT_EQ((*entries)[1].prefecture_ranks, (std::unordered_map<std::string, std::string>{{"hokkaido", "NT"}}));
  EXPECT_EQ((*entries)[1].sheet, "sheet1");
  EXPECT_NE(checker.entries_for(" "), nullptr);  // blanks only is a name
}

// A sheet lacking a wamei header and an empty range each add nothing and clear has_wamei.
TEST_F(RedCheckerTest, SheetWithoutWameiAddsNothing) {
  bool has_wamei = true;
  EXPECT_EQ(checker.load_sheet("s", sheet({{"name", "red_list"}, {"イヌワシ", "EN"}}), has_wamei), 0u);
  EXPECT_FALSE(has_wamei);
  EXPECT_EQ(checker.load_sheet("s", CellRange(), has_wamei), 0u);
  EXPECT_FALSE(has_wamei);
}

// A hit overwrites the old rank with EN and adds the prefecture and species columns. Each step
// prints a DEBUG line to stdout, ending with the summary counts.
TEST_F(RedCheckerTest, HitWritesTheThreeColumns) {
  load({{"wamei", "japanese_name_base", "scientific_name_base", "red_list", "red_list_original", "aceswff_flag",
         "osaka"},
        {"イヌワシ", "イヌワシ", "Aquila chrysaetos", "EN", "EN", "", "CR"}});
  testing::internal::CaptureStdout();
  DataRow result = check({{"和名", "イヌワシ"}, {"都道府県（日本語）", "大阪府"}, {"環境省ランク", "old"}});
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(result.get_or_empty("環境省ランク"), "EN");
  EXPECT_EQ(result.get_or_empty("産地都道府県ランク"), "[大阪府]CR");
  EXPECT_EQ(result.get_or_empty("レッドデータ確認種"), "イヌワシ／イヌワシ／Aquila chrysaetos");
  EXPECT_EQ(out,
            "[DEBUG] Row 0: wamei='イヌワシ', entries found=1\n"
            "[DEBUG]   -> env_rank='EN'\n"
            "[DEBUG]   -> inserted '環境省ランク' = 'EN'\n"
            "[DEBUG]   -> pref_rank='[大阪府]CR'\n"
            "[DEBUG]   -> inserted '産地都道府県ランク' = '[大阪府]CR'\n"
            "[DEBUG]   -> inserted 'レッドデータ確認種' = 'イヌワシ／イヌワシ／Aquila chrysaetos'\n"
            "[DEBUG] Red check summary: 1 hits, 0 misses, 0 no wamei column, 0 skipped (non-Japan)\n");
}

// With no ranks, the existing rank column is kept and no prefecture column is added. The species
// column is still written, with empty base and scientific parts.
TEST_F(RedCheckerTest, HitWithEmptyRanksLeavesRankColumnsAlone) {
  load({{"wamei", "cultural_preservation"}, {"オオサンショウウオ", "特別天然記念物"}});
  testing::internal::CaptureStdout();
  DataRow result = check({{"和名", "オオサンショウウオ"}, {"環境省ランク", "kept"}});
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(result.get_or_empty("環境省ランク"), "kept");
  EXPECT_FALSE(result.contains("産地都道府県ランク"));
  EXPECT_EQ(result.get_or_empty("レッドデータ確認種"), "オオサンショウウオ／／");
}

// 国 is compared case-sensitively, so japan is skipped. When 国 is Japan, a foreign 国（日本語） does not
// matter. A row without 和名 counts under no wamei column. A wamei that matched but has nothing
// listed counts as a miss, which gives 2 misses together with タヌキ.
TEST_F(RedCheckerTest, SkipTestAndCounters) {
  load({{"wamei", "red_list", "red_list_original"}, {"ヤマネ", "", ""}, {"イヌワシ", "EN", "EN"}});
  auto base = [&](std::map<std::string, std::string> cells) { return row(table, cells); };
  std::vector<DataRow> rows{
      base({{"国", "japan"}, {"和名", "イヌワシ"}}),                              // not from Japan (letter case)
      base({{"国", "Japan"}, {"国（日本語）", "アメリカ"}, {"和名", "イヌワシ"}}),   // hit
      base({{"国（日本語）", "日本"}}),                                             // no key column
      base({{"国", "Japan"}, {"和名", "ヤマネ"}, {"都道府県（日本語）", "北海道／東京都"}}),  // matched, nothing listed
      base({{"国", "Japan"}, {"和名", "タヌキ"}}),                                 // not listed
  };
  testing::internal::CaptureStdout();
  checker.check_and_update_rows(rows);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_THAT(out, HasSubstr("[DEBUG] Row 0: Skipping non-Japan row (国='japan', 国（日本語）='')\n"));
  EXPECT_THAT(out, HasSubstr("[DEBUG] Row 2: No '和名' column found\n"));
  EXPECT_THAT(out, HasSubstr("[DEBUG] Row 3: wamei='ヤマネ' matched but red_list, cultural_preservation, "
                             "pref_rank are all empty -> skipping\n"));
  EXPECT_THAT(out, HasSubstr("[DEBUG] Row 4: wamei='タヌキ', entries found=0\n"));
  EXPECT_THAT(out, HasSubstr("[DEBUG] Red check summary: 1 hits, 2 misses, 1 no wamei column, 1 skipped (non-Japan)\n"));
  EXPECT_FALSE(rows[0].contains("レッドデータ確認種"));
  EXPECT_TRUE(rows[1].contains("レッドデータ確認種"));
  EXPECT_FALSE(rows[3].contains("レッドデータ確認種"));
}

// Per-row DEBUG lines cease after row 9, including the skip for the row from Germany, but a row
// with entries (row 13) is still printed.
TEST_F(RedCheckerTest, QuietAfterTheFirstTenRowsUnlessListed) {
  load({{"wamei", "red_list"}, {"イヌワシ", "EN"}});
  std::vector<DataRow> rows;
  for (int i = 0; i < 12; ++i) rows.push_back(row(table, {{"国", "Japan"}, {"和名", "タヌキ"}}));
  rows.push_back(row(table, {{"国", "Germany"}}));
  rows.push_back(row(table, {{"国", "Japan"}, {"和名", "イヌワシ"}}));
  testing::internal::CaptureStdout();
  checker.check_and_update_rows(rows);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_THAT(out, HasSubstr("Row 9: wamei='タヌキ'"));
  EXPECT_THAT(out, ::testing::Not(HasSubstr("Row 10:")));
  EXPECT_THAT(out, ::testing::Not(HasSubstr("Row 12:")));
  EXPECT_THAT(out, HasSubstr("Row 13: wamei='イヌワシ', entries found=1"));
}

// The rows are shared out among threads in chunks: the rows written, the
// lines and the summary are those of one thread going row after row, also
// where the result columns are missing from the rows' table at first (the
// first hit adds them, which one thread only may do).
TEST_F(RedCheckerTest, AnyNumberOfThreadsGivesWhatOneGives) {
  load({{"wamei", "red_list", "red_list_original"}, {"イヌワシ", "EN", "EN"}, {"ヤマネ", "", ""}, {"ヤマネ", "", ""}});
  const char* const names[] = {"イヌワシ", "タヌキ", "ヤマネ", "イヌワシ"};
  // Runs once with the result columns already interned in the table, and once where the first hit
  // must add them.
  for (const bool with_result_columns : {true, false}) {
    auto columns = std::make_shared<ColumnTable>();
    if (with_result_columns)
      for (const char* name : {"環境省ランク", "産地都道府県ランク", "レッドデータ確認種"}) columns->intern(name);
    std::vector<DataRow> input;
    // Rows with i % 11 == 0 come from Germany: indices 0 to 29997, which is 2728 rows. Of the
    // 27272 rows from Japan, half have イヌワシ (i % 4 of 0 or 3) and are hits. The rest have タヌキ or
    // ヤマネ, which have nothing listed, and are misses. That gives 13636 each.
    for (int i = 0; i < 30000; ++i)
      input.push_back(row(columns, {{"国", i % 11 == 0 ? "Germany" : "Japan"},
                                    {"和名", names[i % 4]},
                                    {"都道府県（日本語）", i % 3 == 0 ? "北海道" : "東京都"}}));
    std::string one_out;
    std::vector<DataRow> one_rows;
    // One checker serves every thread count. The single-thread run comes first and becomes the
    // reference output and rows.
    for (unsigned threads : {1u, 2u, 3u, 8u}) {
      std::vector<DataRow> rows = input;
      checker.set_worker_threads(threads);
      testing::internal::CaptureStdout();
      checker.check_and_update_rows(rows);
      const std::string out = testing::internal::GetCapturedStdout();
      if (threads == 1) {
        one_out = out;
        one_rows = rows;
        EXPECT_TRUE(out.ends_with("[DEBUG] Red check summary: 13636 hits, 13636 misses, 0 no wamei column, "
                                  "2728 skipped (non-Japan)\n"));
        // Row 29999 has 29999 % 4 == 3, so イヌワシ, and 29999 % 11 == 2, so Japan: a hit.
        EXPECT_EQ(rows[29999].get_or_empty("環境省ランク"), "EN");
        continue;
      }
      // Both the printed lines and the updated rows must match the single-thread run exactly.
      EXPECT_TRUE(out == one_out) << threads << " threads";
      EXPECT_EQ(rows, one_rows) << threads << " threads";
    }
  }
}


// A workbook with one sheet per entry of `sheets`; rows of texts each.
std::string workbook_bytes(const test::TempDir& dir,
                           const std::vector<std::pair<std::string, std::vector<std::vector<std::string>>>>& sheets) {
  // libxlsxwriter writes the workbook to a file, and its bytes are read back for load_redlist.
  const auto path = (dir / "redlist.xlsx").string();
  lxw_workbook* workbook = workbook_new(path.c_str());
  for (const auto& [name, rows] : sheets) {
    lxw_worksheet* sheet = workbook_add_worksheet(workbook, name.c_str());
    for (std::size_t r = 0; r < rows.size(); ++r)
      for (std::size_t c = 0; c < rows[r].size(); ++c)
        worksheet_write_string(sheet, static_cast<lxw_row_t>(r), static_cast<lxw_col_t>(c), rows[r][c].c_str(),
                               nullptr);
  }
  // EXPECT because the helper returns a value; a failed close still returns whatever the file
  // holds.
  EXPECT_EQ(workbook_close(workbook), LXW_NO_ERROR);
  return test::read_file(path);
}

// Progress goes to the given console stream and the warning for the sheet without wamei goes to
// stderr. A wamei column in second place still loads. イタチ with an empty rank still counts as an
// entry. ヤマネ's entries from both sheets append in sheet order.
TEST(LoadRedlist, AllSheetsWithAWameiColumn) {
  test::TempDir dir;
  std::ostringstream console;
  RedChecker checker(TargetCategory::Insect, console);
  const auto bytes = workbook_bytes(dir, {{"哺乳類", {{"wamei", "red_list"}, {"ヤマネ", "NT"}, {"イタチ", ""}}},
                                          {"メモ", {{"name"}, {"x"}}},
                                          {"鳥類", {{"red_list", "wamei"}, {"VU", "ヤマネ"}}}});
  testing::internal::CaptureStderr();
  ASSERT_TRUE(checker.load_redlist(bytes).ok());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Warning: Sheet 'メモ' does not have 'wamei' column, skipping\n");
  EXPECT_EQ(console.str(),
            "Found 3 sheets: [\"哺乳類\", \"メモ\", \"鳥類\"]\n"
            "  Sheet '哺乳類': 2 entries\n"
            "  Sheet '鳥類': 1 entries\n"
            "Total loaded: 3 entries from 3 sheets\n");
  EXPECT_EQ(checker.unique_species_count(), 2u);
  const auto* entries = checker.entries_for("ヤマネ");
  ASSERT_NE(entries, nullptr);
  ASSERT_EQ(entries->size(), 2u);
  EXPECT_EQ((*entries)[1].sheet, "鳥類");
  EXPECT_EQ((*entries)[1].red_list, "VU");
}

// Bytes that are not a workbook give an error that begins with the text for an open failure.
TEST(LoadRedlist, NotAWorkbookIsAnError) {
  std::ostringstream console;
  RedChecker checker(TargetCategory::Plant, console);
  auto result = checker.load_redlist("plain text");
  ASSERT_FALSE(result.ok());
  EXPECT_THAT(result.error(), ::testing::StartsWith("Failed to open red list file: "));
}

// With NoCheck the bytes are not read at all: even text that is not a workbook succeeds, and no
// entry is held.
TEST(RedCheckerNoCheck, ListsNothing) {
  RedChecker checker(TargetCategory::NoCheck);
  EXPECT_TRUE(checker.load_redlist("not a workbook").ok());
  EXPECT_EQ(checker.total_entry_count(), 0u);
}

}  // namespace
}  // namespace velk
