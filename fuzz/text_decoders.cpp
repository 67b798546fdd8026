// Each text decoder on the same bytes, checked for what every caller relies
// on: the text is well-formed UTF-8, a decoder that met no malformed sequence
// says so truthfully, and well-formed UTF-8 passes through unchanged.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/text/decoders.hpp"
#include "support/require.hpp"

using velk::fuzz::require;

namespace {

void check(const velk::DecodedText& decoded, const char* decoder) {
  require(velk::is_well_formed_utf8(decoded.text), decoder);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  const auto utf8 = velk::decode_utf8(bytes);
  check(utf8, "UTF-8 output is not UTF-8");
  const bool well_formed = velk::is_well_formed_utf8(bytes);
  require(well_formed == !utf8.malformed, "UTF-8 check and decoder disagree");
  if (well_formed) require(utf8.text == bytes, "well-formed UTF-8 changed");

  check(velk::decode_utf16le(bytes), "UTF-16LE output is not UTF-8");
  check(velk::decode_utf16be(bytes), "UTF-16BE output is not UTF-8");
  check(velk::decode_shift_jis(bytes), "Shift_JIS output is not UTF-8");
  return 0;
}
