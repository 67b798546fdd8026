/*
 * Tests the admin password commands against a fake application whose settings live in
 * data/settings.json. Setting stores an Argon2id PHC string beside the other settings. Verifying
 * checks a password against whatever hash is stored, using that hash's own parameters. Resetting
 * removes the hash. Stored values that are not strings, that break PHC syntax, or that ask for
 * costs beyond the bounds come back as errors, while well-formed hashes that cannot match answer
 * false. Once a hash exists, changing or resetting it and using the skip switches need a
 * successful verify in the same process, and a fresh handle starts locked.
 */
#include <gtest/gtest.h>
#include <sodium.h>

#include <regex>

#include "main/commands/admin_password.hpp"
#include "main/commands/password_hash.hpp"
#include "main/conversion/conversion_arguments.hpp"
#include "main/core_state.hpp"
#include "support/bounded_run.hpp"
#include "support/fake_app.hpp"

namespace velk {
namespace {

using nlohmann::json;
using test::call_command;
using test::FakeAppHandle;

// A PHC string made with other parameters than the application's own.
std::string hash_with(std::string_view password, unsigned long long iterations, std::size_t memory_kib) {
  // Builds the PHC string with libsodium directly, so a test can plant a hash whose iterations and
  // memory differ from the application's. sodium_init answers 1 when the library is already set
  // up, hence the >= 0. The memory argument is in bytes, so 32768 KiB becomes 33554432 and shows
  // up as m=32768 in the string.
  EXPECT_GE(sodium_init(), 0);
  char out[crypto_pwhash_STRBYTES];
  EXPECT_EQ(crypto_pwhash_str_alg(out, password.data(), password.size(), iterations, memory_kib * 1024,
                                  crypto_pwhash_ALG_ARGON2ID13),
            0);
  return out;
}

json settings_file(const FakeAppHandle& app) {
  // Reads the file from disk rather than through the store, so assertions see what was actually
  // saved.
  return json::parse(test::read_file(app.root() / "data" / "settings.json"));
}

// An application whose settings file already holds `settings` when it starts.
void start_with_settings(FakeAppHandle& app, const json& settings) {
  // The file is written before any command touches the handle, so the commands find it as if it
  // had been left by an earlier run.
  app.root().write("data/settings.json", settings.dump());
}

TEST(AdminPassword, NoStoredHash) {
  FakeAppHandle app;
  EXPECT_FALSE(*check_admin_password_exists(app));
  auto verified = verify_admin_password(app, "secret");
  ASSERT_FALSE(verified.ok());
  // With nothing stored, verify answers an error rather than false, which keeps "no password"
  // apart from "wrong password".
  EXPECT_EQ(verified.error(), "パスワードが設定されていません");
}

TEST(AdminPassword, SetThenVerify) {
  FakeAppHandle app;
  // An unrelated key is seeded so the test can check that setting the password keeps the rest of
  // the file.
  start_with_settings(app, {{"lastDirectory", "/home/curator/specimens"}});
  ASSERT_TRUE(set_admin_password(app, "標本-secret").ok());
  EXPECT_TRUE(*check_admin_password_exists(app));

  auto stored = settings_file(app);
  EXPECT_EQ(stored["lastDirectory"], "/home/curator/specimens");
  const std::string first = stored["admin_password_hash"];
  // Pins the application's own parameters: Argon2id version 19, 19456 KiB, 2 iterations, one lane.
  // It also pins unpadded base64 of 22 characters for a 16-byte salt and 43 characters for a
  // 32-byte hash.
  EXPECT_TRUE(std::regex_match(first, std::regex(R"(\$argon2id\$v=19\$m=19456,t=2,p=1\$[A-Za-z0-9+/]{22}\$[A-Za-z0-9+/]{43})")))
      << first;

  EXPECT_TRUE(*verify_admin_password(app, "標本-secret"));
  // A changed case, an empty string and a trailing space all fail, so there is no trimming or case
  // folding.
  for (const char* wrong : {"標本-Secret", "", "標本-secret "}) EXPECT_FALSE(*verify_admin_password(app, wrong)) << wrong;

  // The same password again gets a new salt.
  ASSERT_TRUE(set_admin_password(app, "標本-secret").ok());
  // Each set draws a fresh salt, so the stored string differs even for the same password.
  EXPECT_NE(settings_file(app)["admin_password_hash"], first);
}

TEST(AdminPassword, EmptyPasswordIsHashedLikeAnyOther) {
  FakeAppHandle app;
  ASSERT_TRUE(set_admin_password(app, "").ok());
  // An empty password is hashed and checked like any other and is not taken as "no password".
  EXPECT_TRUE(*verify_admin_password(app, ""));
  EXPECT_FALSE(*verify_admin_password(app, " "));
}

TEST(AdminPassword, AHashWithOtherParametersVerifiesWithItsOwn) {
  FakeAppHandle app;
  std::string other = hash_with("old password", 3, 32768);
  // Confirms the planted hash really carries other costs, so a true verify shows that m and t are
  // read from the stored string.
  ASSERT_NE(other.find("m=32768,t=3,p=1"), std::string::npos) << other;
  start_with_settings(app, {{"admin_password_hash", other}});
  EXPECT_TRUE(*verify_admin_password(app, "old password"));
  EXPECT_FALSE(*verify_admin_password(app, "new password"));
}

TEST(AdminPassword, MalformedStoredValues) {
  struct Case {
    json stored;
    std::optional<std::string> error;  // nothing: verify answers false
  };
  // valid.find('$', 1) finds the '$' that ends the algorithm name, so other_algorithm keeps
  // "$v=19$m=19456,..." from a real hash and only swaps the identifier to argon2d.
  const std::string salt_only = "$argon2id$v=19$m=19456,t=2,p=1$c29tZXNhbHRzb21lc2FsdA";
  std::string valid = hash_with("pw", 2, 19456);
  std::string other_algorithm = "$argon2d" + valid.substr(valid.find('$', 1));
  for (const Case& c : {
           // Three groups follow. Non-string JSON values share one message. Strings that break PHC
           // syntax get the parser's own message. Strings that parse but lack a hash, use argon2d,
           // or name another scheme verify as false.
           Case{json(12), "パスワードハッシュの形式が不正です"},
           Case{json(nullptr), "パスワードハッシュの形式が不正です"},
           Case{json::array({valid}), "パスワードハッシュの形式が不正です"},
           Case{json("not a hash"), "Invalid password hash: it does not start with '$'"},
           Case{json("$argon2id$v=19$m=19456,t=2,p=1$c29tZXNhbHQ$abcd$extra"), "Invalid password hash: too many fields"},
           Case{json("$Argon2id$v=19"), "Invalid password hash: bad algorithm identifier"},
           Case{json(salt_only), std::nullopt},
           Case{json("$argon2id$v=19$m=19456,t=2,p=1"), std::nullopt},
           Case{json(other_algorithm), std::nullopt},
           Case{json("$scrypt$ln=15,r=8,p=1$c29tZXNhbHQ$c29tZWhhc2hzb21laGFzaA"), std::nullopt},
       }) {
    FakeAppHandle app;
    start_with_settings(app, {{"admin_password_hash", c.stored}});
    // Presence of the key is enough, whatever its value, even null.
    EXPECT_TRUE(*check_admin_password_exists(app)) << c.stored;
    auto verified = verify_admin_password(app, "pw");
    if (c.error) {
      ASSERT_FALSE(verified.ok()) << c.stored;
      EXPECT_EQ(verified.error(), *c.error);
    } else {
      ASSERT_TRUE(verified.ok()) << c.stored << ": " << verified.error();
      EXPECT_FALSE(*verified) << c.stored;
    }
  }
}

TEST(AdminPassword, HashesAskingForAbsurdCostsAreMalformed) {
  // Verified as asked, these would run for minutes or never end, on the
  // window's main thread; they are refused at once.
  const std::string tail = "$c29tZXNhbHRzb21lc2FsdA$" + std::string(43, 'A');
  // Against the bounds in CostBounds: 4194304 KiB is over the 1048576 KiB memory cap, and 1048577
  // is one past it. m=262144 with t=40 gives 10485760 KiB passes, over the 4194304 product limit.
  // The last t does not even fit in 64 bits.
  for (const char* params : {"m=4194304,t=1000,p=1", "m=19456,t=4294967295,p=1", "m=262144,t=40,p=1",
                             "m=1048577,t=1,p=1", "m=19456,t=99999999999999999999999,p=1"}) {
    // Each verify runs inside test::run_bounded; 64u << 20 is 64 MiB.
    const std::string outcome = test::run_bounded({64u << 20, 10}, [&] {
      FakeAppHandle app;
      start_with_settings(app, {{"admin_password_hash", "$argon2id$v=19$" + std::string(params) + tail}});
      auto verified = verify_admin_password(app, "pw");
      return verified ? std::string(*verified ? "true" : "false") : verified.error();
    });
    // Out-of-bound costs get the same message as non-string values: they are malformed, not a
    // false answer.
    EXPECT_EQ(outcome, "パスワードハッシュの形式が不正です") << params;
  }
}

TEST(PasswordHash, CostBounds) {
  struct Case {
    const char* params;
    bool bounded;
  };
  // The cases show memory at most 1048576 KiB and memory times iterations at most 4194304. For
  // example, 1048576×4, 8×524288 and 65536×64 all land exactly on that product, and one more
  // iteration crosses it.
  for (const Case& c : {Case{"m=19456,t=2,p=1", true}, Case{"m=1048576,t=4,p=4", true},
                        Case{"m=1048576,t=5,p=1", false}, Case{"m=1048577,t=1,p=1", false},
                        Case{"m=8,t=524288,p=1", true}, Case{"m=8,t=524289,p=1", false},
                        Case{"m=65536,t=64,p=1", true}, Case{"m=65536,t=65,p=1", false},
                        Case{"m=x,t=9999999,p=1", true}}) {
    // Salt and hash are fixed, so only the cost field varies between cases.
    auto phc = parse_phc_string(std::string("$argon2id$v=19$") + c.params + "$c29tZXNhbHQ$aGFzaGhhc2g");
    ASSERT_TRUE(phc.ok()) << c.params;
    EXPECT_EQ(has_bounded_costs(*phc), c.bounded) << c.params;
  }
}

TEST(AdminPassword, ResetDeletesAndSaves) {
  FakeAppHandle app;
  // With nothing stored, reset needs no unlock and still saves the store.
  ASSERT_TRUE(reset_admin_password(app).ok());
  // Even with nothing to delete, reset writes the store, leaving an empty object on disk.
  EXPECT_EQ(settings_file(app), json::object());

  ASSERT_TRUE(set_admin_password(app, "pw").ok());
  ASSERT_TRUE(reset_admin_password(app).ok());
  EXPECT_FALSE(*check_admin_password_exists(app));
  EXPECT_FALSE(settings_file(app).contains("admin_password_hash"));
}

TEST(AdminPassword, ADamagedSettingsFileReadsAsEmpty) {
  FakeAppHandle app;
  // A truncated file reads as having no password, and set then overwrites it with a valid file.
  app.root().write("data/settings.json", "{\"admin_password_hash\": \"$argon2id");
  EXPECT_FALSE(*check_admin_password_exists(app));
  ASSERT_TRUE(set_admin_password(app, "pw").ok());
  EXPECT_TRUE(settings_file(app).contains("admin_password_hash"));

  // A hash value nested 100,000 deep (a 200 KB file) is as damaged.
  FakeAppHandle deep;
  // 100000 opening and 100000 closing brackets; verify reports this the same way as a missing
  // hash.
  deep.root().write("data/settings.json",
                    "{\"admin_password_hash\": " + std::string(100000, '[') + std::string(100000, ']') + "}");
  auto verified = verify_admin_password(deep, "pw");
  ASSERT_FALSE(verified.ok());
  EXPECT_EQ(verified.error(), "パスワードが設定されていません");
}

TEST(AdminPassword, CommandsShareThePageStore) {
  FakeAppHandle app;
  // The store handed out by core_state is the one the commands use. A key set through it reaches
  // the saved file, and a removal through it is seen by check at once.
  auto page_store = *app.core_state().settings_store(app);
  page_store->set("lastDirectory", "/specimens");
  ASSERT_TRUE(set_admin_password(app, "pw").ok());
  EXPECT_TRUE(page_store->has("admin_password_hash"));
  EXPECT_EQ(settings_file(app)["lastDirectory"], "/specimens");
  page_store->remove("admin_password_hash");
  EXPECT_FALSE(*check_admin_password_exists(app));
}

TEST(AdminPassword, StoreErrorsArePassedOn) {
  FakeAppHandle app;
  // A failing data directory lookup passes its message through unchanged.
  app.fail_data_dir("no data folder");
  EXPECT_EQ(check_admin_password_exists(app).error(), "no data folder");
  EXPECT_EQ(set_admin_password(app, "pw").error(), "no data folder");

  FakeAppHandle blocked;
  blocked.root().write("plain", "x");
  // The data directory sits under a regular file, so it cannot be created and saving fails.
  blocked.set_data_dir(blocked.root() / "plain" / "data");
  auto set = set_admin_password(blocked, "pw");
  ASSERT_FALSE(set.ok());
  // rfind(prefix, 0) == 0 tests that the error starts with the prefix.
  EXPECT_EQ(set.error().rfind("Failed to save settings: ", 0), 0u) << set.error();
  // The new hash stays in memory although the file could not be written.
  EXPECT_TRUE(*check_admin_password_exists(blocked));
}

TEST(AdminLock, ChangingOrDeletingAStoredPasswordNeedsTheUnlock) {
  FakeAppHandle app;
  // A hash present at start means this process begins locked.
  start_with_settings(app, {{"admin_password_hash", hash_with("current", 2, 19456)}});

  EXPECT_EQ(set_admin_password(app, "intruder").error(),
            "管理者パスワードを変更するには、先に現在のパスワードで認証してください");
  EXPECT_EQ(reset_admin_password(app).error(),
            "管理者パスワードをリセットするには、先に現在のパスワードで認証してください");
  EXPECT_FALSE(*verify_admin_password(app, "wrong"));
  // The failed verify just above did not unlock, so reset is still refused.
  EXPECT_FALSE(reset_admin_password(app).ok());
  EXPECT_TRUE(*verify_admin_password(app, "current"));

  // The page's reset flow: verified, reset, then a new password at once.
  ASSERT_TRUE(reset_admin_password(app).ok());
  ASSERT_TRUE(set_admin_password(app, "next").ok());
  EXPECT_TRUE(*verify_admin_password(app, "next"));
}

TEST(AdminLock, SkipSwitchesNeedTheUnlock) {
  FakeAppHandle app;
  const std::string refused = "スキップ設定を使うには、先に管理者パスワードで認証してください";
  // No switch turned on is allowed even with no password.
  EXPECT_TRUE(check_skip_switches_allowed(app, {}).ok());
  // Each switch alone is refused; the other arguments play no part.
  for (const ConversionArguments& skipping :
       {ConversionArguments{.selected_file = "in.csv", .skip_data_cleaning = true},
        ConversionArguments{.skip_data_validation = true}, ConversionArguments{.skip_red_data_check = true}}) {
    EXPECT_EQ(check_skip_switches_allowed(app, skipping).error(), refused);
  }

  // The first password set in the page's setup flow opens the menu.
  ASSERT_TRUE(set_admin_password(app, "pw").ok());
  // The set that creates the first password also unlocks this process.
  EXPECT_TRUE(check_skip_switches_allowed(app, {.skip_data_cleaning = true,
                                                .skip_data_validation = true,
                                                .skip_red_data_check = true})
                  .ok());

  // A new process starts locked; verifying unlocks it.
  FakeAppHandle restarted;
  // A copy of the saved settings in a new handle stands for a restart.
  start_with_settings(restarted, settings_file(app));
  EXPECT_FALSE(check_skip_switches_allowed(restarted, {.skip_data_cleaning = true}).ok());
  EXPECT_TRUE(*verify_admin_password(restarted, "pw"));
  EXPECT_TRUE(check_skip_switches_allowed(restarted, {.skip_data_cleaning = true}).ok());
}

TEST(AdminPassword, CommandsThroughTheRouter) {
  FakeAppHandle app;
  // The router answers JSON text: booleans for check and verify, and null for set and reset. A
  // missing argument is reported with its name.
  EXPECT_EQ(call_command(app, "check_admin_password_exists", json::object())->text, "false");
  EXPECT_EQ(call_command(app, "verify_admin_password", json::object())->text,
            "invalid args `password` for command `verify_admin_password`: missing required key password");
  EXPECT_EQ(call_command(app, "set_admin_password", {{"password", "pw"}})->text, "null");
  EXPECT_EQ(call_command(app, "verify_admin_password", {{"password", "pw"}})->text, "true");
  EXPECT_EQ(call_command(app, "verify_admin_password", {{"password", "px"}})->text, "false");
  EXPECT_EQ(call_command(app, "reset_admin_password", json::object())->text, "null");
  auto unset = call_command(app, "verify_admin_password", {{"password", "pw"}});
  // An error from the command comes back with ok false and the command's message as text.
  EXPECT_FALSE(unset->ok);
  EXPECT_EQ(unset->text, "パスワードが設定されていません");
}

TEST(PhcString, ParsesItsFields) {
  auto phc = parse_phc_string("$argon2id$v=19$m=19456,t=2,p=1$c29tZXNhbHQ$aGFzaGhhc2g");
  ASSERT_TRUE(phc.ok()) << phc.error();
  EXPECT_EQ(phc->algorithm, "argon2id");
  EXPECT_EQ(phc->version, "19");
  ASSERT_EQ(phc->params.size(), 3u);
  EXPECT_EQ(phc->params[0], (std::pair<std::string, std::string>("m", "19456")));
  EXPECT_EQ(phc->salt, "c29tZXNhbHQ");
  EXPECT_EQ(phc->hash, "aGFzaGhhc2g");

  // A bare algorithm name parses, with version, salt and hash all absent.
  auto bare = parse_phc_string("$argon2id");
  ASSERT_TRUE(bare.ok());
  EXPECT_FALSE(bare->version || bare->salt || bare->hash);
  // Rejected inputs include empty text, a missing leading '$', an empty parameter name or value, a
  // non-numeric version, and salt or hash fields the parser will not take.
  for (const char* bad : {"", "argon2id", "$", "$argon2id$m=1,=2", "$argon2id$m=", "$argon2id$v=x",
                          "$argon2id$v=19$m=1$abc", "$argon2id$v=19$m=1$c29tZXNhbHQ$a=b=", "$argon2id$v=19$m=1$c29tZXNhbHQ$a"})
    EXPECT_FALSE(parse_phc_string(bad).ok()) << bad;
}

}  // namespace
}  // namespace velk
