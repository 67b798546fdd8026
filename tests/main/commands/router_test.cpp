/*
 * Tests the command router through small commands whose answers echo what was decoded. It checks
 * how each argument decoder (text, bytes, flag, conversion_arguments) reads keys from the argument
 * object and words its refusals. It checks how a failed result, a thrown exception, a void result
 * and an ordered JSON result become answer text. It also checks that names match exactly, and that
 * the application's table refuses bad write_file contents before writing. Worker-thread commands
 * must answer from their own thread while main-thread commands are still served, and deeply nested
 * arguments must be refused as invalid. call_command yields no value for an unknown name and
 * otherwise a CommandAnswer carrying ok and text.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "main/commands/command_args.hpp"
#include "main/commands/command_table.hpp"
#include "main/commands/router.hpp"
#include "main/conversion/conversion_arguments.hpp"
#include "support/fake_app.hpp"

namespace velk {
namespace {

using test::answer_value;
using test::call_command;
using test::FakeAppHandle;
using nlohmann::json;

// A table of small commands whose answers show what the router decoded.
CommandTable decoding_table() {
  CommandTable table;
  // The two text decoders run in the order they are listed, so the answer array shows each key's
  // value in that order.
  table.add("echo_text", CommandThread::main,
            [](AppHandle&, std::string first, std::string second) -> Result<json> {
              return json::array({first, second});
            },
            args::text("firstKey"), args::text("secondKey"));
  // A size_t result is answered as plain number text, such as "3" for three bytes.
  table.add("echo_bytes", CommandThread::main,
            [](AppHandle&, std::vector<std::uint8_t> bytes) -> Result<std::size_t> { return bytes.size(); },
            args::bytes("contents"));
  // Each flag decodes to a bool; the cases show an absent or null key counts as false.
  table.add("echo_flags", CommandThread::main,
            [](AppHandle&, bool a, bool b) -> Result<json> { return json::array({a, b}); },
            args::flag("skipDataCleaning"), args::flag("skipDataValidation"));
  // The conversion's arguments, each field answered in declaration order.
  table.add("echo_conversion", CommandThread::main,
            [](AppHandle&, ConversionArguments a) -> Result<json> {
              // Each mapping row is reduced to its four text fields, so the answer shows the
              // get_string form each received.
              json rows = json::array();
              for (const MappingRow& row : a.table_data)
                rows.push_back(json::array({row.label, row.excel_column, row.value, row.type}));
              // The location items are a struct, so their debug text stands in for them in the
              // JSON answer.
              return json::array({a.selected_file, a.selected_output_dir, rows, a.dataset_id, a.display_dataset_id,
                                  a.red_data_check, to_debug_text(a.location_items), a.skip_data_cleaning,
                                  a.skip_data_validation, a.skip_red_data_check});
            },
            args::conversion_arguments());
  // A fail result is answered with its own text unchanged and ok false.
  table.add("fails", CommandThread::main, [](AppHandle&) -> Result<bool> { return fail("処理に失敗しました"); });
  // An escaping exception is caught and answered as "Internal error in command `throws`: boom".
  table.add("throws", CommandThread::main, [](AppHandle&) -> Result<void> { throw std::runtime_error("boom"); });
  // An empty Result<void> is answered as the JSON text null.
  table.add("nothing", CommandThread::main, [](AppHandle&) -> Result<void> { return {}; });
  // ordered_json keeps insertion order in the answer, so zeta comes out before alpha.
  table.add("ordered", CommandThread::main, [](AppHandle&) -> Result<nlohmann::ordered_json> {
    nlohmann::ordered_json record;
    record["zeta"] = 1;
    record["alpha"] = "二";
    return record;
  });
  return table;
}

// One routed call: command name, argument object as JSON text, expected answer text, and whether
// it is accepted.
struct ArgumentCase {
  const char* command;
  const char* args;     // JSON object
  const char* answer;   // JSON text when accepted, else the error text
  bool ok;
};

class RouterDecodingTest : public testing::TestWithParam<ArgumentCase> {};

TEST_P(RouterDecodingTest, AnswersOrRejects) {
  FakeAppHandle app;
  const auto& c = GetParam();
  // Every case routes through a freshly built decoding_table with the parsed argument object.
  auto answer = call_command(decoding_table(), app, c.command, json::parse(c.args));
  // A known command name must always produce an answer, whether accepted or refused.
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->ok, c.ok) << answer->text;
  EXPECT_EQ(answer->text, c.answer);
}

// Extra keys are ignored, and a refusal names the key and the command. Byte arrays accept only
// integers 0 to 255, so 1.0 is refused for being floating-point and the index of the bad element
// is given. Flags accept absence or null as false but refuse a string. In the conversion, the
// error reported is the first failing key in declaration order, even when a later key is also
// wrong.
INSTANTIATE_TEST_SUITE_P(
    Cases, RouterDecodingTest,
    testing::Values(
        ArgumentCase{"echo_text", R"({"firstKey": "a", "secondKey": "b", "other": 1})", R"(["a","b"])", true},
        // The first failing key in table order is the one reported.
        ArgumentCase{"echo_text", R"({})",
                     "invalid args `firstKey` for command `echo_text`: missing required key firstKey", false},
        ArgumentCase{"echo_text", R"({"firstKey": "a"})",
                     "invalid args `secondKey` for command `echo_text`: missing required key secondKey", false},
        ArgumentCase{"echo_text", R"({"firstKey": 12, "secondKey": 3})",
                     "invalid args `firstKey` for command `echo_text`: expected a string, found an integer", false},
        ArgumentCase{"echo_text", R"({"firstKey": null, "secondKey": "b"})",
                     "invalid args `firstKey` for command `echo_text`: expected a string, found null", false},
        ArgumentCase{"echo_bytes", R"({"contents": [0, 255, 7]})", "3", true},
        ArgumentCase{"echo_bytes", R"({"contents": []})", "0", true},
        ArgumentCase{"echo_bytes", R"({"contents": [1, 256]})",
                     "invalid args `contents` for command `echo_bytes`: expected a byte value (0-255) at index 1, "
                     "found 256",
                     false},
        ArgumentCase{"echo_bytes", R"({"contents": [-1]})",
                     "invalid args `contents` for command `echo_bytes`: expected a byte value (0-255) at index 0, "
                     "found -1",
                     false},
        ArgumentCase{"echo_bytes", R"({"contents": [1.0]})",
                     "invalid args `contents` for command `echo_bytes`: expected a byte value (0-255) at index 0, "
                     "found a floating-point number",
                     false},
        ArgumentCase{"echo_bytes", R"({"contents": "abc"})",
                     "invalid args `contents` for command `echo_bytes`: expected an array of byte values, found a "
                     "string",
                     false},
        ArgumentCase{"echo_flags", R"({})", "[false,false]", true},
        ArgumentCase{"echo_flags", R"({"skipDataCleaning": null, "skipDataValidation": true})", "[false,true]",
                     true},
        ArgumentCase{"echo_flags", R"({"skipDataCleaning": "true"})",
                     "invalid args `skipDataCleaning` for command `echo_flags`: expected a boolean, found a string",
                     false},
        // Each of the conversion's keys reaches the field of its name; the
        // switches may be left out.
        ArgumentCase{"echo_conversion",
                     R"({"skipRedDataCheck": true, "selectedFile": "in.xlsx", "selectedOutputDir": "out",
                         "tableData": [{"label": "Genus", "excelColumn": "属", "value": 7, "type": "text"}],
                         "datasetId": "12", "displayDatasetId": "D-12", "redDataCheck": "植物",
                         "locationItems": [true, false, false, false, false, false, false, false, false, false,
                                           false, false, false, true],
                         "skipDataValidation": true})",
                     R"(["in.xlsx","out",[["Genus","属","7","text"]],"12","D-12","植物",)"
                     R"("LocationItems { continent: true, water_area: false, island_group: false, island: false, )"
                     R"(prefecture: false, municipality: false, detailed_location: false, original_location: false, )"
                     R"(min_altitude: false, max_altitude: false, min_depth: false, max_depth: false, )"
                     R"(mesh_code: false, lat_lon: true }",false,true,true])",
                     true},
        // The first failing key in the page's order is the one reported.
        ArgumentCase{"echo_conversion", R"({"skipDataCleaning": 1})",
                     "invalid args `selectedFile` for command `echo_conversion`: missing required key selectedFile",
                     false},
        ArgumentCase{"echo_conversion", R"({"selectedFile": "in.csv", "tableData": []})",
                     "invalid args `selectedOutputDir` for command `echo_conversion`: missing required key "
                     "selectedOutputDir",
                     false},
        ArgumentCase{"echo_conversion", R"({"selectedFile": "in.csv", "selectedOutputDir": "out", "tableData": {}})",
                     "invalid args `tableData` for command `echo_conversion`: expected an array of TableRow, found an object",
                     false},
        ArgumentCase{"echo_conversion",
                     R"({"selectedFile": "in.csv", "selectedOutputDir": "out", "tableData": [], "datasetId": "",
                         "displayDatasetId": "", "redDataCheck": "", "skipDataCleaning": "yes"})",
                     "invalid args `locationItems` for command `echo_conversion`: missing required key locationItems",
                     false},
        ArgumentCase{"echo_conversion",
                     R"({"selectedFile": "in.csv", "selectedOutputDir": "out", "tableData": [], "datasetId": "",
                         "displayDatasetId": "", "redDataCheck": "", "skipDataCleaning": false, "skipDataValidation": "yes",
                         "skipRedDataCheck": 1, "locationItems": [false, false, false, false, false, false, false,
                                                                  false, false, false, false, false, false, false]})",
                     "invalid args `skipDataValidation` for command `echo_conversion`: expected a boolean, found a "
                     "string",
                     false},
        // A failing command is rejected with its own text, unchanged.
        ArgumentCase{"fails", R"({})", "処理に失敗しました", false},
        ArgumentCase{"throws", R"({})", "Internal error in command `throws`: boom", false},
        ArgumentCase{"nothing", R"({"ignored": true})", "null", true},
        ArgumentCase{"ordered", R"({})", R"({"zeta":1,"alpha":"二"})", true}));

// Names are compared exactly, with no case folding or trimming, in both the application's table
// and the test table.
TEST(Router, NamesMatchExactly) {
  FakeAppHandle app;
  for (const char* name : {"WRITE_FILE", "Write_file", "write_file ", "", "execute_conversion_"})
    EXPECT_FALSE(call_command(app, name, json::object()).has_value()) << name;
  EXPECT_FALSE(call_command(decoding_table(), app, "Nothing", json::object()).has_value());
  // The text given for an unknown command, with the name as sent.
  EXPECT_EQ(unknown_command_text("WRITE_FILE"), "Command WRITE_FILE not found");
}

TEST(Router, ArgumentsThatAreNotAnObjectCountAsMissingKeys) {
  FakeAppHandle app;
  // An array in place of the argument object has no keys, so the first required key is reported
  // missing.
  auto answer = call_command(decoding_table(), app, "echo_text", json::array({"a", "b"}));
  ASSERT_TRUE(answer.has_value());
  EXPECT_FALSE(answer->ok);
  EXPECT_EQ(answer->text, "invalid args `firstKey` for command `echo_text`: missing required key firstKey");
  // A command with no arguments accepts null as its argument value.
  EXPECT_TRUE(call_command(decoding_table(), app, "nothing", nullptr)->ok);
}

// Each invalid contents value must be refused naming `contents`, and the target file must still
// not exist afterwards.
TEST(Router, TheApplicationTableDecodesWriteFileBeforeWriting) {
  FakeAppHandle app;
  auto target = app.root() / "settings-file.json";
  for (const char* contents : {"[1, 256]", "[-1]", "[\"a\"]", "null"}) {
    auto answer = call_command(app, "write_file",
                               {{"path", target.string()}, {"contents", json::parse(contents)}});
    ASSERT_TRUE(answer.has_value());
    EXPECT_FALSE(answer->ok) << contents;
    EXPECT_NE(answer->text.find("`contents` for command `write_file`"), std::string::npos) << answer->text;
    EXPECT_FALSE(std::filesystem::exists(target)) << contents;
  }
  // Bytes 104 and 105 are written as "hi"; write_file is answered with null.
  auto written = call_command(app, "write_file", {{"path", target.string()}, {"contents", {104, 105}}});
  ASSERT_TRUE(written.has_value());
  EXPECT_TRUE(written->ok) << written->text;
  EXPECT_EQ(written->text, "null");
  EXPECT_EQ(test::read_file(target), "hi");
  // read_text_file through the same table returns the text just written.
  EXPECT_EQ(answer_value(*call_command(app, "read_text_file", {{"path", target.string()}})), "hi");
}

// A latch the worker command waits on, opened by the test.
struct Gate {
  std::mutex mutex;
  std::condition_variable changed;
  bool started = false;
  bool open = false;

  // Marks the worker as started before blocking, so wait_started can return while this call still
  // waits for release.
  void wait_open() {
    std::unique_lock lock(mutex);
    started = true;
    changed.notify_all();
    changed.wait(lock, [&] { return open; });
  }
  // Blocks until wait_open has run at least once.
  void wait_started() {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return started; });
  }
  // Sets open under the lock, so a waiter cannot check the predicate and miss the notification.
  void release() {
    std::lock_guard lock(mutex);
    open = true;
    changed.notify_all();
  }
};

TEST(Router, AWorkerCommandAnswersFromItsThreadWhileTheMainThreadServes) {
  FakeAppHandle app;
  Gate gate;
  CommandTable table = decoding_table();
  // A worker command that cannot answer until the test opens the gate.
  table.add("long_task", CommandThread::worker, [&gate](AppHandle&, std::string name) -> Result<json> {
    gate.wait_open();
    return json{{"name", name}, {"thread_differs", true}};
  }, args::text("selectedFile"));

  std::mutex mutex;
  std::condition_variable arrived;
  std::optional<CommandAnswer> worker_answer;
  std::thread::id answered_on;
  // route hands the answer to this callback, which records it and the calling thread's id under
  // the mutex.
  auto routing = table.route(app, "long_task", json{{"selectedFile", "in.csv"}}, [&](CommandAnswer answer) {
    std::lock_guard lock(mutex);
    worker_answer = std::move(answer);
    answered_on = std::this_thread::get_id();
    arrived.notify_all();
  });
  // accepted means the call was taken in; the worker's answer arrives later through the callback.
  ASSERT_EQ(routing, Routing::accepted);
  // Waits until the worker is actually blocked inside the command before testing main-thread
  // service.
  gate.wait_started();

  // The worker is blocked; main-thread commands are still served at once.
  auto served = call_command(table, app, "echo_text", json{{"firstKey", "x"}, {"secondKey", "y"}});
  ASSERT_TRUE(served.has_value());
  EXPECT_TRUE(served->ok);
  {
    std::lock_guard lock(mutex);
    // With the gate still closed, the worker must not have answered yet.
    EXPECT_FALSE(worker_answer.has_value());
  }

  // Opening the gate lets the worker finish and invoke the callback.
  gate.release();
  std::unique_lock lock(mutex);
  // A bounded wait, so a worker that never answers fails the test instead of hanging it.
  ASSERT_TRUE(arrived.wait_for(lock, std::chrono::seconds(60), [&] { return worker_answer.has_value(); }));
  EXPECT_TRUE(worker_answer->ok);
  EXPECT_EQ(worker_answer->text, R"({"name":"in.csv","thread_differs":true})");
  // The answer came from a thread other than the test's.
  EXPECT_NE(answered_on, std::this_thread::get_id());
}

TEST(Router, AWorkerCommandDecodesAndFailsInsideItsTask) {
  FakeAppHandle app;
  CommandTable table;
  std::atomic<int> runs = 0;
  // Counts how many times the command body actually runs.
  table.add("convert", CommandThread::worker, [&runs](AppHandle&, std::string, bool skip) -> Result<void> {
    ++runs;
    if (skip) throw std::logic_error("unexpected");
    return fail("Input file is empty");
  }, args::text("selectedFile"), args::flag("skipDataCleaning"));

  // Decoding fails before the body runs, and the refusal has the same wording as on the main
  // thread.
  auto mistyped = call_command(table, app, "convert", json{{"selectedFile", "a"}, {"skipDataCleaning", "true"}});
  ASSERT_TRUE(mistyped.has_value());
  EXPECT_EQ(mistyped->text,
            "invalid args `skipDataCleaning` for command `convert`: expected a boolean, found a string");
  auto failed = call_command(table, app, "convert", json{{"selectedFile", "a"}});
  ASSERT_TRUE(failed.has_value());
  EXPECT_FALSE(failed->ok);
  EXPECT_EQ(failed->text, "Input file is empty");
  // The exception thrown inside the worker's task is caught and answered as an internal error.
  auto thrown = call_command(table, app, "convert", json{{"selectedFile", "a"}, {"skipDataCleaning", true}});
  ASSERT_TRUE(thrown.has_value());
  EXPECT_EQ(thrown->text, "Internal error in command `convert`: unexpected");
  // Only the two well-typed calls reached the body; the mistyped one never ran.
  EXPECT_EQ(runs.load(), 2);
}

// A value of `levels` nested arrays around a text, built without the
// recursion that copying it would take.
json nested_arrays(std::size_t levels) {
  // Builds from the inside out, moving each level into its new parent so no deep copy is made.
  json value = "leaf";
  for (std::size_t i = 0; i < levels; ++i) {
    json outer = json::array();
    outer.push_back(std::move(value));
    value = std::move(outer);
  }
  return value;
}

TEST(Router, ArgumentsNestedTooDeepGetExactlyOneAnswerAnError) {
  // Copied into a mapping row or written out as text, a value nested 100,000
  // deep would overflow the stack of the thread that decodes it: such calls
  // are refused like a mistyped argument, on the main thread and in a task.
  FakeAppHandle app;
  // A mapping row whose value is 100,000 arrays deep, sent as the only row of tableData.
  json row = json::object();
  row["value"] = nested_arrays(100000);
  json rows = json::array();
  rows.push_back(std::move(row));
  json conversion = json::object();
  conversion["selectedFile"] = "in.csv";
  conversion["selectedOutputDir"] = "out";
  conversion["tableData"] = std::move(rows);
  // The refusal names the offending key and the 128-level limit, like any mistyped argument.
  auto refused = call_command(app, "execute_conversion", std::move(conversion));
  ASSERT_TRUE(refused.has_value());
  EXPECT_FALSE(refused->ok);
  EXPECT_EQ(refused->text,
            "invalid args `tableData` for command `execute_conversion`: JSON nested deeper than 128 levels");

  json header = json::object();
  header["path"] = nested_arrays(100000);
  // The same depth refusal applies to a plain path argument of another application command.
  auto main_thread = call_command(app, "get_excel_columns", std::move(header));
  ASSERT_TRUE(main_thread.has_value());
  EXPECT_EQ(main_thread->text, "invalid args `path` for command `get_excel_columns`: JSON nested deeper than 128 levels");

  // The arguments object and 127 levels inside it are decoded as usual.
  json deepest = json::object();
  // The object plus 127 arrays makes 128 levels, within the limit. The call passes the depth check
  // and is refused only because an array is not a string.
  deepest["firstKey"] = nested_arrays(127);
  auto decoded = call_command(decoding_table(), app, "echo_text", std::move(deepest));
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->text, "invalid args `firstKey` for command `echo_text`: expected a string, found an array");
}

}  // namespace
}  // namespace velk
