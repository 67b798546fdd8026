// The decoders' behaviour on the cases a reader of real files meets; the
// reference-table test covers every short input.
#include <gtest/gtest.h>

#include <string>

#include "platform/text/decoders.hpp"

namespace velk {
namespace {

// Every malformed case's expected text holds this marker, and the case loop takes its presence as
// the sign that the decoder must also report the input malformed.
const std::string kFffd = "\xEF\xBF\xBD";

TEST(Decoders, JapaneseTextInEachEncoding) {
  const std::string expected = "\xE6\xA8\x99\xE6\x9C\xAC,\xE6\x8E\xA1\xE9\x9B\x86";  // 標本,採集
  EXPECT_EQ(decode_shift_jis("\x95\x57\x96\x7B,\x8D\xCC\x8F\x57").text, expected);
  // The length 10 is needed because the bytes hold zeros: built from the literal alone, the string
  // would end at the first zero byte.
  EXPECT_EQ(decode_utf16le(std::string("\x19\x6a\x2c\x67,\x00\xa1\x63\xc6\x96", 10)).text, expected);
  EXPECT_EQ(decode_utf16be(std::string("\x6a\x19\x67\x2c\x00,\x63\xa1\x96\xc6", 10)).text, expected);
  // Valid UTF-8 comes back byte for byte and without the malformed flag.
  const DecodedText same = decode_utf8(expected);
  EXPECT_EQ(same.text, expected);
  EXPECT_FALSE(same.malformed);
}

TEST(Decoders, MalformedSequencesBecomeReplacementCharacters) {
  struct Case {
    const char* name;
    // A plain function pointer lets one table mix all four decoders.
    DecodedText (*decode)(std::string_view);
    std::string input;
    std::string expected;
  };
  const Case cases[] = {
      {"utf-8 stray byte keeps its neighbours", decode_utf8, "a\xFF" "b", "a" + kFffd + "b"},
      {"utf-8 cut-off sequence at the end", decode_utf8, "a\xE3\x81", "a" + kFffd},
      {"utf-8 bad trail is read again", decode_utf8, "\xE3\x81" "A", kFffd + "A"},
      {"utf-8 surrogate encoded", decode_utf8, "\xED\xA0\x80", kFffd + kFffd + kFffd},
      {"utf-16le odd byte count", decode_utf16le, std::string("A\0B", 3), "A" + kFffd},
      {"utf-16le lone lead surrogate", decode_utf16le, std::string("\x00\xD8" "A\0", 4), kFffd + "A"},
      {"utf-16be lone trail surrogate", decode_utf16be, std::string("\xDC\x00\x00" "A", 4), kFffd + "A"},
      {"shift_jis lead at the end", decode_shift_jis, "a\x82", "a" + kFffd},
      {"shift_jis lead before ASCII", decode_shift_jis, "\x85" "A", kFffd + "A"},
      {"shift_jis end-user area", decode_shift_jis, "\xF0\x40", "\xEE\x80\x80"},
  };
  for (const auto& c : cases) {
    const DecodedText got = c.decode(c.input);
    EXPECT_EQ(got.text, c.expected) << c.name;
    // The flag must match the marker exactly: the end-user-area case expects other bytes and so
    // must decode without malformed set.
    EXPECT_EQ(got.malformed, c.expected.find(kFffd) != std::string::npos) << c.name;
  }
}

}  // namespace
}  // namespace velk
