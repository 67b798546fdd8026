/*
 * Works out the desktop program's folders and passes events on. The cache and data folders both go
 * through xdg_app_dir, which joins the application identifier to an absolute XDG variable or,
 * failing that, to HOME plus a fallback. The resource folder is the parent of the running
 * executable. Events reach the page only after set_emitter has been called.
 */
#include "shell/shell_app_handle.hpp"

#include <cstdlib>

#include "common/system_error.hpp"

namespace velk {

namespace fs = std::filesystem;

Result<fs::path> xdg_app_dir(const char* variable, const char* fallback,
                             std::string_view identifier) {
  const char* value = std::getenv(variable);
  // The XDG rules ignore relative paths in these variables.
  if (value && *value && fs::path(value).is_absolute()) return fs::path(value) / identifier;
  const char* home = std::getenv("HOME");
  if (!home || !*home)
    return fail(std::string("Cannot find the application folder: neither ") + variable +
                " nor HOME is set");
  // With the variable unset and HOME=/h, "XDG_CACHE_HOME", ".cache" and identifier "app" give
  // /h/.cache/app.
  return fs::path(home) / fallback / identifier;
}

ShellAppHandle::ShellAppHandle(std::string identifier, CoreState& state)
    : identifier_(std::move(identifier)), state_(state) {}

Result<fs::path> ShellAppHandle::resource_dir() const {
  std::error_code ec;
  // On Linux, /proc/self/exe is a symlink to the running executable, so its parent is the
  // executable's own folder.
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return fail("Cannot find the resource folder: " + system_error_text(ec));
  return exe.parent_path();
}

Result<fs::path> ShellAppHandle::app_cache_dir() const {
  return xdg_app_dir("XDG_CACHE_HOME", ".cache", identifier_);
}

Result<fs::path> ShellAppHandle::app_data_dir() const {
  return xdg_app_dir("XDG_DATA_HOME", ".local/share", identifier_);
}

void ShellAppHandle::emit(const std::string& event, const nlohmann::json& payload) {
  // Until set_emitter is called, an event is dropped without any error.
  if (emitter_) emitter_(event, payload);
}

}  // namespace velk
