// ZipWriter: writes a zip package (an xlsx file) entry by entry, through
// minizip. Small entries are deflated here; a large entry can arrive already
// deflated in pieces (see deflate_pieces.hpp) and is stored as it comes, with
// the CRC-32 and size the caller gives. Zip64 records are written only for an
// entry that needs them (4 GiB or more, or placed beyond 4 GiB).
//
// Error texts are those of the xlsx writer the application always used, so
// that a failed save reads the same: "Error creating output xlsx file.
// Usually a permissions error." and the "Zip ... error" texts.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

#include "common/result.hpp"
#include "platform/xlsx/writer/deflate_pieces.hpp"

namespace velk {

/// The text for a package file that cannot be created.
inline constexpr std::string_view kCannotCreatePackage = "Error creating output xlsx file. Usually a permissions error.";

class ZipWriter {
 public:
  /// Creates (or truncates) the package file at `path`.
  static Result<ZipWriter> create(const std::filesystem::path& path);

  ZipWriter(ZipWriter&& other) noexcept;
  ZipWriter& operator=(ZipWriter&&) = delete;
  /// Closes the file when close() was not reached; the file is then not a
  /// complete package and the caller removes it.
  ~ZipWriter();

  /// Adds `name` holding `data`, deflated.
  Result<void> add(std::string_view name, std::string_view data);

  /// Adds `name` whose deflate stream is `pieces` followed by
  /// kDeflateStreamEnd; `data_size` and `crc32` describe the whole of the
  /// uncompressed data.
  Result<void> add_deflated(std::string_view name, std::span<const std::string_view> pieces,
                            std::uint64_t data_size, std::uint32_t crc32);

  /// Writes the central directory and closes the file.
  Result<void> close();

 private:
  explicit ZipWriter(void* zip) : zip_(zip) {}
  Result<void> open_entry(std::string_view name, bool raw, bool zip64);

  void* zip_;  // minizip's zipFile
};

}  // namespace velk
