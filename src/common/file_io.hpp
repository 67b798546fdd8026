// File writing beyond the whole-file helpers of common/whole_file.hpp:
// replacing a file in one step, and writing a buffer whole to an open file.
#pragma once

#include <filesystem>
#include <string_view>

#include "common/result.hpp"

namespace velk {

/// Writes `bytes` to a temporary file beside `path` and renames it over
/// `path`, so readers see either the old or the new content, never a part.
/// Error: the system's text alone.
Result<void> replace_file(const std::filesystem::path& path, std::string_view bytes);

/// Writes all of `bytes` to the open file `fd`, resuming after partial
/// writes. False, with errno set, when a write fails.
bool write_all_to(int fd, std::string_view bytes);

}  // namespace velk
