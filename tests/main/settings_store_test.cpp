#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "main/core_state.hpp"
#include "support/fake_app.hpp"

namespace velk {
namespace {

using nlohmann::json;
using test::FakeAppHandle;
using test::read_file;
using test::TempDir;

// A settings text whose key "k" holds `levels` nested arrays.
std::string nested_settings(std::size_t levels) {
  return "{\"lastDirectory\": \"/x\", \"k\": " + std::string(levels, '[') + std::string(levels, ']') + "}";
}

TEST(SettingsStore, UnusableFilesGiveAnEmptyStore) {
  TempDir dir;
  // A file nested 100,000 deep (200 KB) is malformed too: copying a value
  // out of it would overflow the stack.
  const std::vector<std::string> contents = {"",   "{", "[1, 2]", "\"text\"", "null", "{\"a\": 1} trailing",
                                             nested_settings(128), nested_settings(100000)};
  for (const std::string& content : contents) {
    auto path = dir.write("settings.json", content);
    SettingsStore store(path);
    EXPECT_EQ(store.entries(), json::object()) << content.substr(0, 40);
  }
  // 128 levels in all, the object's own included, are read.
  SettingsStore deepest(dir.write("settings.json", nested_settings(127)));
  EXPECT_EQ(deepest.get("lastDirectory"), json("/x"));
  EXPECT_TRUE(deepest.get("k")->is_array());
  EXPECT_EQ(SettingsStore(dir / "missing.json").entries(), json::object());
  EXPECT_EQ(SettingsStore(dir.path()).entries(), json::object());
}

TEST(SettingsStore, GetSetRemoveAndSave) {
  TempDir dir;
  auto path = dir.write("settings.json", R"({"lastDirectory": "/old", "admin_password_hash": 5})");
  SettingsStore store(path);
  EXPECT_EQ(store.get("lastDirectory"), json("/old"));
  EXPECT_FALSE(store.get("missing").has_value());
  EXPECT_TRUE(store.has("admin_password_hash"));

  store.set("lastDirectory", "/標本");
  EXPECT_TRUE(store.remove("admin_password_hash"));
  EXPECT_FALSE(store.remove("admin_password_hash"));
  // Nothing reaches the file before save().
  EXPECT_EQ(json::parse(read_file(path))["lastDirectory"], "/old");

  ASSERT_TRUE(store.save().ok());
  EXPECT_EQ(json::parse(read_file(path)), json({{"lastDirectory", "/標本"}}));
  EXPECT_EQ(SettingsStore(path).entries(), store.entries());
  // No temporary file is left beside the store.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(SettingsStore, SaveCreatesTheFolderAndKeepsTheOldFileOnFailure) {
  TempDir dir;
  SettingsStore nested(dir / "data" / "app" / "settings.json");
  nested.set("k", 1);
  ASSERT_TRUE(nested.save().ok());
  EXPECT_EQ(json::parse(read_file(dir / "data" / "app" / "settings.json")), json({{"k", 1}}));

  // A name that leaves no room for the temporary file's longer one makes
  // the save fail before the old file is touched.
  auto path = dir.write(std::string(240, 'k') + ".json", R"({"k": "old"})");
  SettingsStore store(path);
  store.set("k", "new");
  auto saved = store.save();
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error().rfind("Failed to save settings: ", 0), 0u) << saved.error();
  EXPECT_EQ(json::parse(read_file(path))["k"], "old");
  EXPECT_EQ(store.get("k"), json("new"));
}

TEST(CoreState, OneStorePerFile) {
  FakeAppHandle app;
  auto& state = app.core_state();
  auto first = *state.settings_store(app);
  auto again = *state.open_store_in_data_dir(app, "settings.json");
  auto by_path = state.open_store(app.root() / "data" / "." / "settings.json");
  EXPECT_EQ(first.get(), again.get());
  EXPECT_EQ(first.get(), by_path.get());
  EXPECT_NE(first.get(), state.open_store_in_data_dir(app, "other.json")->get());
  EXPECT_EQ(first->file(), app.root() / "data" / "settings.json");
}

TEST(CoreState, StoreNamesStayInTheDataFolder) {
  FakeAppHandle app;
  for (const char* name : {"", "/etc/settings.json", "../settings.json", "a/../../settings.json"}) {
    auto store = app.core_state().open_store_in_data_dir(app, name);
    ASSERT_FALSE(store.ok()) << name;
    EXPECT_EQ(store.error(), std::string("Invalid store name: ") + name);
  }
  EXPECT_TRUE(app.core_state().open_store_in_data_dir(app, "sub/settings.json").ok());
  app.fail_data_dir("no data folder");
  EXPECT_EQ(app.core_state().settings_store(app).error(), "no data folder");
}

}  // namespace
}  // namespace velk
