#include "data_validator/scope_value.hpp"

#include <charconv>

#include "common/number_syntax.hpp"

namespace velk {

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

void push_integer_float_or_text(ScriptScope& scope, std::string_view name, std::string_view text) {
  if (auto integer = parse_integer_text(text)) return scope.push_integer(name, *integer);
  if (auto number = parse_number(text)) return scope.push_float(name, *number);
  scope.push_text(name, text);
}

void push_integer_or_text(ScriptScope& scope, std::string_view name, std::string_view text) {
  if (auto integer = parse_integer_text(text)) return scope.push_integer(name, *integer);
  scope.push_text(name, text);
}

void push_float_or_text(ScriptScope& scope, std::string_view name, std::string_view text) {
  if (auto number = parse_number(text)) return scope.push_float(name, *number);
  scope.push_text(name, text);
}

}  // namespace velk
