/*
 * Classifies number formats by what they show of a serial day number: built-in ids by fixed lists,
 * custom codes by scanning tokens outside quoted text, escapes and brackets, then choosing by
 * precedence.
 */
#include "platform/xlsx/reader/number_formats.hpp"

namespace velk {

TimeFormat builtin_time_format(std::uint32_t id) {
  if ((id >= 18 && id <= 21) || id == 45 || id == 47 || id == 32 || id == 33) return TimeFormat::TimeOfDay;
  if (id == 46) return TimeFormat::Elapsed;
  if ((id >= 14 && id <= 17) || id == 22 || (id >= 27 && id <= 36) || (id >= 50 && id <= 58))
    return TimeFormat::Date;
  return TimeFormat::None;
}

TimeFormat time_format_of_code(std::string_view code) {
  bool date = false;
  bool elapsed = false;
  bool clock = false;  // hours or seconds
  bool months_or_minutes = false;
  for (std::size_t i = 0; i < code.size(); ++i) {
    const char c = code[i];
    switch (c) {
      case '"': {  // quoted literal text
        const std::size_t end = code.find('"', i + 1);
        if (end == std::string_view::npos) return TimeFormat::None;
        i = end;
        break;
      }
      case '\\':  // an escaped character
      case '_':   // the width of a character
      case '*':   // a repeated fill character
        // The next character is skipped, so an escaped or fill letter such as "\h" never counts as
        // a token.
        ++i;
        break;
      case '[': {  // a colour, condition or locale, or an elapsed time
        const std::size_t end = code.find(']', i + 1);
        if (end == std::string_view::npos) return TimeFormat::None;
        const std::string_view inside = code.substr(i + 1, end - i - 1);
        // Only brackets made wholly of h, m and s letters mark elapsed time; "[Red]" is skipped.
        if (!inside.empty() && inside.find_first_not_of("hHmMsS") == std::string_view::npos) elapsed = true;
        i = end;
        break;
      }
      case 'y': case 'Y': case 'd': case 'D':
        date = true;
        break;
      case 'h': case 'H': case 's': case 'S':
        clock = true;
        break;
      case 'm': case 'M':
        months_or_minutes = true;
        break;
      default:
        break;
    }
  }
  // Any y or d wins, so "m/d/yy h:mm" is a Date; otherwise "[h]:mm" is Elapsed, "mm:ss" a time of
  // day since s makes its m minutes, and "mmm" alone a Date.
  if (date) return TimeFormat::Date;
  if (elapsed) return TimeFormat::Elapsed;
  if (clock) return TimeFormat::TimeOfDay;
  if (months_or_minutes) return TimeFormat::Date;
  return TimeFormat::None;
}

}  // namespace velk
