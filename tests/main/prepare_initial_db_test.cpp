/*
 * Tests prepare_initial_db, which unseals the resource initial.db.enc and writes its content to
 * initial.db in the cache folder, and get_db_cache_path, which joins that name to the folder. A
 * fake application handle supplies the resource and cache folders, or makes either fail. Success
 * creates missing folders and replaces any cached copy. Failures return the handle's text, the
 * unsealing texts, the bare system text for a folder that cannot be created, or a prefixed one for
 * a failed write.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "common/system_error.hpp"
#include "main/rules_db_cache.hpp"
#include "platform/crypto/resource_key.hpp"
#include "platform/crypto/sealed_resource.hpp"
#include "support/fake_app.hpp"

namespace velk {
namespace {

using test::FakeAppHandle;
using test::read_file;

// 29 bytes: 15 of "SQLite format 3", the NUL and 13 of "shipped rules". The explicit length keeps
// everything after the NUL.
const std::string kShippedDatabase = std::string("SQLite format 3\0shipped rules", 29);

// A sealing failure fails the test, but result.sealed is still returned.
std::string sealed(std::string_view content, std::string_view key = resource_key()) {
  auto result = seal_resource(content, key);
  EXPECT_EQ(result.status, SealStatus::sealed) << result.error;
  return result.sealed;
}

TEST(GetDbCachePath, JoinsTheCacheFolder) {
  FakeAppHandle app;
  app.set_cache_dir("/some/cache");
  EXPECT_EQ(*get_db_cache_path(app), std::filesystem::path("/some/cache/initial.db"));
  app.fail_cache_dir("cache folder unknown");
  EXPECT_EQ(get_db_cache_path(app).error(), "cache folder unknown");
}

TEST(PrepareInitialDb, FirstStartCreatesTheFoldersAndWritesTheDatabase) {
  FakeAppHandle app;
  app.write_resource("initial.db.enc", sealed(kShippedDatabase));
  app.set_cache_dir(app.root() / "deep" / "er" / "cache");
  auto prepared = prepare_initial_db(app);
  ASSERT_TRUE(prepared.ok()) << prepared.error();
  EXPECT_EQ(read_file(app.root() / "deep" / "er" / "cache" / "initial.db"), kShippedDatabase);
}

TEST(PrepareInitialDb, AlwaysOverwritesTheCachedCopy) {
  FakeAppHandle app;
  app.write_resource("initial.db.enc", sealed(kShippedDatabase));
  // A shorter and a much longer cached file are both replaced whole, so no old bytes remain past
  // the new end.
  for (const std::string& cached : {std::string("damaged"), std::string(100000, 'n')}) {
    app.root().write("cache/initial.db", cached);
    ASSERT_TRUE(prepare_initial_db(app).ok());
    EXPECT_EQ(read_file(app.root() / "cache" / "initial.db"), kShippedDatabase);
  }
}

TEST(PrepareInitialDb, SealedFileFailuresStopStartUp) {
  struct Case {
    const char* what;
    std::optional<std::string> sealed_bytes;  // nothing: no sealed file
    std::string error;
  };
  const std::string other_key(32, 'x');
  for (const Case& c : {
           // Missing, short and wrongly keyed sealed files give the same three texts
           // read_encrypted_resource gives.
           Case{"missing", std::nullopt, "リソースファイルの読み込みに失敗: " + system_error_text(ENOENT)},
           Case{"short", std::string(11, '\0'), "暗号化ファイルのフォーマットが不正です"},
           Case{"other key", sealed(kShippedDatabase, other_key), "リソースファイルの復号に失敗しました"},
       }) {
    FakeAppHandle app;
    if (c.sealed_bytes) app.write_resource("initial.db.enc", *c.sealed_bytes);
    auto prepared = prepare_initial_db(app);
    ASSERT_FALSE(prepared.ok()) << c.what;
    EXPECT_EQ(prepared.error(), c.error) << c.what;
  }
}

TEST(PrepareInitialDb, ACacheFolderThatCannotBeCreatedIsTheSystemTextAlone) {
  FakeAppHandle app;
  // No sealed file either: the folder fails first, so unsealing is never tried.
  app.root().write("blocked", "a plain file where a folder should be");
  app.set_cache_dir(app.root() / "blocked" / "cache");
  auto prepared = prepare_initial_db(app);
  ASSERT_FALSE(prepared.ok());
  EXPECT_EQ(prepared.error(), system_error_text(ENOTDIR));
}

TEST(PrepareInitialDb, AnUnwritableCacheFileIsReported) {
  FakeAppHandle app;
  app.write_resource("initial.db.enc", sealed(kShippedDatabase));
  // A directory at the database's path makes the write fail with EISDIR, behind the write prefix.
  std::filesystem::create_directories(app.root() / "cache" / "initial.db");
  auto prepared = prepare_initial_db(app);
  ASSERT_FALSE(prepared.ok());
  EXPECT_EQ(prepared.error(), "DBキャッシュの書き込みに失敗: " + system_error_text(EISDIR));
}

// Each folder failure returns the handle's text unchanged.
TEST(PrepareInitialDb, UnresolvableFoldersPassTheHandleTextOn) {
  FakeAppHandle app;
  app.fail_resource_dir("no resource folder");
  EXPECT_EQ(prepare_initial_db(app).error(), "no resource folder");
  FakeAppHandle other;
  other.write_resource("initial.db.enc", sealed(kShippedDatabase));
  other.fail_cache_dir("no cache folder");
  EXPECT_EQ(prepare_initial_db(other).error(), "no cache folder");
}

}  // namespace
}  // namespace velk
