// Cell references in A1 form ("B12": the column's letters, then the row's
// number) and the sheet's bounds, read and written the same way by the
// reader, the writer and the template editor.
//
// Reading and writing letters sit in the sheet reader's and the sheet
// writer's innermost loops, so they are inline here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velk {

/// Columns of a sheet: A to XFD.
inline constexpr std::uint32_t kSheetColumns = 16384;
/// Rows of a sheet: 1 to 1,048,576.
inline constexpr std::uint32_t kSheetRows = 1048576;

/// A parsed A1 reference: column and row counted from 1.
struct CellReference {
  std::uint32_t column = 0;
  std::uint32_t row = 0;
};

/// What read_cell_reference found.
struct ReferenceRead {
  std::uint32_t column = 0;  ///< counted from 1
  std::uint32_t row = 0;     ///< counted from 1; 0 when no digit follows the letters
  bool zero_first = false;   ///< the row's digits begin with "0" ("A01")
};

/// Reads a reference from `p` on: column letters in either case, then the
/// row's digits if there are any. Answers where the reading stopped (at
/// `end` or the first byte that is neither letter nor digit), or nullptr
/// when no letter comes first, the column lies beyond XFD, or the row is 0
/// or beyond 1,048,576. Callers decide what may follow and whether the row
/// may be missing or written with leading zeros.
inline const char* read_cell_reference(const char* p, const char* end, ReferenceRead& read) {
  std::uint32_t column = 0;
  for (; p != end; ++p) {
    // 'A'..'Z' and 'a'..'z' alike: the case bit set, then 0..25.
    const std::uint32_t letter = (static_cast<unsigned char>(*p) | 0x20u) - static_cast<unsigned char>('a');
    if (letter >= 26) break;
    column = column * 26 + letter + 1;
    if (column > kSheetColumns) return nullptr;
  }
  if (column == 0) return nullptr;
  const char* digits = p;
  std::uint32_t row = 0;
  for (; p != end; ++p) {
    const std::uint32_t digit = static_cast<unsigned char>(*p) - static_cast<unsigned char>('0');
    if (digit >= 10) break;
    row = row * 10 + digit;
    if (row > kSheetRows) return nullptr;
  }
  if (p != digits && row == 0) return nullptr;
  read.column = column;
  read.row = row;
  read.zero_first = p != digits && *digits == '0';
  return p;
}

/// Parses "B12" as a whole: letters (either case) then a row number without
/// leading zeros, within the sheet's bounds; nothing for anything else.
std::optional<CellReference> parse_cell_reference(std::string_view reference);

/// Letters a column number of std::size_t can take.
inline constexpr std::size_t kMaxColumnLetters = 14;

/// Writes the letters of the column numbered `number` counted from 1 (1
/// "A", 26 "Z", 27 "AA"; none for 0) at `out`, which has room for
/// kMaxColumnLetters, last letter first (the order they are worked out in),
/// and answers how many they are.
inline std::size_t put_column_letters_backwards(std::size_t number, char* out) {
  std::size_t count = 0;
  for (; number > 0; number = (number - 1) / 26) out[count++] = static_cast<char>('A' + (number - 1) % 26);
  return count;
}

/// The column's letters, the column counted from 0: 0 "A", 25 "Z", 26 "AA".
std::string column_letters(std::size_t column);

/// The A1 form of a reference: {2, 12} gives "B12".
std::string format_cell_reference(CellReference reference);

}  // namespace velk
