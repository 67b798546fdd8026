// The streaming workbook as other programs read it: a package that unzip
// and Python's zipfile accept (CRCs and sizes right), whose sheet openpyxl
// reads with the rows in order whatever the thread count; the row callbacks
// in order on the calling thread; the first failing row ends the writing.
#include "platform/xlsx/writer/streaming_workbook.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "support/command_output.hpp"
#include "support/temp_dir.hpp"

namespace velk {
namespace {

// Runs a shell command through the test support helper and gives back what it printed; callers
// append 2>&1 so errors land in the same text.
std::string run(const std::string& command) { return velk::test::command_output(command); }

// Reads the package named by its first argument. testzip gives the first entry whose CRC fails, or
// None. The script prints JSON with every cell value by row, the number of solid-filled cells in
// column B, the autofilter range, and whether any entry's size reaches the zip64 limit.
constexpr const char* kReadBack = R"PY(
import json, sys, zipfile, warnings
warnings.simplefilter("ignore")
import openpyxl
package = zipfile.ZipFile(sys.argv[1])
bad = package.testzip()
sheet = openpyxl.load_workbook(sys.argv[1]).worksheets[0]
rows = [[c.value for c in row] for row in sheet.iter_rows()]
fills = [c.fill.fgColor.rgb for c in sheet["B"] if c.fill.fill_type == "solid"]
print(json.dumps({"bad": bad, "rows": rows, "fills": len(fills), "filter": sheet.auto_filter.ref,
                  "zip64": any(i.file_size >= 0xFFFFFFFF for i in package.infolist())}))
)PY";

TEST(StreamingWorkbook, RowsInOrderOnAnyThreadCountAndAValidPackage) {
  constexpr std::size_t kRows = 3000;
  // Each thread count gets a fresh temp dir and workbook, so results from one count cannot leak
  // into the next.
  for (const unsigned threads : {1u, 3u, 8u}) {
    test::TempDir dir;
    auto book = StreamingWorkbook::create(dir / "scratch", threads);
    ASSERT_TRUE(book.ok());
    CellFormat fill;
    fill.fill = 0xADD8E6;
    // add_format hands back the style id the format callback puts on odd rows; style 0 is what
    // even rows get.
    const StyleId filled = (*book)->add_format(fill);
    (*book)->set_column_width(1, 40);
    std::vector<std::size_t> done;
    std::atomic<int> in_row_done{0};
    bool overlapped = false;
    auto format = [&](std::size_t index, SheetXml& xml) -> Result<void> {
      xml.begin_row(index);
      xml.number(0, static_cast<double>(index), 0);
      xml.text(1, "行 " + std::to_string(index), index % 2 ? filled : 0);
      xml.end_row();
      return {};
    };
    auto row_done = [&](std::size_t index) {
      overlapped = overlapped || in_row_done.fetch_add(1) != 0;
      done.push_back(index);
      std::this_thread::yield();
      in_row_done.fetch_sub(1);
    };
    // Row 0 is written alone, then rows 1 to 2999; the second bound is exclusive, since done ends
    // up with exactly kRows indices 0 to 2999.
    ASSERT_TRUE((*book)->write_rows(0, 1, format, row_done).ok());
    ASSERT_TRUE((*book)->write_rows(1, kRows, format, row_done).ok());
    // Rows 0 to 2999 and columns 0 to 1 are expected to read back as the range A1:B3000.
    ASSERT_TRUE((*book)->set_autofilter(0, 0, kRows - 1, 1).ok());
    ASSERT_TRUE((*book)->save(dir / "book.xlsx").ok());

    EXPECT_FALSE(overlapped) << threads;
    ASSERT_EQ(done.size(), kRows);
    for (std::size_t i = 0; i < kRows; ++i) ASSERT_EQ(done[i], i);
    // The scratch directory given to create must be gone once save returns.
    EXPECT_FALSE(std::filesystem::exists(dir / "scratch"));

    const std::string unzip = run("unzip -tq '" + (dir / "book.xlsx").string() + "' 2>&1");
    EXPECT_NE(unzip.find("No errors detected"), std::string::npos) << unzip;
    const auto script = dir.write("read.py", kReadBack);
    const auto out = run("/usr/bin/python3 '" + script.string() + "' '" + (dir / "book.xlsx").string() + "' 2>&1");
    nlohmann::json seen;
    ASSERT_NO_THROW(seen = nlohmann::json::parse(out)) << out;
    EXPECT_TRUE(seen["bad"].is_null());
    EXPECT_FALSE(seen["zip64"]);
    ASSERT_EQ(seen["rows"].size(), kRows);
    // Every 97th row is sampled, and the thread count is streamed into each failure so the failing
    // configuration shows.
    for (std::size_t i = 0; i < kRows; i += 97) {
      EXPECT_EQ(seen["rows"][i][0], i) << threads;
      EXPECT_EQ(seen["rows"][i][1], "行 " + std::to_string(i)) << threads;
    }
    EXPECT_EQ(seen["fills"], kRows / 2);
    EXPECT_EQ(seen["filter"], "A1:B3000");
  }
}

// With 4 threads, rows 1234 and 2900 fall in different chunks, and 2900 may fail first on its own
// thread. The error reported must still be that of 1234, the lower index.
TEST(StreamingWorkbook, FirstFailingRowEndsTheWritingAfterTheRowsBeforeIt) {
  test::TempDir dir;
  auto book = StreamingWorkbook::create(dir / "scratch", 4);
  ASSERT_TRUE(book.ok());
  std::vector<std::size_t> done;
  auto format = [&](std::size_t index, SheetXml& xml) -> Result<void> {
    // Two failing rows in different chunks: the first one's error wins.
    if (index == 1234) return fail("row 1234 refused");
    if (index == 2900) return fail("row 2900 refused");
    xml.begin_row(index);
    xml.number(0, 1, 0);
    xml.end_row();
    return {};
  };
  auto written = (*book)->write_rows(0, 5000, format, [&](std::size_t index) { done.push_back(index); });
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error(), "row 1234 refused");
  // Exactly rows 0 to 1233 get their row callback, which means no row past the first failure is
  // reported done.
  ASSERT_EQ(done.size(), 1234u);
  EXPECT_EQ(done.back(), 1233u);
}

}  // namespace
}  // namespace velk
