#include "common/debug_quote.hpp"

#include <cstdint>

#include "common/json_text.hpp"

namespace velk {
namespace {

constexpr char kHex[] = "0123456789abcdef";

void append_code_point_escape(std::string& out, std::uint32_t cp) {
  out += "\\u{";
  if (cp >= 0x10) out.push_back(kHex[cp >> 4]);
  out.push_back(kHex[cp & 0xF]);
  out += "}";
}

// The length of the whole UTF-8 sequence at `i`, or 0 for a stray byte.
std::size_t sequence_length(std::string_view text, std::size_t i) {
  const auto lead = static_cast<unsigned char>(text[i]);
  // A lead byte below 0xC2 is a continuation byte or an overlong two-byte lead, so it counts as
  // stray, as does one from 0xF8 up.
  const std::size_t length = lead >= 0xF8 ? 0 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
  if (length == 0 || i + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k)
    if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return 0;
  return length;
}

}  // namespace

std::string debug_quote(std::string_view text) {
  std::string out = "\"";
  out.reserve(text.size() + 2);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    switch (text[i]) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\t': out += "\\t"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\0': out += "\\0"; continue;
      default: break;
    }
    if (byte < 0x20 || byte == 0x7F) {
      append_code_point_escape(out, byte);
    } else if (byte < 0x80) {
      out.push_back(text[i]);
    } else if (const std::size_t length = sequence_length(text, i); length == 0) {
      out += "\\x";
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 0xF]);
    } else if (byte == 0xC2 && static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      // U+0080..U+009F, the second set of control characters
      append_code_point_escape(out, static_cast<unsigned char>(text[i + 1]));
      ++i;
    } else {
      out.append(text, i, length);
      // Skips the continuation bytes; the loop's ++i then steps past the last one.
      i += length - 1;
    }
  }
  out += "\"";
  return out;
}

std::string json_quote(std::string_view text) { return compact_json(nlohmann::json(std::string(text))); }

}  // namespace velk
