// read_csv_to_range: decoding of undeclared encodings, the CSV grammar and
// the reader's error texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/input/input_readers.hpp"
#include "platform/text/decoders.hpp"
#include "support/bounded_run.hpp"
#include "support/temp_dir.hpp"

namespace velk {
namespace {

using Grid = std::vector<std::vector<std::string>>;

// The range as texts; empty cells marked "<empty>".
Grid grid_of(const CellRange& range) {
  Grid grid;
  for (std::size_t r = 0; r < range.height(); ++r) {
    grid.emplace_back();
    for (std::size_t c = 0; c < range.width(); ++c) {
      const CellValue cell = range.get(r, c);
      // The reader must produce only text or empty cells; a CSV number is never typed.
      EXPECT_TRUE(cell.kind == CellKind::Text || cell.kind == CellKind::Empty);
      grid.back().push_back(cell.kind == CellKind::Empty ? "<empty>" : std::string(cell.text));
    }
  }
  return grid;
}

// Each call writes the bytes to a fresh temp file and reads it back, so every test goes through
// the file-reading path.
Result<CellRange> read_bytes(const std::string& bytes) {
  test::TempDir dir;
  return read_csv_to_range(dir.write("input.csv", bytes).string());
}

Grid read_grid(const std::string& bytes) {
  auto range = read_bytes(bytes);
  EXPECT_TRUE(range.ok()) << range.error();
  // On a failed read the error is reported and an empty grid returned, so the comparison that
  // follows fails as well.
  return range ? grid_of(*range) : Grid{};
}

// Both forms must read as the same one-row grid, so every encoding case compares against a single
// expected row.
const std::string kWords = "標本,採集";                            // UTF-8
const std::string kWordsSjis = "\x95\x57\x96\x7B,\x8D\xCC\x8F\x57";  // the same in Shift_JIS

TEST(CsvReader, EncodingsAreDetectedForTheWholeFile) {
  const Grid words = {{"標本", "採集"}};
  struct Case {
    const char* name;
    std::string bytes;
    Grid expected;
  };
  const Case cases[] = {
      {"UTF-8", kWords + "\n", words},
      {"Shift_JIS", kWordsSjis + "\r\n", words},
      {"UTF-8 BOM", "\xEF\xBB\xBF" + kWords, words},
      {"UTF-8 BOM keeps UTF-8 despite a bad byte", "\xEF\xBB\xBF" "a,\xFF", {{"a", "\xEF\xBF\xBD"}}},
      {"UTF-16LE", std::string("\xFF\xFE\x19\x6a\x2c\x67,\x00\xa1\x63\xc6\x96", 12), words},
      {"UTF-16BE", std::string("\xFE\xFF\x6a\x19\x67\x2c\x00,\x63\xa1\x96\xc6", 12), words},
      {"UTF-16LE odd byte", std::string("\xFF\xFE" "a\0,\0b", 7), {{"a", "\xEF\xBF\xBD"}}},
      {"UTF-16BE odd byte", std::string("\xFE\xFF\0a\0,\0", 7), {{"a", "\xEF\xBF\xBD"}}},
      {"Shift_JIS cut mid-character", kWordsSjis + "\x95", {{"標本", "採集\xEF\xBF\xBD"}}},
  };
  // Each case must give the same grid whatever encoding or byte order mark the file has. A lone
  // trailing byte in UTF-16 and a cut Shift_JIS character each become one replacement character.
  for (const auto& c : cases) EXPECT_EQ(read_grid(c.bytes), c.expected) << c.name;

  // One stray byte anywhere makes the whole file Shift_JIS, not just its line.
  const std::string mixed = kWords + "\nx,\xFF\n";
  const Grid as_sjis = read_grid(mixed);
  ASSERT_EQ(as_sjis.size(), 2u);
  EXPECT_NE(as_sjis[0][0], "標本");
  // Rejoining the cells with the separators they were split on must equal a Shift_JIS decode of
  // the whole file, which shows that both lines took that decoding.
  EXPECT_EQ(as_sjis[0][0] + "," + as_sjis[0][1] + "\nx," + as_sjis[1][1] + "\n", decode_shift_jis(mixed).text);
}

TEST(CsvReader, Grammar) {
  struct Case {
    const char* name;
    std::string text;
    Grid expected;
  };
  const Case cases[] = {
      {"empty field", "a,,c\n", {{"a", "<empty>", "c"}}},
      {"blanks kept", " a ,　b \n", {{" a ", "　b "}}},
      {"quoted comma and doubled quotes", "\"x,y\",\"he said \"\"hi\"\"\"\n", {{"x,y", "he said \"hi\""}}},
      {"quoted line end", "\"multi\r\nline\",z\r\n", {{"multi\r\nline", "z"}}},
      {"CR, LF and CRLF end records", "a,b\rc,d\ne,f\r\ng,h", {{"a", "b"}, {"c", "d"}, {"e", "f"}, {"g", "h"}}},
      {"empty lines yield no record", "\n\r\na,b\n\n\r\n\rc,d\n\n", {{"a", "b"}, {"c", "d"}}},
      {"text after a closing quote joins", "\"ab\"cd,e\n", {{"abcd", "e"}}},
      {"quote inside a field is literal", "a\"b,c\"\n", {{"a\"b", "c\""}}},
      {"trailing comma gives an empty field", "a,b,\n", {{"a", "b", "<empty>"}}},
      {"unclosed quote runs to the end", "\"abc\nd,e", {{"abc\nd,e"}}},
      {"records of empty fields", ",\n,\n", {{"<empty>", "<empty>"}, {"<empty>", "<empty>"}}},
      {"numbers stay text", "12,1.5,TRUE,2024-01-01", {{"12", "1.5", "TRUE", "2024-01-01"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(read_grid(c.text), c.expected) << c.name;
}

TEST(CsvReader, FieldCountErrorNamesRecordLineAndByte) {
  const std::string prefix = "Failed to parse CSV row: CSV error: ";
  struct Case {
    const char* name;
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {"LF", "a,b\nc,d,e\n", "record 1 (line: 2, byte: 4): found record with 3 fields, but the previous record has 2 fields"},
      // The reader begins a record right after the previous record's CR; the
      // LF of a CR LF is read as part of the next record, so its line is not
      // counted yet.
      {"CRLF", "a,b\r\nc,d,e\r\n", "record 1 (line: 1, byte: 4): found record with 3 fields, but the previous record has 2 fields"},
      {"after empty lines", "a,b\nc,d\n\n\ne\n", "record 2 (line: 3, byte: 8): found record with 1 fields, but the previous record has 2 fields"},
      {"after a quoted line end", "\"x\ny\",b\nc\n", "record 1 (line: 3, byte: 8): found record with 1 fields, but the previous record has 2 fields"},
      {"bytes of the decoded text", "標,本\nx\n", "record 1 (line: 2, byte: 8): found record with 1 fields, but the previous record has 2 fields"},
  };
  for (const auto& c : cases) {
    auto range = read_bytes(c.text);
    ASSERT_FALSE(range.ok()) << c.name;
    EXPECT_EQ(range.error(), prefix + c.error) << c.name;
  }
}

TEST(CsvReader, RecordsAndFieldsEndWhereASheetEnds) {
  // Built once, this text serves both the tallest accepted file and, with one more record added,
  // the refused one.
  std::string most_records;
  for (int i = 0; i < 1048576; ++i) most_records += "x\n";
  // 16383 commas make exactly 16384 empty fields, and 1048576 "x" lines make exactly 1048576
  // records, the most a sheet holds; one more of either is refused below.
  auto widest = read_bytes(std::string(16383, ',') + "\n");
  ASSERT_TRUE(widest.ok()) << widest.error();
  EXPECT_EQ(widest->width(), 16384u);
  auto tallest = read_bytes(most_records);
  ASSERT_TRUE(tallest.ok()) << tallest.error();
  EXPECT_EQ(tallest->height(), 1048576u);

  const std::string prefix = "Failed to parse CSV row: CSV error: ";
  const std::string too_wide = "found record with more than 16384 fields, the columns a sheet holds";
  struct Case {
    const char* name;
    std::string text;
    std::string error;
  };
  // The failing record's position follows the same rule: the 1048577th record starts at byte
  // 2097152, two bytes for each earlier record.
  const Case cases[] = {
      {"16,385 fields", std::string(16384, ',') + "\n", "record 0 (line: 1, byte: 0): " + too_wide},
      {"a second record too wide", "a\n" + std::string(16384, ','),
       "record 1 (line: 2, byte: 2): " + too_wide},
      {"1,048,577 records", most_records + "x\n",
       "record 1048576 (line: 1048577, byte: 2097152): found more records than the 1048576 rows a sheet holds"},
  };
  for (const auto& c : cases) {
    auto range = read_bytes(c.text);
    ASSERT_FALSE(range.ok()) << c.name;
    EXPECT_EQ(range.error(), prefix + c.error) << c.name;
  }
}

TEST(CsvReader, OneVeryLongLineIsRefusedInBoundedMemory) {
  // 8 MB of commas on one line, a scaled-down 500 MB hostile file: read
  // field by field into memory it would cost some 200 MB.
  test::TempDir dir;
  // 8 MiB of commas is 8388609 fields, far over the 16384-column limit.
  const auto path = dir.write("commas.csv", std::string(8u << 20, ','));
  // The read runs under run_bounded with 64 MiB of memory, and its error text is returned so the
  // outcome can be compared; the line must be refused for its width within those bounds.
  const std::string outcome = test::run_bounded({64u << 20, 20}, [&] {
    auto range = read_csv_to_range(path.string());
    return range ? std::string("read") : range.error();
  });
  EXPECT_EQ(outcome, "Failed to parse CSV row: CSV error: record 0 (line: 1, byte: 0): found record with more than "
                     "16384 fields, the columns a sheet holds");
}

TEST(CsvReader, EmptyAndUnreadableFiles) {
  // Zero bytes, only line ends, or only a byte order mark all decode to no record and report the
  // same empty-file error.
  for (const std::string& bytes : {std::string(), std::string("\r\n\n\r"), std::string("\xFF\xFE"),
                                   std::string("\xEF\xBB\xBF")}) {
    auto range = read_bytes(bytes);
    ASSERT_FALSE(range.ok());
    EXPECT_EQ(range.error(), "CSV file is empty");
  }
  test::TempDir dir;
  // A missing path and a directory both fail at reading, with the system's error text appended.
  EXPECT_EQ(read_csv_to_range((dir / "missing.csv").string()).error(),
            "Failed to read CSV file: No such file or directory");
  EXPECT_EQ(read_csv_to_range(dir.path().string()).error(), "Failed to read CSV file: Is a directory");
}

}  // namespace
}  // namespace velk
