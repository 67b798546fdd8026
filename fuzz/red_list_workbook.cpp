// The red-list loader on a fuzzed workbook: every sheet with its header row,
// the prefecture columns and the entries per Japanese name.
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <streambuf>
#include <string>

#include "redcheck/red_checker.hpp"

namespace {

// The loader's progress lines would only slow the fuzzer down.
class NullBuffer final : public std::streambuf {
 protected:
  int overflow(int c) override { return c; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static NullBuffer null_buffer;
  static std::ostream quiet(&null_buffer);
  velk::RedChecker checker(velk::TargetCategory::Plant, quiet);
  (void)checker.load_redlist(std::string(reinterpret_cast<const char*>(data), size));
  (void)checker.unique_species_count();
  (void)checker.total_entry_count();
  return 0;
}
