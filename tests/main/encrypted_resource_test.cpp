/*
 * Checks read_encrypted_resource, which reads a file and unseals it with the build key, against
 * files sealed by seal_resource. Content comes back byte for byte, including embedded NUL and
 * empty content. Failures give one of three texts: the read prefix followed by the system message,
 * a format text for files under 12 bytes, and a decryption text for anything longer that does not
 * authenticate.
 */
#include "main/encrypted_resource.hpp"

#include <gtest/gtest.h>

#include <string>

#include "platform/crypto/resource_key.hpp"
#include "platform/crypto/sealed_resource.hpp"
#include "support/temp_dir.hpp"

namespace velk {
namespace {

using namespace std::string_literals;

// The read-failure prefix, the malformed-format text and the decryption-failure text, each matched
// whole.
constexpr const char* kReadFailed = "リソースファイルの読み込みに失敗: ";
constexpr const char* kMalformed = "暗号化ファイルのフォーマットが不正です";
constexpr const char* kNotAuthentic = "リソースファイルの復号に失敗しました";

std::string sealed_with_build_key(std::string_view content) {
  return seal_resource(content, resource_key()).sealed;
}

TEST(EncryptedResource, BuildKeyIs32PrintableCharacters) {
  const std::string_view key = resource_key();
  ASSERT_EQ(key.size(), 32u);
  // Each of the 32 characters lies in the printable ASCII range 0x20 to 0x7e.
  for (char c : key) EXPECT_TRUE(c >= 0x20 && c <= 0x7e);
}

TEST(EncryptedResource, AnswersTheSealedContent) {
  test::TempDir dir;
  // The s literal keeps the NUL and the bytes after it, which a C string would cut off.
  const std::string content = "SQLite format 3\0 and more"s;
  EXPECT_EQ(*read_encrypted_resource(dir.write("a.db.enc", sealed_with_build_key(content))),
            content);
  Result<std::string> empty = read_encrypted_resource(dir.write("e.enc", sealed_with_build_key("")));
  ASSERT_TRUE(empty.ok()) << empty.error();
  EXPECT_EQ(*empty, "");
}

TEST(EncryptedResource, ReadFailuresCarryTheSystemText) {
  test::TempDir dir;
  Result<std::string> missing = read_encrypted_resource(dir / "missing.enc");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), std::string(kReadFailed) + "No such file or directory");

  std::filesystem::create_directory(dir / "folder.enc");
  Result<std::string> folder = read_encrypted_resource(dir / "folder.enc");
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(folder.error(), std::string(kReadFailed) + "Is a directory");
}

TEST(EncryptedResource, RefusedFilesGiveTheirTexts) {
  test::TempDir dir;
  const std::string sealed = sealed_with_build_key("content of a workbook");
  std::string altered = sealed;
  // Flips the lowest bit of byte 20.
  altered[20] = static_cast<char>(altered[20] ^ 0x01);
  const struct {
    const char* name;
    std::string bytes;
    const char* error;
  } cases[] = {
      {"empty", "", kMalformed},
      {"eleven bytes", std::string(11, 'n'), kMalformed},
      {"nonce only", std::string(12, 'n'), kNotAuthentic},
      {"no room for the tag", std::string(27, 'n'), kNotAuthentic},
      {"one byte changed", altered, kNotAuthentic},
      {"cut short", sealed.substr(0, sealed.size() - 1), kNotAuthentic},
      {"other key", seal_resource("content", std::string(32, 'k')).sealed,
       kNotAuthentic},
  };
  for (const auto& c : cases) {
    Result<std::string> result = read_encrypted_resource(dir.write("r.enc", c.bytes));
    ASSERT_FALSE(result.ok()) << c.name;
    EXPECT_EQ(result.error(), c.error) << c.name;
  }
}

}  // namespace
}  // namespace velk
