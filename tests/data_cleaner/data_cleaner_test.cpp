/*
 * Tests clean_data(value, type, column) and its parts: undoing the _xHHHH_ escapes an xlsx writer
 * stores, removing or spacing control characters, trimming, width folding under "latin1", the
 * "number", "date" and "bool" rules, the prefecture column's slash rule, and half-width katakana
 * conversion, checked for single characters against ICU's NFKC.
 */
#include "data_cleaner/data_cleaner.hpp"

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include "platform/xlsx/writer/sheet_xml.hpp"

namespace velk {
namespace {

// A value, the exact type name it is cleaned as, and the expected result.
struct CleanCase {
  std::string value;
  const char* type;
  std::string expected;
};

// The default column is used by cases whose outcome does not depend on the column.
void expect_cleaned(const std::vector<CleanCase>& cases, const char* column = "備考") {
  for (const auto& c : cases) {
    EXPECT_EQ(clean_data(c.value, c.type, column), c.expected)
        << "value: [" << c.value << "] type: " << c.type << " column: " << column;
  }
}

// Under "number", full-width digits turn into ASCII and the full-width comma, point and 円 are
// dropped, so "１，２３４．５円" gives "12345", while "-12.5 m" keeps its ASCII sign and point. Under
// "bool", "true" gives "" and "1.0" gives "10".
TEST(CleanData, ExampleTable) {
  expect_cleaned({
      {"A_x000D_B", "string", "AB"},
      {"_x0041_ and _x3042_", "string", "A and あ"},
      {"_X0041_", "string", "_X0041_"},
      {"_x005F_x0041_", "string", "_x0041_"},
      {"a\tb\u0085", "string", "a b"},
      {"  ＡＢＣ\u3000\u3000１２３", "latin1", "ABC 123"},
      {"ｶﾞｷﾞ ﾊﾟﾝ ｳﾞｧ", "string", "ガギ パン ヴァ"},
      {"１，２３４．５円", "number", "12345"},
      {"-12.5 m", "number", "-12.5"},
      {"true", "bool", ""},
      {"００７", "bool", "7"},
      {"1.0", "bool", "10"},
  });
}

TEST(CleanData, EscapesAndControlCharacters) {
  // The hex digits may be either case, but the x must be lower case and exactly four digits sit
  // between the underscores.
  expect_cleaned({
      // control, C1 and surrogate escapes vanish; TAB/LF/CR escapes too
      {"a_x0009_b_x000a_c_x001F_d", "string", "abcd"},
      {"a_x007F_b_x0080_c_x009f_d", "string", "abcd"},
      {"a_xD800_b_xdfff_c", "string", "abc"},
      // U+0020 becomes a space, then trimmed at the ends
      {"_x0020_a_x0020_b_x0020_", "string", "a b"},
      {"_x00A0_", "string", "\u00a0"},
      {"_x00e9_", "string", "é"},
      // not an escape: three digits, capital X, no closing underscore
      {"_x123_ _X1234_ _x12345", "string", "_x123_ _X1234_ _x12345"},
      // raw controls: TAB/LF/CR to space, others removed
      {"a\rb\nc\x01" "d\x7f" "e\u009f", "string", "a b cde"},
      {" \t\n\r\u3000 ", "string", ""},
      {"", "string", ""},
  });
}

TEST(CleanData, WidthFoldingByType) {
  // An empty type name is treated like "string" here: nothing is folded, only the ends are
  // trimmed.
  expect_cleaned({
      // latin1: full-width to ASCII, space runs collapse, kana stays half-width
      {"ＡＢ\u3000 ｶ", "latin1", "AB ｶ"},
      {"a  \u3000b", "latin1", "a b"},
      // other types: full-width ASCII variants stay, U+3000 inside stays
      {"ＡＢ\u3000ｃ", "string", "ＡＢ\u3000ｃ"},
      {"\u3000あ\u3000い\u3000", "", "あ\u3000い"},
      {"a  b", "string", "a  b"},
  });
}

TEST(CleanData, TypeRules) {
  // Text that does not fit the number rule, like "1.2.3--4", is kept as it is. Under "bool" only a
  // digit string survives, leading zeros removed and large values capped at 9223372036854775807,
  // the largest signed 64-bit value; words like "yes" or "FALSE" give "". Type names are matched
  // with case, so "Number" and the like only trim.
  expect_cleaned({
      {"1.2.3--4", "number", "1.2.3--4"},
      {"－１．５", "number", "15"},
      {"", "number", ""},
      {"2024/5/3", "date", "20240503"},
      {"\u3000", "date", ""},
      {"1", "bool", "1"},
      {"0", "BOOL", "0"},
      {"yes", "bool", ""},
      {"FALSE", "bool", ""},
      {"0012", "bool", "12"},
      {"9223372036854775807", "bool", "9223372036854775807"},
      {"99999999999999999999999", "bool", "9223372036854775807"},
      {std::string(400, '9'), "bool", "9223372036854775807"},
      // 2^53 + 1 reads back rounded to double precision
      {"9007199254740993", "bool", "9007199254740992"},
      // type names are exact
      {"１２ab", "Number", "１２ab"},
      {"2024/5/3", "DATE", "2024/5/3"},
      {"yes", "Bool", "yes"},
      {" x ", "numeric", "x"},
  });
}

TEST(CleanData, PrefectureColumnWidensSlashes) {
  // Only the exact column 都道府県（日本語） widens "/" to "／", whatever the type; under "number" the slash
  // is gone entirely, leaving "123".
  expect_cleaned({{"東京都/神奈川県／千葉県", "string", "東京都／神奈川県／千葉県"},
                  {"a/b", "latin1", "a／b"},
                  {"12/3", "number", "123"}},
                 "都道府県（日本語）");
  // The shorter column name 都道府県 does not get the slash rule.
  EXPECT_EQ(clean_data("a/b", "string", "都道府県"), "a/b");
}

TEST(HalfwidthKatakana, SingleCharactersMatchTheCompatibilityMapping) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(status);
  ASSERT_TRUE(U_SUCCESS(status));
  // Each half-width form from U+FF61 to U+FF9D, taken alone, must convert to the same text NFKC
  // gives.
  for (UChar32 cp = 0xFF61; cp <= 0xFF9D; ++cp) {
    std::string input, expected;
    icu::UnicodeString(cp).toUTF8String(input);
    nfkc->normalize(icu::UnicodeString(cp), status).toUTF8String(expected);
    EXPECT_EQ(convert_halfwidth_katakana_to_fullwidth(input), expected) << std::hex << cp;
  }
}

TEST(HalfwidthKatakana, SoundMarkMerging) {
  // A sound mark merges only into a kana that has that voiced or semi-voiced form; after ｱ, ｲ, ｴ
  // and ｵ it is dropped, after ﾅ, ﾜ, ｦ or a non-kana it becomes a spacing ゛ or ゜, a second mark
  // after a merged one stays spacing, and a combining U+3099 is left untouched.
  const std::pair<const char*, const char*> cases[] = {
      {"ｶﾞｷﾞｸﾞｹﾞｺﾞｻﾞｼﾞｽﾞｾﾞｿﾞﾀﾞﾁﾞﾂﾞﾃﾞﾄﾞ", "ガギグゲゴザジズゼゾダヂヅデド"},
      {"ﾊﾞﾋﾞﾌﾞﾍﾞﾎﾞﾊﾟﾋﾟﾌﾟﾍﾟﾎﾟ", "バビブベボパピプペポ"},
      {"ｳﾞ", "ヴ"},
      {"ｱﾞｲﾞｴﾞｵﾞ", "アイエオ"},
      // marks that stand alone become the spacing marks
      {"ﾞ", "゛"},
      {"ﾟﾞ", "゜゛"},
      {"ﾅﾞﾜﾞｦﾞ", "ナ゛ワ゛ヲ゛"},
      {"ｶﾟｳﾟｱﾟ", "カ゜ウ゜ア゜"},
      {"ｶﾞﾞ", "ガ゛"},
      {"aﾞカﾞ", "a゛カ゛"},
      {"ｶ\u3099", "カ\u3099"},
      {"ABC あ", "ABC あ"},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(convert_halfwidth_katakana_to_fullwidth(input), expected) << input;
  }
}

TEST(EscapePattern, WhatTheWriterStoresIsUndoneByCleaning) {
  for (const char* text :
       {"_x0041_", "a_x000D_b_X0041_", "_x005F_x0041_", "no escape", "__x1234__", "a_x0041_b_x12_"}) {
    SheetXml xml;
    xml.begin_row(0);
    ASSERT_EQ(xml.text(0, text, 0), CellError::kNone);
    const std::string& written = xml.xml();
    const std::size_t open = written.find("<t>") + 3;
    const std::string stored = written.substr(open, written.find("</t>") - open);
    EXPECT_EQ(unescape_excel_ctrl(stored), text) << stored;
  }
}

TEST(EscapePattern, SharedPatternIsBuiltOnceAcrossThreads) {
  // Four threads fetch the pattern at once; all must get the same address, so it is built once and
  // shared, and using it from each thread must still turn "_x0041_" into "A".
  std::vector<const icu::RegexPattern*> seen(4);
  std::vector<std::thread> threads;
  for (auto& slot : seen) {
    threads.emplace_back([&slot] {
      slot = &get_excel_ctrl_escape_regex();
      EXPECT_EQ(clean_data("_x0041_", "", ""), "A");
    });
  }
  for (auto& t : threads) t.join();
  for (auto* p : seen) EXPECT_EQ(p, seen[0]);
}

}  // namespace
}  // namespace velk
