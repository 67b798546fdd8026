// The romaji spelling table and the normaliser.
#include <gtest/gtest.h>

#include <set>

#include "data_validator/data_validator.hpp"

namespace velk {
namespace {

// Only the sizes are pinned: 31 aliases and 33 spellings, all 33 variants distinct, with the last
// two at indices 31 and 32.
TEST(Romaji, TheSpellingTableIsTheAliasesPlusTwo) {
  ASSERT_EQ(prefecture_aliases().size(), 31u);
  ASSERT_EQ(romaji_spellings().size(), 33u);
  std::set<std::string_view> variants;
  for (const auto& pair : romaji_spellings()) variants.insert(pair.variant);
  EXPECT_EQ(variants.size(), 33u);
  EXPECT_EQ(romaji_spellings()[31].variant, "toukyou_izu");
  EXPECT_EQ(romaji_spellings()[32].variant, "toukyou_ogasawara");
}

// The text is lowercased and then split at separators such as "-", "_", "/" and spaces, and each
// whole token is replaced by its spelling. A token with a trailing digit or letter, such as
// toukyou1, does not match and is kept. Non-ASCII letters are lowercased too, as Ö becomes ö, and
// the Japanese text passes through unchanged.
TEST(Romaji, NormalizeRomaji) {
  struct Case {
    const char* text;
    const char* normalised;
  } cases[] = {
      {"Toukyou-To", "tokyo-to"},
      {"toukyou_kitatama", "tokyo_kitatama"},
      {"TOUKYOU", "tokyo"},
      {"Kagosima Ken", "kakoshima ken"},
      {"tiba/ooita/Hyougo", "chiba/oita/hyogo"},
      {"toukyou1", "toukyou1"},
      {"toukyoux", "toukyoux"},
      {"Nagano", "nagano"},
      {"ÖSAKA oosaka", "ösaka osaka"},
      {"東京都 toukyou", "東京都 tokyo"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(normalize_romaji(c.text), c.normalised) << c.text;
    // The free function and the DataValidator static give the same result.
    EXPECT_EQ(DataValidator::normalize_romaji(c.text), c.normalised) << c.text;
  }
}

// Unlike normalize_romaji, the token form does not lowercase, so "Tiba" is not found. A token that
// is already a normal spelling maps to itself.
TEST(Romaji, NormalizeRomajiTokenComparesExactly) {
  EXPECT_EQ(normalize_romaji_token("tiba"), "chiba");
  EXPECT_EQ(normalize_romaji_token("toukyou_ogasawara"), "tokyo_ogasawara");
  EXPECT_EQ(normalize_romaji_token("chiba"), "chiba");
  EXPECT_EQ(normalize_romaji_token("Tiba"), "Tiba");
  EXPECT_EQ(DataValidator::normalize_romaji_token("kagoshima"), "kakoshima");
}

}  // namespace
}  // namespace velk
