/*
 * Makes one uniquely named folder per process, on first use, and writes each input file into it.
 * An input written under an earlier name is overwritten in full. Folders named on the way are
 * created, and any write failure aborts the process.
 */
#include "support/scratch_folder.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <system_error>

namespace velk::fuzz {

namespace {

std::filesystem::path make_folder() {
  // /dev/shm keeps the many small writes of a campaign off the disk.
  std::filesystem::path base = std::filesystem::exists("/dev/shm") ? std::filesystem::path("/dev/shm")
                                                                   : std::filesystem::temp_directory_path();
  std::string pattern = (base / "velk-fuzz-XXXXXX").string();
  // mkdtemp fills in the XXXXXX suffix in place, so afterwards the string holds the created
  // folder's path.
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror("velk fuzz: no scratch folder");
    std::abort();
  }
  return pattern;
}

void remove_folder() {
  std::error_code ignored;
  // The error_code overload keeps a failed removal at exit from throwing.
  std::filesystem::remove_all(scratch_folder(), ignored);
}

}  // namespace

const std::filesystem::path& scratch_folder() {
  // The folder is made once; the cleanup is registered only after the folder exists.
  static const std::filesystem::path folder = [] {
    auto made = make_folder();
    std::atexit(remove_folder);
    return made;
  }();
  return folder;
}

std::filesystem::path write_scratch_file(std::string_view name, std::string_view bytes) {
  const std::filesystem::path path = scratch_folder() / name;
  std::filesystem::create_directories(path.parent_path());
  // Truncation keeps a shorter input from leaving the tail of a longer earlier one.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  // Closing first lets a failing final flush show in the stream state.
  if (!out) {
    std::fprintf(stderr, "velk fuzz: cannot write %s\n", path.c_str());
    std::abort();
  }
  return path;
}

}  // namespace velk::fuzz
