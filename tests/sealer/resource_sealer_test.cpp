// Runs the built resource_sealer in temporary folders and checks its console
// lines, exit status and the files it leaves behind.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/crypto/resource_key.hpp"
#include "platform/crypto/sealed_resource.hpp"
#include "shipped_resources.hpp"
#include "support/temp_dir.hpp"

namespace velk {
namespace {

namespace fs = std::filesystem;

// The paths the sealer looks for, in its order.
const std::vector<std::string> kResources = [] {
  // Each shipped name is placed under resources/, relative to the sealer's working directory.
  std::vector<std::string> paths;
  for (const char* resource : kShippedResources) paths.push_back(std::string("resources/") + resource);
  return paths;
}();

const std::string kStart =
    "リソースファイルの暗号化を開始します...\n"
    "鍵: (バイナリに埋め込み済み)\n"
    "\n";

// Builds the closing block that follows the per-file lines, filled in with the given sealed and
// skipped counts.
std::string closing(int sealed, int skipped) {
  return "\n完了: " + std::to_string(sealed) + "件暗号化, " + std::to_string(skipped) +
         "件スキップ\n"
         "\n"
         "次のステップ:\n"
         "  元ファイル (.xlsx, .db) を git の管理から外すか削除してください。\n"
         "  resources/CMakeLists.txt では .enc ファイルのみをリソースとしてバンドルします。\n";
}

std::string skip_line(const std::string& path) {
  return "  スキップ (ファイルなし): " + path + "\n";
}

std::string done_line(const std::string& path, std::size_t kib) {
  // kib is computed by the caller; the tests pass size / 1024, which rounds down, so 2047 bytes
  // gives 1.
  return "  暗号化完了: " + path + " -> " + path + ".enc (" + std::to_string(kib) + "KB)\n";
}

struct SealerRun {
  // status stays -1 when fork fails or the child does not exit normally.
  int status = -1;
  std::string out;
  std::string err;
};

// Starts the sealer with `dir` as its working directory.
SealerRun run_sealer(const test::TempDir& dir, const std::vector<std::string>& args = {}) {
  // Output files live in their own temporary folder, so they never show up among the files under
  // dir.
  test::TempDir capture;
  const fs::path out_path = capture / "out";
  const fs::path err_path = capture / "err";
  const pid_t child = fork();
  if (child == 0) {
    const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // In the child, _exit skips atexit handlers and the flushing of stdio buffers copied from the
    // test process. Any failure before exec, or exec itself failing, gives status 127.
    if (out < 0 || err < 0 || ::chdir(dir.path().c_str()) != 0) _exit(127);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(err, STDERR_FILENO);
    // argv[0] is the sealer path and the given args follow. The array ends with nullptr as execv
    // requires, and const_cast fits execv's char* parameter.
    std::vector<char*> argv{const_cast<char*>(VELK_RESOURCE_SEALER)};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    ::execv(VELK_RESOURCE_SEALER, argv.data());
    _exit(127);
  }
  SealerRun run;
  int wait_status = 0;
  // Only a normal exit sets status. The capture files are read in every case, so a crashed run
  // still shows its partial output.
  if (child > 0 && ::waitpid(child, &wait_status, 0) == child && WIFEXITED(wait_status)) {
    run.status = WEXITSTATUS(wait_status);
  }
  run.out = test::read_file(out_path);
  run.err = test::read_file(err_path);
  return run;
}

// No resource is present, so the expected output is the banner, one skip line per path in order,
// then 0 sealed and all skipped.
std::string all_skipped_output() {
  std::string expected = kStart;
  for (const std::string& path : kResources) expected += skip_line(path);
  return expected + closing(0, static_cast<int>(kResources.size()));
}

// Every regular file under `dir`, with its content.
std::map<std::string, std::string> files_under(const test::TempDir& dir) {
  std::map<std::string, std::string> files;
  // Keys are relative to dir, such as resources/initial.db.enc.
  for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
    if (entry.is_regular_file()) {
      files[fs::relative(entry.path(), dir.path()).string()] = test::read_file(entry.path());
    }
  }
  return files;
}

std::string unsealed(const test::TempDir& dir, const std::string& path) {
  return unseal_resource(test::read_file(dir / (path + ".enc")), resource_key()).content;
}

TEST(ResourceSealer, MissingResourcesFolderFailsOnStandardError) {
  test::TempDir dir;
  const SealerRun run = run_sealer(dir);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err,
            "エラー: resources/ ディレクトリが見つかりません。\n"
            "velk_converter/ ディレクトリから実行してください:\n"
            "  cd velk_converter && bash scripts/build.sh\n");
}

// An empty folder, resources as a plain file, and unused arguments must all give the same
// all-skipped run.
TEST(ResourceSealer, EmptyFolderOrPlainFileSkipsEveryResource) {
  test::TempDir empty_folder;
  fs::create_directory(empty_folder / "resources");
  test::TempDir plain_file;
  plain_file.write("resources", "not a folder");
  test::TempDir with_arguments;
  fs::create_directory(with_arguments / "resources");

  for (const SealerRun& run : {run_sealer(empty_folder), run_sealer(plain_file),
                         run_sealer(with_arguments, {"--help", "resources/initial.db"})}) {
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, all_skipped_output());
    EXPECT_EQ(run.err, "");
  }
  // The plain resources file stays the only file, so nothing was written beside it.
  EXPECT_EQ(files_under(plain_file).size(), 1u);
}

TEST(ResourceSealer, SealsEveryResourceWithItsSizeInKiB) {
  test::TempDir dir;
  // Sizes that show the rounding down of the KiB figure.
  const std::size_t kSizes[] = {0, 1023, 1024, 1048575, 1048576, 5, 2047};
  // Sizes cycle by index. 1048575 bytes reports 1023 KB and 1048576 reports 1024, and a 0-byte
  // resource is still sealed.
  const auto size_of = [&](std::size_t i) { return kSizes[i % std::size(kSizes)]; };
  std::map<std::string, std::string> plain;
  for (std::size_t i = 0; i < kResources.size(); ++i) {
    std::string content(size_of(i), '\0');
    // Bytes vary with both index and position, so a mix-up between resources would show in the
    // unseal check.
    for (std::size_t j = 0; j < content.size(); ++j) content[j] = static_cast<char>(i + j);
    plain[kResources[i]] = content;
    dir.write(kResources[i], content);
  }
  // A file in resources/ that is not on the list must be left alone and not sealed.
  dir.write("resources/other.xlsx", "not on the list");

  const SealerRun run = run_sealer(dir);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  std::string expected = kStart;
  for (std::size_t i = 0; i < kResources.size(); ++i) {
    expected += done_line(kResources[i], size_of(i) / 1024);
  }
  EXPECT_EQ(run.out, expected + closing(static_cast<int>(kResources.size()), 0));

  // Only the sealed paths were added; the resources are unchanged.
  std::map<std::string, std::string> files = files_under(dir);
  // Each resource plus its .enc, plus other.xlsx.
  EXPECT_EQ(files.size(), 2 * kResources.size() + 1);
  EXPECT_EQ(files["resources/other.xlsx"], "not on the list");
  for (const auto& [path, content] : plain) {
    EXPECT_EQ(files[path], content) << path;
    EXPECT_EQ(files[path + ".enc"].size(), content.size() + kSealOverhead) << path;
    EXPECT_EQ(unsealed(dir, path), content) << path;
  }
}

TEST(ResourceSealer, FailedResourceIsReportedAndCountedNowhere) {
  test::TempDir dir;
  for (const std::string& path : kResources) dir.write(path, "content of " + path);
  // One resource that cannot be read (a folder), one sealed path that cannot
  // be written (a folder is in its place) and one dangling link.
  const std::string unreadable = kResources[1];
  // The three chosen paths are distinct only when there are at least four resources.
  const std::string unwritable = kResources[kResources.size() / 2];
  const std::string dangling = kResources.back();
  fs::remove(dir / unreadable);
  fs::create_directory(dir / unreadable);
  fs::create_directory(dir / (unwritable + ".enc"));
  fs::remove(dir / dangling);
  // A dangling link counts as a missing file and gets a skip line. Read and write failures go to
  // standard error and count neither as sealed nor as skipped.
  fs::create_symlink("nowhere.xlsx", dir / dangling);

  const SealerRun run = run_sealer(dir);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err,
            "  エラー: " + unreadable + " -> Is a directory\n"
            "  エラー: " + unwritable + " -> Is a directory\n");
  std::string expected = kStart;
  for (const std::string& path : kResources) {
    if (path == dangling) expected += skip_line(path);
    else if (path != unreadable && path != unwritable) expected += done_line(path, 0);
  }
  // Three paths are not sealed, yet only the dangling one is counted as skipped.
  EXPECT_EQ(run.out, expected + closing(static_cast<int>(kResources.size()) - 3, 1));
  // No .enc file is left behind for the unreadable resource.
  EXPECT_FALSE(fs::exists(dir / (unreadable + ".enc")));
}

TEST(ResourceSealer, RerunReplacesSealedFilesWithNewBytes) {
  test::TempDir dir;
  dir.write("resources/initial.db", "rules");
  ASSERT_EQ(run_sealer(dir).status, 0);
  const std::string first = test::read_file(dir / "resources/initial.db.enc");
  ASSERT_EQ(run_sealer(dir).status, 0);
  const std::string second = test::read_file(dir / "resources/initial.db.enc");
  // Sealing the same five bytes twice gives different files. The second run overwrites the first,
  // keeps the same size, and still unseals to the input.
  EXPECT_NE(first, second);
  EXPECT_EQ(second.size(), 5 + kSealOverhead);
  EXPECT_EQ(unsealed(dir, "resources/initial.db"), "rules");
}

}  // namespace
}  // namespace velk
