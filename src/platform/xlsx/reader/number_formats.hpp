// Which number formats make a number a date-time, and of which kind.
#pragma once

#include <cstdint>
#include <string_view>

namespace velk {

/// What a number format shows of a cell's serial day number.
enum class TimeFormat : std::uint8_t {
  None,       ///< a plain number ("General", "0.00", "#,##0\"日\"")
  Date,       ///< a calendar date, with or without a time ("yyyy/mm/dd", "m/d/yy h:mm")
  TimeOfDay,  ///< a clock time without a date ("h:mm", "mm:ss")
  Elapsed,    ///< a duration in hours, minutes or seconds ("[h]:mm:ss", "[mm]:ss", "[ss]")
};

/// The kind of built-in number format `id`: dates 14-17 and 22, times of day
/// 18-21, 45 and 47, the duration 46, and the East Asian formats 27-36 and
/// 50-58 (times of day 32 and 33, dates the others), which files from
/// Japanese installations use for their dates.
TimeFormat builtin_time_format(std::uint32_t id);

/// The kind of a format code, from its date and time tokens outside quoted
/// text, escaped characters and bracketed sections other than an elapsed
/// time (colours, conditions, locales): a year or day token makes a date, an
/// elapsed-time bracket such as [h] a duration, an hour or second token a
/// time of day (its m are minutes), an m alone a date (months).
TimeFormat time_format_of_code(std::string_view code);

/// True when the format shows a date or time of any kind.
inline bool shows_time(TimeFormat format) { return format != TimeFormat::None; }

}  // namespace velk
