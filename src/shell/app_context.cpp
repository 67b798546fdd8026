/*
 * Builds the program's fixed start-up configuration and answers which calls the page may make.
 * build_app_context fills in the identity, the origin and the single window. It fails when the
 * compiled-in page has no start file or the icon has the wrong size. page_may_call checks a name
 * against a fixed list.
 */
#include "shell/app_context.hpp"

#include <algorithm>
#include <array>

#include "common/identity.hpp"

namespace velk {

namespace {

constexpr std::array<std::string_view, 20> kPagePermissions{
    // The program's own commands.
    "load_velk_columns", "get_excel_columns", "get_dataset_list", "get_dataset_info",
    "write_file", "read_text_file", "check_admin_password_exists", "set_admin_password",
    "verify_admin_password", "reset_admin_password", "execute_conversion",
    // Native dialogs: one file or one folder, save, message.
    "dialog.open", "dialog.save", "dialog.message",
    // Events.
    "event.listen", "event.unlisten",
    // The key-value store.
    "store.load", "store.get", "store.set", "store.save"};

// 32 × 32 pixels × 4 bytes (RGBA) = 4,096 bytes.
constexpr size_t kIconBytes = 32 * 32 * 4;

}  // namespace

// A linear search over the twenty names; anything not listed, including a name in another case, is
// refused.
bool page_may_call(std::string_view name) {
  return std::find(kPagePermissions.begin(), kPagePermissions.end(), name) !=
         kPagePermissions.end();
}

Result<AppContext> build_app_context() {
  AppContext context;
  context.product_name = std::string(product_name());
  context.version = std::string(product_version());
  context.identifier = std::string(application_identifier());
#ifdef VELK_DEV_SERVER
  context.dev_server = true;
  context.origin = std::string(kDevServerOrigin);
#else
  context.origin = std::string(kPageOrigin);
#endif
  context.assets = embedded_asset_table();
  // The start-page check is skipped for the development server, which serves the page itself.
  if (!context.dev_server && !find_asset(context.assets, "/index.html"))
    return fail("the page's asset table has no /index.html");

  WindowConfig& window = context.window;
  window.label = "main";
  window.url = context.origin + "/index.html";
  window.title = "Velk変換ツール 2026";
  window.width = 800;
  window.height = 800;
  window.resizable = true;
  window.centered = false;
  window.icon_rgba = window_icon_rgba();
  // Checked here so the window never receives an icon buffer of any other length.
  if (window.icon_rgba.size() != kIconBytes)
    return fail("the window icon is not 32 x 32 RGBA pixels");
  return context;
}

}  // namespace velk
