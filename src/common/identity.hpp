// The application's identity, used by the shell (window, folders) and by the
// page's About text.
#pragma once

#include <string_view>

namespace velk {

/// Product name shown to users.
std::string_view product_name();
/// Version of this build.
std::string_view product_version();
/// Reverse-domain identifier naming the maker; the cache and data folders
/// are named after it.
std::string_view application_identifier();

}  // namespace velk
