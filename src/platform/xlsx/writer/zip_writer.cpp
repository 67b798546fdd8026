/*
 * Writes a zip package through minizip, one entry at a time. create() opens the file. add()
 * deflates a small entry at kSmallEntryLevel. add_deflated() copies an already made raw deflate
 * stream and closes the entry with the caller's size and CRC-32. close() writes the central
 * directory. Both adders go through open_entry(), which sets each entry's date and chooses between
 * deflating and copying raw.
 */
#include "platform/xlsx/writer/zip_writer.hpp"

#include <algorithm>
#include <limits>
#include <string>
#include <utility>

#include <minizip/zip.h>

namespace velk {
namespace {

// The largest value a 32-bit zip field holds; a size at or above it needs a zip64 record.
constexpr std::uint64_t kZip32Limit = 0xFFFFFFFFull;
// Compression level for the small entries, as zlib counts it.
constexpr int kSmallEntryLevel = 6;

// Maps a minizip status to its error text; any code not listed gets the generic file text.
Error zip_error(int code) {
  switch (code) {
    case ZIP_PARAMERROR:
      return fail("Zip error ZIP_PARAMERROR while creating the xlsx file.");
    case ZIP_BADZIPFILE:
      return fail("Zip error ZIP_BADZIPFILE (use_zip64 option may be required).");
    case ZIP_INTERNALERROR:
      return fail("Zip error ZIP_INTERNALERROR while creating the xlsx file.");
    case ZIP_ERRNO:
      return fail("Zip generic error ZIP_ERRNO while creating the xlsx file.");
    default:
      return fail("File error or unknown zip error when adding sub file to xlsx file.");
  }
}

zip_fileinfo entry_info() {
  // Entries carry a fixed date (1980-01-01), so that the same cells give
  // the same package.
  zip_fileinfo info{};
  info.tmz_date.tm_year = 1980;
  info.tmz_date.tm_mon = 0;
  info.tmz_date.tm_mday = 1;
  return info;
}

}  // namespace

Result<ZipWriter> ZipWriter::create(const std::filesystem::path& path) {
  // APPEND_STATUS_CREATE makes a new file, truncating one that exists; a null handle means any
  // failure to open it, all reported with the one text.
  zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  if (!zip) return fail(std::string(kCannotCreatePackage));
  return ZipWriter(zip);
}

ZipWriter::ZipWriter(ZipWriter&& other) noexcept : zip_(std::exchange(other.zip_, nullptr)) {}

// A writer moved from holds null and closes nothing.
ZipWriter::~ZipWriter() {
  if (zip_) zipClose(static_cast<zipFile>(zip_), nullptr);
}

Result<void> ZipWriter::open_entry(std::string_view name, bool raw, bool zip64) {
  const std::string entry_name(name);
  const zip_fileinfo info = entry_info();
  // With raw set, minizip stores the given bytes as the entry's data without deflating them;
  // -MAX_WBITS asks for a headerless deflate stream when minizip deflates itself, the form a zip
  // entry holds.
  const int opened = zipOpenNewFileInZip4_64(static_cast<zipFile>(zip_), entry_name.c_str(), &info, nullptr, 0,
                                             nullptr, 0, nullptr, Z_DEFLATED, kSmallEntryLevel, raw ? 1 : 0,
                                             -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, 0, 0,
                                             zip64 ? 1 : 0);
  if (opened != ZIP_OK) return zip_error(opened);
  return {};
}

Result<void> ZipWriter::add(std::string_view name, std::string_view data) {
  VELK_TRY(open_entry(name, false, false));
  zipFile zip = static_cast<zipFile>(zip_);
  if (int written = zipWriteInFileInZip(zip, data.data(), static_cast<unsigned>(data.size())); written != ZIP_OK) {
    return zip_error(written);
  }
  if (int closed = zipCloseFileInZip(zip); closed != ZIP_OK) return zip_error(closed);
  return {};
}

Result<void> ZipWriter::add_deflated(std::string_view name, std::span<const std::string_view> pieces,
                                     std::uint64_t data_size, std::uint32_t crc32) {
  // The compressed size counts the closing block too: e.g. pieces of 700 and 300 bytes give 1000
  // plus the size of kDeflateStreamEnd.
  std::uint64_t compressed = kDeflateStreamEnd.size();
  for (std::string_view piece : pieces) compressed += piece.size();
  // The local header is written before the data, so the need for 64-bit
  // sizes is decided here. (Callers add this entry last, after the small
  // ones, so its own place in the file never needs them.)
  const bool zip64 = data_size >= kZip32Limit || compressed >= kZip32Limit;
  VELK_TRY(open_entry(name, true, zip64));
  zipFile zip = static_cast<zipFile>(zip_);
  auto write = [&](std::string_view bytes) -> Result<void> {
    // minizip takes at most an unsigned int's worth per call.
    constexpr std::size_t kMaxWrite = std::numeric_limits<unsigned>::max() / 2;
    for (std::size_t at = 0; at < bytes.size(); at += kMaxWrite) {
      const std::size_t n = std::min(kMaxWrite, bytes.size() - at);
      if (int written = zipWriteInFileInZip(zip, bytes.data() + at, static_cast<unsigned>(n)); written != ZIP_OK) {
        return zip_error(written);
      }
    }
    return {};
  };
  for (std::string_view piece : pieces) VELK_TRY(write(piece));
  VELK_TRY(write(kDeflateStreamEnd));
  // minizip has not seen the uncompressed bytes, so the raw close takes their size and CRC-32 from
  // the caller for the local and central records.
  if (int closed = zipCloseFileInZipRaw64(zip, data_size, crc32); closed != ZIP_OK) return zip_error(closed);
  return {};
}

Result<void> ZipWriter::close() {
  // The handle is taken first, so the destructor never closes it a second time, even when this
  // close fails.
  zipFile zip = static_cast<zipFile>(std::exchange(zip_, nullptr));
  if (int closed = zipClose(zip, nullptr); closed != ZIP_OK) {
    return fail("Unknown zip error when closing xlsx file.");
  }
  return {};
}

}  // namespace velk
