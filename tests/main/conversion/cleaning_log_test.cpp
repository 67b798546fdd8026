// The cleaning log: its header and lines as bytes, what a full disk leaves,
// the errors in the system's words, and two writers of one log.
#include "main/conversion/cleaning_log.hpp"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <barrier>
#include <cerrno>
#include <csignal>
#include <functional>
#include <thread>
#include <vector>

#include "common/system_error.hpp"
#include "support/bounded_run.hpp"
#include "support/temp_dir.hpp"

namespace velk {
namespace {

using test::permission_bits;
using test::read_file;
using test::ScopedUmask;
using test::TempDir;

TEST(CleaningLog, HeaderReplacesAnExistingLog) {
  TempDir dir;
  ScopedUmask mask(022);
  auto log = dir.write("in_cleaning_log.tsv", "old content\nmore\n");
  ASSERT_TRUE(write_log_header(log).ok());
  EXPECT_EQ(read_file(log), "Row\tColumn\tType\tOriginal\tCleaned\n");
  EXPECT_EQ(kCleaningLogHeader.size(), 33u);

  auto fresh = dir / "fresh_cleaning_log.tsv";
  ASSERT_TRUE(write_log_header(fresh).ok());
  EXPECT_EQ(permission_bits(fresh), 0644u);
}

TEST(CleaningLog, HeaderErrorQuotesThePath) {
  TempDir dir;
  // U+0085 is a control character as much as TAB is.
  auto path = dir / "no-folder" / "a \"b\"\\c\td\u0085e.tsv";
  auto written = write_log_header(path);
  ASSERT_FALSE(written.ok());
  std::string quoted = (dir / "no-folder").string() + "/a \\\"b\\\"\\\\c\\td\\u{85}e.tsv";
  EXPECT_EQ(written.error(), "Failed to create log file at \"" + quoted + "\": " + system_error_text(ENOENT));
}

TEST(CleaningLog, LinesAreAppendedUnescaped) {
  TempDir dir;
  auto log = dir / "out_cleaning_log.tsv";
  // No header first: the first entry creates the file with its line alone.
  ASSERT_TRUE(write_cleaning_log(log, {2, "コレクションコード", "latin1", "ＡＢ１", "AB1"}).ok());
  EXPECT_EQ(read_file(log), "2\tコレクションコード\tlatin1\tＡＢ１\tAB1\n");

  ASSERT_TRUE(write_cleaning_log(log, {1000001, "備考", "text", "a\tb\nc", ""}).ok());
  EXPECT_EQ(read_file(log), "2\tコレクションコード\tlatin1\tＡＢ１\tAB1\n1000001\t備考\ttext\ta\tb\nc\t\n");
}

TEST(CleaningLog, EntryErrorsNameTheStep) {
  TempDir dir;
  auto missing = write_cleaning_log(dir / "gone" / "log.tsv", {2, "a", "b", "c", "d"});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "Failed to open log file: " + system_error_text(ENOENT));
  auto onto_folder = write_cleaning_log(dir.path(), {2, "a", "b", "c", "d"});
  ASSERT_FALSE(onto_folder.ok());
  EXPECT_EQ(onto_folder.error(), "Failed to open log file: " + system_error_text(EISDIR));
}

TEST(CleaningLog, WriteFailuresAreReported) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  auto header = write_log_header("/dev/full");
  ASSERT_FALSE(header.ok());
  EXPECT_EQ(header.error(), "Failed to write header: " + system_error_text(ENOSPC));
  auto entry = write_cleaning_log("/dev/full", {2, "a", "b", "c", "d"});
  ASSERT_FALSE(entry.ok());
  EXPECT_EQ(entry.error(), "Failed to write to log file: " + system_error_text(ENOSPC));
}

// The log on a disk that fills up: in a child process whose files may not
// grow beyond `limit` bytes, a write that crosses the limit writes what
// fits and the next one fails (EFBIG), as a full disk gives part of a write
// and then ENOSPC. The child answers what `write` answers.
std::string with_file_size_limit(rlim_t limit, const std::function<std::string()>& write) {
  return test::run_bounded({std::size_t{256} << 20, 60}, [&]() -> std::string {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit size{limit, limit};
    if (::setrlimit(RLIMIT_FSIZE, &size) != 0) return "cannot limit the file size";
    return write();
  });
}

/// Line `i` of a log of 64-byte lines.
std::string fixed_line(std::size_t i) {
  std::string line;
  append_cleaning_log_line(line, 100000 + i, "和名", "string", std::string(40, 'a' + i % 26), "y");
  return line;
}

std::string fixed_lines(std::size_t count) {
  std::string lines;
  for (std::size_t i = 0; i < count; ++i) lines += fixed_line(i);
  return lines;
}

TEST(CleaningLog, AFullDiskLeavesOnlyWholeLines) {
  ASSERT_EQ(fixed_line(0).size(), 64u);
  const std::string header(kCleaningLogHeader);
  struct Case {
    const char* name;
    rlim_t limit;
    std::function<std::string(const std::filesystem::path&)> write;  // answers the error text, if any
    std::string file;    // what the log holds afterwards
    std::string answer;  // the text the child answered
  };
  const std::string too_large = system_error_text(EFBIG);
  auto stream_lines = [](std::size_t count) {
    return [count](const std::filesystem::path& log) -> std::string {
      auto cleaning_log = CleaningLog::create(log);
      if (!cleaning_log) return cleaning_log.error();
      CleaningLogStream stream(*cleaning_log);
      for (std::size_t i = 0; i < count; ++i) stream.append(fixed_line(i));
      return "";
    };
  };
  const Case cases[] = {
      // The buffer's one write stops 30 bytes into line 26.
      {"one buffered write", 33 + 25 * 64 + 30, stream_lines(200), header + fixed_lines(25), ""},
      // The first buffer (16,384 lines) is written whole; the second stops
      // in line 20,001, well after the file's start.
      {"the second buffered write", 33 + 20000 * 64 + 30, stream_lines(24000), header + fixed_lines(20000), ""},
      // One entry per call: the entry that does not fit is left out whole.
      {"one entry per call", 33 + 3 * 64 + 10,
       [](const std::filesystem::path& log) -> std::string {
         if (auto header = write_log_header(log); !header) return header.error();
         for (std::size_t i = 0; i < 10; ++i) {
           auto written = write_cleaning_log(log, {100000 + i, "和名", "string", std::string(40, 'a' + i), "y"});
           if (!written) return written.error();
         }
         return "";
       },
       header + fixed_lines(3), "Failed to write to log file: " + too_large},
      {"the header", 20,
       [](const std::filesystem::path& log) -> std::string {
         auto header = write_log_header(log);
         return header ? "" : header.error();
       },
       "", "Failed to write header: " + too_large},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const auto log = dir / "in_cleaning_log.tsv";
    EXPECT_EQ(with_file_size_limit(c.limit, [&] { return c.write(log); }), c.answer) << c.name;
    const std::string written = read_file(log);
    EXPECT_TRUE(written.empty() || written.back() == '\n') << c.name << ": the log ends in part of a line";
    EXPECT_EQ(written.size(), c.file.size()) << c.name;
    EXPECT_TRUE(written == c.file) << c.name;  // the lines that fit, in order
  }
}

// Two conversions into one folder with the same input stem share one log.
// Each holds it from its header to its last line, so the log is always one
// writer's whole: one header, then that writer's lines alone.
TEST(CleaningLog, TwoWritersOfOneLogTakeTurns) {
  TempDir dir;
  const auto log = dir / "in_cleaning_log.tsv";
  const std::string lines[2] = {fixed_lines(3), fixed_lines(40).substr(3 * 64)};
  const std::string header(kCleaningLogHeader);
  const std::string expected[] = {header + lines[0], header + lines[1]};
  constexpr int kRounds = 300;
  std::barrier start(2);
  std::vector<std::string> unexpected;
  auto writer = [&](int which) {
    for (int round = 0; round < kRounds; ++round) {
      start.arrive_and_wait();
      {
        auto held = CleaningLog::create(log);
        EXPECT_TRUE(held.ok());
        if (held) {
          CleaningLogStream stream(*held);
          // Line by line, with a flush after each, so that the writes of
          // two writers would mix if they could.
          for (std::size_t at = 0; at < lines[which].size(); at += 64) {
            stream.append(lines[which].substr(at, 64));
            stream.flush();
          }
        }
      }
      start.arrive_and_wait();
      if (which != 0) continue;
      const std::string written = read_file(log);
      if (std::find(std::begin(expected), std::end(expected), written) == std::end(expected)) {
        unexpected.push_back(written);
      }
    }
  };
  std::thread other(writer, 1);
  writer(0);
  other.join();
  EXPECT_EQ(unexpected.size(), 0u) << "of " << kRounds << " rounds, first:\n" << (unexpected.empty() ? "" : unexpected[0]);
}

TEST(CleaningLog, StreamWritesTheSameBytesAsOneCallPerLine) {
  TempDir dir;
  ScopedUmask mask(022);
  const CleaningLogEntry entries[] = {
      {2, "コレクションコード", "latin1", "ＡＢ１", "AB1"},
      {3, "備考", "text", "a\tb\nc", ""},
      {4, "和名", "string", std::string((1 << 20) + 7, 'x'), "y"},  // longer than the stream's buffer
  };
  const auto by_call = dir / "by_call.tsv";
  const auto by_stream = dir / "by_stream.tsv";
  ASSERT_TRUE(write_log_header(by_call).ok());
  {
    auto held = CleaningLog::create(by_stream);
    ASSERT_TRUE(held.ok());
    CleaningLogStream stream(*held);
    for (int round = 0; round < 5000; ++round) {
      const auto& entry = round == 1000 || round == 4000 ? entries[2] : entries[round % 2];
      ASSERT_TRUE(write_cleaning_log(by_call, entry).ok());
      std::string line;
      append_cleaning_log_line(line, entry.row, entry.column, entry.cleaning_type, entry.original, entry.cleaned);
      stream.append(line);
    }
  }
  EXPECT_EQ(read_file(by_stream), read_file(by_call));

  EXPECT_EQ(permission_bits(by_stream), 0644u);
}

}  // namespace
}  // namespace velk
