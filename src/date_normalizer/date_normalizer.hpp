// Date normalisation: the date texts that curators type, turned into the
// network's eight-character date text.
//
// Date text: four year digits, two month digits and two day digits
// (YYYYMMDD); a month or day that is not given is written as asterisks
// (YYYYMM**, YYYY****), and "********" stands for no usable year. Month and
// day are zero-padded to at least two digits and never bounded, so a month
// text "123" gives "123" and the result may be longer than eight characters.
//
// Every function here accepts any text and never fails. Texts are UTF-8.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velk {

/// Turns one date as typed into a date text. Recognised forms, in the order
/// tried: kanji forms (2024年5月3日, 2024年5月, 2024年), delimited forms with
/// "/" or "." (2024/5/3, 2024.05), and runs of 8, 6 or 4 ASCII digits. A text
/// that matches no form comes back with its white space removed and its
/// widths folded, otherwise unchanged ("2024-05-03" stays as it is).
std::string normalize_date(std::string_view text);

/// Builds a date text from its parts: "********" unless the year is exactly
/// four ASCII digits; asterisks for an absent, empty or non-numeric month or
/// day. A month or day too large for 32 bits reads as 0.
std::string format_date(std::string_view year, std::optional<std::string_view> month,
                        std::optional<std::string_view> day);

/// Removes every space, TAB, LF, CR and U+3000 anywhere in the text; other
/// white space (U+00A0, form feed, ...) stays.
std::string preprocess_string(std::string_view text);

/// Folds the full-width forms that matter for dates to ASCII: the digits,
/// "．", "／" and the Latin letters. Every other character is unchanged.
std::string convert_fullwidth_to_halfwidth(std::string_view text);

/// Splits at every "/" when the text holds one, else at every "." when it
/// holds one, else answers nothing. Empty pieces are kept, so "2024/5/"
/// gives three pieces, the last one empty.
std::optional<std::vector<std::string_view>> split_by_delimiters(std::string_view text);

}  // namespace velk
