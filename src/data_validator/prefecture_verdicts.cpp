/*
 * Judges prefecture cells against the two-way prefecture map. Cells split into trimmed pieces on
 * the full-width solidus (Japanese) or "/" (romanised), and validity looks up each non-empty
 * piece. Matching pairs the pieces by position and accepts a pair when the map's spelling of the
 * Japanese piece appears in the romanised piece, raw or romaji-normalised, or when either
 * romanised form looks up the Japanese piece ignoring case.
 */
#include "data_validator/prefecture_verdicts.hpp"

#include <string>
#include <vector>

#include "common/unicode_text.hpp"
#include "data_validator/name_map.hpp"
#include "data_validator/romaji.hpp"

namespace velk {
namespace {

constexpr std::string_view kFullWidthSolidus = "\xEF\xBC\x8F";  // U+FF0F

/// The pieces of `text` between separators, each trimmed of Unicode white
/// space; empty pieces are kept.
std::vector<std::string_view> split_trimmed(std::string_view text, std::string_view separator) {
  // Example with "/": " a / /b" gives "a", "", "b". An empty text gives one empty piece, and a
  // trailing separator gives a trailing empty piece.
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = text.find(separator, start);
    const std::string_view piece =
        text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start);
    pieces.push_back(trim_unicode_white_space(piece));
    if (at == std::string_view::npos) return pieces;
    start = at + separator.size();
  }
}

template <class Lookup>
bool every_piece_found(std::string_view text, std::string_view separator, Lookup lookup) {
  for (std::string_view piece : split_trimmed(text, separator))
    if (!piece.empty() && !lookup(piece)) return false;
  return true;
}

bool contains(std::string_view haystack, std::string_view needle) {
  return haystack.find(needle) != std::string_view::npos;
}

/// Whether the Japanese name `j` and the romanised name `e` are one prefecture.
bool pair_matches(const NameMap& prefectures, std::string_view j, std::string_view e) {
  const std::string normalised = normalize_romaji(e);
  const std::string lower_e = unicode_lower(e);
  // Example: if the map gives "Chiba" for the Japanese piece, "tiba-ken" normalises to
  // "chiba-ken", which contains "chiba" and passes.
  if (auto p = prefectures.find_by_prefix(j)) {
    const std::string lower_p = unicode_lower(*p);
    if (lower_e == lower_p || contains(lower_e, lower_p) || normalised == lower_p ||
        contains(normalised, lower_p))
      return true;
  }
  // Otherwise the romanised piece, raw and then normalised, is looked up by containment, and the
  // name found must equal the Japanese piece ignoring case.
  const std::string lower_j = unicode_lower(j);
  if (auto q = prefectures.find_by_contains(e); q && unicode_lower(*q) == lower_j)
    return true;
  auto r = prefectures.find_by_contains(normalised);
  return r && unicode_lower(*r) == lower_j;
}

}  // namespace

bool prefecture_ja_valid(const NameMap& prefectures, std::string_view japanese) {
  return every_piece_found(japanese, kFullWidthSolidus, [&](std::string_view piece) {
    return static_cast<bool>(prefectures.find_by_prefix(piece));
  });
}

bool prefecture_en_valid(const NameMap& prefectures, std::string_view romanised) {
  return every_piece_found(romanised, "/", [&](std::string_view piece) {
    return static_cast<bool>(prefectures.find_by_contains(piece));
  });
}

bool prefectures_match(const NameMap& prefectures, std::string_view japanese, std::string_view romanised) {
  // A blank side passes whatever the other side holds.
  if (trim_unicode_white_space(japanese).empty() || trim_unicode_white_space(romanised).empty())
    return true;
  const bool japanese_lists = contains(japanese, kFullWidthSolidus);
  const bool romanised_lists = contains(romanised, "/");
  // A list on one side against a single name on the other fails.
  if (japanese_lists != romanised_lists) return false;
  if (!japanese_lists) return pair_matches(prefectures, japanese, romanised);

  const auto j_pieces = split_trimmed(japanese, kFullWidthSolidus);
  const auto e_pieces = split_trimmed(romanised, "/");
  if (j_pieces.size() != e_pieces.size()) return false;
  for (std::size_t i = 0; i < j_pieces.size(); ++i) {
    // Two blanks at one position are skipped; one blank against a name goes to pair_matches and is
    // judged there.
    if (j_pieces[i].empty() && e_pieces[i].empty()) continue;
    if (!pair_matches(prefectures, j_pieces[i], e_pieces[i])) return false;
  }
  return true;
}

}  // namespace velk
