/*
 * Tests the file helpers: reading and writing a whole file, replace_file when two writers race on
 * one path, and the naming and creation of temporary files beside a target. Failures are checked
 * by their error text alone, which must be the system's message with nothing added. Each test
 * works in its own TempDir, so a leftover file shows up as an extra folder entry.
 */
#include "common/file_io.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <barrier>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.hpp"

namespace velk {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;

// Keeps bare file names rather than full paths, so the result can be compared with a literal list.
std::vector<fs::path> folder_entries(const fs::path& folder) {
  std::vector<fs::path> entries;
  for (const auto& entry : fs::directory_iterator(folder)) entries.push_back(entry.path().filename());
  return entries;
}

// Callers put these texts after what failed; they are what the user reads.
TEST(WholeFile, FailuresCarryTheSystemTextAlone) {
  TempDir dir;
  const std::pair<fs::path, std::string> reads[] = {
      {dir / "missing", "No such file or directory"},
      {dir.path(), "Is a directory"},
  };
  for (const auto& [path, text] : reads) {
    // A missing file and a directory must both fail on read.
    auto read = read_whole_file(path);
    ASSERT_FALSE(read.ok()) << path;
    EXPECT_EQ(read.error(), text) << path;
  }
  // Writing into a folder that does not exist must fail, not create the folder.
  auto written = write_whole_file(dir / "no-folder" / "file", "x");
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error(), "No such file or directory");
}

TEST(WholeFile, WriteTruncatesAndReadGivesTheBytesBack) {
  TempDir dir;
  // Holds a NUL and a 0xff byte, so a write or read that stopped at NUL or reinterpreted bytes
  // would not give the four bytes back.
  const std::string bytes("a\0b\xff", 4);
  // The longer first write checks truncation: if the second write kept the old tail, the read
  // would be longer than four bytes.
  ASSERT_TRUE(write_whole_file(dir / "f", "longer content").ok());
  ASSERT_TRUE(write_whole_file(dir / "f", bytes).ok());
  auto read = read_whole_file(dir / "f");
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(*read, bytes);
}

// Two writers of one path in one process, as two conversions into one
// folder are: both must succeed every time, and the file afterwards is one
// writer's bytes whole. The contents differ in length so that a file made
// of both shows.
TEST(ReplaceFile, ConcurrentWritersOfOnePathEachSucceedAndOneWins) {
  TempDir dir;
  const fs::path path = dir / "out_error_summary.xlsx";
  const std::string contents[2] = {std::string(48 * 1024, 'a'), std::string(160 * 1024, 'b')};
  constexpr int kRounds = 200;
  // The two-party barrier is met twice per round: first so both writers start together, then so
  // thread 0 reads only after both writes have returned and neither thread starts the next round
  // early.
  std::barrier start(2);
  std::vector<std::string> failures[2];  // each writer's error texts
  std::vector<std::string> seen;
  auto writer = [&](int which) {
    for (int round = 0; round < kRounds; ++round) {
      start.arrive_and_wait();  // both write at once
      auto written = replace_file(path, contents[which]);
      if (!written) failures[which].push_back(written.error());
      start.arrive_and_wait();  // both done: the file may be read
      // Only thread 0 reads and appends to seen, and only between barriers, so seen needs no lock.
      if (which == 0) seen.push_back(read_file(path));
    }
  };
  std::thread other(writer, 1);
  // The calling thread is writer 0 and other is writer 1; both must run all kRounds rounds or the
  // other would block at the barrier.
  writer(0);
  other.join();

  for (const auto& failed : failures) {
    EXPECT_EQ(failed.size(), 0u) << "of " << kRounds << " writes, first: " << (failed.empty() ? "" : failed[0]);
  }
  int mixed = 0;
  // A file equal to neither content, for example 160 KiB whose first 48 KiB are 'a', counts as
  // mixed.
  for (const std::string& content : seen) mixed += content != contents[0] && content != contents[1];
  EXPECT_EQ(mixed, 0) << "of " << seen.size() << " rounds";
  EXPECT_EQ(folder_entries(dir.path()), std::vector<fs::path>{"out_error_summary.xlsx"});  // no temporary file left
}

TEST(TemporaryNames, EveryNameIsNewAndLiesHiddenBesideItsTarget) {
  TempDir dir;
  const fs::path target = dir / "標本_output.xlsx";
  constexpr int kThreads = 4;
  constexpr int kNames = 2000;
  std::vector<std::vector<fs::path>> made(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kNames; ++i) made[t].push_back(temporary_name_beside(target));
    });
  }
  for (auto& thread : threads) thread.join();
  std::set<fs::path> distinct;
  for (const auto& names : made) distinct.insert(names.begin(), names.end());
  // Four threads of 2000 names each give 8000; any repeat, within one thread or across threads,
  // makes the set smaller.
  EXPECT_EQ(distinct.size(), std::size_t{kThreads * kNames});

  const fs::path name = *distinct.begin();
  EXPECT_EQ(name.parent_path(), dir.path());
  const std::string file = name.filename().string();
  // The expected name is a dot, the target's file name, a dot, the process id and a dash; for pid
  // 1234 it starts ".標本_output.xlsx.1234-". The non-ASCII target checks the name is kept byte for
  // byte.
  EXPECT_TRUE(file.starts_with(".標本_output.xlsx." + std::to_string(::getpid()) + "-")) << file;
  EXPECT_TRUE(file.ends_with(".tmp")) << file;
}

TEST(TemporaryNames, CreatedFilesAreNewAndEmpty) {
  TempDir dir;
  const fs::path target = dir.write("settings.json", "kept");
  auto first = create_temporary_beside(target);
  auto second = create_temporary_beside(target);
  ASSERT_TRUE(first.ok() && second.ok());
  EXPECT_NE(first->path, second->path);
  // The returned descriptor is open for writing; the test owns both descriptors and closes them
  // before reading.
  EXPECT_EQ(::write(first->fd, "x", 1), 1);
  ::close(first->fd);
  ::close(second->fd);
  EXPECT_EQ(read_file(first->path), "x");
  EXPECT_EQ(fs::file_size(second->path), 0u);
  // Creating temporaries beside the target must leave its content untouched.
  EXPECT_EQ(read_file(target), "kept");

  // With the target's folder missing, creation fails with the bare system text.
  auto nowhere = create_temporary_beside(dir / "missing" / "settings.json");
  ASSERT_FALSE(nowhere.ok());
  EXPECT_EQ(nowhere.error(), "No such file or directory");
}

}  // namespace
}  // namespace velk
