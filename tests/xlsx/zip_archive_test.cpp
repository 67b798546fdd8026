// Reading zip entries ahead on a thread of their own answers what reading
// them in place answers: the same bytes, the same error at the same point.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/xlsx/zip_archive.hpp"

namespace velk {
namespace {

std::string fixture(const std::string& name) { return VELK_SOURCE_DIR "/tests/fixtures/xlsx/" + name; }

// Every read of the entry, as "bytes" or "error: text", until the end or the
// first error.
std::vector<std::string> reads(const std::string& file, const std::string& entry, const InflateLimits& limits,
                               bool ahead, std::size_t piece) {
  auto zip = ZipArchive::open_file(fixture(file));
  EXPECT_TRUE(zip.ok());
  auto reader = zip->open_entry(*zip->find(entry), limits);
  EXPECT_TRUE(reader.ok());
  if (ahead) reader->read_ahead(piece);
  std::vector<std::string> out;
  std::string buffer(piece, '\0');
  for (;;) {
    auto got = reader->read(buffer.data(), piece);
    if (!got) {
      out.push_back("error: " + got.error());
      return out;
    }
    out.push_back(buffer.substr(0, *got));
    if (*got == 0) return out;
  }
}

TEST(ZipEntryReader, ReadingAheadAnswersAsReadingInPlace) {
  const InflateLimits plenty{std::uint64_t{1} << 32};
  const InflateLimits small{std::uint64_t{1} << 20};
  const InflateLimits bomb{std::uint64_t{1} << 32, 400, std::uint64_t{1} << 20};
  struct Case {
    const char* file;
    const char* entry;
    InflateLimits limits;
    std::size_t piece;
  };
  const Case cases[] = {
      {"hand_cell_kinds.xlsx", "xl/worksheets/sheet1.xml", plenty, 7},
      {"hand_cell_kinds.xlsx", "xl/sharedStrings.xml", plenty, 1 << 18},
      {"hostile_inflate.xlsx", "xl/worksheets/sheet1.xml", small, 1 << 18},  // fails at the limit
      {"hostile_inflate.xlsx", "xl/worksheets/sheet1.xml", bomb, 1 << 18},   // fails as a zip bomb
  };
  for (const Case& c : cases) {
    const auto in_place = reads(c.file, c.entry, c.limits, false, c.piece);
    EXPECT_EQ(reads(c.file, c.entry, c.limits, true, c.piece), in_place) << c.file << " " << c.entry;
    EXPECT_GT(in_place.size(), 1u) << c.file;
  }
  EXPECT_EQ(reads("hostile_inflate.xlsx", "xl/worksheets/sheet1.xml", small, false, 1 << 18).back(),
            "error: zip entry xl/worksheets/sheet1.xml inflates beyond the limit of 1048576 bytes");
}

TEST(ZipEntryReader, ReadingAheadKeepsItsPieceSize) {
  auto zip = ZipArchive::open_file(fixture("hand_cell_kinds.xlsx"));
  ASSERT_TRUE(zip.ok());
  auto reader = zip->open_entry(*zip->find("xl/worksheets/sheet1.xml"), InflateLimits{1 << 20});
  ASSERT_TRUE(reader.ok());
  reader->read_ahead(16);
  char buffer[32];
  EXPECT_FALSE(reader->read(buffer, sizeof buffer).ok());
}

}  // namespace
}  // namespace velk
