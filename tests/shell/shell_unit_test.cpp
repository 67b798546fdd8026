// Unit tests of the shell's window-free parts: the asset table, the page's
// permissions, the bridge's dispatch and the scripted dialogs.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "shell/app_context.hpp"
#include "shell/asset_table.hpp"
#include "shell/bridge.hpp"
#include "shell/scripted_dialogs.hpp"
#include "support/temp_dir.hpp"

namespace velk {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Maps every regular file under the built page directory to a table path rooted at "/". For
// example, assets/x.js becomes "/assets/x.js", and generic_string keeps forward slashes on every
// platform. Each entry must then decompress to the file's exact bytes.
TEST(AssetTable, HoldsEveryBuiltPageFileCompressed) {
  const fs::path dist = VELK_UI_DIST;
  size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(dist)) {
    if (!entry.is_regular_file()) continue;
    ++files;
    std::string path = "/" + fs::relative(entry.path(), dist).generic_string();
    const EmbeddedAsset* asset = find_asset(embedded_asset_table(), path);
    ASSERT_NE(asset, nullptr) << path;
    auto bytes = decompress_asset(*asset);
    ASSERT_TRUE(bytes.ok()) << bytes.error();
    EXPECT_EQ(*bytes, test::read_file(entry.path())) << path;
    // The stream must stay under the recorded size plus 16 bytes, so compression can enlarge a
    // file only by a small overhead.
    EXPECT_LT(asset->brotli.size(), asset->size + 16) << path;
  }
  // The table must hold exactly the files counted, so it can hold no entry without a built file.
  EXPECT_EQ(files, embedded_asset_table().size());
  // "/" resolves to the very same entry as "/index.html". Lookups need the leading slash, so
  // "index.html" finds nothing.
  EXPECT_EQ(find_asset(embedded_asset_table(), "/"), find_asset(embedded_asset_table(), "/index.html"));
  EXPECT_EQ(find_asset(embedded_asset_table(), "/missing.js"), nullptr);
  EXPECT_EQ(find_asset(embedded_asset_table(), "index.html"), nullptr);
}

TEST(AssetTable, SixEntriesTheLogoAmongThemThatNoPageNames) {
  // The page shell, the page icon, the info button's picture, the
  // stylesheet, the script bundle, and the logo.
  const auto table = embedded_asset_table();
  ASSERT_EQ(table.size(), 6u);
  std::set<std::string> kinds;
  // The set drops duplicates, so five types over six entries means two of the entries share one
  // type.
  for (const EmbeddedAsset& asset : table) kinds.insert(std::string(content_type_for(asset.path)));
  EXPECT_EQ(kinds, (std::set<std::string>{"text/html; charset=utf-8", "image/svg+xml", "image/png",
                                          "text/css; charset=utf-8", "text/javascript; charset=utf-8"}));
  const EmbeddedAsset* logo = find_asset(table, "/velk-logo.svg");
  ASSERT_NE(logo, nullptr);
  auto svg = decompress_asset(*logo);
  ASSERT_TRUE(svg.ok()) << svg.error();
  EXPECT_TRUE(svg->starts_with("<svg ")) << *svg;
  auto page = decompress_asset(*find_asset(table, "/index.html"));
  ASSERT_TRUE(page.ok());
  // The page shell never names the logo, yet the table holds it, so entries are not limited to
  // what the page refers to.
  EXPECT_EQ(page->find("velk-logo"), std::string::npos) << *page;
}

TEST(AssetTable, RefusesADamagedStream) {
  const EmbeddedAsset* index = find_asset(embedded_asset_table(), "/index.html");
  ASSERT_NE(index, nullptr);
  // Halving the stream must make decompression fail, not yield a shortened text.
  std::string cut(index->brotli.substr(0, index->brotli.size() / 2));
  // An EmbeddedAsset is built from {path, stream, size}, so a damaged entry can be made without
  // touching the table.
  EXPECT_FALSE(decompress_asset({index->path, cut, index->size}).ok());
  // A stream that holds more than the recorded size is refused too.
  EXPECT_FALSE(decompress_asset({index->path, index->brotli, index->size - 1}).ok());
}

TEST(AssetTable, ContentTypesFollowTheExtension) {
  const std::pair<const char*, const char*> cases[] = {
      {"/index.html", "text/html; charset=utf-8"},
      {"/assets/index-ByCsk1yN.js", "text/javascript; charset=utf-8"},
      {"/assets/index-DMXmtDWJ.css", "text/css; charset=utf-8"},
      {"/vite.svg", "image/svg+xml"},
      {"/info_icon.png", "image/png"},
      {"/a.b/noextension", "application/octet-stream"},
      {"/file.HTML", "application/octet-stream"},
  };
  // Matching is case-sensitive and looks only at the last path segment. "/file.HTML" falls back to
  // octet-stream, and so does "/a.b/noextension", whose only dot is in a directory name.
  for (const auto& [path, type] : cases) EXPECT_EQ(content_type_for(path), type) << path;
}

TEST(AppContext, IsTheCompiledConfiguration) {
  auto context = build_app_context();
  ASSERT_TRUE(context.ok()) << context.error();
  EXPECT_EQ(context->window.label, "main");
  EXPECT_EQ(context->window.title, "Velk変換ツール 2026");
  EXPECT_EQ(context->window.width, 800);
  EXPECT_EQ(context->window.height, 800);
  EXPECT_TRUE(context->window.resizable);
  EXPECT_FALSE(context->window.centered);
  EXPECT_EQ(context->window.icon_rgba.size(), 4096u);
  // The window opens the page through its own URL scheme, not through a file path.
  EXPECT_EQ(context->window.url, "velk://localhost/index.html");
}

// ----- the bridge -------------------------------------------------------------

struct Answer {
  bool answered = false;
  bool ok = false;
  std::string text;
};

// Writes every reply into an Answer the caller owns. send() reads that Answer right after handle
// returns, so only a reply made before that return is seen; this fixture's router answers at once.
class RecordingReply : public PageReply {
 public:
  explicit RecordingReply(Answer& answer) : answer_(answer) {}
  void resolve_json(std::string text) override { answer_ = {true, true, std::move(text)}; }
  void reject(std::string text) override { answer_ = {true, false, std::move(text)}; }

 private:
  Answer& answer_;
};

// An in-memory KeyValueStores. load adds an empty object only when the name is absent, get answers
// JSON null for an unknown store or key, and save only records the name.
class MemoryStores : public KeyValueStores {
 public:
  Result<void> load(const std::string& name) override {
    stores.try_emplace(name, json::object());
    return {};
  }
  Result<json> get(const std::string& name, const std::string& key) override {
    auto it = stores.find(name);
    return it == stores.end() ? json() : it->second.value(key, json());
  }
  Result<void> set(const std::string& name, const std::string& key, json value) override {
    stores[name][key] = std::move(value);
    return {};
  }
  Result<void> save(const std::string& name) override {
    saved.push_back(name);
    return {};
  }
  std::map<std::string, json> stores;
  std::vector<std::string> saved;
};

class BridgeTest : public ::testing::Test {
 protected:
  // The router records each command name and echoes the arguments back as the answer, so a test
  // sees both what was routed and what reached it. Members are built in declaration order, so
  // dir_, dialogs_, stores_ and listeners_ all exist before bridge_ takes them.
  BridgeTest()
      : dialogs_(dir_ / "answers.json", dir_ / "record.jsonl"),
        bridge_(
            [this](const std::string& name, const json& args, PageReplyPtr reply) {
              routed_.push_back(name);
              reply->resolve(args);
            },
            dialogs_, stores_, listeners_) {}

  // The test fails if handle returns without answering, so every message here must be answered
  // synchronously.
  Answer send(const json& message) {
    Answer answer;
    bridge_.handle(message, std::make_shared<RecordingReply>(answer));
    EXPECT_TRUE(answer.answered) << message.dump();
    return answer;
  }

  test::TempDir dir_;
  ScriptedDialogs dialogs_;
  MemoryStores stores_;
  EventListeners listeners_;
  std::vector<std::string> routed_;
  PageBridge bridge_;
};

// Each malformed shape gets the same text: not an object, a missing or non-string cmd, args that
// are not an object, or an extra member. A well-formed message with an unlisted name is refused by
// that name. Names are case-sensitive, and args may be left out.
TEST_F(BridgeTest, RefusesMalformedMessagesAndNamesOutsideThePermissions) {
  const std::pair<json, std::string> cases[] = {
      {json::array({"get_dataset_list"}), "Invalid message: expected {cmd, args}"},
      {{{"args", json::object()}}, "Invalid message: expected {cmd, args}"},
      {{{"cmd", 1}}, "Invalid message: expected {cmd, args}"},
      {{{"cmd", "get_dataset_list"}, {"args", json::array()}}, "Invalid message: expected {cmd, args}"},
      {{{"cmd", "get_dataset_list"}, {"args", json::object()}, {"frame", 1}},
       "Invalid message: expected {cmd, args}"},
      {{{"cmd", "Get_Dataset_List"}}, "Command Get_Dataset_List is not allowed"},
      {{{"cmd", "fs.readFile"}, {"args", {{"path", "/etc/passwd"}}}}, "Command fs.readFile is not allowed"},
      {{{"cmd", "store.delete"}, {"args", {{"path", "settings.json"}}}}, "Command store.delete is not allowed"},
      {{{"cmd", "dialog.ask"}}, "Command dialog.ask is not allowed"},
  };
  for (const auto& [message, text] : cases) {
    Answer answer = send(message);
    EXPECT_FALSE(answer.ok) << message.dump();
    EXPECT_EQ(answer.text, text) << message.dump();
  }
  // No refused message ever reaches the router.
  EXPECT_TRUE(routed_.empty());
}

TEST_F(BridgeTest, MessageTextsNestedTooDeepAreRefusedBeforeAnythingCopiesThem) {
  auto send_text = [this](const std::string& text) {
    Answer answer;
    // handle_text takes the raw text, so nesting depth can be checked before any parsed copy
    // exists.
    bridge_.handle_text(text, std::make_shared<RecordingReply>(answer));
    EXPECT_TRUE(answer.answered);
    return answer;
  };
  auto with_value = [](std::size_t levels) {
    // with_value(2) gives ..."datasetNumber":[[]]}}, that is, n nested empty arrays as the
    // argument.
    return R"({"cmd":"get_dataset_info","args":{"datasetNumber":)" + std::string(levels, '[') +
           std::string(levels, ']') + "}}";
  };
  // The message and its argument object take two of the 128 levels.
  EXPECT_TRUE(send_text(with_value(126)).ok);
  // 127 inner levels plus the two outer ones make 129, one past the limit. 100000 levels get the
  // same refusal.
  for (const std::size_t levels : {127, 100000}) {
    Answer answer = send_text(with_value(levels));
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.text, "Invalid message: JSON nested deeper than 128 levels");
  }
  // Only the 126-level message was routed.
  EXPECT_EQ(routed_, std::vector<std::string>{"get_dataset_info"});
}

TEST_F(BridgeTest, PassesCommandsToTheRouterWithTheirArguments) {
  // Arguments reach the router unchanged, so "12" stays a string. A missing args member arrives as
  // an empty object and is echoed as "{}".
  Answer answer = send({{"cmd", "get_dataset_info"}, {"args", {{"datasetNumber", "12"}}}});
  EXPECT_TRUE(answer.ok);
  EXPECT_EQ(answer.text, R"({"datasetNumber":"12"})");
  EXPECT_EQ(send({{"cmd", "load_velk_columns"}}).text, "{}");
  EXPECT_EQ(routed_, (std::vector<std::string>{"get_dataset_info", "load_velk_columns"}));
}

TEST_F(BridgeTest, ServesTheStoreOperations) {
  EXPECT_TRUE(send({{"cmd", "store.load"}, {"args", {{"path", "settings.json"}}}}).ok);
  EXPECT_EQ(send({{"cmd", "store.get"}, {"args", {{"path", "settings.json"}, {"key", "k"}}}}).text, "null");
  EXPECT_TRUE(send({{"cmd", "store.set"},
                    {"args", {{"path", "settings.json"}, {"key", "k"}, {"value", {1, "二"}}}}}).ok);
  EXPECT_EQ(send({{"cmd", "store.get"}, {"args", {{"path", "settings.json"}, {"key", "k"}}}}).text,
            R"([1,"二"])");
  EXPECT_TRUE(send({{"cmd", "store.save"}, {"args", {{"path", "settings.json"}}}}).ok);
  EXPECT_EQ(stores_.saved, std::vector<std::string>{"settings.json"});
  // A store.get without a key is refused with a text that names the argument and the command.
  EXPECT_EQ(send({{"cmd", "store.get"}, {"args", {{"path", "settings.json"}}}}).text,
            "invalid args `key` for store.get: expected a string");
}

TEST_F(BridgeTest, CountsEventListeners) {
  // Listeners are counted per event name: after two listens and one unlisten the name is still
  // listened to, and only the second unlisten clears it. A non-string name is refused.
  EXPECT_FALSE(listeners_.has_listeners("conversion-progress"));
  EXPECT_TRUE(send({{"cmd", "event.listen"}, {"args", {{"event", "conversion-progress"}}}}).ok);
  EXPECT_TRUE(send({{"cmd", "event.listen"}, {"args", {{"event", "conversion-progress"}}}}).ok);
  EXPECT_TRUE(send({{"cmd", "event.unlisten"}, {"args", {{"event", "conversion-progress"}}}}).ok);
  EXPECT_TRUE(listeners_.has_listeners("conversion-progress"));
  EXPECT_TRUE(send({{"cmd", "event.unlisten"}, {"args", {{"event", "conversion-progress"}}}}).ok);
  EXPECT_FALSE(listeners_.has_listeners("conversion-progress"));
  EXPECT_FALSE(send({{"cmd", "event.listen"}, {"args", {{"event", 3}}}}).ok);
}

TEST_F(BridgeTest, DialogsTakeQueuedAnswersAndAreRecorded) {
  // answers.json queues the results of open and save dialogs in order, where null means cancelled.
  // Each dialog shown appends one JSON line to record.jsonl.
  std::ofstream(dir_ / "answers.json") << R"(["/data/in.xlsx", null])";
  json filters = json::array({{{"name", "JSON Files"}, {"extensions", {"json"}}}});
  EXPECT_EQ(send({{"cmd", "dialog.open"}, {"args", {{"filters", filters}, {"title", "設定を読み込み"}}}}).text,
            R"("/data/in.xlsx")");
  EXPECT_EQ(send({{"cmd", "dialog.save"}, {"args", {{"defaultPath", "/data"}}}}).text, "null");
  // The queue is used up: further dialogs answer "cancelled".
  EXPECT_EQ(send({{"cmd", "dialog.open"}, {"args", {{"directory", true}}}}).text, "null");
  EXPECT_EQ(send({{"cmd", "dialog.message"}, {"args", {{"message", "m"}, {"title", "エラー"}, {"kind", "error"}}}}).text,
            "null");
  // An unknown message kind, a multiple selection and non-array filters are refused. The record's
  // four lines show that none of them was recorded.
  EXPECT_FALSE(send({{"cmd", "dialog.message"}, {"args", {{"kind", "fatal"}}}}).ok);
  EXPECT_FALSE(send({{"cmd", "dialog.open"}, {"args", {{"multiple", true}}}}).ok);
  EXPECT_FALSE(send({{"cmd", "dialog.open"}, {"args", {{"filters", "json"}}}}).ok);

  std::ifstream record(dir_ / "record.jsonl");
  std::vector<json> shown;
  for (std::string line; std::getline(record, line);) shown.push_back(json::parse(line));
  ASSERT_EQ(shown.size(), 4u);
  EXPECT_EQ(shown[0]["dialog"], "open");
  EXPECT_EQ(shown[0]["title"], "設定を読み込み");
  EXPECT_EQ(shown[0]["filters"], filters);
  EXPECT_EQ(shown[1]["dialog"], "save");
  EXPECT_EQ(shown[1]["defaultPath"], "/data");
  EXPECT_EQ(shown[2]["directory"], true);
  // The record holds "dialog" plus exactly the arguments passed, compared as a whole object.
  EXPECT_EQ(shown[3], json({{"dialog", "message"}, {"title", "エラー"}, {"kind", "error"}, {"message", "m"}}));
}

}  // namespace
}  // namespace velk
