/*
 * Test side of the application. FakeAppHandle owns temporary resource, cache and data directories
 * and records every emitted event under a mutex. call_command routes one command through a command
 * table and waits, up to a timeout, for its single answer. That answer may come from a worker
 * thread, and even after the wait has ended, so the waiter and the responder share state on the
 * heap instead of the caller's stack.
 */
#include "support/fake_app.hpp"

#include <condition_variable>
#include <memory>

#include <gtest/gtest.h>

#include "main/commands/command_table.hpp"
#include "common/worker_threads.hpp"

namespace velk::test {

unsigned worker_threads() {
  // Read from the environment once per process and reused by every handle.
  static const unsigned threads = worker_threads_from_environment();
  return threads;
}

FakeAppHandle::FakeAppHandle()
    : resource_dir_(root_ / "app"), cache_dir_(root_ / "cache"), data_dir_(root_ / "data"), state_(worker_threads()) {}

std::filesystem::path FakeAppHandle::write_resource(std::string_view name, std::string_view bytes) const {
  const auto& dir = resource_dir_.value();
  auto path = dir / "resources" / name;
  std::filesystem::create_directories(path.parent_path());
  // root_ writes by a path relative to its own root, so the absolute resource path is made
  // relative first.
  root_.write(std::filesystem::relative(path, root_.path()).string(), bytes);
  return path;
}

void FakeAppHandle::emit(const std::string& event, const nlohmann::json& payload) {
  std::lock_guard lock(events_mutex_);
  events_.push_back({event, payload});
}

std::vector<RecordedEvent> FakeAppHandle::events() const {
  std::lock_guard lock(events_mutex_);
  // Returns a copy, so callers can iterate over it without holding the lock while other threads
  // emit.
  return events_;
}

std::vector<nlohmann::json> FakeAppHandle::payloads(std::string_view event) const {
  std::vector<nlohmann::json> found;
  for (const auto& recorded : events())
    if (recorded.event == event) found.push_back(recorded.payload);
  return found;
}

namespace {

// Shared between the waiting test and a responder that may run on a worker
// thread, possibly after the test gave up waiting.
struct PendingAnswer {
  std::mutex mutex;
  std::condition_variable arrived;
  int answers = 0;
  std::optional<CommandAnswer> answer;
};

}  // namespace

std::optional<CommandAnswer> call_command(const CommandTable& table, AppHandle& app,
                                          std::string_view name, nlohmann::json args,
                                          std::chrono::seconds timeout) {
  // The callback holds this shared state, so a late answer still finds it alive after the function
  // has returned.
  auto pending = std::make_shared<PendingAnswer>();
  std::string command(name);
  auto routing = table.route(app, name, std::move(args), [pending, command](CommandAnswer answer) {
    std::lock_guard lock(pending->mutex);
    // A second answer is counted and reported, but it never replaces the first.
    if (++pending->answers > 1) {
      ADD_FAILURE() << "command " << command << " answered more than once";
      return;
    }
    pending->answer = std::move(answer);
    pending->arrived.notify_all();
  });
  // A declined command gives nullopt and must not have answered.
  if (routing == Routing::unknown) {
    std::lock_guard lock(pending->mutex);
    EXPECT_EQ(pending->answers, 0) << "a declined command " << command << " was answered";
    return std::nullopt;
  }
  std::unique_lock lock(pending->mutex);
  // The predicate covers an answer that arrived before the wait began, as well as spurious
  // wakeups.
  if (!pending->arrived.wait_for(lock, timeout, [&] { return pending->answer.has_value(); })) {
    ADD_FAILURE() << "command " << command << " was not answered in time";
    // A timeout gives an error answer rather than nullopt, which keeps it apart from an unknown
    // command.
    return CommandAnswer::error("<no answer>");
  }
  return pending->answer;
}

std::optional<CommandAnswer> call_command(AppHandle& app, std::string_view name, nlohmann::json args,
                                          std::chrono::seconds timeout) {
  return call_command(command_table(), app, name, std::move(args), timeout);
}

nlohmann::ordered_json answer_value(const CommandAnswer& answer) {
  EXPECT_TRUE(answer.ok) << "rejected: " << answer.text;
  // A rejected answer yields JSON null after failing the expectation, instead of parsing the error
  // text.
  if (!answer.ok) return nullptr;
  return nlohmann::ordered_json::parse(answer.text);
}

}  // namespace velk::test
