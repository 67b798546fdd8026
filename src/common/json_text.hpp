// JSON text in the forms the page boundary fixes: parsing that keeps a minus
// zero, and the compact writer shared by get_string and the column catalogue
// (numbers laid out with shortest round-trip digits, object keys in byte
// order, only quote, backslash and control characters escaped).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/result.hpp"

namespace velk {

/// The most arrays and objects that JSON from outside (the page's messages,
/// the settings store's file) may nest. Copying, comparing and writing a
/// value recurse once per level, so a value nested 100,000 deep would
/// overflow the stack; what we exchange ourselves nests three or four deep.
inline constexpr std::size_t kMaxJsonDepth = 128;

/// The error text for JSON nested deeper than kMaxJsonDepth.
std::string json_too_deep_text();

/// Parses one JSON value (surrounding JSON white space allowed, nothing else
/// after it). A repeated object key keeps its last value; integers that fit in
/// 64 bits stay integers, others become floats; "-0" becomes the float -0.0.
/// Errors: the parser's text, e.g. "syntax error at byte 3: ...", and
/// json_too_deep_text() for arrays and objects nested deeper than
/// kMaxJsonDepth.
Result<nlohmann::json> parse_json_text(std::string_view text);

/// Whether `value` nests arrays and objects deeper than `depth` levels
/// (a scalar has none, [] one, [[]] two). Does not recurse itself.
bool json_nested_deeper_than(const nlohmann::json& value, std::size_t depth);

/// Appends the compact JSON text of `value` to `out`: no blanks, object
/// members in byte order of their keys, integers as digits, floats as
/// format_json_float() writes them, texts escaped as described above.
/// Recurses once per nesting level, like the library's own copying: values
/// from outside reach it only through the depth bound above.
void write_compact_json(const nlohmann::json& value, std::string& out);

/// The compact JSON text of `value`.
std::string compact_json(const nlohmann::json& value);

/// The kind of a value as error texts name it: "null", "a boolean", "an
/// integer", "a floating-point number", "a string", "an array", "an object".
std::string json_kind_name(const nlohmann::json& value);

/// A finite double laid out from its shortest round-trip digits: "1.0",
/// "100.0", "2.5", "0.00001", "1e16", "1.5e-7", "-0.0".
std::string format_json_float(double value);

}  // namespace velk
