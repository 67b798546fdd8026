// How a cell text becomes a value of a script's scope. Check and repair
// scripts see numbers as numbers, so one script serves a column whose cells
// hold "12", "12.5" or "abc".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace velk {

/// A value of a script's scope: text, integer, float or yes/no.
using ConvertedCell = std::variant<std::string, std::int64_t, double, bool>;

/// The integer of an optional "+" or "-" followed by ASCII digits (leading
/// zeros allowed, nothing else), when it fits in 64 bits.
std::optional<std::int64_t> parse_integer_text(std::string_view text);

/// The value of a float text: an optional sign, then a decimal number
/// (digits with an optional "." and fraction, at least one digit, then an
/// optional exponent) or "inf", "infinity" or "nan" in any letter case. No
/// blanks anywhere. Out-of-range magnitudes become infinity or zero.
std::optional<double> parse_float_text(std::string_view text);

/// Integer, then float, then text.
ConvertedCell integer_float_or_text(std::string_view text);
/// Integer, then text.
ConvertedCell integer_or_text(std::string_view text);
/// Float, then text (an integer text becomes a float).
ConvertedCell float_or_text(std::string_view text);

}  // namespace velk
