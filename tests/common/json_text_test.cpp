/*
 * Tests parse_json_text and compact_json: each case parses a text with page_json and compares the
 * compact form, which drops whitespace, sorts object keys by byte at every level and writes floats
 * in a fixed layout.
 */
#include "common/json_text.hpp"

#include <gtest/gtest.h>

#include "support/page_json.hpp"

namespace velk {
namespace {

using test::page_json;

// One case: an input text and its expected compact layout.
struct LayoutCase {
  const char* sent;     // JSON text as it arrives
  const char* written;  // compact_json of the parsed value
};

class CompactJsonTest : public testing::TestWithParam<LayoutCase> {};

TEST_P(CompactJsonTest, LaysOutTheValue) {
  EXPECT_EQ(compact_json(page_json(GetParam().sent)), GetParam().written) << "sent " << GetParam().sent;
}

// Floats always keep a point or exponent: plain notation from 1e-5 up to 1e15 and exponent form
// outside, so "1e15" becomes sixteen digits with ".0" while "1e16" stays "1e16". The digits are
// those of the parsed double: 9007199254740993 is one past 2^53, has no double, and reads as 2^53.
// Negative zero keeps its sign.
INSTANTIATE_TEST_SUITE_P(
    Floats, CompactJsonTest,
    testing::Values(
        LayoutCase{"1.0", "1.0"}, LayoutCase{"123.0", "123.0"}, LayoutCase{"1e2", "100.0"},
        LayoutCase{"1e3", "1000.0"}, LayoutCase{"1e15", "1000000000000000.0"},
        LayoutCase{"1e16", "1e16"}, LayoutCase{"2.50", "2.5"}, LayoutCase{"12.34", "12.34"},
        LayoutCase{"0.001234", "0.001234"}, LayoutCase{"1e-5", "0.00001"},
        LayoutCase{"1e-6", "1e-6"}, LayoutCase{"0.000001", "1e-6"}, LayoutCase{"0.1", "0.1"},
        LayoutCase{"1.5e-7", "1.5e-7"}, LayoutCase{"-1.5e-7", "-1.5e-7"},
        LayoutCase{"1.234e33", "1.234e33"}, LayoutCase{"-0", "-0.0"}, LayoutCase{"-0.0", "-0.0"},
        LayoutCase{"0.0", "0.0"}, LayoutCase{"-2.5", "-2.5"},
        LayoutCase{"9007199254740993.0", "9007199254740992.0"},
        LayoutCase{"12345678901234567.0", "1.2345678901234568e16"},
        LayoutCase{"1.7976931348623157e308", "1.7976931348623157e308"},
        LayoutCase{"5e-324", "5e-324"}));

INSTANTIATE_TEST_SUITE_P(
    Containers, CompactJsonTest,
    testing::Values(
        LayoutCase{"[\"a\", 1, null]", "[\"a\",1,null]"},
        LayoutCase{"{\"b\": 1, \"a\": \"x\"}", "{\"a\":\"x\",\"b\":1}"},
        LayoutCase{"[]", "[]"}, LayoutCase{"{}", "{}"},
        LayoutCase{"[1.0, -0, 1e16, 2.50, true, false]", "[1.0,-0.0,1e16,2.5,true,false]"},
        LayoutCase{"{\"z\": {\"y\": [1, {\"b\": 2, \"a\": 1}]}, \"B\": 0}",
                   "{\"B\":0,\"z\":{\"y\":[1,{\"a\":1,\"b\":2}]}}"},
        // Byte order of keys: upper case before lower case, ASCII before
        // multi-byte characters.
        LayoutCase{"{\"あ\": 1, \"a\": 2, \"A\": 3}", "{\"A\":3,\"a\":2,\"あ\":1}"},
        LayoutCase{"[\"q\\\"b\\\\ \\b\\t\\n\\f\\r\\u0001\\u001f\\u007f é/\"]",
                   "[\"q\\\"b\\\\ \\b\\t\\n\\f\\r\\u0001\\u001f\x7f é/\"]"}));

TEST(ParseJsonText, LastRepeatedKeyWinsAndErrorsAreReported) {
  // "label" appears twice; the later value is the one kept.
  EXPECT_EQ(page_json("{\"label\": \"a\", \"x\": [1], \"label\": \"b\"}")["label"], "b");
  // A trailing comma, two top-level values and an empty text all fail, while whitespace around a
  // single value is accepted.
  EXPECT_FALSE(parse_json_text("{\"a\": 1,}").ok());
  EXPECT_FALSE(parse_json_text("1 2").ok());
  EXPECT_FALSE(parse_json_text("").ok());
  EXPECT_TRUE(parse_json_text(" \t\n[1]\r\n ").ok());
  // A "-0" inside a text is not a number.
  EXPECT_EQ(compact_json(page_json("[\"-0\", -0, 0]")), "[\"-0\",-0.0,0]");
}

}  // namespace
}  // namespace velk
