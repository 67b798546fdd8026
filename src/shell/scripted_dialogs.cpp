/*
 * These dialogs answer from files instead of showing anything. Each call first appends a line
 * describing its options to the record file. Open and save then take the first entry of the
 * answers file, write the file back without it, and call done at once on the calling thread.
 * Messages always succeed. An empty path turns off recording, or makes every answer a cancel.
 */
#include "shell/scripted_dialogs.hpp"

#include <fstream>
#include <sstream>

namespace velk {

namespace {

using nlohmann::json;

json filters_json(const std::vector<FileFilter>& filters) {
  json out = json::array();
  for (const FileFilter& filter : filters)
    out.push_back({{"name", filter.name}, {"extensions", filter.extensions}});
  return out;
}

}  // namespace

ScriptedDialogs::ScriptedDialogs(std::filesystem::path answers, std::filesystem::path record)
    : answers_(std::move(answers)), record_(std::move(record)) {}

// With no answers file, or one that cannot be read, each answer is a cancel. An empty array also
// gives a cancel. A string gives a path, null gives a cancel, and anything else gives an error.
// Example: ["/tmp/a.xlsx", null] gives "/tmp/a.xlsx" and leaves [null].
PathAnswer ScriptedDialogs::next_answer() {
  if (answers_.empty()) return std::optional<std::string>();
  std::ifstream in(answers_, std::ios::binary);
  if (!in) return std::optional<std::string>();
  std::stringstream text;
  text << in.rdbuf();
  in.close();
  // With exceptions turned off, text that does not parse gives a discarded value, which is not an
  // array, so it reports the error below.
  json queue = json::parse(text.str(), nullptr, false);
  if (!queue.is_array()) return fail("dialog answer queue is not a JSON array: " + answers_.string());
  if (queue.empty()) return std::optional<std::string>();
  json answer = queue.front();
  queue.erase(queue.begin());
  // The file is rewritten before the entry's type is checked, so an invalid entry is still used
  // up.
  std::ofstream out(answers_, std::ios::binary | std::ios::trunc);
  out << queue.dump();
  if (answer.is_string()) return std::optional<std::string>(answer.get<std::string>());
  if (answer.is_null()) return std::optional<std::string>();
  return fail("dialog answer is neither a path nor null: " + answer.dump());
}

void ScriptedDialogs::record(const json& entry) {
  if (record_.empty()) return;
  // Each entry is appended as one compact JSON object on its own line.
  std::ofstream out(record_, std::ios::binary | std::ios::app);
  out << entry.dump() << '\n';
}

void ScriptedDialogs::open(const OpenDialogOptions& options, std::function<void(PathAnswer)> done) {
  record({{"dialog", "open"},
          {"title", options.title},
          {"directory", options.directory},
          {"filters", filters_json(options.filters)},
          {"defaultPath", options.default_path}});
  done(next_answer());
}

void ScriptedDialogs::save(const SaveDialogOptions& options, std::function<void(PathAnswer)> done) {
  record({{"dialog", "save"},
          {"title", options.title},
          {"filters", filters_json(options.filters)},
          {"defaultPath", options.default_path}});
  done(next_answer());
}

void ScriptedDialogs::message(const MessageOptions& options,
                              std::function<void(Result<void>)> done) {
  record({{"dialog", "message"},
          {"title", options.title},
          {"kind", message_kind_name(options.kind)},
          {"message", options.message}});
  done(Result<void>());
}

}  // namespace velk
