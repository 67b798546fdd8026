// The quoted form in which messages and console lines show a path or a
// value: in double quotes, with backslash escapes for what would not show.
#pragma once

#include <string>
#include <string_view>

namespace velk {

/// `text` in double quotes: a double quote, a backslash, TAB, LF, CR and NUL
/// as \", \\, \t, \n, \r and \0; every other control character (below
/// U+0020, U+007F and U+0080..U+009F) as \u{hex}; a byte that is not part of
/// a whole UTF-8 sequence as \xHH. Everything else is kept as it is.
std::string debug_quote(std::string_view text);

}  // namespace velk
