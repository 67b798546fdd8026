#include <cstdint>

#include "platform/text/decoders.hpp"
#include "platform/text/utf8_writer.hpp"

namespace velk {
namespace {

// The WHATWG index jis0208: pointer -> BMP code point, 0 for none.
constexpr std::uint16_t kJis0208[] = {
#include "platform/text/jis0208_index.inc"
};
constexpr std::uint32_t kPointerCount = sizeof(kJis0208) / sizeof(kJis0208[0]);

}  // namespace

// The standard's Shift_JIS decoder. A lead byte followed by a byte that
// makes no known pointer gives U+FFFD, and an ASCII second byte is then read
// again on its own; a lead byte at the end of the input gives U+FFFD.
DecodedText decode_shift_jis(std::string_view s) {
  DecodedText result;
  std::string& out = result.text;
  out.reserve(s.size() + s.size() / 2);
  const std::size_t n = s.size();
  std::size_t i = 0;
  while (i < n) {
    const auto b = static_cast<std::uint8_t>(s[i]);
    if (b <= 0x80) {
      utf8::append(out, b);  // ASCII, and 0x80 as U+0080
      ++i;
      continue;
    }
    if (b >= 0xA1 && b <= 0xDF) {
      utf8::append(out, 0xFF61 - 0xA1 + b);
      ++i;
      continue;
    }
    const bool is_lead = (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    if (!is_lead) {
      utf8::append_replacement(out);
      result.malformed = true;
      ++i;
      continue;
    }
    if (i + 1 >= n) {
      utf8::append_replacement(out);
      result.malformed = true;
      break;
    }
    const auto trail = static_cast<std::uint8_t>(s[i + 1]);
    const std::uint32_t offset = trail < 0x7F ? 0x40 : 0x41;
    const std::uint32_t lead_offset = b < 0xA0 ? 0x81 : 0xC1;
    std::uint32_t cp = 0;
    if ((trail >= 0x40 && trail <= 0x7E) || (trail >= 0x80 && trail <= 0xFC)) {
      const std::uint32_t pointer = (b - lead_offset) * 188 + trail - offset;
      if (pointer >= 8836 && pointer <= 10715) {
        cp = 0xE000 - 8836 + pointer;  // end-user-defined characters
      } else if (pointer < kPointerCount) {
        cp = kJis0208[pointer];
      }
    }
    if (cp != 0) {
      utf8::append(out, cp);
      i += 2;
      continue;
    }
    utf8::append_replacement(out);
    result.malformed = true;
    i += trail < 0x80 ? 1 : 2;  // an ASCII second byte is read again
  }
  return result;
}

}  // namespace velk
