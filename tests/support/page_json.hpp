// JSON text parsed as the page boundary parses it (parse_json_text keeps a
// minus zero and reads integers beyond 64 bits as floats), for tests that
// write what arrives as JSON text.
#pragma once

#include <string_view>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/json_text.hpp"

namespace velk::test {

/// The value of `text`; a text that does not parse fails the test and gives
/// null.
inline nlohmann::json page_json(std::string_view text) {
  auto parsed = parse_json_text(text);
  EXPECT_TRUE(parsed.ok()) << text << ": " << (parsed.ok() ? "" : parsed.error());
  return parsed.ok() ? *parsed : nlohmann::json();
}

}  // namespace velk::test
