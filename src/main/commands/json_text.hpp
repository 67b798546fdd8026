// JSON text in the forms the page boundary fixes: parsing that keeps a minus
// zero, and the compact writer shared by get_string and the column catalogue
// (numbers laid out with shortest round-trip digits, object keys in byte
// order, only quote, backslash and control characters escaped).
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/result.hpp"

namespace velk {

/// Parses one JSON value (surrounding JSON white space allowed, nothing else
/// after it). A repeated object key keeps its last value; integers that fit in
/// 64 bits stay integers, others become floats; "-0" becomes the float -0.0.
/// Error: the parser's text, e.g. "syntax error at byte 3: ...".
Result<nlohmann::json> parse_json_text(std::string_view text);

/// Appends the compact JSON text of `value` to `out`: no blanks, object
/// members in byte order of their keys, integers as digits, floats as
/// format_json_float() writes them, texts escaped as described above.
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
