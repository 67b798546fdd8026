// The page's file access: it saves and loads its conversion settings file
// through these two commands.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/result.hpp"

namespace velk {

/// Writes `contents` to `path` exactly as given, creating the file or
/// truncating it (permission bits 0666 before the file-creation mask). No
/// folder is created. Error: the system's text alone.
Result<void> write_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& contents);

/// The whole file as text, unchanged (a byte-order mark stays). A file that
/// cannot be read or is not valid UTF-8 gives "Failed to read file: {}".
Result<std::string> read_text_file(const std::filesystem::path& path);

}  // namespace velk
