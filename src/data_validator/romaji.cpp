/*
 * Keeps one static table of variant-to-standard romaji pairs. Its leading entries double as the
 * prefecture aliases, and the whole table drives normalisation. normalize_romaji lower-cases the
 * text, copies every non-word byte and swaps each maximal word for its standard spelling through
 * normalize_romaji_token.
 */
#include "data_validator/romaji.hpp"

#include <array>

#include "common/unicode_text.hpp"

namespace velk {
namespace {

// The aliases first, so the alias table is a prefix of the spelling table.
constexpr std::array<RomajiPair, 33> kSpellings = {{
    {"kagoshima", "kakoshima"},
    {"kagosima", "kakoshima"},
    {"kakosima", "kakoshima"},
    {"tottori", "totori"},
    {"hokkaidou", "hokkaido"},
    {"fukusima", "fukushima"},
    {"ibaragi", "ibaraki"},
    {"totigi", "tochigi"},
    {"tiba", "chiba"},
    {"toukyou", "tokyo"},
    {"toukyou_kitatama", "tokyo_kitatama"},
    {"toukyou_minamitama", "tokyo_minamitama"},
    {"toukyou_nisitama", "tokyo_nishitama"},
    {"tokyo_nisitama", "tokyo_nishitama"},
    {"nigata", "niigata"},
    {"isikawa", "ishikawa"},
    {"yamanasi", "yamanashi"},
    {"sizuoka", "shizuoka"},
    {"aiti", "aichi"},
    {"siga", "shiga"},
    {"kyouto", "kyoto"},
    {"ohsaka", "osaka"},
    {"oosaka", "osaka"},
    {"hyougo", "hyogo"},
    {"simane", "shimane"},
    {"hirosima", "hiroshima"},
    {"yamaguti", "yamaguchi"},
    {"tokusima", "tokushima"},
    {"kouchi", "kochi"},
    {"ohita", "oita"},
    {"ooita", "oita"},
    {"toukyou_izu", "tokyo_izu"},
    {"toukyou_ogasawara", "tokyo_ogasawara"},
}};
// The number of leading entries that are aliases; it must not exceed the table's size, or first()
// has undefined behaviour.
constexpr std::size_t kAliasCount = 31;

// ASCII only, so hyphens, spaces and every byte of a multi-byte character end a word.
bool is_word_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

std::span<const RomajiPair> prefecture_aliases() {
  return std::span<const RomajiPair>(kSpellings).first(kAliasCount);
}

std::span<const RomajiPair> romaji_spellings() { return kSpellings; }

// A linear scan for an exact match. The result is not looked up again, so a word is replaced at
// most once.
std::string normalize_romaji_token(std::string_view word) {
  for (const RomajiPair& pair : kSpellings)
    if (pair.variant == word) return std::string(pair.standard);
  return std::string(word);
}

std::string normalize_romaji(std::string_view text) {
  const std::string lowered = unicode_lower(text);
  std::string out;
  out.reserve(lowered.size());
  std::size_t at = 0;
  // Bytes of multi-byte characters are never ASCII, so a byte walk finds
  // the same words as a character walk.
  while (at < lowered.size()) {
    if (!is_word_byte(lowered[at])) {
      out.push_back(lowered[at++]);
      continue;
    }
    const std::size_t start = at;
    while (at < lowered.size() && is_word_byte(lowered[at])) ++at;
    // Whole runs are looked up, so "toukyou_nisitama" becomes "tokyo_nishitama" as one word, and
    // "Ohsaka fu" becomes "osaka fu".
    out += normalize_romaji_token(std::string_view(lowered).substr(start, at - start));
  }
  return out;
}

}  // namespace velk
