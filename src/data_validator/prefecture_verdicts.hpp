// The three prefecture verdicts that a check script sees: whether the
// Japanese and the romanised prefecture cells name known prefectures (each
// may list several, "／" or "/" apart), and whether the two cells agree.
#pragma once

#include <string_view>

namespace velk {

class DataValidator;

/// Every non-blank "／"-separated piece of `japanese` is found by
/// find_prefecture_by_prefix (true when no piece remains).
bool prefecture_ja_valid(const DataValidator& validator, std::string_view japanese);

/// Every non-blank "/"-separated piece of `romanised` is found by
/// find_prefecture_by_contains (true when no piece remains).
bool prefecture_en_valid(const DataValidator& validator, std::string_view romanised);

/// The Japanese cell `japanese` and the romanised cell `romanised` name the
/// same prefectures, piece by piece; true when either is blank.
bool prefectures_match(const DataValidator& validator, std::string_view japanese,
                       std::string_view romanised);

}  // namespace velk
