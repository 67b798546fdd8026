// The settings store file: a fuzzed settings.json in the data folder, read
// by the store and by the admin-password commands (which parse the stored
// password hash and verify a password against it).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "main/commands/admin_password.hpp"
#include "main/core_state.hpp"
#include "support/fuzz_app.hpp"
#include "support/scratch_folder.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static velk::fuzz::FuzzApp app;
  app.reset_state();
  velk::fuzz::write_scratch_file("app/data/settings.json",
                                 std::string_view(reinterpret_cast<const char*>(data), size));
  auto store = app.core_state().settings_store(app);
  if (store.ok()) (void)(*store)->entries();
  (void)velk::check_admin_password_exists(app);
  (void)velk::verify_admin_password(app, "velk-admin");
  return 0;
}
