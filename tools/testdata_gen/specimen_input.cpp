// The generated specimen inputs; what each holds is described in the header.
// The cells, their order and the seed are what recorded test outputs were
// made from: keep them as they are.
#include "testdata_gen/specimen_input.hpp"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace velk::testdata {

// Built once on first call and returned by reference, so every caller sees the same vector. Its
// order is the header order written to row 0 and the source of the `id` values in
// synthetic_table_data. Each entry's type string goes unchanged into the mapping's `type` field.
const std::vector<SyntheticColumn>& synthetic_columns() {
  static const std::vector<SyntheticColumn> columns = {
      {"管理ID", "latin1", Kind::Id},
      {"GBIF公開フラグ", "string", Kind::Flag},
      {"ジャパンサーチ公開フラグ", "string", Kind::Flag},
      {"機関コード", "latin1", Kind::InstitutionCode},
      {"機関名", "latin1", Kind::InstitutionName},
      {"機関名（日本語）", "string", Kind::InstitutionNameJa},
      {"コレクションコード", "latin1", Kind::CollectionCode},
      {"カタログ番号", "latin1", Kind::Catalog},
      {"旧カタログ番号", "latin1", Kind::Catalog},
      {"記録の基礎", "latin1", Kind::Basis},
      {"個体数", "int", Kind::Count},
      {"数量", "numeric", Kind::Quantity},
      {"数量の単位", "string", Kind::Unit},
      {"性別", "string", Kind::Sex},
      {"成長段階", "string", Kind::Stage},
      {"学名", "latin1", Kind::Scientific},
      {"学名著者", "latin1", Kind::Author},
      {"和名", "string", Kind::Japanese},
      {"分類階級", "latin1", Kind::Rank},
      {"界", "latin1", Kind::Higher},
      {"門", "latin1", Kind::Higher},
      {"綱", "latin1", Kind::Higher},
      {"目", "latin1", Kind::Higher},
      {"目（日本語）", "string", Kind::HigherJa},
      {"科", "latin1", Kind::Higher},
      {"科（日本語）", "string", Kind::HigherJa},
      {"属", "latin1", Kind::Higher},
      {"種小名", "latin1", Kind::Higher},
      {"同定者", "latin1", Kind::Person},
      {"同定者（日本語）", "string", Kind::PersonJa},
      {"同定年月日", "date", Kind::DateText},
      {"採集者", "latin1", Kind::Person},
      {"採集者（日本語）", "string", Kind::PersonJa},
      {"採集番号", "latin1", Kind::Catalog},
      {"記録年月日（始め）", "date", Kind::DateText},
      {"記録年（始め）", "int", Kind::Year},
      {"記録月（始め）", "int", Kind::Month},
      {"記録日（始め）", "int", Kind::Day},
      {"記録年（終わり）", "int", Kind::Year},
      {"記録月（終わり）", "int", Kind::Month},
      {"記録日（終わり）", "int", Kind::Day},
      {"生息環境", "string", Kind::Remarks},
      {"国", "latin1", Kind::Higher},
      {"国（日本語）", "string", Kind::HigherJa},
      {"都道府県", "latin1", Kind::Prefecture},
      {"都道府県（日本語）", "string", Kind::PrefectureJa},
      {"郡・市区町村", "latin1", Kind::Municipality},
      {"郡・市区町村（日本語）", "string", Kind::Locality},
      {"詳細地名", "latin1", Kind::Municipality},
      {"詳細地名（日本語）", "string", Kind::Locality},
      {"最低海抜", "number", Kind::Altitude},
      {"最高海抜", "number", Kind::Altitude},
      {"緯度（十進数表記）", "numeric", Kind::Latitude},
      {"経度（十進数表記）", "numeric", Kind::Longitude},
      {"測地系", "latin1", Kind::Datum},
      {"座標の非公開", "bool", Kind::Bool},
      {"画像の有無", "bool", Kind::Bool},
      {"画像URL", "latin1", Kind::Url},
      {"備考", "string", Kind::Remarks},
      {"標本の所在", "string", Kind::Remarks},
  };
  return columns;
}

// Builds one mapping entry per synthetic column, in column order, with `id` counting up from 0.
// Each entry maps the column to itself: `label` and `excelColumn` both take its header name. The
// only per-column difference is `type`, plus `value` set to true for the two Flag columns.
nlohmann::json synthetic_table_data() {
  nlohmann::json rows = nlohmann::json::array();
  int id = 0;
  for (const auto& column : synthetic_columns()) {
    nlohmann::json row = {{"id", id++}, {"label", column.name}, {"excelColumn", column.name},
                          {"value", ""}, {"mandatory", 0}, {"editorType", "input"},
                          {"editorValues", nullptr}, {"type", column.type}, {"defaultValue", ""}};
    if (column.kind == Kind::Flag) row["value"] = true;
    rows.push_back(std::move(row));
  }
  return rows;
}

// Returns one cell of the given row in the given column kind. Nearly every case draws one roll
// from random_, so each call advances the generator. The sequence of (row, column) calls therefore
// decides every cell that depends on a roll.
SyntheticCell SyntheticRows::cell(std::size_t row, const SyntheticColumn& column) {
  // Each entry holds the scientific name, the Japanese name and a half-width katakana spelling of
  // that same name. The Japanese case below picks between the last two.
  static const char* kSpecies[][3] = {
      {"Glirulus japonicus", "ヤマネ", "ﾔﾏﾈ"},
      {"Pteromys momonga", "ニホンモモンガ", "ﾆﾎﾝﾓﾓﾝｶﾞ"},
      {"Mogera imaizumii", "アズマモグラ", "ｱｽﾞﾏﾓｸﾞﾗ"},
      {"Carabus insulicola", "アオオサムシ", "ｱｵｵｻﾑｼ"},
      {"Lilium auratum", "ヤマユリ", "ﾔﾏﾕﾘ"},
      {"Luehdorfia japonica", "ギフチョウ", "ｷﾞﾌﾁｮｳ"},
      {"Andrias japonicus", "オオサンショウウオ", "ｵｵｻﾝｼｮｳｳｵ"},
      {"Cypripedium japonicum", "クマガイソウ", "ｸﾏｶﾞｲｿｳ"},
  };
  static const char* kPrefectures[][2] = {{"Tokyo", "東京都"},     {"Kanagawa", "神奈川県"},
                                          {"Hokkaido", "北海道"},  {"Okinawa", "沖縄県"},
                                          {"Nagano", "長野県"},    {"Kagoshima", "鹿児島県"}};
  // Species and prefecture depend only on the row, never on the roll, so they repeat with periods
  // 8 and 6. Row 0 gives species index 3 (Carabus insulicola) and prefecture index 1 (Kanagawa).
  // Row 1 gives index 2 (Mogera imaizumii) and index 0 (Tokyo).
  const auto species = kSpecies[(row * 7 + 3) % 8];
  const auto prefecture = kPrefectures[(row * 5 + 1) % 6];
  // The draw is taken modulo 100, and the cases below split on thresholds of it. For example,
  // Catalog leaves the cell empty below 15, uses full-width text from 15 to 24, and plain text
  // above that.
  const int roll = static_cast<int>(random_() % 100);
  auto text = [](std::string t) { return SyntheticCell{SyntheticCell::kText, std::move(t), 0}; };
  auto number = [](double v) { return SyntheticCell{SyntheticCell::kNumber, {}, v}; };
  // Date parts come from the row alone, so every date-like column in one row agrees. Row 0 gives
  // 1950-1-1, and row 73 gives year 2023 with month 2 and day 18. The year cycles every 74 rows.
  const int year = 1950 + static_cast<int>(row % 74);
  const int month = 1 + static_cast<int>(row % 12);
  const int day = 1 + static_cast<int>(row % 28);
  switch (column.kind) {
    case Kind::Id: return text("NSMT-" + std::to_string(100000 + row));
    case Kind::Flag: return text("1");
    case Kind::InstitutionCode: return text("NSMT");
    case Kind::InstitutionName: return text("National Museum of Nature and Science");
    case Kind::InstitutionNameJa: return text("国立科学博物館");
    case Kind::CollectionCode: return text(roll < 90 ? "NSMT-VP" : "ＮＳＭＴ－ＶＰ");
    case Kind::Catalog:
      if (roll < 15) return {};
      return text(roll < 25 ? "ＶＰ－" + std::to_string(row) : "VP-" + std::to_string(row));
    case Kind::Basis: return text("PreservedSpecimen");
    case Kind::Count:
      if (roll < 20) return {};
      // Rolls 20 to 29 give a padded text count and higher rolls give a number. Roll 25 yields " 8
      // 個体" and roll 50 yields the number 6.
      return roll < 30 ? text(" " + std::to_string(1 + roll % 9) + " 個体") : number(1 + roll % 9);
    // Rolls of 40 and above give half-steps from 0.5 to 20. Roll 45 gives 0.5 × (1 + 5) = 3.
    case Kind::Quantity: return roll < 40 ? SyntheticCell{} : number(0.5 * (1 + roll % 40));
    case Kind::Unit: return roll < 40 ? SyntheticCell{} : text("g");
    case Kind::Sex: return text(roll < 45 ? "オス" : roll < 90 ? "メス" : "不明");
    case Kind::Stage: return roll < 50 ? SyntheticCell{} : text("成体");
    case Kind::Scientific: return text(species[0]);
    case Kind::Author: return text("(Schinz, 1845)");
    case Kind::Japanese: return text(roll < 8 ? species[2] : species[1]);
    case Kind::Rank: return text("species");
    // About one roll in twenty pads the value with spaces, so readers of this column meet
    // untrimmed text.
    case Kind::Higher: return text(roll < 5 ? "  Animalia " : "Animalia");
    case Kind::HigherJa: return text("動物界");
    case Kind::Person: return text(roll < 10 ? "Ｔａｎａｋａ　Ｔａｒｏ" : "Tanaka Taro");
    case Kind::PersonJa: return text("田中　太郎");
    // With row 5 (1955, month 6, day 6), the four formats give 1955/6/6, 1955年6月6日, 19550606, or
    // the year-and-month-only 1955.06.
    case Kind::DateText: {
      if (roll < 30) return {};
      char buf[64];
      if (roll < 55) {
        std::snprintf(buf, sizeof buf, "%d/%d/%d", year, month, day);
      } else if (roll < 75) {
        std::snprintf(buf, sizeof buf, "%d年%d月%d日", year, month, day);
      } else if (roll < 90) {
        std::snprintf(buf, sizeof buf, "%04d%02d%02d", year, month, day);
      } else {
        std::snprintf(buf, sizeof buf, "%d.%02d", year, month);
      }
      return text(buf);
    }
    case Kind::Year: return roll < 30 ? SyntheticCell{} : number(year);
    case Kind::Month: return roll < 35 ? SyntheticCell{} : number(month);
    case Kind::Day: return roll < 45 ? SyntheticCell{} : number(day);
    case Kind::Prefecture: return text(prefecture[0]);
    // Rolls below 10 put two prefectures in one cell. Row 0 with roll 3 gives 神奈川県/東京都.
    case Kind::PrefectureJa: return text(roll < 10 ? std::string(prefecture[1]) + "/東京都" : prefecture[1]);
    case Kind::Municipality: return roll < 30 ? SyntheticCell{} : text("Hachioji-shi");
    case Kind::Locality: return roll < 30 ? SyntheticCell{} : text("八王子市高尾町　高尾山");
    case Kind::Altitude:
      if (roll < 50) return {};
      // Rolls 50 to 59 give a comma-formatted text value. Higher rolls give 100 + roll × 13, so
      // roll 75 yields 1075.
      return roll < 60 ? text("1,200 m") : number(100 + roll * 13);
    // Latitude runs from 24.00 to 43.99 in steps of 0.01 and repeats every 2000 rows. Longitude
    // below runs from 123.00 to 144.99 and repeats every 2200 rows. Row 150 gives 25.5 and 124.5.
    case Kind::Latitude: return number(24.0 + static_cast<double>(row % 2000) / 100.0);
    case Kind::Longitude: return number(123.0 + static_cast<double>(row % 2200) / 100.0);
    case Kind::Datum: return text("JGD2011");
    case Kind::Bool: return text(roll < 45 ? "1" : roll < 90 ? "0" : "true");
    case Kind::Remarks:
      if (roll < 60) return {};
      // Rolls 60 to 64 give a two-line remark and rolls 65 and up a single-line one. The rest stay
      // empty.
      return text(roll < 65 ? "雨天_x000D_\n林縁にて採集" : "林縁の落葉下より採集。保存状態良好。");
    case Kind::Url:
      return roll < 70 ? SyntheticCell{} : text("https://example.org/specimen/" + std::to_string(row));
    case Kind::CollectorJa: {
      static const char* kNames[] = {"田中　太郎", "佐藤 花子", "鈴木一郎", "高橋　美咲", "渡辺 健",
                                     "伊藤　由美子", "山本翔太", "中村　恵"};
      // The name index mixes row and roll, so the same row can get different names in different
      // columns. Row 2 with roll 20 picks index 26 % 8 = 2.
      return roll < 10 ? SyntheticCell{} : text(kNames[(row * 3 + roll) % 8]);
    }
    case Kind::CountryJa: return text(roll < 97 ? "日本" : "日本国");
    case Kind::PrefectureJaVaried: {
      static const char* kNames[] = {"北海道", "青森県", "岩手県", "宮城県", "東京都", "神奈川県", "新潟県",
                                     "長野県", "静岡県", "愛知県", "京都府", "大阪府", "兵庫県", "広島県",
                                     "高知県", "福岡県", "熊本県", "鹿児島県", "沖縄県", "東京"};
      if (roll < 3) return {};
      // Rolls 3 to 7 prefix a full-width space to the name picked by row % 20. The list's last
      // entry, 東京, lacks the suffix the others carry.
      return text(roll < 8 ? std::string("　") + kNames[row % 20] : kNames[row % 20]);
    }
    case Kind::Measure:
      if (roll < 35) return {};
      // Rolls 35 to 41 give approximate text, so roll 40 gives 約50ｍｍ. Higher rolls give 10 + roll
      // × 0.37, so roll 50 gives 28.5.
      return roll < 42 ? text("約" + std::to_string(10 + roll) + "ｍｍ") : number(10.0 + roll * 0.37);
    case Kind::Note:
      if (roll < 55) return {};
      return text(roll < 62 ? "ラベル_x000D_\n裏面に追記あり" : roll < 80 ? "再同定要" : "液浸（７０％エタノール）");
    // The shelf row comes from the table row and the slot from the roll. Row 45 with roll 8 gives
    // Ｂ－6－3.
    case Kind::Shelf: return text("Ｂ－" + std::to_string(1 + row % 40) + "－" + std::to_string(1 + roll % 6));
    case Kind::Entered: return number(static_cast<double>(40000 + row % 5000));
  }
  // Reached only for a kind that no case above handles. It yields the same default cell the empty
  // cases return.
  return {};
}

// The curator layout reuses the synthetic kinds and also uses the ones only it needs, such as
// CollectorJa, CountryJa and Measure. An empty type string marks a column that carries no standard
// type.
const std::vector<SyntheticColumn>& curator_columns() {
  static const std::vector<SyntheticColumn> columns = {
      {"管理ID", "latin1", Kind::Id},
      {"旧番号", "", Kind::Catalog},
      {"カタログ番号", "latin1", Kind::Catalog},
      {"記録の基礎", "latin1", Kind::Basis},
      {"標本棚", "", Kind::Shelf},
      {"個体数", "int", Kind::Count},
      {"性別", "string", Kind::Sex},
      {"成長段階", "string", Kind::Stage},
      {"体長(mm)", "", Kind::Measure},
      {"尾長(mm)", "", Kind::Measure},
      {"後足長(mm)", "", Kind::Measure},
      {"耳長(mm)", "", Kind::Measure},
      {"体重(g)", "", Kind::Quantity},
      {"学名", "latin1", Kind::Scientific},
      {"学名著者", "latin1", Kind::Author},
      {"和名", "string", Kind::Japanese},
      {"和名（ラベル）", "", Kind::Japanese},
      {"科", "latin1", Kind::Higher},
      {"科（日本語）", "string", Kind::HigherJa},
      {"分類メモ", "", Kind::Note},
      {"同定者名", "", Kind::CollectorJa},
      {"同定日", "", Kind::DateText},
      {"採集者", "latin1", Kind::Person},
      {"採集者（日本語）", "string", Kind::CollectorJa},
      {"採集者（ラベル）", "", Kind::PersonJa},
      {"記録年（始め）", "int", Kind::Year},
      {"記録月（始め）", "int", Kind::Month},
      {"記録日（始め）", "int", Kind::Day},
      {"採集年（終わり）", "", Kind::Year},
      {"採集月（終わり）", "", Kind::Month},
      {"採集日（終わり）", "", Kind::Day},
      {"採集日（ラベル）", "", Kind::DateText},
      {"国（日本語）", "string", Kind::CountryJa},
      {"都道府県（日本語）", "string", Kind::PrefectureJaVaried},
      {"郡・市区町村（日本語）", "string", Kind::Locality},
      {"詳細地名（日本語）", "string", Kind::Locality},
      {"採集地（ラベル原文）", "", Kind::Locality},
      {"採集地メモ", "", Kind::Note},
      {"標高(m)", "", Kind::Altitude},
      {"緯度（十進数表記）", "numeric", Kind::Latitude},
      {"経度（十進数表記）", "numeric", Kind::Longitude},
      {"測地系メモ", "", Kind::Datum},
      {"座標メモ", "", Kind::Note},
      {"保存方法", "", Kind::Note},
      {"状態", "", Kind::Stage},
      {"処理者", "", Kind::CollectorJa},
      {"処理日", "", Kind::DateText},
      {"写真番号", "", Kind::Catalog},
      {"写真URL", "", Kind::Url},
      {"DNA番号", "", Kind::Catalog},
      {"寄贈者名", "", Kind::CollectorJa},
      {"旧所蔵", "", Kind::InstitutionNameJa},
      {"確認者", "", Kind::CollectorJa},
      {"確認", "", Kind::Bool},
      {"公開可否", "", Kind::Bool},
      {"入力者", "", Kind::PersonJa},
      {"入力日", "", Kind::Entered},
      {"更新日", "", Kind::Entered},
      {"メモ", "", Kind::Remarks},
      {"備考", "string", Kind::Remarks},
  };
  return columns;
}

// Builds the page's mapping from column definitions rather than from headers. `at` throws if a
// definition lacks name, mandatory or editor, while default, values and type are optional.
// Position i becomes `id`. A definition whose name appears among the headers is mapped to the
// column of that name. Otherwise the entries at positions 1 and 2 get the fixed value 公開 and the
// rest keep their default or an empty string.
nlohmann::json page_table_data(const nlohmann::json& definitions, const std::vector<std::string>& headers) {
  nlohmann::json rows = nlohmann::json::array();
  for (std::size_t i = 0; i < definitions.size(); ++i) {
    const nlohmann::json& def = definitions[i];
    const std::string name = def.at("name").get<std::string>();
    nlohmann::json row = {{"id", i},
                          {"label", name},
                          {"excelColumn", ""},
                          {"value", def.contains("default") ? def["default"] : nlohmann::json("")},
                          {"mandatory", def.at("mandatory")},
                          {"editorType", def.at("editor")}};
    if (def.contains("values")) row["editorValues"] = def["values"];
    if (def.contains("type")) row["type"] = def["type"];
    // Only presence is checked, so a header repeated in the workbook still maps one definition to
    // that name.
    if (std::find(headers.begin(), headers.end(), name) != headers.end()) {
      row["excelColumn"] = name;
    } else if (i == 1 || i == 2) {
      row["value"] = "公開";
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

// Writes the headers in row 0 and the data from row 1, since data row r goes to sheet row r + 1.
// Cells are requested row by row, left to right. Reordering the columns or the loops therefore
// changes which roll each cell receives.
lxw_error write_workbook_of(const std::string& path, const std::vector<SyntheticColumn>& columns, std::size_t rows) {
  lxw_workbook* workbook = workbook_new(path.c_str());
  // workbook_new failing is reported as an allocation error, since no workbook exists to close.
  if (!workbook) return LXW_ERROR_MEMORY_MALLOC_FAILED;
  // A null name lets libxlsxwriter pick its default sheet name.
  lxw_worksheet* sheet = workbook_add_worksheet(workbook, nullptr);
  for (std::size_t c = 0; c < columns.size(); ++c)
    worksheet_write_string(sheet, 0, static_cast<lxw_col_t>(c), columns[c].name, nullptr);
  // Each workbook gets its own generator, so writing one file does not shift the rolls of another.
  SyntheticRows generator;
  for (std::size_t r = 0; r < rows; ++r) {
    for (std::size_t c = 0; c < columns.size(); ++c) {
      const SyntheticCell cell = generator.cell(r, columns[c]);
      const auto row = static_cast<lxw_row_t>(r + 1);
      const auto col = static_cast<lxw_col_t>(c);
      // Only text and number cells are written. A cell of any other kind leaves its spot blank.
      if (cell.kind == SyntheticCell::kText) worksheet_write_string(sheet, row, col, cell.text.c_str(), nullptr);
      if (cell.kind == SyntheticCell::kNumber) worksheet_write_number(sheet, row, col, cell.number, nullptr);
    }
  }
  // The result of each write call is ignored. The returned error comes only from workbook_close,
  // which is when the file is assembled and saved.
  return workbook_close(workbook);
}

lxw_error write_curator_workbook(const std::string& path, std::size_t rows) {
  return write_workbook_of(path, curator_columns(), rows);
}

lxw_error write_synthetic_workbook(const std::string& path, std::size_t rows) {
  return write_workbook_of(path, synthetic_columns(), rows);
}

namespace grid {
namespace {

constexpr const char* kScientific[] = {
    "Macaca fuscata", "Cervus nippon", "Ursus thibetanus", "Vulpes vulpes", "Lepus brachyurus",
    "Mogera imaizumii", "Sus scrofa", "Nyctereutes procyonoides", "Martes melampus", "Sciurus lis"};
constexpr const char* kJapanese[] = {"ニホンザル", "ニホンジカ", "ツキノワグマ", "キツネ", "ノウサギ",
                                     "アズマモグラ", "イノシシ", "タヌキ", "テン", "ニホンリス"};
constexpr const char* kPlaces[] = {"東京都台東区上野公園", "北海道札幌市中央区", "大阪府大阪市北区",
                                   "鹿児島県熊毛郡屋久島町", "長野県松本市安曇"};

}  // namespace

// Every sixth column, starting at column 4, is numeric, matching the empty text returned by
// cell_value for those columns.
CellType cell_type(int col) { return col % 6 == 4 ? CellType::Number : CellType::Text; }

std::string cell_value(long row, int col) {
  char buf[64];
  switch (col % 6) {
    // Row 12 in column 6 gives NSMT-M-0000012-6. The column number keeps otherwise equal IDs
    // distinct across the six-column groups.
    case 0: std::snprintf(buf, sizeof buf, "NSMT-M-%07ld-%d", row, col); return buf;
    case 1: return kScientific[(row + col) % 10];
    case 2: return kJapanese[(row * 7 + col) % 10];
    // Row 100 in column 3 takes place (103 % 5) = 3 and appends 100 % 97 = 3.
    case 3: std::snprintf(buf, sizeof buf, "%s%ld", kPlaces[(row + col) % 5], row % 97); return buf;
    // Row 30 gives 2005-07-03 (30 % 25, 1 + 30 % 12, 1 + 30 % 28). The year stays between 2000 and
    // 2024.
    case 5: std::snprintf(buf, sizeof buf, "20%02ld-%02ld-%02ld", row % 25, 1 + row % 12, 1 + row % 28); return buf;
    default: return {};
  }
}

// For non-negative row and column the result lies in [35, 36). Row 2 in column 4 gives (62 + 4) /
// 100000 added to 35, which is 35.00066.
double cell_number(long row, int col) { return 35.0 + static_cast<double>((row * 31 + col) % 100000) / 100000.0; }

}  // namespace grid

}  // namespace velk::testdata
