// Reading an entry ahead on a thread of its own against reading it
// directly: the same bytes and the same error at the same read, for entries
// that end well, pass the inflate limits or are damaged.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/zip_package.hpp"
#include "platform/zip/zip_archive.hpp"

namespace velk {
namespace {

constexpr std::size_t kFirst = 1 << 14;
constexpr std::size_t kMost = 1 << 18;

// Every read of the entry in the sizes the XML parser asks for, each as its
// bytes or "error: " and its text, up to the end or the first error.
std::vector<std::string> reads(const std::string& archive_bytes, const InflateLimits& limits, bool ahead) {
  std::vector<std::string> out;
  auto zip = ZipArchive::open_bytes(archive_bytes);
  if (!zip) return {"open: " + zip.error()};
  auto reader = zip->open_entry(0, limits);
  if (!reader) return {"entry: " + reader.error()};
  if (ahead) reader->read_ahead(kFirst, kMost, 3);
  std::string buffer;
  for (std::size_t size = kFirst;; size = std::min(kMost, 2 * size)) {
    buffer.resize(size);
    auto got = reader->read(buffer.data(), size);
    if (!got) {
      out.push_back("error: " + got.error());
      return out;
    }
    out.push_back(buffer.substr(0, *got));
    if (*got == 0) return out;
  }
}

// Text that deflates well but not endlessly: lines of counted cells.
std::string sheet_like(std::size_t bytes) {
  std::string text;
  for (std::uint64_t i = 0; text.size() < bytes; ++i)
    text += "<c r=\"A" + std::to_string(i) + "\"><v>" + std::to_string(i * 7919 % 100003) + "</v></c>";
  text.resize(bytes);
  return text;
}

// The archive with its entry's compressed bytes changed in the middle.
std::string damaged(std::string archive) {
  // The local header: 30 bytes, then the name and the extra field.
  const auto u16 = [&](std::size_t at) {
    return static_cast<std::size_t>(static_cast<unsigned char>(archive[at])) |
           static_cast<std::size_t>(static_cast<unsigned char>(archive[at + 1])) << 8;
  };
  const std::size_t data = 30 + u16(26) + u16(28);
  const std::size_t compressed = u16(18) | u16(20) << 16;
  for (std::size_t i = data + compressed / 2; i < data + compressed / 2 + 64; ++i) archive[i] = static_cast<char>(~archive[i]);
  return archive;
}

TEST(ZipReadAhead, ReadsAsTheDirectReadDoes) {
  const std::string big = sheet_like(3 << 20);
  const std::string zeros(std::size_t{3} << 20, '0');
  struct Case {
    const char* name;
    std::string archive;
    InflateLimits limits;
    std::string last;  // what the last read gives
  };
  const Case cases[] = {
      {"whole", test::zip_bytes({{"e", big}}), {std::uint64_t{1} << 30}, ""},
      {"stored", test::zip_bytes({{"e", big, ZIP_CM_STORE}}), {std::uint64_t{1} << 30}, ""},
      {"empty", test::zip_bytes({{"e", ""}}), {std::uint64_t{1} << 30}, ""},
      {"beyond_the_limit", test::zip_bytes({{"e", big}}), {1000000},
       "error: zip entry e inflates beyond the limit of 1000000 bytes"},
      {"limit_at_the_end", test::zip_bytes({{"e", big}}), {big.size() - 1},
       "error: zip entry e inflates beyond the limit of " + std::to_string(big.size() - 1) + " bytes"},
      {"bomb", test::zip_bytes({{"e", zeros}}), {std::uint64_t{1} << 30, 50, 100000},
       "error: zip entry e inflates beyond any plausible size (a zip bomb?)"},
      {"damaged", damaged(test::zip_bytes({{"e", big}})), {std::uint64_t{1} << 30}, "error: damaged zip entry e: "},
  };
  for (const Case& c : cases) {
    ASSERT_FALSE(c.archive.empty()) << c.name;
    const auto direct = reads(c.archive, c.limits, false);
    const auto ahead = reads(c.archive, c.limits, true);
    ASSERT_FALSE(direct.empty()) << c.name;
    EXPECT_EQ(direct.back().substr(0, c.last.size()), c.last) << c.name;
    ASSERT_EQ(ahead.size(), direct.size()) << c.name;
    for (std::size_t i = 0; i < direct.size(); ++i) EXPECT_TRUE(ahead[i] == direct[i]) << c.name << " read " << i;
  }
}

TEST(ZipReadAhead, ReadsOfOtherSizesGetEveryByteInOrder) {
  const std::string big = sheet_like(1 << 20);
  auto zip = ZipArchive::open_bytes(test::zip_bytes({{"e", big}}));
  ASSERT_TRUE(zip.ok());
  auto reader = zip->open_entry(0, {std::uint64_t{1} << 30});
  ASSERT_TRUE(reader.ok());
  reader->read_ahead(kFirst, kMost, 2);
  std::string all;
  char buffer[7000];
  for (;;) {
    auto got = reader->read(buffer, sizeof buffer);
    ASSERT_TRUE(got.ok()) << got.error();
    if (*got == 0) break;
    all.append(buffer, *got);
  }
  EXPECT_TRUE(all == big);
}

TEST(ZipReadAhead, AReaderLeftEarlyStopsItsThread) {
  const std::string big = sheet_like(4 << 20);
  auto zip = ZipArchive::open_bytes(test::zip_bytes({{"e", big}}));
  ASSERT_TRUE(zip.ok());
  for (int reads_done = 0; reads_done < 3; ++reads_done) {
    auto reader = zip->open_entry(0, {std::uint64_t{1} << 30});
    ASSERT_TRUE(reader.ok());
    reader->read_ahead(kFirst, kMost, 2);
    std::string buffer(kFirst, '\0');
    for (int i = 0; i < reads_done; ++i) ASSERT_TRUE(reader->read(buffer.data(), buffer.size()).ok());
    // The reader ends here, its thread perhaps blocked on a full queue.
  }
}

}  // namespace
}  // namespace velk
