// The walk over a deflate stream's blocks that the writer uses to join its
// deflated pieces, on any bytes: it must give the plain reference walker's
// answer, whether the bytes are deflate or not.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/xlsx/writer/deflate_blocks.hpp"
#include "support/deflate_walk_reference.hpp"
#include "support/require.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto found = velk::find_final_block(bytes);
  const auto expected = velk::test::reference_final_block(bytes);
  velk::fuzz::require(found.has_value() == expected.has_value(),
                      "the walk and the reference disagree on a final block");
  if (found) {
    velk::fuzz::require(found->header_bit == expected->header_bit && found->end_bit == expected->end_bit,
                        "the walk and the reference place the final block apart");
  }
  return 0;
}
