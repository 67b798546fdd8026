// ScriptedDialogs: the dialogs of an automation run (--automation only).
//
// WebDriver cannot reach native dialogs, so a test names two files:
//   --dialog-answers=FILE  a JSON array of answers, taken from the front one
//                          per open or save dialog: a path text, or null for
//                          "cancelled". The file is rewritten without the
//                          answer taken, so a test may add answers at any time.
//                          No file, or no answer left, answers "cancelled".
//   --dialog-record=FILE   every dialog asked for is appended as one JSON line:
//                          {"dialog":"open"|"save"|"message", "title", ...}
//                          with the message's "kind" and "message", and the
//                          options of open and save.
#pragma once

#include <filesystem>

#include "shell/dialogs.hpp"

namespace velk {

class ScriptedDialogs : public NativeDialogs {
 public:
  ScriptedDialogs(std::filesystem::path answers, std::filesystem::path record);

  void open(const OpenDialogOptions& options, std::function<void(PathAnswer)> done) override;
  void save(const SaveDialogOptions& options, std::function<void(PathAnswer)> done) override;
  void message(const MessageOptions& options, std::function<void(Result<void>)> done) override;

 private:
  PathAnswer next_answer();
  void record(const nlohmann::json& entry);

  std::filesystem::path answers_;
  std::filesystem::path record_;
};

}  // namespace velk
