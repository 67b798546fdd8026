// Loading the prefecture and country tables, the romaji aliases, and the
// prefecture look-ups.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "data_validator/data_validator.hpp"
#include "name_table_fixture.hpp"

namespace velk {
namespace {

using testing_reference::name_table;
using testing_reference::RulesDatabase;
using ::testing::StartsWith;

// Turns a null look-up result into a visible text so that expectations compare plain strings.
std::string value_or_none(const std::string* value) { return value ? *value : "(none)"; }

// The English column holds the spellings that alias generation keys on, including one spelling
// that is not ASCII.
const std::vector<std::pair<std::string, std::string>> kPrefectures = {
    {"東京都", "tokyo"},       {"大阪府", "osaka"},  {"鹿児島県", "kakoshima"},
    {"北海道", "hokkaido"},    {"鳥取県", "totori"}, {"東京都（北多摩）", "tokyo_kitatama"},
    {"大分県", "Ōita"},
};

// Each row is stored in both directions, and every alias whose canonical spelling is present maps
// to the Japanese name.
TEST(PrefectureData, LoadsBothDirectionsAndTheAliasesOfPresentSpellings) {
  RulesDatabase db(name_table("prefectures", kPrefectures));
  DataValidator validator;
  ASSERT_TRUE(validator.load_prefecture_data(db.path()).ok());
  const NameMap& map = validator.prefectures();
  EXPECT_EQ(value_or_none(map.find("東京都")), "tokyo");
  EXPECT_EQ(value_or_none(map.find("tokyo")), "東京都");
  // Aliases of present canonical spellings point at the Japanese name.
  for (const char* alias : {"toukyou", "kagoshima", "kagosima", "kakosima", "hokkaidou",
                            "tottori", "ohsaka", "oosaka", "toukyou_kitatama"})
    EXPECT_TRUE(map.contains(alias)) << alias;
  EXPECT_EQ(value_or_none(map.find("kagoshima")), "鹿児島県");
  EXPECT_EQ(value_or_none(map.find("toukyou_kitatama")), "東京都（北多摩）");
  // "Ōita" is not ASCII, so the oita aliases find no canonical spelling;
  // nor do aliases whose prefecture is not in the table.
  for (const char* absent : {"ohita", "ooita", "tiba", "kyouto", "toukyou_nisitama", "toukyou_izu"})
    EXPECT_FALSE(map.contains(absent)) << absent;
  // Seven rows give fourteen entries, and the nine aliases found above bring the total to 23.
  EXPECT_EQ(map.size(), kPrefectures.size() * 2 + 9);
}

// Kakoshima with a capital letter still counts as the canonical spelling, so its three aliases are
// added.
TEST(PrefectureData, AliasesFollowACapitalisedCanonicalSpelling) {
  RulesDatabase db(name_table("prefectures", {{"鹿児島県", "Kakoshima"}}));
  DataValidator validator;
  ASSERT_TRUE(validator.load_prefecture_data(db.path()).ok());
  for (const char* alias : {"kagoshima", "kagosima", "kakosima"})
    EXPECT_EQ(value_or_none(validator.prefectures().find(alias)), "鹿児島県") << alias;
}

// Kagoshima is not the spelling the aliases follow, so the map holds only the row's two entries.
TEST(PrefectureData, WithoutTheCanonicalSpellingNoAliasIsAdded) {
  RulesDatabase db(name_table("prefectures", {{"鹿児島県", "Kagoshima"}}));
  DataValidator validator;
  ASSERT_TRUE(validator.load_prefecture_data(db.path()).ok());
  EXPECT_EQ(validator.prefectures().size(), 2u);
  EXPECT_FALSE(validator.prefectures().contains("kagosima"));
  // The table's own spelling is still found, in any letter case.
  EXPECT_EQ(value_or_none(validator.find_prefecture_by_prefix("kagoshima")), "鹿児島県");
}

// The second row already made tottori a key for 取鳥, so the alias generated from totori does not
// overwrite it.
TEST(PrefectureData, AnAliasThatIsAlreadyAKeyKeepsItsValue) {
  RulesDatabase db(name_table("prefectures", {{"鳥取県", "totori"}, {"取鳥", "tottori"}}));
  DataValidator validator;
  ASSERT_TRUE(validator.load_prefecture_data(db.path()).ok());
  EXPECT_EQ(value_or_none(validator.prefectures().find("tottori")), "取鳥");
}

// An empty table is a successful load, and both look-ups then return null.
TEST(PrefectureData, AnEmptyTableLoadsAndFindsNothing) {
  RulesDatabase db(name_table("prefectures", {}));
  DataValidator validator;
  ASSERT_TRUE(validator.load_prefecture_data(db.path()).ok());
  EXPECT_TRUE(validator.prefectures().empty());
  EXPECT_EQ(validator.find_prefecture_by_prefix("tokyo"), nullptr);
  EXPECT_EQ(validator.find_prefecture_by_contains("tokyo"), nullptr);
}

// Loading does not clear the map, so entries from both databases remain.
TEST(PrefectureData, ASecondLoadAddsToTheMap) {
  RulesDatabase first(name_table("prefectures", {{"東京都", "tokyo"}}));
  RulesDatabase second(name_table("prefectures", {{"大阪府", "osaka"}}));
  DataValidator validator;
  ASSERT_TRUE(validator.load_prefecture_data(first.path()).ok());
  ASSERT_TRUE(validator.load_prefecture_data(second.path()).ok());
  EXPECT_TRUE(validator.prefectures().contains("tokyo"));
  EXPECT_TRUE(validator.prefectures().contains("osaka"));
}

// The database's own message follows a fixed prefix. A missing table fails at prepare, and a NULL
// or integer cell fails the row, naming the type, index and column name.
TEST(PrefectureData, LoadFailuresCarryTheDatabaseText) {
  struct Case {
    const char* sql;
    const char* error;
  } cases[] = {
      {"CREATE TABLE other (x);", "Failed to prepare statement: no such table: prefectures"},
      {"CREATE TABLE prefectures (name_ja TEXT, name_en TEXT);"
       "INSERT INTO prefectures VALUES ('東京都', NULL);",
       "Failed to process row: Invalid column type Null at index: 1, name: name_en"},
      {"CREATE TABLE prefectures (name_ja, name_en);"
       "INSERT INTO prefectures VALUES (13, 'tokyo');",
       "Failed to process row: Invalid column type Integer at index: 0, name: name_ja"},
  };
  for (const auto& c : cases) {
    RulesDatabase db(c.sql);
    // Checks that the fixture SQL itself ran, so any failure comes from the load.
    ASSERT_EQ(db.setup_error(), "");
    DataValidator validator;
    auto loaded = validator.load_prefecture_data(db.path());
    ASSERT_FALSE(loaded.ok()) << c.sql;
    EXPECT_EQ(loaded.error(), c.error);
  }
}

// The float in the second row fails the load after the first row is stored. Aliases are not added,
// so toukyou is missing although tokyo is present.
TEST(PrefectureData, RowsBeforeAFailingRowStayAndNoAliasIsAdded) {
  RulesDatabase db(
      "CREATE TABLE prefectures (name_ja, name_en);"
      "INSERT INTO prefectures VALUES ('東京都', 'tokyo');"
      "INSERT INTO prefectures VALUES ('大阪府', 1.5);");
  DataValidator validator;
  ASSERT_FALSE(validator.load_prefecture_data(db.path()).ok());
  EXPECT_TRUE(validator.prefectures().contains("tokyo"));
  EXPECT_FALSE(validator.prefectures().contains("toukyou"));
}

// A path in a folder that does not exist fails when opening, before any table is read.
TEST(PrefectureData, AnUnopenableDatabaseFailsToOpen) {
  DataValidator validator;
  auto loaded = validator.load_prefecture_data("/nonexistent-folder/initial.db");
  ASSERT_FALSE(loaded.ok());
  EXPECT_THAT(loaded.error(), StartsWith("Failed to open database: "));
}

// Countries get the same two-way entries as prefectures but no aliases, so two rows give four
// entries. Loading them does not touch the prefecture map.
TEST(CountryData, LoadsBothDirectionsWithoutAliases) {
  RulesDatabase db(name_table("countries", {{"日本", "Japan"}, {"中国", "China"}}));
  DataValidator validator;
  ASSERT_TRUE(validator.load_country_data(db.path()).ok());
  EXPECT_EQ(value_or_none(validator.countries().find("Japan")), "日本");
  EXPECT_EQ(value_or_none(validator.countries().find("中国")), "China");
  EXPECT_EQ(validator.countries().size(), 4u);
  EXPECT_TRUE(validator.prefectures().empty());

  RulesDatabase without(name_table("prefectures", {}));
  // The same validator then fails on a database without a countries table.
  auto loaded = validator.load_country_data(without.path());
  ASSERT_FALSE(loaded.ok());
  EXPECT_EQ(loaded.error(), "Failed to prepare statement: no such table: countries");
}

// Each test gets its own rules database built from kPrefectures, and a validator loaded from it in
// SetUp.
class PrefectureLookup : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(validator.load_prefecture_data(db.path()).ok());
  }
  RulesDatabase db{name_table("prefectures", kPrefectures)};
  DataValidator validator;
};

// The text is trimmed of spaces and ideographic spaces, lower-cased in full Unicode, and must be
// the beginning of a key. So 大阪 finds 大阪府, but tokyo-to, which only contains tokyo, finds nothing.
// Empty or blank texts find nothing.
TEST_F(PrefectureLookup, ByPrefix) {
  struct Case {
    const char* text;
    const char* found;
  } cases[] = {
      {"東京都", "tokyo"},
      {"Tokyo", "東京都"},
      {"  TOKYO\u3000", "東京都"},
      {"toukyou", "東京都"},            // an alias
      {"大阪", "osaka"},                // a proper beginning of a key
      {"東京都（北", "tokyo_kitatama"},
      {"ŌITA", "大分県"},               // full Unicode lower-casing
      {"tokyo-to", "(none)"},           // only contains a key
      {"", "(none)"},
      {" \u3000\t", "(none)"},
      {"nagano", "(none)"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(value_or_none(validator.find_prefecture_by_prefix(c.text)), c.found) << c.text;
}

// Here, containing a key is enough, compared without regard to case. Osaka-fu finds osaka, 大阪府大阪市
// finds 大阪府, and Kagoshima-ken finds the kagoshima alias. Blank texts find nothing.
TEST_F(PrefectureLookup, ByContains) {
  struct Case {
    const char* text;
    const char* found;
  } cases[] = {
      {"tokyo", "東京都"},
      {"tokyo_kitatama", "東京都（北多摩）"},  // equal wins over a contained "tokyo"
      {"tokyo_kita", "東京都（北多摩）"},      // a beginning wins over a contained "tokyo"
      {"Osaka-fu", "大阪府"},
      {"大阪府大阪市", "osaka"},
      {"Kagoshima-ken", "鹿児島県"},
      {"", "(none)"},
      {"\u3000", "(none)"},
      {"nagano", "(none)"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(value_or_none(validator.find_prefecture_by_contains(c.text)), c.found) << c.text;
}

}  // namespace
}  // namespace velk
