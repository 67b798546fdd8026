// The resource key: 32 printable ASCII characters used as the AES-256 key of
// the sealed resource files. It comes from the VELK_RESOURCE_KEY build setting
// and is compiled into both programs; it is never printed or stored.
#pragma once

#include <string_view>

namespace velk {

/// The 32 bytes of the build's resource key.
std::string_view resource_key();

}  // namespace velk
