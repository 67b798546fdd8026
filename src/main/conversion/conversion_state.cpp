#include "main/conversion/conversion_state.hpp"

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

std::optional<std::string_view> CellColours::get(std::size_t row, ColumnIndex column) const {
  if (colours_.empty()) return std::nullopt;
  auto found = colours_.find(key(row, column));
  if (found == colours_.end()) return std::nullopt;
  return std::string_view(found->second);
}

void CellColours::set(std::size_t row, ColumnIndex column, std::string colour) {
  colours_.insert_or_assign(key(row, column), std::move(colour));
}

}  // namespace velk
