// Cell references in A1 form: the strict reading the template editor is
// addressed with, the reading of a worksheet's "r" attributes, and the
// letters and references written back.
#include "platform/xlsx/cell_reference.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace velk {
namespace {

TEST(CellReference, ParsesWithinTheSheetLimitsAndFormatsBack) {
  struct Case {
    const char* text;
    std::optional<CellReference> parsed;
  };
  const Case cases[] = {
      {"A1", CellReference{1, 1}},          {"d4", CellReference{4, 4}},
      {"AA10", CellReference{27, 10}},      {"XFD1048576", CellReference{16384, 1048576}},
      {"XFE1", std::nullopt},               {"A1048577", std::nullopt},
      {"A0", std::nullopt},                 {"A01", std::nullopt},
      {"1A", std::nullopt},                 {"A", std::nullopt},
      {"", std::nullopt},                   {"B-2", std::nullopt},
      {"ZZZZZZZZZZZZ1", std::nullopt},      {"A99999999999999999999", std::nullopt},
      {"$A$1", std::nullopt},               {"A1 ", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_cell_reference(c.text);
    ASSERT_EQ(parsed.has_value(), c.parsed.has_value()) << c.text;
    if (!parsed) continue;
    EXPECT_EQ(parsed->column, c.parsed->column) << c.text;
    EXPECT_EQ(parsed->row, c.parsed->row) << c.text;
  }
  EXPECT_EQ(format_cell_reference({1, 1}), "A1");
  EXPECT_EQ(format_cell_reference({26, 3}), "Z3");
  EXPECT_EQ(format_cell_reference({27, 3}), "AA3");
  EXPECT_EQ(format_cell_reference({16384, 1048576}), "XFD1048576");
}

// What a worksheet's "r" attributes may hold, read as the sheet reader reads
// them: letters in either case, the row optional and leading zeros allowed,
// the reading stopping at the first byte that belongs to neither.
TEST(CellReference, ReadsAttributeFormsAndStopsAfterTheDigits) {
  struct Case {
    std::string text;
    bool read;
    std::uint32_t column = 0;
    std::uint32_t row = 0;
    bool zero_first = false;
    std::size_t stop = 0;  // bytes read
  };
  const Case cases[] = {
      {"A1", true, 1, 1, false, 2},
      {"ab12", true, 28, 12, false, 4},
      {"xfd1048576", true, 16384, 1048576, false, 10},
      {"B", true, 2, 0, false, 1},
      {"C007", true, 3, 7, true, 4},
      {"D4\" s=\"1\"", true, 4, 4, false, 2},
      {"E5 ", true, 5, 5, false, 2},
      {"XFE1", false},
      {"A1048577", false},
      {"A0", false},
      {"A000", false},
      {"1A", false},
      {"", false},
      {"$A$1", false},
      {"\xC3\x89" "1", false},  // a letter outside ASCII is none
  };
  for (const auto& c : cases) {
    ReferenceRead read;
    const char* begin = c.text.data();
    const char* stop = read_cell_reference(begin, begin + c.text.size(), read);
    ASSERT_EQ(stop != nullptr, c.read) << c.text;
    if (!stop) continue;
    EXPECT_EQ(static_cast<std::size_t>(stop - begin), c.stop) << c.text;
    EXPECT_EQ(read.column, c.column) << c.text;
    EXPECT_EQ(read.row, c.row) << c.text;
    EXPECT_EQ(read.zero_first, c.zero_first) << c.text;
  }
}

TEST(CellReference, ColumnLettersCountFromZero) {
  EXPECT_EQ(column_letters(0), "A");
  EXPECT_EQ(column_letters(25), "Z");
  EXPECT_EQ(column_letters(26), "AA");
  EXPECT_EQ(column_letters(701), "ZZ");
  EXPECT_EQ(column_letters(702), "AAA");
  char letters[kMaxColumnLetters];
  EXPECT_EQ(std::string(letters, put_column_letters_backwards(16384, letters)), "DFX");
  EXPECT_EQ(put_column_letters_backwards(0, letters), 0u);
  EXPECT_EQ(column_letters(SIZE_MAX - 1).size(), kMaxColumnLetters);
}

}  // namespace
}  // namespace velk
