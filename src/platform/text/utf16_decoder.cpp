#include <cstdint>

#include "platform/text/decoders.hpp"
#include "platform/text/utf8_writer.hpp"

namespace velk {
namespace {

// The standard's shared UTF-16 decoder. A lead surrogate followed by
// anything but a trail surrogate gives U+FFFD and the unit is read again; a
// lone trail surrogate gives U+FFFD; at the end, a pending odd byte or lead
// surrogate gives one U+FFFD.
template <bool kBigEndian>
DecodedText decode_utf16(std::string_view s) {
  DecodedText result;
  std::string& out = result.text;
  out.reserve(s.size() + s.size() / 2);
  const std::size_t pairs = s.size() / 2;
  std::uint32_t lead_surrogate = 0;
  for (std::size_t p = 0; p < pairs; ++p) {
    const auto b0 = static_cast<std::uint8_t>(s[2 * p]);
    const auto b1 = static_cast<std::uint8_t>(s[2 * p + 1]);
    const std::uint32_t unit = kBigEndian ? (b0 << 8 | b1) : (b1 << 8 | b0);
    if (lead_surrogate != 0) {
      const std::uint32_t lead = lead_surrogate;
      lead_surrogate = 0;
      if (unit >= 0xDC00 && unit <= 0xDFFF) {
        utf8::append(out, 0x10000 + ((lead - 0xD800) << 10) + (unit - 0xDC00));
        continue;
      }
      utf8::append_replacement(out);
      result.malformed = true;
      // fall through: the unit is read again on its own
    }
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      lead_surrogate = unit;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      utf8::append_replacement(out);
      result.malformed = true;
    } else {
      utf8::append(out, unit);
    }
  }
  if (lead_surrogate != 0 || s.size() % 2 != 0) {
    utf8::append_replacement(out);
    result.malformed = true;
  }
  return result;
}

}  // namespace

DecodedText decode_utf16le(std::string_view bytes) { return decode_utf16<false>(bytes); }
DecodedText decode_utf16be(std::string_view bytes) { return decode_utf16<true>(bytes); }

}  // namespace velk
