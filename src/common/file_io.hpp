// Files read and written whole with plain system calls: resource files and
// sealed resource files are never streamed, a file is replaced in one step
// through a temporary file beside it, and a buffer is written whole to an open
// file. Every error is the system's own text alone (system_error_text); the
// caller puts it after what failed, and that is what the user is shown.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace velk {

/// Reads the whole file at `path`. A folder fails with "Is a directory".
/// Error: the system's text alone.
Result<std::string> read_whole_file(const std::filesystem::path& path);

/// Creates the file at `path`, or truncates it when it exists, and writes
/// `bytes` into it. New files get mode 0666 less the process's umask.
/// Error: the system's text alone.
Result<void> write_whole_file(const std::filesystem::path& path, std::string_view bytes);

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
