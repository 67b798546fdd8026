// Cell cleaning: the text of one mapped cell, made fit for the network.
//
// `clean_data` undoes the spreadsheet escapes for control characters
// ("_x000D_"), removes control characters, folds character widths, trims,
// and applies the rule of the column's cleaning type (numbers, dates, yes/no
// flags). It never fails and reports nothing; the conversion compares its
// result with the input and logs the cells it changed. Texts are UTF-8.
#pragma once

#include <string>
#include <string_view>

#include <unicode/uversion.h>

U_NAMESPACE_BEGIN
class RegexPattern;
U_NAMESPACE_END

namespace velk {

/// Cleans one cell text. `type` is the mapping row's cleaning type, compared
/// exactly: "latin1", "number", "date", "bool" and "BOOL" have rules of their
/// own, every other type only trims. `column` is the output column's name;
/// "都道府県（日本語）" also gets its "/" widened to "／".
std::string clean_data(std::string_view value, std::string_view type, std::string_view column);

/// The shared compiled pattern of the spreadsheet escape "_x" + four hex
/// digits + "_" (lower-case x only). Built once per process on first use,
/// thread-safely, and only read afterwards. Should ICU fail to compile it,
/// the process stops with a message on standard error.
const icu::RegexPattern& get_excel_ctrl_escape_regex();

/// Replaces each escape "_xHHHH_" by the character U+HHHH, left to right and
/// without re-reading replacements; escapes of control characters
/// (below U+0020, U+007F..U+009F) and of surrogates are removed.
std::string unescape_excel_ctrl(std::string_view text);

/// TAB, LF and CR become a space; every other character below U+0020 and
/// every character U+007F..U+009F is removed.
std::string clean_control_characters(std::string_view text);

/// Maps U+FF01..U+FF5E to ASCII U+0021..U+007E and U+3000 to a space.
std::string convert_fullwidth_alphanumeric_to_halfwidth(std::string_view text);

/// Half-width katakana (U+FF61..U+FF9F) to their full-width counterparts,
/// merging a following voiced or semi-voiced sound mark into the letter
/// where such a letter exists (ｶﾞ → ガ, ﾊﾟ → パ, ｳﾞ → ヴ). A voiced mark after
/// ｱ, ｲ, ｴ or ｵ is dropped; every other mark stands alone as U+309B/U+309C.
std::string convert_halfwidth_katakana_to_fullwidth(std::string_view text);

}  // namespace velk
