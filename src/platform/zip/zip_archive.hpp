// ZipArchive: read-only access to the parts of a zip package (an xlsx file),
// from a file or from bytes in memory, with a bound on what an entry may
// inflate to.
//
// Entries are read as a stream of inflated bytes; nothing trusts the sizes
// that the archive declares, so an entry that lies about its size or
// inflates without end costs no more memory than one buffer and is stopped
// at the limit with an error. Only stored and deflated entries are read:
// spreadsheet programs write nothing else, and the other methods libzip
// knows (bzip2, xz, zstd) inflate a few kilobytes to gigabytes.
//
// Entries are known by their part names: the stored name with "\" read as
// "/" (some Windows tools write "xl\workbook.xml"). Part names are the same
// in any ASCII letter case, and a package may hold a part only once, so an
// archive with two entries of one part name is refused when it is opened:
// readers disagree on which of the two is the part.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/result.hpp"

struct zip;
struct zip_file;

namespace velk {

class ZipEntryReader;

/// How far one entry may inflate.
struct InflateLimits {
  std::uint64_t max_bytes;                              ///< inflated bytes at most
  std::uint64_t max_ratio = 400;                        ///< inflated per compressed byte...
  std::uint64_t ratio_allowance = std::uint64_t{64} << 20;  ///< ...once past this many bytes
};

class ZipArchive {
 public:
  /// Opens the zip file at `path`. Errors: the system's text when the file
  /// cannot be read, "the file is not an xlsx workbook (not a zip archive)",
  /// the zip library's text for a damaged archive, or "the package holds
  /// the part {} twice" (the part name of the first of them).
  static Result<ZipArchive> open_file(const std::filesystem::path& path);
  /// Opens an archive held in memory (the bytes are kept by the archive).
  static Result<ZipArchive> open_bytes(std::string bytes);

  ZipArchive(ZipArchive&&) noexcept;
  ZipArchive& operator=(ZipArchive&&) noexcept;
  ~ZipArchive();

  /// The index of the entry of part name `name`, in any ASCII letter case
  /// and with "\" read as "/".
  std::optional<std::uint64_t> find(std::string_view name) const;

  /// Number of entries, directories included.
  std::uint64_t entry_count() const;
  /// The part name of entry `index` (UTF-8, "\" read as "/"); the empty
  /// text for an index without a name.
  std::string entry_name(std::uint64_t index) const;

  /// The inflated size that the archive declares for entry `index` (0 when
  /// it declares none). It may lie: good for planning, never for bounds.
  std::uint64_t declared_size(std::uint64_t index) const;

  /// Opens entry `index` for reading within `limits`. Error for an entry
  /// compressed with another method than store or deflate: "zip entry {}
  /// is compressed with method {}, which spreadsheet programs do not use".
  Result<ZipEntryReader> open_entry(std::uint64_t index, const InflateLimits& limits) const;

 private:
  ZipArchive() = default;
  static Result<ZipArchive> indexed(ZipArchive archive);
  zip* archive_ = nullptr;
  std::vector<std::string> names_;                           // part name of each entry
  std::unordered_map<std::string, std::uint64_t> by_name_;   // entry by part name in lower case
  std::uint64_t size_ = 0;              // bytes of the whole archive
  std::unique_ptr<std::string> bytes_;  // the memory the archive reads, if any
};

/// The inflated bytes of one entry, read in pieces.
class ZipEntryReader {
 public:
  ZipEntryReader(ZipEntryReader&&) noexcept;
  ZipEntryReader& operator=(ZipEntryReader&&) = delete;
  ~ZipEntryReader();

  /// Reads up to `size` bytes into `buffer`; 0 at the end of the entry.
  /// Fails on damaged data and when the entry inflates beyond the limit or
  /// far beyond what its compressed size makes plausible. The compressed
  /// size counted is the one declared, but never more than the archive
  /// holds, so a false huge declaration does not lift the bound.
  Result<std::size_t> read(char* buffer, std::size_t size);

  /// From now on the entry is inflated on a thread of its own, up to
  /// `depth` reads ahead of the caller, who is then expected to ask for
  /// `first` bytes, then twice as many each time up to `most`. Each such
  /// read answers exactly what it would have answered without the thread
  /// (the same bytes, the same error at the same read). Reads of other
  /// sizes are served from what was inflated ahead. While the thread runs
  /// no other entry of the archive may be read (the archive is not safe
  /// for use by two threads); it ends with the entry, with an error, or
  /// when the reader is destroyed.
  void read_ahead(std::size_t first, std::size_t most, std::size_t depth);

  /// The entry's name, for error texts.
  const std::string& name() const;
  /// The inflated size the archive declares for the entry (0 when it
  /// declares none). It may lie: good for sizing reads, never for bounds.
  std::uint64_t declared_size() const;

 private:
  friend class ZipArchive;
  struct State;
  ZipEntryReader(zip_file* file, std::string name, const InflateLimits& limits, std::uint64_t compressed,
                 std::uint64_t declared);
  std::unique_ptr<State> state_;
};

}  // namespace velk
