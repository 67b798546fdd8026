// EventHub: the core's events reach the page in batches, one script per
// main-loop turn, in the order emitted, each percentage once. The main loop
// here is the test's own job queue.
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <regex>
#include <thread>
#include <utility>
#include <vector>

#include "common/progress_sink.hpp"
#include "shell/event_hub.hpp"

namespace velk {
namespace {

using nlohmann::json;
using Event = std::pair<std::string, json>;

constexpr const char* kConversion = "conversion-progress";
constexpr const char* kValidation = "validation-progress";

class EventHubTest : public ::testing::Test {
 protected:
  EventHubTest() {
    listeners_.listen(kConversion);
    listeners_.listen(kValidation);
  }

  /// Runs the jobs queued so far, as one turn of the main loop each.
  void run_jobs() {
    for (;;) {
      std::function<void()> job;
      {
        std::lock_guard lock(mutex_);
        if (jobs_.empty()) return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      job();
    }
  }

  /// The page stops listening and starts again, as for a new conversion.
  void listen_anew() {
    for (const char* event : {kConversion, kValidation}) {
      listeners_.unlisten(event);
      listeners_.listen(event);
    }
  }

  std::size_t queued_jobs() {
    std::lock_guard lock(mutex_);
    return jobs_.size();
  }

  /// The dispatcher calls of every script run so far, in order.
  std::vector<Event> delivered() const {
    static const std::regex call(R"re(window\.__velk_emit\(("[^"]*"),(.*?)\);)re");
    std::vector<Event> events;
    for (const std::string& script : scripts_)
      for (std::sregex_iterator it(script.begin(), script.end(), call), end; it != end; ++it)
        events.emplace_back(json::parse((*it)[1].str()).get<std::string>(), json::parse((*it)[2].str()));
    return events;
  }

  EventListeners listeners_;
  std::vector<std::string> scripts_;
  std::mutex mutex_;
  std::deque<std::function<void()>> jobs_;
  EventHub hub_{listeners_, [this](const std::string& script) { scripts_.push_back(script); },
                [this](std::function<void()> job) {
                  std::lock_guard lock(mutex_);
                  jobs_.push_back(std::move(job));
                }};
};

TEST_F(EventHubTest, OneScriptPerTurnCallsTheDispatcherInOrder) {
  hub_.emit(kValidation, 99);
  hub_.emit(kValidation, 100);
  hub_.emit(kConversion, 0);
  EXPECT_EQ(queued_jobs(), 1u) << "one turn of the main loop takes the whole batch";
  run_jobs();
  ASSERT_EQ(scripts_.size(), 1u);
  EXPECT_EQ(scripts_[0],
            "if (window.__velk_emit) {window.__velk_emit(\"validation-progress\",99);"
            "window.__velk_emit(\"validation-progress\",100);window.__velk_emit(\"conversion-progress\",0);}");

  hub_.emit(kConversion, 1);
  EXPECT_EQ(queued_jobs(), 1u) << "a later event takes a turn of its own";
  run_jobs();
  ASSERT_EQ(scripts_.size(), 2u);
  EXPECT_EQ(scripts_[1], "if (window.__velk_emit) {window.__velk_emit(\"conversion-progress\",1);}");
}

TEST_F(EventHubTest, FoldsAPayloadEqualToTheLastOneOfItsName) {
  struct Case {
    const char* what;
    std::vector<Event> emitted;
    bool turn_after_each;  // the main loop runs between the emits
    std::vector<Event> delivered;
  };
  const std::vector<Case> cases = {
      {"repeats of one percentage", {{kConversion, 5}, {kConversion, 5}, {kConversion, 5}}, false, {{kConversion, 5}}},
      {"repeats already delivered", {{kConversion, 5}, {kConversion, 5}}, true, {{kConversion, 5}}},
      {"a percentage coming back after another",
       {{kConversion, 5}, {kConversion, 6}, {kConversion, 5}},
       true,
       {{kConversion, 5}, {kConversion, 6}, {kConversion, 5}}},
      {"another name in between", {{kConversion, 5}, {kValidation, 5}, {kConversion, 5}}, false,
       {{kConversion, 5}, {kValidation, 5}}},
      {"5 and 5.0, which the page reads as different texts",
       {{kConversion, 5}, {kConversion, 5.0}},
       false,
       {{kConversion, 5}, {kConversion, 5.0}}},
      {"an event no page listener wants", {{"other-event", 1}}, false, {}},
      {"a text with a broken UTF-8 byte", {{kConversion, "a\xff"}}, false, {{kConversion, "a\xef\xbf\xbd"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    listen_anew();
    scripts_.clear();
    for (const auto& [event, payload] : c.emitted) {
      hub_.emit(event, payload);
      if (c.turn_after_each) run_jobs();
    }
    run_jobs();
    EXPECT_EQ(delivered(), c.delivered);
  }
}

TEST_F(EventHubTest, ListeningAnewDeliversTheSamePercentageAgain) {
  // Two conversions of a one-row input each end on 100; the page listens
  // anew for the second, whose 100 must reach it too.
  hub_.emit(kConversion, 100);
  run_jobs();
  listen_anew();
  hub_.emit(kConversion, 100);
  run_jobs();
  EXPECT_EQ(delivered(), (std::vector<Event>{{kConversion, 100}, {kConversion, 100}}));
}

TEST_F(EventHubTest, WorkersEmittingWhileTheLoopTurnsGiveEveryPercentageOnce) {
  // A conversion emits an event per row (the validation one per ten rows)
  // while the main loop runs the batches as they come: each name's
  // percentages arrive once each, in order, the last one too, and no batch
  // is left waiting.
  constexpr std::size_t kRows = 100000;
  std::atomic<int> working{2};
  auto emit_rows = [&](const char* event, std::size_t every) {
    for (std::size_t i = 0; i < kRows; ++i)
      if (i % every == 0 || i + 1 == kRows) hub_.emit(event, progress_percent(i, kRows));
    --working;
  };
  std::thread conversion(emit_rows, kConversion, 1);
  std::thread validation(emit_rows, kValidation, 10);
  while (working > 0) run_jobs();
  conversion.join();
  validation.join();
  run_jobs();

  std::vector<json> expected;
  for (int p = 0; p <= 100; ++p) expected.emplace_back(p);
  for (const char* event : {kConversion, kValidation}) {
    SCOPED_TRACE(event);
    std::vector<json> seen;
    for (const auto& [name, payload] : delivered())
      if (name == event) seen.push_back(payload);
    EXPECT_EQ(seen, expected);
  }
  EXPECT_EQ(queued_jobs(), 0u);
}

}  // namespace
}  // namespace velk
