// Native dialogs as the page asks for them: open one file or one folder, save
// a file, show a message. The window uses GTK's dialogs; automation runs use
// answers that the test supplies (scripted_dialogs.hpp).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.hpp"

namespace velk {

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  ///< without the dot: "xlsx"
};

struct OpenDialogOptions {
  bool directory = false;  ///< choose one folder instead of one file
  std::vector<FileFilter> filters;
  std::string default_path;  ///< starting folder; empty for the system's choice
  std::string title;
};

struct SaveDialogOptions {
  std::vector<FileFilter> filters;
  std::string default_path;  ///< a folder, or a file path whose name is suggested
  std::string title;
};

enum class MessageKind { info, warning, error };

struct MessageOptions {
  std::string message;
  std::string title;
  MessageKind kind = MessageKind::info;
};

/// A chosen path, or nullopt when the user cancelled.
using PathAnswer = Result<std::optional<std::string>>;

class NativeDialogs {
 public:
  virtual ~NativeDialogs() = default;
  /// Shows an open dialog; `done` gets the answer on the main thread.
  virtual void open(const OpenDialogOptions& options, std::function<void(PathAnswer)> done) = 0;
  /// Shows a save dialog; `done` gets the answer on the main thread.
  virtual void save(const SaveDialogOptions& options, std::function<void(PathAnswer)> done) = 0;
  /// Shows a message; `done` is called once the user has closed it.
  virtual void message(const MessageOptions& options, std::function<void(Result<void>)> done) = 0;
};

/// Reads the page's options of "dialog.open" ({directory, multiple, filters,
/// defaultPath, title}). Several files at once are refused.
Result<OpenDialogOptions> open_options_from_json(const nlohmann::json& args);
/// Reads the page's options of "dialog.save" ({filters, defaultPath, title}).
Result<SaveDialogOptions> save_options_from_json(const nlohmann::json& args);
/// Reads the page's options of "dialog.message" ({message, title, kind}).
Result<MessageOptions> message_options_from_json(const nlohmann::json& args);

/// "info", "warning" or "error".
std::string_view message_kind_name(MessageKind kind);

}  // namespace velk
