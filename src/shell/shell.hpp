// The desktop shell: one GTK window showing the page in WebKitGTK, with the
// bridge between page and core.
//
// Start-up builds a ShellBuilder, installs the setup hook, adds the dialog and
// store facilities and the command router, and runs it with the compiled
// configuration. run() opens the window `main`, calls the setup hook on the
// main thread, then loads the page; nothing the page asks is served before
// the hook has returned. It returns when the window is closed.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "main/app_handle.hpp"
#include "main/commands/router.hpp"
#include "shell/app_context.hpp"
#include "shell/bridge.hpp"

namespace velk {

/// What the command line asks of the shell. Automation and the scripted
/// dialogs are honoured only together with --automation.
struct ShellOptions {
  bool automation = false;                 ///< --automation: allow WebDriver
  std::filesystem::path dialog_answers;    ///< --dialog-answers=FILE
  std::filesystem::path dialog_record;     ///< --dialog-record=FILE
};

/// Reads the shell's options from the command line; other arguments are left
/// alone (GTK takes its own).
ShellOptions parse_shell_options(int argc, char** argv);

class ShellBuilder {
 public:
  using SetupHook = std::function<Result<void>(AppHandle&)>;
  /// The command router (command_router): a name it does not know is
  /// rejected by the shell with unknown_command_text().
  using Router = std::function<Routing(AppHandle&, std::string_view, nlohmann::json, Responder)>;
  /// The settings stores behind the page's store operations.
  using StoreFactory = std::function<std::unique_ptr<KeyValueStores>(AppHandle&)>;

  ShellBuilder(int argc, char** argv);

  ShellBuilder& setup(SetupHook hook);
  /// Adds the native dialogs (scripted ones in an automation run).
  ShellBuilder& dialogs();
  ShellBuilder& store(StoreFactory factory);
  ShellBuilder& router(Router router);

  /// Runs the shell until its window is closed. Fails when the display cannot
  /// be opened, a facility is missing, or the setup hook fails (then with the
  /// hook's error text).
  Result<void> run(const AppContext& context, CoreState& state);

 private:
  int argc_;
  char** argv_;
  ShellOptions options_;
  SetupHook setup_;
  bool dialogs_ = false;
  StoreFactory store_;
  Router router_;
};

}  // namespace velk
