// How a cell text becomes a value of a script's scope. Scripts see numbers
// as numbers, so one script serves a column whose cells hold "12", "12.5" or
// "abc" (see number_syntax.hpp for what counts as a float text).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "common/number_syntax.hpp"
#include "data_validator/script_scope.hpp"

namespace velk {

/// The integer of an optional "+" or "-" followed by one or more ASCII
/// digits (leading zeros allowed, nothing else), when it fits in 64 bits.
std::optional<std::int64_t> parse_integer_text(std::string_view text);

/// The value of a float text; the same as parse_number.
inline std::optional<double> parse_float_text(std::string_view text) { return parse_number(text); }

/// `text` as an integer, else as a float, else as the text (which the
/// answer then views).
ScopeValue integer_float_or_text(std::string_view text);
/// `text` as an integer, else as the text.
ScopeValue integer_or_text(std::string_view text);
/// `text` as a float (an integer text too), else as the text.
ScopeValue float_or_text(std::string_view text);

/// Pushes `text` as an integer, else as a float, else as the text.
void push_integer_float_or_text(ScriptScope& scope, std::string_view name, std::string_view text);
/// Pushes `text` as an integer, else as the text.
void push_integer_or_text(ScriptScope& scope, std::string_view name, std::string_view text);
/// Pushes `text` as a float (an integer text too), else as the text.
void push_float_or_text(ScriptScope& scope, std::string_view name, std::string_view text);

}  // namespace velk
