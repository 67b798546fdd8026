// A plain walker of deflate blocks to check the fast one against: it reads
// bit by bit through one 32 K-entry table per code and takes every step
// the format describes in the most direct way.
#pragma once

#include <optional>
#include <string_view>

#include "platform/xlsx/writer/deflate_blocks.hpp"

namespace velk::test {

/// The final block of `stream` as find_final_block must find it.
std::optional<FinalBlock> reference_final_block(std::string_view stream);

}  // namespace velk::test
