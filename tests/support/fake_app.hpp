// FakeAppHandle: the application handle of the tests. Its folders lie in a
// fresh temporary folder (each can be moved or made to fail), its events are
// recorded, and it owns a CoreState of its own.
#pragma once

#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "main/app_handle.hpp"
#include "main/commands/router.hpp"
#include "main/core_state.hpp"
#include "support/temp_dir.hpp"

namespace velk::test {

/// The worker-thread count of this test program, read once from the
/// environment as the application reads it at start-up (the sanitizer run
/// sets VELK_WORKER_THREADS to 2, 3 and 8). Fake applications hand it to
/// their conversions.
unsigned worker_threads();

struct RecordedEvent {
  std::string event;
  nlohmann::json payload;
};

class FakeAppHandle : public AppHandle {
 public:
  /// Folders: root/"app" (holds resources/), root/"cache", root/"data"; none
  /// of them exists until a test or a command creates it.
  FakeAppHandle();

  /// The temporary folder everything lives in.
  const TempDir& root() const { return root_; }

  void set_resource_dir(std::filesystem::path dir) { resource_dir_ = std::move(dir); }
  void set_cache_dir(std::filesystem::path dir) { cache_dir_ = std::move(dir); }
  void set_data_dir(std::filesystem::path dir) { data_dir_ = std::move(dir); }
  /// Makes the folder's resolution fail with `error` from now on.
  void fail_resource_dir(std::string error) { resource_dir_ = fail(std::move(error)); }
  void fail_cache_dir(std::string error) { cache_dir_ = fail(std::move(error)); }
  void fail_data_dir(std::string error) { data_dir_ = fail(std::move(error)); }

  /// Writes `bytes` to resources/<name> in the resource folder.
  std::filesystem::path write_resource(std::string_view name, std::string_view bytes) const;

  Result<std::filesystem::path> resource_dir() const override { return resource_dir_; }
  Result<std::filesystem::path> app_cache_dir() const override { return cache_dir_; }
  Result<std::filesystem::path> app_data_dir() const override { return data_dir_; }
  void emit(const std::string& event, const nlohmann::json& payload) override;
  CoreState& core_state() override { return state_; }

  /// Every event emitted so far, in order.
  std::vector<RecordedEvent> events() const;
  /// The payloads of one event name, in order.
  std::vector<nlohmann::json> payloads(std::string_view event) const;

 private:
  TempDir root_;
  Result<std::filesystem::path> resource_dir_;
  Result<std::filesystem::path> cache_dir_;
  Result<std::filesystem::path> data_dir_;
  CoreState state_;
  mutable std::mutex events_mutex_;
  std::vector<RecordedEvent> events_;
};

/// Calls a command through `table` and waits for its answer (also one sent
/// from a worker thread). Nothing when the name is declined as unknown. A
/// missing answer after `timeout`, or a second answer, fails the test.
std::optional<CommandAnswer> call_command(const CommandTable& table, AppHandle& app,
                                          std::string_view name, nlohmann::json args,
                                          std::chrono::seconds timeout = std::chrono::seconds(300));

/// The same through the application's command table.
std::optional<CommandAnswer> call_command(AppHandle& app, std::string_view name, nlohmann::json args,
                                          std::chrono::seconds timeout = std::chrono::seconds(300));

/// The value of a successful answer, parsed with its key order kept.
nlohmann::ordered_json answer_value(const CommandAnswer& answer);

}  // namespace velk::test
