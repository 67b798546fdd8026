// The three prefecture verdicts that a check script sees: whether the
// Japanese and the romanised prefecture cells name known prefectures (each
// may list several, "／" or "/" apart), and whether the two cells agree.
// `prefectures` is the two-way prefecture map of the reference data.
#pragma once

#include <string_view>

namespace velk {

class NameMap;

/// Every non-blank "／"-separated piece of `japanese` is found by
/// NameMap::find_by_prefix (true when no piece remains).
bool prefecture_ja_valid(const NameMap& prefectures, std::string_view japanese);

/// Every non-blank "/"-separated piece of `romanised` is found by
/// NameMap::find_by_contains (true when no piece remains).
bool prefecture_en_valid(const NameMap& prefectures, std::string_view romanised);

/// The Japanese cell `japanese` and the romanised cell `romanised` name the
/// same prefectures, piece by piece (a romanised name also in its standard
/// romaji spelling); true when either is blank.
bool prefectures_match(const NameMap& prefectures, std::string_view japanese, std::string_view romanised);

}  // namespace velk
