/*
 * Writes a zip archive in two passes. The first pass emits each entry's local header, name and raw
 * bytes, and records that entry's CRC, size and header offset. The second pass emits a
 * central-directory record per entry from those records, then the end record, which points back at
 * the directory. All sizes and offsets are 32-bit and all counts 16-bit.
 */
#include "support/stored_zip.hpp"

#include <cstdint>

#include <zlib.h>

namespace velk::fuzz {

namespace {

// Little-endian: 0x1234 goes out as 0x34 then 0x12; bits above the low 16 are dropped.
void put16(std::string& out, std::uint32_t value) {
  out.push_back(static_cast<char>(value & 0xFF));
  out.push_back(static_cast<char>((value >> 8) & 0xFF));
}

void put32(std::string& out, std::uint32_t value) {
  put16(out, value & 0xFFFF);
  put16(out, value >> 16);
}

// Filled during the first pass, because the central directory needs each local header's offset.
struct Written {
  std::uint32_t crc = 0;
  std::uint32_t size = 0;
  std::uint32_t offset = 0;
};

// The fields a local header and its central-directory record share, from
// "version needed" to the extra-field length.
void put_common_fields(std::string& out, const ZipEntry& entry, const Written& written) {
  // Method 0 stores the bytes as they are, so compressed and uncompressed sizes are the same
  // value.
  constexpr std::uint32_t kVersion = 20, kStored = 0, kDosDate1980 = 0x21;
  put16(out, kVersion);
  put16(out, 0);  // flags
  put16(out, kStored);
  put16(out, 0);  // time
  put16(out, kDosDate1980);
  put32(out, written.crc);
  put32(out, written.size);  // compressed
  put32(out, written.size);  // uncompressed
  put16(out, static_cast<std::uint32_t>(entry.name.size()));
  put16(out, 0);  // extra field
}

}  // namespace

std::string stored_zip(const std::vector<ZipEntry>& entries) {
  std::string out;
  std::vector<Written> written;
  written.reserve(entries.size());
  for (const ZipEntry& entry : entries) {
    Written w;
    // Starting zlib's crc32 from 0 gives the plain CRC-32 of the entry's bytes.
    w.crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(entry.bytes.data()), static_cast<uInt>(entry.bytes.size())));
    w.size = static_cast<std::uint32_t>(entry.bytes.size());
    // The local header starts where the output currently ends.
    w.offset = static_cast<std::uint32_t>(out.size());
    put32(out, 0x04034b50);
    put_common_fields(out, entry, w);
    out += entry.name;
    out += entry.bytes;
    written.push_back(w);
  }
  // For one entry named "a" with 3 bytes, the local part is 30 + 1 + 3 = 34 bytes, so the
  // directory starts at 34.
  const auto directory_offset = static_cast<std::uint32_t>(out.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    put32(out, 0x02014b50);
    put16(out, 20);  // version made by
    put_common_fields(out, entries[i], written[i]);
    put16(out, 0);  // comment
    put16(out, 0);  // disk
    put16(out, 0);  // internal attributes
    put32(out, 0);  // external attributes
    put32(out, written[i].offset);
    out += entries[i].name;
  }
  // Continuing the example, a central record is 46 bytes plus the name, so 47; the 22-byte end
  // record brings the archive to 103 bytes.
  const auto directory_size = static_cast<std::uint32_t>(out.size()) - directory_offset;
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  // With a single disk, the entries on this disk and the total are the same count.
  put16(out, static_cast<std::uint32_t>(entries.size()));
  put16(out, static_cast<std::uint32_t>(entries.size()));
  put32(out, directory_size);
  put32(out, directory_offset);
  put16(out, 0);
  return out;
}

}  // namespace velk::fuzz
