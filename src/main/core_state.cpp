/*
 * Implements the settings store and the process-wide registry of stores. SettingsStore reads its
 * file once, in the constructor. It then serves get, has, set, remove and entries on an in-memory
 * JSON object under one mutex, and touches the disk only in save. CoreState hands out one shared
 * store per normalised path, so every caller for a file sees the same values.
 */
#include "main/core_state.hpp"

#include "common/file_io.hpp"
#include "common/json_text.hpp"
#include "common/system_error.hpp"
#include "main/app_handle.hpp"

namespace velk {

SettingsStore::SettingsStore(std::filesystem::path file) : file_(std::move(file)) {
  auto text = read_whole_file(file_);
  if (!text) return;
  // A file nested deeper than any JSON from outside may be counts as
  // malformed: copying such values out of the store would overflow the
  // stack. The parser itself does not recurse; past the bound it only
  // discards what it reads.
  bool too_deep = false;
  // The callback returns false to discard a value; once too_deep is set it stays set, so
  // everything after it is discarded and the result is rejected below.
  auto bound = [&too_deep](int depth, nlohmann::json::parse_event_t event, nlohmann::json&) {
    using event_t = nlohmann::json::parse_event_t;
    if ((event == event_t::object_start || event == event_t::array_start) &&
        static_cast<std::size_t>(depth) >= kMaxJsonDepth)
      too_deep = true;
    return !too_deep;
  };
  auto parsed = nlohmann::json::parse(*text, bound, /*allow_exceptions=*/false);
  // Anything but a JSON object, including a failed parse, leaves values_ as the empty object it
  // starts as.
  if (parsed.is_object() && !too_deep) values_ = std::move(parsed);
}

std::optional<nlohmann::json> SettingsStore::get(const std::string& key) const {
  std::lock_guard lock(mutex_);
  auto found = values_.find(key);
  if (found == values_.end()) return std::nullopt;
  // A copy is returned, so the caller holds nothing inside values_ once the lock is released.
  return *found;
}

bool SettingsStore::has(const std::string& key) const {
  std::lock_guard lock(mutex_);
  return values_.contains(key);
}

void SettingsStore::set(const std::string& key, nlohmann::json value) {
  std::lock_guard lock(mutex_);
  values_[key] = std::move(value);
}

bool SettingsStore::remove(const std::string& key) {
  std::lock_guard lock(mutex_);
  return values_.erase(key) > 0;
}

nlohmann::json SettingsStore::entries() const {
  std::lock_guard lock(mutex_);
  return values_;
}

Result<void> SettingsStore::save() const {
  std::string text;
  {
    std::lock_guard lock(mutex_);
    // The text is built under the lock and written after it is released, so file I/O does not
    // block readers; the replace handler stands in for invalid UTF-8 instead of throwing.
    text = values_.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
  }
  std::error_code ec;
  if (file_.has_parent_path()) {
    std::filesystem::create_directories(file_.parent_path(), ec);
    if (ec) return fail("Failed to save settings: " + system_error_text(ec));
  }
  auto saved = replace_file(file_, text);
  if (!saved.ok()) return fail("Failed to save settings: " + saved.error());
  return {};
}

std::shared_ptr<SettingsStore> CoreState::open_store(const std::filesystem::path& file) {
  // Lexical normalisation makes "a/./b.json" and "a/b.json" share one store; paths that differ
  // only through links stay separate.
  auto key = file.lexically_normal();
  std::lock_guard lock(mutex_);
  auto& store = stores_[key];
  // The store is created under the registry lock, so two first callers for one file get the same
  // store.
  if (!store) store = std::make_shared<SettingsStore>(key);
  return store;
}

Result<std::shared_ptr<SettingsStore>> CoreState::open_store_in_data_dir(const AppHandle& app,
                                                                         const std::string& file_name) {
  auto data_dir = app.app_data_dir();
  VELK_TRY(data_dir);
  std::filesystem::path name(file_name);
  // Names that are empty, absolute or contain any ".." part are rejected; "sub/../x.json" is
  // refused even though it would stay inside the folder.
  bool escapes = name.empty() || name.has_root_path();
  for (const auto& part : name)
    if (part == "..") escapes = true;
  if (escapes) return fail("Invalid store name: " + file_name);
  return open_store(*data_dir / name);
}

}  // namespace velk
