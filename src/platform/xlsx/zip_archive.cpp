/*
 * Opens a zip archive read-only with libzip, either from a file or from bytes held in memory, and
 * reads its entries as inflated streams. ZipArchive owns the libzip handle, plus the bytes for an
 * in-memory archive, and keeps the archive's total size. open_entry() caps each entry's declared
 * compressed size at that total and passes it to a ZipEntryReader. The reader counts inflated
 * bytes on every read and fails once they pass the byte limit or an implausible ratio to the
 * compressed size.
 */
#include "platform/xlsx/zip_archive.hpp"

#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "common/system_error.hpp"

namespace velk {
namespace {

// Turns a libzip open failure into a text. A file that is not a zip gets its own text, and a
// missing file gets the system text for ENOENT. An open or read failure that carries an errno gets
// that errno's text. Anything else gets libzip's own description.
std::string open_error_text(zip_error_t* error) {
  const int code = zip_error_code_zip(error);
  if (code == ZIP_ER_NOZIP) return "the file is not an xlsx workbook (not a zip archive)";
  if (code == ZIP_ER_NOENT) return system_error_text(ENOENT);
  const int sys = zip_error_code_system(error);
  if ((code == ZIP_ER_OPEN || code == ZIP_ER_READ) && sys != 0) return system_error_text(sys);
  return std::string("damaged zip archive: ") + zip_error_strerror(error);
}

// Opens an archive on `source`, which it then owns; frees it on failure.
Result<zip*> open_source(zip_source_t* source, zip_error_t* error) {
  zip* archive = zip_open_from_source(source, ZIP_RDONLY, error);
  if (archive == nullptr) {
    // On failure the source is freed here, so callers never free it; on success the archive holds
    // it.
    zip_source_free(source);
    return fail(open_error_text(error));
  }
  return archive;
}

}  // namespace

Result<ZipArchive> ZipArchive::open_file(const std::filesystem::path& path) {
  std::error_code size_error;
  // A failed size query is not an error here; it only widens the cap on declared sizes.
  const std::uintmax_t size = std::filesystem::file_size(path, size_error);
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_file_create(path.c_str(), 0, -1, &error);
  auto archive = source != nullptr ? open_source(source, &error) : Result<zip*>(fail(open_error_text(&error)));
  zip_error_fini(&error);
  if (!archive) return std::move(archive).take_error();
  ZipArchive result;
  result.archive_ = *archive;
  // The file opened, so its size is known; should it not be, no entry can be
  // larger than the largest file.
  result.size_ = size_error ? ~std::uint64_t{0} : size;
  return result;
}

Result<ZipArchive> ZipArchive::open_bytes(std::string bytes) {
  // The bytes live behind a pointer so that their address, given to the buffer source, stays put
  // when the ZipArchive moves. The zero flag leaves freeing them to bytes_.
  auto owned = std::make_unique<std::string>(std::move(bytes));
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(owned->data(), owned->size(), 0, &error);
  auto archive = source != nullptr ? open_source(source, &error) : Result<zip*>(fail(open_error_text(&error)));
  zip_error_fini(&error);
  if (!archive) return std::move(archive).take_error();
  ZipArchive result;
  result.archive_ = *archive;
  result.size_ = owned->size();
  result.bytes_ = std::move(owned);
  return result;
}

ZipArchive::ZipArchive(ZipArchive&& other) noexcept
    : archive_(other.archive_), size_(other.size_), bytes_(std::move(other.bytes_)) {
  other.archive_ = nullptr;
}

ZipArchive& ZipArchive::operator=(ZipArchive&& other) noexcept {
  if (this != &other) {
    // The archive is read-only, so it is discarded without writing anything back.
    if (archive_ != nullptr) zip_discard(archive_);
    archive_ = other.archive_;
    size_ = other.size_;
    bytes_ = std::move(other.bytes_);
    other.archive_ = nullptr;
  }
  return *this;
}

ZipArchive::~ZipArchive() {
  if (archive_ != nullptr) zip_discard(archive_);
}

std::optional<std::uint64_t> ZipArchive::find(std::string_view name) const {
  const std::string key(name);
  // An exact match wins; only when there is none is the name looked up ignoring case, e.g.
  // "xl/Workbook.xml" is found for "xl/workbook.xml".
  zip_int64_t index = zip_name_locate(archive_, key.c_str(), 0);
  if (index < 0) index = zip_name_locate(archive_, key.c_str(), ZIP_FL_NOCASE);
  if (index < 0) return std::nullopt;
  return static_cast<std::uint64_t>(index);
}

std::uint64_t ZipArchive::entry_count() const {
  const zip_int64_t count = zip_get_num_entries(archive_, 0);
  // A negative count from libzip is treated as an empty archive.
  return count < 0 ? 0 : static_cast<std::uint64_t>(count);
}

std::string ZipArchive::entry_name(std::uint64_t index) const {
  const char* name = zip_get_name(archive_, index, 0);
  return name != nullptr ? name : "";
}

Result<ZipEntryReader> ZipArchive::open_entry(std::uint64_t index, const InflateLimits& limits) const {
  zip_stat_t stat;
  zip_stat_init(&stat);
  const char* raw_name = zip_get_name(archive_, index, 0);
  const std::string name = raw_name != nullptr ? raw_name : "entry " + std::to_string(index);
  if (zip_stat_index(archive_, index, 0, &stat) != 0)
    return fail("cannot read zip entry " + name + ": " + zip_strerror(archive_));
  // Only stored and deflated entries are read; the check applies only when the entry records its
  // method.
  if ((stat.valid & ZIP_STAT_COMP_METHOD) && stat.comp_method != ZIP_CM_STORE && stat.comp_method != ZIP_CM_DEFLATE)
    return fail("zip entry " + name + " is compressed with method " + std::to_string(stat.comp_method) +
                ", which spreadsheet programs do not use");
  zip_file_t* file = zip_fopen_index(archive_, index, 0);
  if (file == nullptr) return fail("cannot read zip entry " + name + ": " + zip_strerror(archive_));
  // The declared size may lie; the entry's data cannot be larger than the
  // archive that holds it.
  const std::uint64_t declared = (stat.valid & ZIP_STAT_COMP_SIZE) ? stat.comp_size : 0;
  // E.g. an entry declaring 10000000000 compressed bytes in a 2000000-byte file counts as 2000000,
  // and that is the divisor the ratio check in read() uses.
  return ZipEntryReader(file, name, limits, std::min(declared, size_));
}

ZipEntryReader::ZipEntryReader(ZipEntryReader&& other) noexcept
    : file_(other.file_),
      name_(std::move(other.name_)),
      limits_(other.limits_),
      compressed_(other.compressed_),
      inflated_(other.inflated_) {
  other.file_ = nullptr;
}

ZipEntryReader::~ZipEntryReader() {
  if (file_ != nullptr) zip_fclose(file_);
}

Result<std::size_t> ZipEntryReader::read(char* buffer, std::size_t size) {
  const zip_int64_t got = zip_fread(file_, buffer, size);
  if (got < 0) return fail("damaged zip entry " + name_ + ": " + zip_file_strerror(file_));
  // The count is raised before the checks, so they include this read's bytes.
  inflated_ += static_cast<std::uint64_t>(got);
  // There are two limits. The first is a flat maximum. The second applies once more than
  // ratio_allowance bytes have come out: a ratio to the compressed size, where the +1 keeps a zero
  // compressed size from dividing by zero. E.g. 5000000 bytes from 1000 compressed give 5000000 /
  // 1001 = 4995 per byte.
  if (inflated_ > limits_.max_bytes)
    return fail("zip entry " + name_ + " inflates beyond the limit of " + std::to_string(limits_.max_bytes) +
                " bytes");
  // Real sheet XML compresses far less than this: an entry that inflates
  // so much per compressed byte is a zip bomb.
  if (inflated_ > limits_.ratio_allowance && inflated_ / (compressed_ + 1) > limits_.max_ratio)
    return fail("zip entry " + name_ + " inflates beyond any plausible size (a zip bomb?)");
  return static_cast<std::size_t>(got);
}

}  // namespace velk
