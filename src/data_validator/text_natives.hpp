// The text and number natives of the check and repair scripts: pure
// functions of their arguments. "White space" is the Unicode White_Space
// property; numbers follow parse_number (number_syntax.hpp).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velk {

/// Yes when both texts are numbers and min > max (empty or non-numbers: no).
bool is_numeric_range_invalid(std::string_view min, std::string_view max);
/// min > max, compared as integers.
bool is_numeric_range_invalid(std::int64_t min, std::int64_t max);
/// min > max (any NaN: no).
bool is_numeric_range_invalid(double min, double max);
/// Yes when `max` is a number and min, as the nearest double, is greater.
bool is_numeric_range_invalid(std::int64_t min, std::string_view max);
/// Yes when `min` is a number greater than max as the nearest double.
bool is_numeric_range_invalid(std::string_view min, std::int64_t max);
/// Yes when `max` is a number and min > max.
bool is_numeric_range_invalid(double min, std::string_view max);
/// Yes when `min` is a number and min > max.
bool is_numeric_range_invalid(std::string_view min, double max);

/// Yes when the text, cut at its first "(" or "（" and with the taxonomic
/// rank words (属の一種, 亜種, 種, ...) removed, is not all katakana
/// (full- and half-width), "・", "ー", "×" and white space. Empty: no.
bool contains_non_katakana(std::string_view text);
/// Yes when a non-empty text is not all hiragana (ぁ-ん), "ー" and white space.
bool contains_non_hiragana(std::string_view text);
/// Yes when a non-empty text is not all Han characters and white space.
bool contains_non_kanji(std::string_view text);
/// Yes when the text holds the hiragana "へ" or the kanji "工", look-alikes of
/// the katakana "ヘ" and "エ".
bool contains_common_mistakes(std::string_view text);
/// Yes when the text holds the kanji "二", the look-alike of the katakana "ニ".
bool contains_ni(std::string_view text);
/// The text with every "へ" replaced by "ヘ", then every "工" by "エ".
std::string fix_common_mistakes(std::string_view text);
/// Yes when the text holds one of "#DIV/0!", "#N/A", "#NAME?", "#NULL!",
/// "#NUM!", "#REF!", "#VALUE!" (letter case counts).
bool contains_excel_error(std::string_view text);
/// Yes when the text is exactly "0".
bool is_zero_string(std::string_view text);
/// Yes when some character is at or above U+0370 and outside U+1E00-U+1EFF.
bool contains_fullwidth(std::string_view text);
/// Yes when the text without surrounding white space is not empty and is
/// not a number.
bool is_non_numeric(std::string_view text);

}  // namespace velk
