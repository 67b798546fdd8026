// AppHandle: the seam between the core and the application shell.
//
// Commands never talk to GTK or to the file system's notion of "where the
// application lives" directly; they ask the handle. The desktop shell
// implements it with XDG folders and WebKit events; tests implement it with
// temporary folders and a recording emitter.
#pragma once

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "common/progress_sink.hpp"
#include "common/result.hpp"

namespace velk {

class CoreState;

class AppHandle : public ProgressSink {
 public:
  virtual ~AppHandle() = default;

  /// The folder that holds `resources/` (the executable's folder).
  virtual Result<std::filesystem::path> resource_dir() const = 0;
  /// The application cache folder (for the unsealed rules database).
  virtual Result<std::filesystem::path> app_cache_dir() const = 0;
  /// The application data folder (for the settings store).
  virtual Result<std::filesystem::path> app_data_dir() const = 0;

  // emit(event, payload), inherited from ProgressSink, sends an event to
  // every listener of the application.

  /// In-process state shared by the commands (settings stores, admin lock).
  virtual CoreState& core_state() = 0;
};

}  // namespace velk
