// File writing beyond the whole-file helpers of common/whole_file.hpp:
// replacing a file in one step, the temporary files that such writes go
// through, and writing a buffer whole to an open file.
#pragma once

#include <filesystem>
#include <string_view>

#include "common/result.hpp"

namespace velk {

/// Writes `bytes` to a temporary file beside `path` (create_temporary_beside)
/// and renames it over `path`, so readers see either the old or the new
/// content, never a part. Writers of the same path at the same time each
/// finish, and the path ends up holding one of their contents whole.
/// Error: the system's text alone.
Result<void> replace_file(const std::filesystem::path& path, std::string_view bytes);

/// A name for a temporary file beside `target`, in the same folder so that a
/// rename can move it over the target:
///   ".{target's name}.{pid}-{n}-{16 hex digits}.tmp"
/// hidden, where n counts the names this process has made and the hex digits
/// are 64 random bits. No two calls in one process give the same name, and
/// other processes' names differ in the pid or in the random bits. Every
/// temporary file that the program puts beside a file it writes is named
/// here.
std::filesystem::path temporary_name_beside(const std::filesystem::path& target);

/// A temporary file made by create_temporary_beside, open for writing.
struct TemporaryFile {
  std::filesystem::path path;
  int fd = -1;
};

/// Creates a new, empty file under a fresh temporary_name_beside(target),
/// exclusively: a name that already exists is never opened, a fresh one is
/// tried instead. Permission bits 0666 before the file-creation mask. The
/// caller closes the descriptor and renames or removes the file.
/// Error: the system's text alone.
Result<TemporaryFile> create_temporary_beside(const std::filesystem::path& target);

/// Writes all of `bytes` to the open file `fd`, resuming after partial
/// writes. False, with errno set, when a write fails.
bool write_all_to(int fd, std::string_view bytes);

}  // namespace velk
