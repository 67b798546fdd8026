// CoreState: the little the core keeps in memory between commands.
//
// Three things live here for the whole process and nothing else: the
// settings stores (one in-memory store per settings file, shared by the
// page's store operations and the admin-password commands), the
// admin-unlocked flag, and the number of worker threads a conversion's
// parallel stages use (fixed when the process starts). All are safe to use
// from any thread.
#pragma once

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "common/result.hpp"

namespace velk {

class AppHandle;

/// The file name of the application's settings store in the data folder.
inline constexpr const char* kSettingsFileName = "settings.json";

/// A key-value store kept as one JSON object in a file. Reads and writes go to
/// memory; only save() touches the file.
class SettingsStore {
 public:
  /// Fills the store from `file`: a missing, unreadable or malformed file (or
  /// one that does not hold a JSON object) gives an empty store, not an error.
  explicit SettingsStore(std::filesystem::path file);

  const std::filesystem::path& file() const { return file_; }

  /// The value under `key`, or nothing when the key is absent.
  std::optional<nlohmann::json> get(const std::string& key) const;
  /// Whether `key` is present, whatever its value.
  bool has(const std::string& key) const;
  /// Sets `key` to `value`, replacing any value that was there.
  void set(const std::string& key, nlohmann::json value);
  /// Deletes `key`; answers whether it was present (absent is no error).
  bool remove(const std::string& key);
  /// A copy of every key and value.
  nlohmann::json entries() const;

  /// Writes the store to its file, creating missing folders. The file is
  /// replaced in one step, so a failed save leaves the old file whole.
  /// Error: "Failed to save settings: {}" ({} = the system's text).
  Result<void> save() const;

 private:
  std::filesystem::path file_;
  mutable std::mutex mutex_;
  nlohmann::json values_ = nlohmann::json::object();
};

class CoreState {
 public:
  /// State whose conversions run their parallel stages on `worker_threads`
  /// threads (at least 1; the program reads the setting once at start-up,
  /// see worker_threads.hpp).
  explicit CoreState(unsigned worker_threads = 1) : worker_threads_(worker_threads > 0 ? worker_threads : 1) {}

  /// Threads of a conversion's parallel stages.
  unsigned worker_threads() const { return worker_threads_; }

  /// The one in-memory store for `file`, opened (and filled from the file) on
  /// first use and shared by every later caller.
  std::shared_ptr<SettingsStore> open_store(const std::filesystem::path& file);

  /// The store named `file_name` in the application data folder. The name is
  /// relative and stays inside that folder. Errors: the handle's text when the
  /// data folder cannot be resolved; "Invalid store name: {}" for a name that
  /// is absolute or climbs out of the folder.
  Result<std::shared_ptr<SettingsStore>> open_store_in_data_dir(const AppHandle& app,
                                                                const std::string& file_name);

  /// The application's settings store `settings.json` in the data folder.
  Result<std::shared_ptr<SettingsStore>> settings_store(const AppHandle& app) {
    return open_store_in_data_dir(app, kSettingsFileName);
  }

  /// Whether the admin password was confirmed (or first set) in this process.
  bool admin_unlocked() const { return admin_unlocked_.load(); }
  void set_admin_unlocked(bool unlocked) { admin_unlocked_.store(unlocked); }

 private:
  std::mutex mutex_;
  std::map<std::filesystem::path, std::shared_ptr<SettingsStore>> stores_;
  std::atomic<bool> admin_unlocked_{false};
  const unsigned worker_threads_;
};

}  // namespace velk
