// AppContext: the configuration compiled into the program (identity, the one
// window, where its page comes from, what the page may call, the page's
// files). Built once at start-up and never changed afterwards.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "shell/asset_table.hpp"

namespace velk {

/// The page's origin: the program's own URI scheme and host.
inline constexpr std::string_view kPageScheme = "velk";
inline constexpr std::string_view kPageOrigin = "velk://localhost";
/// The development server that serves the page while it is being developed
/// (only in builds made with VELK_DEV_SERVER).
inline constexpr std::string_view kDevServerOrigin = "http://127.0.0.1:1420";

struct WindowConfig {
  std::string label;
  std::string url;    ///< the start page, on the page's origin
  std::string title;
  int width = 0;      ///< logical pixels
  int height = 0;
  bool resizable = true;
  bool centered = false;
  /// The 32 x 32 window icon as RGBA pixels (4,096 bytes).
  std::span<const unsigned char> icon_rgba;
};

struct AppContext {
  std::string product_name;
  std::string version;
  std::string identifier;
  WindowConfig window;
  /// The origin whose page may call the core; every frame and navigation of
  /// the window stays on it.
  std::string origin;
  /// Whether the page comes from the development server.
  bool dev_server = false;
  std::span<const EmbeddedAsset> assets;
};

/// Builds the compiled configuration. Fails when a compiled-in part is
/// unusable (no start page in the asset table, a window icon of the wrong size).
Result<AppContext> build_app_context();

/// Whether the page may call `name`: one of the eleven commands, or one of the
/// dialog ("dialog.open", "dialog.save", "dialog.message"), event
/// ("event.listen", "event.unlisten") and store ("store.load", "store.get",
/// "store.set", "store.save") operations. Exact, case-sensitive match.
bool page_may_call(std::string_view name);

/// The window icon's pixels (generated at build time from the icon source).
std::span<const unsigned char> window_icon_rgba();

}  // namespace velk
