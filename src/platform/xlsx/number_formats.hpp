// Which number formats make a number a date-time.
#pragma once

#include <cstdint>
#include <string_view>

namespace velk {

/// True when built-in number format `id` shows a date or time: 14-22 and
/// 45-47 everywhere, and the East Asian date formats 27-36 and 50-58, which
/// files from Japanese installations use for their dates.
bool is_builtin_date_format(std::uint32_t id);

/// True when the format code shows a date or time: it holds a date or time
/// token (y, m, d, h, s, or an elapsed-time bracket such as [h]) outside
/// quoted text, escaped characters and other bracketed sections (colours,
/// conditions, locales). "General", "0.00", "#,##0\"日\"" are not dates.
bool is_date_format_code(std::string_view code);

}  // namespace velk
