// The two quoted forms in which messages and console lines show a path or a
// value, both in double quotes with backslash escapes. They differ for
// control characters and bytes outside whole UTF-8 sequences, and each line
// keeps the form its readers already parse, so both stay.
#pragma once

#include <string>
#include <string_view>

namespace velk {

/// `text` in double quotes: a double quote, a backslash, TAB, LF, CR and NUL
/// as \", \\, \t, \n, \r and \0; every other control character (below
/// U+0020, U+007F and U+0080..U+009F) as \u{hex}; a byte that is not part of
/// a whole UTF-8 sequence as \xHH. Everything else is kept as it is.
std::string debug_quote(std::string_view text);

/// `text` as a JSON string, as compact_json writes it: a double quote, a
/// backslash, BS, TAB, LF, FF and CR as \", \\, \b, \t, \n, \f and \r; every
/// other byte below 0x20 as \u00hh; every other byte (U+007F, U+0080..U+009F,
/// stray bytes) as it is.
std::string json_quote(std::string_view text);

}  // namespace velk
