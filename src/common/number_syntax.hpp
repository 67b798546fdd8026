// The number syntax of cell texts: what counts as a number for the numeric
// natives and as a float text when cells become script values.
#pragma once

#include <optional>
#include <string_view>

namespace velk {

/// The value of `text` when the whole text (nothing trimmed) is a number: an
/// optional "+" or "-", then either "inf", "infinity" or "nan" in any letter
/// case, or ASCII digits with at most one "." and at least one digit ("12",
/// "12.", ".5") and an optional exponent ("e"/"E", optional sign, digits).
/// The value is the nearest double (overflow gives infinity, underflow
/// zero). Anything else ("", " 5", "1,000", "0x10", "1e", full-width digits)
/// gives nothing.
std::optional<double> parse_number(std::string_view text);

}  // namespace velk
