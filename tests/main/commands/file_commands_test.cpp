/*
 * Tests write_file and read_text_file against a temporary folder. write_file must write the given
 * bytes exactly and truncate on a rewrite. It must give mode 0644 under umask 022, and report
 * failures with the system's own errno text without creating missing folders. read_text_file must
 * return valid UTF-8 unchanged, BOM and CRLF included, and prefix every failure, including invalid
 * encodings, with "Failed to read file: ".
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>

#include "common/system_error.hpp"
#include "main/commands/file_commands.hpp"
#include "support/temp_dir.hpp"

namespace velk {
namespace {

using test::permission_bits;
using test::read_file;
using test::ScopedUmask;
using test::TempDir;

// Copies the text's bytes into the byte vector that write_file takes.
std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

TEST(WriteFile, WritesTheBytesExactlyAndTruncates) {
  TempDir dir;
  // Fixes the umask so the 0644 check below does not depend on the environment running the tests.
  ScopedUmask mask(022);
  auto path = dir / "settings.json";
  std::vector<std::uint8_t> all(256);
  // Every byte value 0 to 255 once, so any byte that is translated or dropped on the way to disk
  // shows in the comparison.
  for (int i = 0; i < 256; ++i) all[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
  ASSERT_TRUE(write_file(path, all).ok());
  EXPECT_EQ(read_file(path), std::string(all.begin(), all.end()));
  EXPECT_EQ(permission_bits(path), 0644u);

  // Rewriting with no bytes must leave an existing file of size zero, proving the earlier 256
  // bytes were truncated rather than kept.
  ASSERT_TRUE(write_file(path, {}).ok());
  EXPECT_TRUE(std::filesystem::exists(path));
  EXPECT_EQ(std::filesystem::file_size(path), 0u);
}

TEST(WriteFile, PassesTheSystemTextOnAndCreatesNoFolder) {
  TempDir dir;
  auto missing_folder = dir / "no-such-folder" / "settings.json";
  auto written = write_file(missing_folder, bytes_of("{}"));
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error(), system_error_text(ENOENT));
  // A failed write must not have created the missing parent folder as a side effect.
  EXPECT_FALSE(std::filesystem::exists(dir / "no-such-folder"));

  // Writing to the folder's own path fails with EISDIR, passed on as the system's text.
  auto onto_folder = write_file(dir.path(), bytes_of("{}"));
  ASSERT_FALSE(onto_folder.ok());
  EXPECT_EQ(onto_folder.error(), system_error_text(EISDIR));
}

TEST(ReadTextFile, AnswersValidUtf8Unchanged) {
  TempDir dir;
  const std::string text = "\xEF\xBB\xBF{\"inputFile\": \"標本.xlsx\"}\r\n";
  EXPECT_EQ(*read_text_file(dir.write("with-bom.json", text)), text);
  EXPECT_EQ(*read_text_file(dir.write("empty.json", "")), "");
}

TEST(ReadTextFile, RefusesUnreadableAndInvalidFiles) {
  TempDir dir;
  struct Case {
    std::filesystem::path path;
    std::string error;
  };
  // Every invalid-encoding case, whatever its flaw, is refused with this same message.
  const std::string invalid = "Failed to read file: stream did not contain valid UTF-8";
  for (const Case& c : {
           Case{dir / "missing.json", "Failed to read file: " + system_error_text(ENOENT)},
           Case{dir.path(), "Failed to read file: " + system_error_text(EISDIR)},
           Case{dir.write("latin1.json", "caf\xE9"), invalid},
           Case{dir.write("overlong.json", "\xC0\xAF"), invalid},
           Case{dir.write("surrogate.json", "\xED\xA0\x80"), invalid},
           Case{dir.write("cut.json", "\xE6\xA8"), invalid},
       }) {
    auto read = read_text_file(c.path);
    // Streaming the path names the failing case in the test output.
    ASSERT_FALSE(read.ok()) << c.path;
    EXPECT_EQ(read.error(), c.error) << c.path;
  }
}

}  // namespace
}  // namespace velk
