// CSV input through the conversion's entry: a file whose name ends in .csv,
// its encoding detected from the bytes, then parsed into a cell range.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "main/conversion/conversion_input.hpp"
#include "support/scratch_folder.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto path = velk::fuzz::write_scratch_file("input.csv", bytes);
  (void)velk::read_conversion_input(path.string(), 1);
  return 0;
}
