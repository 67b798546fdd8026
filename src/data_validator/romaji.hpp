// Romaji spellings of prefecture names: the aliases the prefecture map
// learns, and the normaliser that maps common variant spellings onto the
// standard ones (also used by the red-list check).
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace velk {

struct RomajiPair {
  std::string_view variant;   ///< a common misspelling, lower-case ASCII
  std::string_view standard;  ///< the spelling the reference data uses
};

/// The 31 prefecture aliases (variant -> canonical spelling), in the order
/// in which the prefecture loader attaches them.
std::span<const RomajiPair> prefecture_aliases();

/// The 33-pair romaji spelling table: the 31 aliases plus "toukyou_izu" and
/// "toukyou_ogasawara".
std::span<const RomajiPair> romaji_spellings();

/// The standard spelling of one lower-cased word, or a copy of the word.
/// The comparison is exact, so a word with an upper-case letter is kept.
std::string normalize_romaji_token(std::string_view word);

/// Lower-cases `text` (full Unicode lower-casing) and replaces every maximal
/// run of ASCII letters, digits and "_" by its standard spelling:
/// "Toukyou-To" gives "tokyo-to".
std::string normalize_romaji(std::string_view text);

}  // namespace velk
