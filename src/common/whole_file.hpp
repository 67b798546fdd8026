// Reading a file whole into memory and writing one in one piece, with plain
// system calls so that a failure carries the system's own error code (its
// text is what the user is shown). For files that are taken as a whole
// anyway: the sealed resources and the database written from one, the
// settings file, CSV input, the files the page reads and writes through its
// commands, and resource_sealer's plain and sealed files.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace velk {

struct FileBytes {
  std::string bytes;     ///< the whole content; empty on failure
  std::error_code error;  ///< set when the file could not be read
};

/// Reads the whole file at `path`. A folder fails with "Is a directory".
FileBytes read_whole_file(const std::filesystem::path& path);

/// Creates the file at `path`, or truncates it when it exists, and writes
/// `bytes` into it. New files get mode 0666 less the process's umask.
std::error_code write_whole_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace velk
