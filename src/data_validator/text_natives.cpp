/*
 * Implements the check and repair natives as pure functions of their arguments. Range tests parse
 * text with parse_number and compare only when both ends are numbers. Character-class tests decode
 * UTF-8 one code point at a time through all_characters. The katakana test first cuts the text at
 * its first parenthesis and strips the taxonomic rank words.
 */
#include "data_validator/text_natives.hpp"

#include <algorithm>
#include <array>

#include "common/number_syntax.hpp"
#include "common/unicode_text.hpp"

namespace velk {
namespace {

// The taxonomic rank words dropped before the katakana test, tried in this
// order at each position (the first that matches wins).
constexpr std::array<std::string_view, 14> kRankWords = {
    "亜科の一種", "亜科の１種", "亜科の1種", "属の一種", "属の１種", "属の1種", "科の一種",
    "科の１種",   "科の1種",    "の一種",    "の１種",   "基亜種",   "亜種",    "種"};

// Matched as plain substrings anywhere in the text, so letter case must match exactly.
constexpr std::array<std::string_view, 7> kSpreadsheetErrors = {
    "#DIV/0!", "#N/A", "#NAME?", "#NULL!", "#NUM!", "#REF!", "#VALUE!"};

bool is_katakana_name_character(char32_t c) {
  return (c >= 0x30A1 && c <= 0x30F6) || (c >= 0xFF66 && c <= 0xFF9F) || c == 0x30FB ||
         c == 0x30FC || c == 0x00D7 || is_unicode_white_space(c);
}

bool is_hiragana_name_character(char32_t c) {
  return (c >= 0x3041 && c <= 0x3093) || c == 0x30FC || is_unicode_white_space(c);
}

bool is_kanji_name_character(char32_t c) {
  return is_han_character(c) || is_unicode_white_space(c);
}

// Advances by whole code points through next_code_point. An empty text passes, so each caller
// decides for itself what empty means.
template <class Test>
bool all_characters(std::string_view text, Test test) {
  for (std::size_t at = 0; at < text.size();)
    if (!test(next_code_point(text, at))) return false;
  return true;
}

// The part of `text` before its first "(" or "（".
std::string_view before_parenthesis(std::string_view text) {
  // find returns npos when a bracket is absent, so min picks whichever comes first. With neither
  // present, substr(0, npos) keeps the whole text: "ア（イ）" gives "ア", and "アイ" stays "アイ".
  const std::size_t ascii = text.find('(');
  const std::size_t wide = text.find("（");
  return text.substr(0, std::min(ascii, wide));
}

// Rank words are tried only at code-point boundaries. When none matches, exactly one whole code
// point is copied, so a multi-byte character is never split.
std::string without_rank_words(std::string_view text) {
  std::string kept;
  kept.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    bool dropped = false;
    for (std::string_view word : kRankWords) {
      if (text.substr(at, word.size()) == word) {
        at += word.size();
        dropped = true;
        break;
      }
    }
    if (dropped) continue;
    const std::size_t start = at;
    next_code_point(text, at);
    kept.append(text.substr(start, at - start));
  }
  return kept;
}

// The search resumes after the inserted text, so a replacement that itself contains `from` is not
// rescanned.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

}  // namespace

bool is_numeric_range_invalid(std::string_view min, std::string_view max) {
  // An empty end means no bound, so the range is not judged invalid and nothing is parsed.
  if (min.empty() || max.empty()) return false;
  const auto low = parse_number(min);
  const auto high = parse_number(max);
  return low && high && *low > *high;
}

bool is_numeric_range_invalid(std::int64_t min, std::int64_t max) { return min > max; }

bool is_numeric_range_invalid(double min, double max) { return min > max; }

// The integer is compared as a double through the text-and-double overload.
bool is_numeric_range_invalid(std::int64_t min, std::string_view max) {
  return is_numeric_range_invalid(static_cast<double>(min), max);
}

bool is_numeric_range_invalid(std::string_view min, std::int64_t max) {
  return is_numeric_range_invalid(min, static_cast<double>(max));
}

bool is_numeric_range_invalid(double min, std::string_view max) {
  if (max.empty()) return false;
  const auto high = parse_number(max);
  return high && min > *high;
}

bool is_numeric_range_invalid(std::string_view min, double max) {
  if (min.empty()) return false;
  const auto low = parse_number(min);
  return low && *low > max;
}

bool contains_non_katakana(std::string_view text) {
  if (text.empty()) return false;
  // A text that begins with a bracket leaves nothing to test and counts as all katakana.
  const std::string rest = without_rank_words(before_parenthesis(text));
  return !all_characters(rest, is_katakana_name_character);
}

bool contains_non_hiragana(std::string_view text) {
  return !text.empty() && !all_characters(text, is_hiragana_name_character);
}

bool contains_non_kanji(std::string_view text) {
  return !text.empty() && !all_characters(text, is_kanji_name_character);
}

bool contains_common_mistakes(std::string_view text) {
  // Byte search on UTF-8 finds only whole characters, because no character's encoding occurs
  // inside another's.
  return text.find("へ") != std::string_view::npos || text.find("工") != std::string_view::npos;
}

bool contains_ni(std::string_view text) { return text.find("二") != std::string_view::npos; }

std::string fix_common_mistakes(std::string_view text) {
  std::string fixed(text);
  replace_all(fixed, "へ", "ヘ");
  replace_all(fixed, "工", "エ");
  return fixed;
}

bool contains_excel_error(std::string_view text) {
  for (std::string_view literal : kSpreadsheetErrors)
    if (text.find(literal) != std::string_view::npos) return true;
  return false;
}

bool is_zero_string(std::string_view text) { return text == "0"; }

bool contains_fullwidth(std::string_view text) {
  // Code points below U+0370 or within U+1E00–U+1EFF pass, and every other code point counts. An
  // empty text therefore answers no.
  return !all_characters(text, [](char32_t c) { return c < 0x0370 || (c >= 0x1E00 && c <= 0x1EFF); });
}

bool is_non_numeric(std::string_view text) {
  // A text of only white space trims to empty and is not reported.
  const std::string_view trimmed = trim_unicode_white_space(text);
  return !trimmed.empty() && !parse_number(trimmed);
}

}  // namespace velk
