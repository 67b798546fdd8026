// The text and number natives, called from scripts.
#include <gtest/gtest.h>

#include "data_validator/text_natives.hpp"
#include "native_engine.hpp"

namespace velk {
namespace {

using testing_natives::Call;
using testing_natives::expect_answers;

// Checks the text and number natives that rule scripts call, by evaluating each script call and
// comparing its printed answer with the expected text through expect_answers. Each test covers one
// family of natives. The cases pin down empty input, whitespace, full-width characters, ill-formed
// UTF-8 and number parsing, which decide whether shipped rules fire.
TEST(TextNatives, IsNumericRangeInvalid) {
  // True only when both sides parse as numbers and the first is greater. A string must be a whole
  // number text: a leading space, a thousands comma, hex or full-width digits make it unparsable
  // and so false. Exponents and forms such as '.5' and '12.' parse, as do 'inf' and '-Infinity'.
  // NaN compares false. Two integers are compared exactly, which distinguishes 2^53+1 from 2^53,
  // and a number may be compared with a numeric string.
  const Call calls[] = {
      {"is_numeric_range_invalid('10', '5')", "true"},
      {"is_numeric_range_invalid('5', '10')", "false"},
      {"is_numeric_range_invalid('5', '5')", "false"},
      {"is_numeric_range_invalid('', '5')", "false"},
      {"is_numeric_range_invalid('5', '')", "false"},
      {"is_numeric_range_invalid('abc', '5')", "false"},
      {"is_numeric_range_invalid(' 10', '5')", "false"},
      {"is_numeric_range_invalid('1e3', '999')", "true"},
      {"is_numeric_range_invalid('.5', '0.4')", "true"},
      {"is_numeric_range_invalid('12.', '11')", "true"},
      {"is_numeric_range_invalid('nan', '1')", "false"},
      {"is_numeric_range_invalid('inf', '1')", "true"},
      {"is_numeric_range_invalid('-Infinity', '1')", "false"},
      {"is_numeric_range_invalid('1,000', '5')", "false"},
      {"is_numeric_range_invalid('0x10', '5')", "false"},
      {"is_numeric_range_invalid('1e', '0')", "false"},
      {"is_numeric_range_invalid('１０', '5')", "false"},
      {"is_numeric_range_invalid(10, 5)", "true"},
      {"is_numeric_range_invalid(5, 5)", "false"},
      {"is_numeric_range_invalid(9007199254740993, 9007199254740992)", "true"},  // as integers
      {"is_numeric_range_invalid(1.5, 1.5)", "false"},
      {"is_numeric_range_invalid(2.5, 1.5)", "true"},
      {"is_numeric_range_invalid(0/0, 1.0)", "false"},
      {"is_numeric_range_invalid(10, '9.5')", "true"},
      {"is_numeric_range_invalid(10, 'x')", "false"},
      {"is_numeric_range_invalid('10.5', 10)", "true"},
      {"is_numeric_range_invalid('', 10)", "false"},
      {"is_numeric_range_invalid(10.5, '10')", "true"},
      {"is_numeric_range_invalid('9', 10.5)", "false"},
  };
  expect_answers(calls);
}

// Besides katakana, the check accepts the middle dot, the long vowel mark, ASCII and full-width
// parentheses, ×, ASCII and ideographic spaces, half-width katakana, and suffixes such as 属の一種,
// 属の1種, 亜科の一種, 基亜種 and （広義）. A lone 種 also passes. The check flags の1種 without 属, Latin letters,
// hiragana, ヷ and ill-formed UTF-8. Empty text is false.
TEST(TextNatives, ContainsNonKatakana) {
  const Call calls[] = {
      {"contains_non_katakana('アカガエル')", "false"},
      {"contains_non_katakana('アカガエル（広義）')", "false"},
      {"contains_non_katakana('アカガエル(広義)')", "false"},
      {"contains_non_katakana('アカガエル属の一種')", "false"},
      {"contains_non_katakana('アカガエル属の1種')", "false"},
      {"contains_non_katakana('アカガエル属の１種')", "false"},
      {"contains_non_katakana('アカガエル亜科の一種')", "false"},
      {"contains_non_katakana('アカガエルの1種')", "true"},
      {"contains_non_katakana('ニホンアカガエル基亜種')", "false"},
      {"contains_non_katakana('ニホンアカガエル ssp.')", "true"},
      {"contains_non_katakana('ヤマトシジミ×')", "false"},
      {"contains_non_katakana('アカ・ガエル　ー')", "false"},
      {"contains_non_katakana('種')", "false"},
      {"contains_non_katakana('(ア)')", "false"},
      {"contains_non_katakana('')", "false"},
      {"contains_non_katakana('ｱｶｶﾞｴﾙ')", "false"},
      {"contains_non_katakana('ヴァ')", "false"},
      {"contains_non_katakana('ヷ')", "true"},
      {"contains_non_katakana('あかがえる')", "true"},
      {"contains_non_katakana('\\xff')", "true"},  // ill-formed UTF-8 is not katakana
  };
  expect_answers(calls);
}

// The hiragana check ignores spaces and allows the long vowel mark; the kanji check allows ASCII
// and ideographic spaces and 々. Empty text is false for both.
TEST(TextNatives, ContainsNonHiraganaAndNonKanji) {
  const Call calls[] = {
      {"contains_non_hiragana('あかがえる')", "false"},
      {"contains_non_hiragana('あかがえる ')", "false"},
      {"contains_non_hiragana('すーぷ')", "false"},
      {"contains_non_hiragana('アカ')", "true"},
      {"contains_non_hiragana('')", "false"},
      {"contains_non_hiragana(' ')", "false"},
      {"contains_non_kanji('赤蛙')", "false"},
      {"contains_non_kanji('赤 蛙')", "false"},
      {"contains_non_kanji('赤　蛙々')", "false"},  // U+3000 and the Han iteration mark
      {"contains_non_kanji('赤がえる')", "true"},
      {"contains_non_kanji('')", "false"},
  };
  expect_answers(calls);
}

// Flags hiragana へ and kanji 工 among katakana, and the fixer replaces every occurrence with
// katakana ヘ and エ. contains_ni flags kanji 二 written for katakana ニ.
TEST(TextNatives, LookAlikeCharacters) {
  const Call calls[] = {
      {"contains_common_mistakes('ヘビ')", "false"},
      {"contains_common_mistakes('へビ')", "true"},
      {"contains_common_mistakes('工ビ')", "true"},
      {"contains_common_mistakes('')", "false"},
      {"fix_common_mistakes('へビ工')", "ヘビエ"},
      {"fix_common_mistakes('へへ工工')", "ヘヘエエ"},
      {"fix_common_mistakes('')", ""},
      {"contains_ni('ニホン')", "false"},
      {"contains_ni('二ホン')", "true"},
      {"contains_ni('')", "false"},
  };
  expect_answers(calls);
}

// Spreadsheet error texts match anywhere in the value but case-sensitively, and only with the
// leading '#'. Latin letters with diacritics are not counted as wide, but Greek, full-width Latin
// and katakana are. Neither '00' nor ' 0' counts as a zero string.
TEST(TextNatives, SpreadsheetErrorsZerosAndWideCharacters) {
  const Call calls[] = {
      {"contains_excel_error('#N/A')", "true"},
      {"contains_excel_error('値#VALUE!')", "true"},
      {"contains_excel_error('#DIV/0!')", "true"},
      {"contains_excel_error('#n/a')", "false"},
      {"contains_excel_error('N/A')", "false"},
      {"contains_excel_error('')", "false"},
      {"contains_fullwidth('Müller')", "false"},
      {"contains_fullwidth('Nguyễn')", "false"},
      {"contains_fullwidth('Ａ')", "true"},
      {"contains_fullwidth('α')", "true"},
      {"contains_fullwidth('アカ')", "true"},
      {"contains_fullwidth('')", "false"},
      {"is_zero_string('00')", "false"},
      {"is_zero_string(' 0')", "false"},
  };
  expect_answers(calls);
}

// Surrounding ASCII or ideographic whitespace is ignored, and empty or whitespace-only text is not
// non-numeric. Full-width digits and a lone sign are non-numeric, while exponent notation and NaN
// are accepted.
TEST(TextNatives, IsNonNumeric) {
  const Call calls[] = {
      {"is_non_numeric('12.5')", "false"},
      {"is_non_numeric(' 12 ')", "false"},
      {"is_non_numeric('\\u{3000}12\\u{3000}')", "false"},
      {"is_non_numeric('12a')", "true"},
      {"is_non_numeric('\\u{3000}')", "false"},
      {"is_non_numeric('')", "false"},
      {"is_non_numeric('１２')", "true"},
      {"is_non_numeric('-1.5e-3')", "false"},
      {"is_non_numeric('+')", "true"},
      {"is_non_numeric('NaN')", "false"},
  };
  expect_answers(calls);
}

}  // namespace
}  // namespace velk
