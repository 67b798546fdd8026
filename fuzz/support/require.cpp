/*
 * A passing check returns at once; a failing one reports its text as the sanitizer summary, then
 * aborts.
 */
#include "support/require.hpp"

#include <cstdlib>

#include <sanitizer/common_interface_defs.h>

namespace velk::fuzz {

void require(bool condition, const char* broken_promise) {
  if (condition) return;
  __sanitizer_report_error_summary(broken_promise);
  std::abort();
}

}  // namespace velk::fuzz
