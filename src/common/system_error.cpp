/*
 * Turns errno values and std::error_code objects into the system's message text via
 * generic_category and message().
 */
#include "common/system_error.hpp"

#include <cstring>

namespace velk {

std::string system_error_text(int errno_value) {
  return std::generic_category().message(errno_value);
}

std::string system_error_text(const std::error_code& code) { return code.message(); }

}  // namespace velk
