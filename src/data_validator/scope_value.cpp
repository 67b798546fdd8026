/*
 * Classifies a cell's text as an integer, a float or plain text, builds a ScopeValue of that kind,
 * and pushes it under a name into a ScriptScope with the matching push call. The mixed form tries
 * integer before float, so "12" stays an integer while "12.5" becomes a float. The float form
 * sends integer texts through parse_number as well.
 */
#include "data_validator/scope_value.hpp"

#include <charconv>

#include "common/number_syntax.hpp"

namespace velk {

// The digit loop rejects spaces, decimal points and empty digits before from_chars, which then
// handles the value and its range. "+007" gives 7, "-" gives nothing, and "9223372036854775808"
// overflows and gives nothing.
std::optional<std::int64_t> parse_integer_text(std::string_view text) {
  std::string_view digits = text;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  for (char c : digits)
    if (c < '0' || c > '9') return std::nullopt;
  // from_chars takes a leading "-" but no "+".
  const char* first = text.data() + (text.front() == '+' ? 1 : 0);
  const char* last = text.data() + text.size();
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(first, last, value);
  if (ec != std::errc() || end != last) return std::nullopt;
  return value;
}

namespace {

ScopeValue integer_value(std::int64_t value) {
  ScopeValue out;
  out.kind = ScriptKind::Integer;
  out.integer = value;
  return out;
}

ScopeValue float_value(double value) {
  ScopeValue out;
  out.kind = ScriptKind::Float;
  out.number = value;
  return out;
}

// The value views `text` without copying it, so it is only good while the caller's text lives.
ScopeValue text_value(std::string_view text) {
  ScopeValue out;
  out.kind = ScriptKind::Text;
  out.text = text;
  return out;
}

// The Boolean case is never reached from this file's conversions, which produce only Integer,
// Float or Text.
void push(ScriptScope& scope, std::string_view name, const ScopeValue& value) {
  switch (value.kind) {
    case ScriptKind::Integer: return scope.push_integer(name, value.integer);
    case ScriptKind::Float: return scope.push_float(name, value.number);
    case ScriptKind::Boolean: return scope.push_bool(name, value.boolean);
    case ScriptKind::Text: return scope.push_text(name, value.text);
  }
}

}  // namespace

ScopeValue integer_float_or_text(std::string_view text) {
  if (auto integer = parse_integer_text(text)) return integer_value(*integer);
  // When neither parse succeeds, the text itself is the fallback.
  if (auto number = parse_number(text)) return float_value(*number);
  return text_value(text);
}

ScopeValue integer_or_text(std::string_view text) {
  if (auto integer = parse_integer_text(text)) return integer_value(*integer);
  return text_value(text);
}

ScopeValue float_or_text(std::string_view text) {
  if (auto number = parse_number(text)) return float_value(*number);
  return text_value(text);
}

void push_integer_float_or_text(ScriptScope& scope, std::string_view name, std::string_view text) {
  push(scope, name, integer_float_or_text(text));
}

void push_integer_or_text(ScriptScope& scope, std::string_view name, std::string_view text) {
  push(scope, name, integer_or_text(text));
}

void push_float_or_text(ScriptScope& scope, std::string_view name, std::string_view text) {
  push(scope, name, float_or_text(text));
}

}  // namespace velk
