// Whole-file reads and writes with the system's own error texts. Files are
// created with the permission bits 0666 before the process's file-creation
// mask.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace velk {

/// The whole content of `path`. Error: the system's text alone.
Result<std::string> read_whole_file(const std::filesystem::path& path);

/// Creates `path` or truncates it, then writes `bytes` whole. Creates no
/// folder. Error: the system's text alone.
Result<void> write_whole_file(const std::filesystem::path& path, std::string_view bytes);

/// Writes `bytes` to a temporary file beside `path` and renames it over
/// `path`, so readers see either the old or the new content, never a part.
/// Error: the system's text alone.
Result<void> replace_file(const std::filesystem::path& path, std::string_view bytes);

/// Writes all of `bytes` to the open file `fd`, resuming after partial
/// writes. False, with errno set, when a write fails.
bool write_all_to(int fd, std::string_view bytes);

/// Whether `text` is well-formed UTF-8 (no overlong forms, no surrogates,
/// nothing above U+10FFFF).
bool is_valid_utf8(std::string_view text);

}  // namespace velk
