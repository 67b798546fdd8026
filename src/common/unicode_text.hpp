// Unicode facts about UTF-8 texts that the natives and the prefecture
// look-ups need: code points, the White_Space property, numeric categories,
// the Han script and full lower-casing.
//
// Texts that reach these functions come from scripts and may hold ill-formed
// UTF-8; every ill-formed byte counts as one U+FFFD character, so no input
// can make a test misbehave.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velk {

/// The code point that starts at byte `at` of `text`; `at` moves past it.
/// An ill-formed byte gives U+FFFD and moves `at` by one. `at` must be below
/// text.size().
char32_t next_code_point(std::string_view text, std::size_t& at);

/// The number of characters of UTF-8 `text`, counted as the bytes that do
/// not continue a sequence. For well-formed UTF-8 that is the number of code
/// points; unlike next_code_point it gives a stray continuation byte no
/// count of its own. Inline: the sheet writer calls it for every long cell.
inline std::size_t utf8_character_count(std::string_view text) {
  std::size_t count = 0;
  for (char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return count;
}

/// True for characters of the Unicode White_Space property (blank, TAB, LF,
/// CR, U+00A0, U+3000, ...).
bool is_unicode_white_space(char32_t c);

/// True for the general categories Nd, Nl and No (digits of every script,
/// letter numbers, other numbers such as U+00B2).
bool is_numeric_character(char32_t c);

/// True for characters of the Unicode script Han.
bool is_han_character(char32_t c);

/// `text` without White_Space characters at either end.
std::string_view trim_unicode_white_space(std::string_view text);

/// Full Unicode lower-casing (language-neutral, with the final-sigma rule).
std::string unicode_lower(std::string_view text);

}  // namespace velk
