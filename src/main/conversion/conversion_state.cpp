/*
 * Implements the two per-cell stores of a conversion. CellSet keeps a fixed row-major bit grid,
 * and insert and contains quietly ignore cells outside the rows × columns it was made with.
 * CellColours keeps one byte array per coloured column, numbering each colour in a shared palette
 * and growing rows and columns on demand through cell(). set() counts a cell only when it first
 * gets a colour, and get() turns a number back into palette text or an off-palette entry.
 */
#include "main/conversion/conversion_state.hpp"

#include <algorithm>

namespace velk {

// The word count rounds up: 3 rows × 50 columns are 150 bits, and (150 + 63) / 64 gives 3 words.
CellSet::CellSet(std::size_t rows, std::size_t columns)
    : rows_(rows), columns_(columns), bits_((rows * columns + 63) / 64, 0) {}

void CellSet::insert(std::size_t row, ColumnIndex column) {
  if (row >= rows_ || column >= columns_) return;
  // Row-major position: row 2, column 5 of 50 columns is bit 105, which is bit 41 of word 1.
  const std::size_t bit = row * columns_ + column;
  std::uint64_t& word = bits_[bit / 64];
  const std::uint64_t mask = std::uint64_t{1} << (bit % 64);
  // Only a newly set bit is counted, so inserting the same cell twice leaves count() unchanged.
  if (!(word & mask)) ++count_;
  word |= mask;
}

bool CellSet::contains(std::size_t row, ColumnIndex column) const {
  if (row >= rows_ || column >= columns_) return false;
  const std::size_t bit = row * columns_ + column;
  return (bits_[bit / 64] >> (bit % 64)) & 1;
}

static_assert(CellColours::kNoColour == 0, "new columns start zeroed: without a colour");

// Only the per-column slots are made, all null; no column array takes room until a cell in it gets
// a colour.
CellColours::CellColours(std::size_t rows, std::size_t columns) : rows_(rows) { cells_.resize(columns); }

std::optional<std::string_view> CellColours::get(std::size_t row, ColumnIndex column) const {
  const std::uint8_t n = number(row, column);
  if (n == kNoColour) return std::nullopt;
  // A kOffPalette cell keeps its text in off_palette_ under key(row, column).
  if (n == kOffPalette) return std::string_view(off_palette_.at(key(row, column)));
  // Colour number n is palette_[n - 1], so numbered colours run from 1 to 254.
  return std::string_view(palette_[n - 1]);
}

void CellColours::set(std::size_t row, ColumnIndex column, std::string colour) {
  std::uint8_t& number = cell(row, column);
  if (number == kNoColour) ++count_;
  // The old entry goes, so off_palette_ holds only cells that are numbered kOffPalette now.
  if (number == kOffPalette) off_palette_.erase(key(row, column));
  auto known = std::find(palette_.begin(), palette_.end(), colour);
  if (known != palette_.end()) {
    number = static_cast<std::uint8_t>(known - palette_.begin() + 1);
  } else if (palette_.size() + 1 < kOffPalette) {
    palette_.push_back(std::move(colour));
    number = static_cast<std::uint8_t>(palette_.size());
  } else {
    number = kOffPalette;
    off_palette_.insert_or_assign(key(row, column), std::move(colour));
  }
}

std::uint8_t& CellColours::cell(std::size_t row, ColumnIndex column) {
  if (row >= rows_) {
    // Longer columns: each coloured one moves to its new room.
    const std::size_t rows = std::max(row + 1, rows_ + rows_ / 2);
    for (auto& cells : cells_) {
      if (!cells) continue;
      auto longer = std::make_unique<std::uint8_t[]>(rows);  // zeroed: kNoColour
      // The old bytes are copied and the added tail stays zeroed, so new rows have no colour.
      std::copy_n(cells.get(), rows_, longer.get());
      cells = std::move(longer);
    }
    rows_ = rows;
  }
  // A column past the end adds null slots up to it.
  if (column >= cells_.size()) cells_.resize(std::size_t{column} + 1);
  auto& cells = cells_[column];
  // Each new array has rows_ bytes, keeping every column the same length that number() checks
  // against.
  if (!cells) cells = std::make_unique<std::uint8_t[]>(rows_);
  return cells[row];
}

}  // namespace velk
