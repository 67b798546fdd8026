// Our WHATWG decoders against the reference table made by
// make_decode_reference.js (every one- and two-byte input plus malformed and
// random longer inputs, for each encoding).
#include <brotli/decode.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>

#include "platform/text/decoders.hpp"

namespace velk {
namespace {

// Gives two lowercase hex digits per byte, high nibble first; it is used only to print mismatching
// inputs and outputs.
std::string hex(std::string_view bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

// Inflates the Brotli-packed reference table in 64 KiB steps for as long as the decoder asks for
// more output. An unreadable, truncated or corrupt file ends in another result and yields an empty
// table.
std::string read_reference() {
  std::ifstream in(VELK_SOURCE_DIR "/tests/platform/text/decode_reference.bin.br", std::ios::binary);
  std::string packed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  std::string out;
  const auto* next_in = reinterpret_cast<const std::uint8_t*>(packed.data());
  std::size_t avail_in = packed.size();
  BrotliDecoderResult r = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  while (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    std::uint8_t buf[1 << 16];
    std::uint8_t* next_out = buf;
    std::size_t avail_out = sizeof buf;
    r = BrotliDecoderDecompressStream(state, &avail_in, &next_in, &avail_out, &next_out, nullptr);
    out.append(reinterpret_cast<char*>(buf), sizeof buf - avail_out);
  }
  BrotliDecoderDestroyInstance(state);
  if (r != BROTLI_DECODER_RESULT_SUCCESS) out.clear();
  return out;
}

// Reads the table strictly in order. u8 and take throw std::out_of_range past the end, so a
// truncated table stops the test instead of misreading records.
struct Cursor {
  const std::string& data;
  std::size_t pos = 0;
  std::uint8_t u8() { return static_cast<std::uint8_t>(data.at(pos++)); }
  std::string take(std::size_t n) {
    std::string s = data.substr(pos, n);
    if (s.size() != n) throw std::out_of_range("reference table truncated");
    pos += n;
    return s;
  }
  std::string line() {
    std::size_t end = data.find('\n', pos);
    std::string s = data.substr(pos, end - pos);
    pos = end + 1;
    return s;
  }
};

TEST(DecoderReference, EveryEncodingAgreesWithTheStandardsDecoder) {
  const std::map<std::string, std::function<DecodedText(std::string_view)>> decoders = {
      {"utf-8", decode_utf8},
      {"utf-16le", decode_utf16le},
      {"utf-16be", decode_utf16be},
      {"shift_jis", decode_shift_jis},
  };
  const std::string table = read_reference();
  ASSERT_FALSE(table.empty()) << "reference table missing or damaged";
  Cursor in{table};
  int sections = 0;
  while (in.pos < table.size()) {
    const std::string name = in.line();
    ASSERT_TRUE(decoders.count(name)) << name;
    const auto& decode = decoders.at(name);
    int mismatches = 0;
    // Each check reads the next record: a flag byte (nonzero means malformed), then a length byte,
    // then that many bytes of expected output. An expected text is therefore at most 255 bytes.
    auto check = [&](const std::string& input) {
      const bool malformed = in.u8() != 0;
      const std::string expected = in.take(in.u8());
      const DecodedText got = decode(input);
      // Only the first ten mismatches per encoding are printed, but all of them are counted.
      if ((got.text != expected || got.malformed != malformed) && ++mismatches <= 10) {
        ADD_FAILURE() << name << " input " << hex(input) << ": expected " << hex(expected)
                      << (malformed ? " (malformed)" : "") << ", got " << hex(got.text)
                      << (got.malformed ? " (malformed)" : "");
      }
    };
    // A section covers all 256 one-byte and 65536 two-byte inputs in order. It then gives a 4-byte
    // little-endian count of longer inputs, each stored as a length byte and its bytes, followed
    // by its expected record.
    for (int a = 0; a < 256; ++a) check(std::string(1, static_cast<char>(a)));
    for (int a = 0; a < 256; ++a)
      for (int b = 0; b < 256; ++b) check(std::string{static_cast<char>(a), static_cast<char>(b)});
    std::uint32_t extra = 0;
    for (int k = 0; k < 4; ++k) extra |= std::uint32_t{in.u8()} << (8 * k);
    for (std::uint32_t k = 0; k < extra; ++k) check(in.take(in.u8()));
    EXPECT_EQ(mismatches, 0) << name;
    ++sections;
  }
  // Exactly one section is expected for each decoder in the map.
  EXPECT_EQ(sections, 4);
}

}  // namespace
}  // namespace velk
