// A zip archive built in memory with every entry stored (not compressed), so
// that a harness can place fuzzed bytes inside a valid package and the
// fuzzer's mutations reach the part parsers instead of dying in the zip layer.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velk::fuzz {

struct ZipEntry {
  std::string name;
  std::string_view bytes;
};

/// The archive holding `entries` in order (local headers, central
/// directory, end record; CRC-32 of each entry filled in).
std::string stored_zip(const std::vector<ZipEntry>& entries);

}  // namespace velk::fuzz
