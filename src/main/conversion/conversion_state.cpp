#include "main/conversion/conversion_state.hpp"

#include <algorithm>

namespace velk {

CellSet::CellSet(std::size_t rows, std::size_t columns)
    : rows_(rows), columns_(columns), bits_((rows * columns + 63) / 64, 0) {}

void CellSet::insert(std::size_t row, ColumnIndex column) {
  if (row >= rows_ || column >= columns_) return;
  const std::size_t bit = row * columns_ + column;
  std::uint64_t& word = bits_[bit / 64];
  const std::uint64_t mask = std::uint64_t{1} << (bit % 64);
  if (!(word & mask)) ++count_;
  word |= mask;
}

bool CellSet::contains(std::size_t row, ColumnIndex column) const {
  if (row >= rows_ || column >= columns_) return false;
  const std::size_t bit = row * columns_ + column;
  return (bits_[bit / 64] >> (bit % 64)) & 1;
}

CellColours::CellColours(std::size_t rows, std::size_t columns)
    : rows_(rows), columns_(columns), grid_(rows * columns, kNoColour) {}

std::optional<std::string_view> CellColours::get(std::size_t row, ColumnIndex column) const {
  const std::uint8_t n = number(row, column);
  if (n == kNoColour) return std::nullopt;
  if (n == kOffPalette) return std::string_view(off_palette_.at(key(row, column)));
  return std::string_view(palette_[n - 1]);
}

void CellColours::set(std::size_t row, ColumnIndex column, std::string colour) {
  make_room(row, column);
  std::uint8_t& cell = grid_[row * columns_ + column];
  if (cell == kNoColour) ++count_;
  if (cell == kOffPalette) off_palette_.erase(key(row, column));
  auto known = std::find(palette_.begin(), palette_.end(), colour);
  if (known != palette_.end()) {
    cell = static_cast<std::uint8_t>(known - palette_.begin() + 1);
  } else if (palette_.size() + 1 < kOffPalette) {
    palette_.push_back(std::move(colour));
    cell = static_cast<std::uint8_t>(palette_.size());
  } else {
    cell = kOffPalette;
    off_palette_.insert_or_assign(key(row, column), std::move(colour));
  }
}

void CellColours::make_room(std::size_t row, ColumnIndex column) {
  if (column >= columns_) {
    // A wider grid: every row moves to its new place.
    const std::size_t columns = std::max<std::size_t>(column + 1, columns_ * 2);
    std::vector<std::uint8_t> grid(std::max(rows_, row + 1) * columns, kNoColour);
    for (std::size_t r = 0; r < rows_; ++r) {
      std::copy_n(grid_.begin() + static_cast<std::ptrdiff_t>(r * columns_), columns_,
                  grid.begin() + static_cast<std::ptrdiff_t>(r * columns));
    }
    grid_ = std::move(grid);
    columns_ = columns;
    rows_ = std::max(rows_, row + 1);
  } else if (row >= rows_) {
    rows_ = std::max(row + 1, rows_ + rows_ / 2);
    grid_.resize(rows_ * columns_, kNoColour);
  }
}

}  // namespace velk
