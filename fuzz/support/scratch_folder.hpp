// A private temporary folder for the harnesses whose entry point reads a
// file: each input is written there under a fixed name and read back by the
// project's own code. The folder lives for the whole fuzzing process and is
// removed at exit.
#pragma once

#include <filesystem>
#include <string_view>

namespace velk::fuzz {

/// The process's scratch folder (created on first use).
const std::filesystem::path& scratch_folder();

/// Writes `bytes` to `name` in the scratch folder (creating folders on the
/// way) and answers the file's path. Aborts when the file cannot be written:
/// the harness would test nothing.
std::filesystem::path write_scratch_file(std::string_view name, std::string_view bytes);

}  // namespace velk::fuzz
