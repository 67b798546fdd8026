// ShellAppHandle: the application handle of the desktop program.
//
// Folders follow the XDG base directories: the cache folder is
// $XDG_CACHE_HOME (default ~/.cache) and the data folder $XDG_DATA_HOME
// (default ~/.local/share), each joined with the application identifier; the
// resource folder is the executable's own folder.
#pragma once

#include <functional>
#include <string>

#include "main/app_handle.hpp"

namespace velk {

/// The XDG folder named by `variable` (used when it holds an absolute path),
/// else $HOME joined with `fallback`, then joined with `identifier`.
Result<std::filesystem::path> xdg_app_dir(const char* variable, const char* fallback,
                                          std::string_view identifier);

class ShellAppHandle : public AppHandle {
 public:
  using Emitter = std::function<void(const std::string&, const nlohmann::json&)>;

  ShellAppHandle(std::string identifier, CoreState& state);

  Result<std::filesystem::path> resource_dir() const override;
  Result<std::filesystem::path> app_cache_dir() const override;
  Result<std::filesystem::path> app_data_dir() const override;
  void emit(const std::string& event, const nlohmann::json& payload) override;
  CoreState& core_state() override { return state_; }

  /// Where events go once the window exists; before that they are dropped.
  void set_emitter(Emitter emitter) { emitter_ = std::move(emitter); }

 private:
  std::string identifier_;
  CoreState& state_;
  Emitter emitter_;
};

}  // namespace velk
