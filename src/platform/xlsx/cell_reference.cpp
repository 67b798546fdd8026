/*
 * Reads and writes A1 references with the header's inline helpers; letters are worked out last
 * first and then reversed, so column 28 gives "AB".
 */
#include "platform/xlsx/cell_reference.hpp"

#include <iterator>

namespace velk {

std::optional<CellReference> parse_cell_reference(std::string_view reference) {
  const char* end = reference.data() + reference.size();
  ReferenceRead read;
  const char* stop = read_cell_reference(reference.data(), end, read);
  // A stop short of the end means bytes follow the reference, and a row of 0 means no digits came,
  // so "B" and "A01" give nothing.
  if (stop == nullptr || stop != end || read.row == 0 || read.zero_first) return std::nullopt;
  return CellReference{read.column, read.row};
}

namespace {

std::string letters_of(std::size_t number) {
  char letters[kMaxColumnLetters];
  const std::size_t count = put_column_letters_backwards(number, letters);
  return std::string(std::make_reverse_iterator(letters + count), std::make_reverse_iterator(letters));
}

}  // namespace

// The column counts from 0 here, so 25 becomes number 26, "Z".
std::string column_letters(std::size_t column) { return letters_of(column + 1); }

std::string format_cell_reference(CellReference reference) {
  return letters_of(reference.column) + std::to_string(reference.row);
}

}  // namespace velk
