#include "common/debug_quote.hpp"

#include <gtest/gtest.h>

namespace velk {
namespace {

TEST(DebugQuote, EscapesWhatWouldNotShowAndKeepsTheRest) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"plain", "\"plain\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {std::string_view("\t\n\r\0", 4), "\"\\t\\n\\r\\0\""},
      {"\x01\x1f\x7f", "\"\\u{1}\\u{1f}\\u{7f}\""},
      {"\u0080x\u0085\u009f", "\"\\u{80}x\\u{85}\\u{9f}\""},  // the second set of controls
      {"\u00a0é東京\U0001F600", "\"\u00a0é東京\U0001F600\""},   // printable beyond ASCII stays
      {"a\xff" "b\xe6\x9d", "\"a\\xffb\\xe6\\x9d\""},           // stray and cut-off bytes
  };
  for (const auto& [text, quoted] : cases) EXPECT_EQ(debug_quote(text), quoted) << quoted;
}

// The inputs where the two forms part ways: each console line keeps its own.
TEST(JsonQuote, EscapesOnlyWhatJsonMustAndKeepsEveryOtherByte) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"plain", "\"plain\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {std::string_view("\b\t\n\f\r\0", 6), "\"\\b\\t\\n\\f\\r\\u0000\""},
      {"\x01\x1f\x7f", "\"\\u0001\\u001f\x7f\""},
      {"\u0080x\u009f", "\"\u0080x\u009f\""},
      {"a\xff" "b\xe6\x9d", "\"a\xff" "b\xe6\x9d\""},
  };
  for (const auto& [text, quoted] : cases) EXPECT_EQ(json_quote(text), quoted) << quoted;
}

}  // namespace
}  // namespace velk
