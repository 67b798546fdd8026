#include <cstdint>
#include <cstring>

#include "platform/text/decoders.hpp"
#include "platform/text/utf8_writer.hpp"

namespace velk {
namespace {

inline std::uint8_t byte_at(std::string_view s, std::size_t i) {
  return static_cast<std::uint8_t>(s[i]);
}

// Length of the run of ASCII bytes starting at `i`, eight bytes at a time.
std::size_t ascii_run(std::string_view s, std::size_t i) {
  const std::size_t start = i;
  while (i + 8 <= s.size()) {
    std::uint64_t word;
    std::memcpy(&word, s.data() + i, 8);
    if (word & 0x8080808080808080ULL) break;
    i += 8;
  }
  while (i < s.size() && byte_at(s, i) < 0x80) ++i;
  return i - start;
}

// How the bytes at `i` (a non-ASCII lead) read: the length of the valid
// sequence there, or 0 with `consumed` set to the bytes that give one
// U+FFFD (the standard's decoder reads the next byte again).
std::size_t sequence_at(std::string_view s, std::size_t i, std::size_t& consumed) {
  const std::size_t n = s.size();
  const std::uint8_t lead = byte_at(s, i);
  std::size_t needed;
  std::uint8_t lower = 0x80, upper = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    needed = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    needed = 2;
    if (lead == 0xE0) lower = 0xA0;
    if (lead == 0xED) upper = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    needed = 3;
    if (lead == 0xF0) lower = 0x90;
    if (lead == 0xF4) upper = 0x8F;
  } else {
    consumed = 1;
    return 0;
  }
  std::size_t k = 1;
  for (; k <= needed; ++k) {
    if (i + k >= n) break;
    const std::uint8_t c = byte_at(s, i + k);
    const std::uint8_t lo = k == 1 ? lower : 0x80;
    const std::uint8_t hi = k == 1 ? upper : 0xBF;
    if (c < lo || c > hi) break;
  }
  if (k <= needed) {
    // The input ended inside the sequence, or byte i+k is no continuation:
    // bytes i..i+k-1 give one U+FFFD.
    consumed = k;
    return 0;
  }
  return needed + 1;
}

}  // namespace

bool is_well_formed_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    i += ascii_run(s, i);
    if (i >= s.size()) break;
    std::size_t consumed = 0;
    const std::size_t length = sequence_at(s, i, consumed);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

// The standard's UTF-8 decoder; valid stretches are copied in one piece.
DecodedText decode_utf8(std::string_view s) {
  DecodedText result;
  std::string& out = result.text;
  out.reserve(s.size());
  std::size_t valid_from = 0;  // start of the stretch not yet copied
  std::size_t i = 0;
  while (i < s.size()) {
    i += ascii_run(s, i);
    if (i >= s.size()) break;
    std::size_t consumed = 0;
    const std::size_t length = sequence_at(s, i, consumed);
    if (length != 0) {
      i += length;
      continue;
    }
    out.append(s.data() + valid_from, i - valid_from);
    utf8::append_replacement(out);
    result.malformed = true;
    i += consumed;
    valid_from = i;
  }
  out.append(s.data() + valid_from, s.size() - valid_from);
  return result;
}

}  // namespace velk
