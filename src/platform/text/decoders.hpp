// Text decoders of the WHATWG Encoding Standard, in replacement mode.
//
// Each decoder turns the whole byte sequence into UTF-8 text. A malformed
// sequence becomes U+FFFD exactly where the standard's decoder emits it, and
// the result says whether that happened, so a caller can try another
// encoding. No byte-order mark is looked at or removed here: callers that
// sniff one strip it before decoding.
#pragma once

#include <string>
#include <string_view>

namespace velk {

/// The text a decoder produced and whether it met a malformed sequence.
struct DecodedText {
  std::string text;        ///< UTF-8
  bool malformed = false;  ///< at least one U+FFFD came from bad input
};

/// UTF-8 (valid input is passed through unchanged).
DecodedText decode_utf8(std::string_view bytes);

/// True when decode_utf8 would meet no malformed sequence (it then gives
/// the bytes unchanged); stops at the first bad byte.
bool is_well_formed_utf8(std::string_view bytes);

/// UTF-16 little-endian; unpaired surrogates and a trailing odd byte give U+FFFD.
DecodedText decode_utf16le(std::string_view bytes);

/// UTF-16 big-endian; as decode_utf16le.
DecodedText decode_utf16be(std::string_view bytes);

/// Shift_JIS as the standard defines it (index jis0208, with the EUDC area
/// mapped to the Private Use Area and half-width katakana at A1..DF).
DecodedText decode_shift_jis(std::string_view bytes);

}  // namespace velk
