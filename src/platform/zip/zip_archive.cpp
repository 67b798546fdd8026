#include "platform/zip/zip_archive.hpp"

#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "common/system_error.hpp"

namespace velk {
namespace {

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
    zip_source_free(source);
    return fail(open_error_text(error));
  }
  return archive;
}

// The part name of an entry's stored name: "\" read as "/".
std::string part_name(std::string_view stored) {
  std::string name(stored);
  std::replace(name.begin(), name.end(), '\\', '/');
  return name;
}

// The key of a part name: part names are the same in any ASCII letter case.
std::string name_key(std::string_view name) {
  std::string key = part_name(name);
  for (char& c : key)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return key;
}

}  // namespace

// Learns every entry's part name, and refuses a package that holds one part
// under two entries.
Result<ZipArchive> ZipArchive::indexed(ZipArchive archive) {
  const std::uint64_t count = archive.entry_count();
  archive.names_.reserve(count);
  archive.by_name_.reserve(count);
  for (std::uint64_t index = 0; index < count; ++index) {
    const char* stored = zip_get_name(archive.archive_, index, 0);
    std::string name = part_name(stored != nullptr ? stored : "");
    if (!name.empty()) {
      const auto [first, added] = archive.by_name_.emplace(name_key(name), index);
      // Folder entries are no parts; one given twice is harmless.
      if (!added && !name.ends_with('/'))
        return fail("the package holds the part " + archive.names_[first->second] + " twice");
    }
    archive.names_.push_back(std::move(name));
  }
  return archive;
}

Result<ZipArchive> ZipArchive::open_file(const std::filesystem::path& path) {
  std::error_code size_error;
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
  return indexed(std::move(result));
}

Result<ZipArchive> ZipArchive::open_bytes(std::string bytes) {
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
  return indexed(std::move(result));
}

ZipArchive::ZipArchive(ZipArchive&& other) noexcept
    : archive_(other.archive_),
      names_(std::move(other.names_)),
      by_name_(std::move(other.by_name_)),
      size_(other.size_),
      bytes_(std::move(other.bytes_)) {
  other.archive_ = nullptr;
}

ZipArchive& ZipArchive::operator=(ZipArchive&& other) noexcept {
  if (this != &other) {
    if (archive_ != nullptr) zip_discard(archive_);
    archive_ = other.archive_;
    names_ = std::move(other.names_);
    by_name_ = std::move(other.by_name_);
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
  const auto found = by_name_.find(name_key(name));
  if (found == by_name_.end()) return std::nullopt;
  return found->second;
}

std::uint64_t ZipArchive::entry_count() const {
  const zip_int64_t count = zip_get_num_entries(archive_, 0);
  return count < 0 ? 0 : static_cast<std::uint64_t>(count);
}

std::string ZipArchive::entry_name(std::uint64_t index) const {
  return index < names_.size() ? names_[index] : std::string();
}

std::uint64_t ZipArchive::declared_size(std::uint64_t index) const {
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(archive_, index, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE)) return 0;
  return stat.size;
}

Result<ZipEntryReader> ZipArchive::open_entry(std::uint64_t index, const InflateLimits& limits) const {
  zip_stat_t stat;
  zip_stat_init(&stat);
  const char* raw_name = zip_get_name(archive_, index, 0);
  const std::string name = raw_name != nullptr ? raw_name : "entry " + std::to_string(index);
  if (zip_stat_index(archive_, index, 0, &stat) != 0)
    return fail("cannot read zip entry " + name + ": " + zip_strerror(archive_));
  if ((stat.valid & ZIP_STAT_COMP_METHOD) && stat.comp_method != ZIP_CM_STORE && stat.comp_method != ZIP_CM_DEFLATE)
    return fail("zip entry " + name + " is compressed with method " + std::to_string(stat.comp_method) +
                ", which spreadsheet programs do not use");
  zip_file_t* file = zip_fopen_index(archive_, index, 0);
  if (file == nullptr) return fail("cannot read zip entry " + name + ": " + zip_strerror(archive_));
  // The declared size may lie; the entry's data cannot be larger than the
  // archive that holds it.
  const std::uint64_t declared = (stat.valid & ZIP_STAT_COMP_SIZE) ? stat.comp_size : 0;
  return ZipEntryReader(file, name, limits, std::min(declared, size_), (stat.valid & ZIP_STAT_SIZE) ? stat.size : 0);
}

// What a reader holds: the open entry, what it inflated so far and, once it
// reads ahead, the thread that inflates and the reads it has done.
struct ZipEntryReader::State {
  zip_file_t* file;
  std::string name;
  InflateLimits limits;
  std::uint64_t compressed;
  std::uint64_t declared;
  std::uint64_t inflated = 0;

  // One read done ahead: its bytes, or its error.
  struct Piece {
    std::unique_ptr<char[]> bytes;
    std::size_t capacity = 0;
    std::size_t size = 0;
    bool failed = false;
    std::string error;
  };
  std::thread thread;
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<Piece> ready;   // reads done, in order
  std::vector<Piece> spare;  // buffers to reuse
  std::size_t depth = 0;
  bool stopping = false;
  Piece current;             // the read the caller takes bytes from
  std::size_t taken = 0;     // bytes of it already taken
  bool has_current = false;

  State(zip_file_t* f, std::string n, const InflateLimits& l, std::uint64_t c, std::uint64_t d)
      : file(f), name(std::move(n)), limits(l), compressed(c), declared(d) {}

  ~State() {
    if (thread.joinable()) {
      {
        std::lock_guard lock(mutex);
        stopping = true;
      }
      changed.notify_all();
      thread.join();
    }
    if (file != nullptr) zip_fclose(file);
  }

  Result<std::size_t> read_direct(char* buffer, std::size_t size) {
    const zip_int64_t got = zip_fread(file, buffer, size);
    if (got < 0) return fail("damaged zip entry " + name + ": " + zip_file_strerror(file));
    inflated += static_cast<std::uint64_t>(got);
    if (inflated > limits.max_bytes)
      return fail("zip entry " + name + " inflates beyond the limit of " + std::to_string(limits.max_bytes) +
                  " bytes");
    // Real sheet XML compresses far less than this: an entry that inflates
    // so much per compressed byte is a zip bomb.
    if (inflated > limits.ratio_allowance && inflated / (compressed + 1) > limits.max_ratio)
      return fail("zip entry " + name + " inflates beyond any plausible size (a zip bomb?)");
    return static_cast<std::size_t>(got);
  }

  // The thread's work: the caller's reads, in the sizes it will ask for,
  // until the end of the entry or its first error.
  void inflate_ahead(std::size_t size, std::size_t most) {
    for (;;) {
      Piece piece;
      {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return stopping || ready.size() < depth; });
        if (stopping) return;
        if (!spare.empty()) {
          piece = std::move(spare.back());
          spare.pop_back();
        }
      }
      if (piece.capacity < size) {
        piece.bytes = std::make_unique_for_overwrite<char[]>(size);
        piece.capacity = size;
      }
      auto got = read_direct(piece.bytes.get(), size);
      const bool last = !got || *got == 0;
      if (got) {
        piece.size = *got;
      } else {
        piece.failed = true;
        piece.error = got.error();
      }
      {
        std::lock_guard lock(mutex);
        ready.push_back(std::move(piece));
      }
      changed.notify_all();
      if (last) return;
      size = std::min(most, 2 * size);
    }
  }

  Result<std::size_t> read_ahead(char* buffer, std::size_t size) {
    if (!has_current || (taken == current.size && !current.failed && current.size > 0)) {
      std::unique_lock lock(mutex);
      changed.wait(lock, [&] { return !ready.empty(); });
      if (has_current) spare.push_back(std::move(current));
      current = std::move(ready.front());
      ready.pop_front();
      lock.unlock();
      changed.notify_all();
      has_current = true;
      taken = 0;
    }
    if (current.failed) return fail(current.error);
    const std::size_t n = std::min(size, current.size - taken);
    std::memcpy(buffer, current.bytes.get() + taken, n);
    taken += n;
    return n;
  }
};

ZipEntryReader::ZipEntryReader(zip_file* file, std::string name, const InflateLimits& limits,
                               std::uint64_t compressed, std::uint64_t declared)
    : state_(std::make_unique<State>(file, std::move(name), limits, compressed, declared)) {}

ZipEntryReader::ZipEntryReader(ZipEntryReader&& other) noexcept = default;

ZipEntryReader::~ZipEntryReader() = default;

const std::string& ZipEntryReader::name() const { return state_->name; }

std::uint64_t ZipEntryReader::declared_size() const { return state_->declared; }

Result<std::size_t> ZipEntryReader::read(char* buffer, std::size_t size) {
  if (state_->thread.joinable()) return state_->read_ahead(buffer, size);
  return state_->read_direct(buffer, size);
}

void ZipEntryReader::read_ahead(std::size_t first, std::size_t most, std::size_t depth) {
  State& state = *state_;
  if (state.thread.joinable() || depth == 0) return;
  state.depth = depth;
  try {
    state.thread = std::thread([&state, first, most] { state.inflate_ahead(first, most); });
  } catch (const std::system_error&) {
    // No thread to be had: the reads stay direct, which answers the same.
  }
}

}  // namespace velk
