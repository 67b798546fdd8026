/*
 * Stores a sheet's cells compactly and builds that storage from cells given in any order.
 * CellRangeBuilder collects one row's cells in pending_ and stores them, densely or sparsely, when
 * the row changes. Stored cells go into fixed-size blocks; texts go into the arena. Rows seen out
 * of order are merged in build(), which then sets the extent and row_slots_. append() joins
 * builders that each read a piece of a sheet. Reading goes from row_slots_ to a stored row, then
 * to a cell by offset or by binary search, and value_of() decodes the payload by its kind.
 */
#include "platform/grid/cell_range.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <bit>
#include <new>

namespace velk {
namespace {

// Kinds whose payload refers to the range's own text arena; append() uses this to rebase those
// references. A kind carrying kSharedFlag matches none of them, so shared-string indices are left
// unchanged.
constexpr bool holds_text(CellKind kind) {
  return kind == CellKind::Text || kind == CellKind::DateText || kind == CellKind::Duration ||
         kind == CellKind::Error;
}

// A row is stored densely (gaps filled with empty cells) unless its cells are
// so far apart that the gaps would cost more than the cells.
constexpr bool store_dense(std::uint64_t span, std::uint64_t cells) { return span <= 2 * cells + 16; }

}  // namespace

// ---- storage ---------------------------------------------------------------

// Whole blocks come as pages; the small ones of a builder that grows its
// blocks from the heap, which reuses them (mapping and unmapping pages
// over and over, on many threads, costs far more).
constexpr std::size_t kMapFrom = std::size_t{512} << 10;

// A whole reserved block is 65,536 cells of 9 bytes, 589,824 bytes, which is at least kMapFrom
// (524,288), so it is mapped. A block that grows cell by cell stays on the heap until it is that
// large. A failed mapping throws bad_alloc, as operator new would.
void* CellRange::map_pages(std::size_t bytes) {
  if (bytes < kMapFrom) return ::operator new(bytes);
  void* at = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (at == MAP_FAILED) throw std::bad_alloc();
  return at;
}

// The byte count decides the path, so it must match the one given to map_pages; the allocator
// passes n * sizeof(T) both times.
void CellRange::unmap_pages(void* at, std::size_t bytes) {
  if (bytes < kMapFrom) {
    ::operator delete(at);
  } else {
    munmap(at, bytes);
  }
}

// ---- reading ---------------------------------------------------------------

const CellRange::StoredCell* CellRange::find(std::size_t row, std::size_t col) const {
  // Bounds are checked before row_slots_ is indexed; rows without stored cells hold kNoRow.
  if (row >= height_ || col >= width_) return nullptr;
  const std::uint32_t slot = row_slots_[row];
  if (slot == kNoRow) return nullptr;
  const StoredRow& r = rows_[slot];
  // Stored rows keep absolute columns, so the range column is shifted by first_col_.
  const std::uint64_t column = col + first_col_;
  if (r.cols_at == kDenseRow) {
    // The column >= first_col test comes first so the unsigned subtraction cannot wrap.
    if (column < r.first_col || column - r.first_col >= r.count) return nullptr;
    return &cell_at(r.first_cell + (column - r.first_col));
  }
  const auto begin = sparse_cols_.begin() + static_cast<std::ptrdiff_t>(r.cols_at);
  const auto end = begin + r.count;
  // store_pending sorts a row's columns, so a binary search finds the column, and its offset in
  // the list is also its offset among the row's cells.
  const auto it = std::lower_bound(begin, end, column);
  if (it == end || *it != column) return nullptr;
  return &cell_at(r.first_cell + static_cast<std::uint64_t>(it - begin));
}

CellValue CellRange::get(std::size_t row, std::size_t col) const {
  const StoredCell* cell = find(row, col);
  return cell != nullptr ? value_of(*cell) : CellValue();
}

CellValue CellRange::value_of(const StoredCell& cell) const {
  CellValue value;
  const std::uint64_t payload = cell.payload;
  // The shared flag is masked off to get the kind; it only chooses where a text comes from.
  value.kind = static_cast<CellKind>(cell.kind & ~kSharedFlag);
  switch (value.kind) {
    case CellKind::Empty:
      break;
    case CellKind::Integer:
      value.integer = std::bit_cast<std::int64_t>(payload);
      break;
    case CellKind::Float:
    case CellKind::DateTime:
      value.number = std::bit_cast<double>(payload);
      break;
    case CellKind::Boolean:
      value.boolean = payload != 0;
      break;
    case CellKind::Text:
    case CellKind::DateText:
    case CellKind::Duration:
    case CellKind::Error:
      // A shared text's payload is an index into the workbook's shared strings; any other text's
      // payload is an arena reference.
      value.text = (cell.kind & kSharedFlag) ? shared_->at(static_cast<std::uint32_t>(payload))
                                             : texts_.view(payload);
      break;
  }
  return value;
}

// ---- building --------------------------------------------------------------

CellRangeBuilder::CellRangeBuilder(std::shared_ptr<const SharedTexts> shared) {
  range_.shared_ = std::move(shared);
}

void CellRangeBuilder::add_text_of(std::uint32_t row, std::uint32_t col, CellKind kind,
                                   std::string_view text) {
  // Only text kinds are taken, and once the limit has passed the text is not even added to the
  // arena.
  if (too_large_ || !holds_text(kind)) return;
  add(row, col, static_cast<std::uint8_t>(kind), range_.texts_.add(text));
}

void CellRangeBuilder::add_shared(std::uint32_t row, std::uint32_t col, std::uint32_t index) {
  add(row, col, static_cast<std::uint8_t>(CellKind::Text) | CellRange::kSharedFlag, index);
}

void CellRangeBuilder::add_integer(std::uint32_t row, std::uint32_t col, std::int64_t value) {
  add(row, col, static_cast<std::uint8_t>(CellKind::Integer), std::bit_cast<std::uint64_t>(value));
}

void CellRangeBuilder::add_float(std::uint32_t row, std::uint32_t col, double value) {
  add(row, col, static_cast<std::uint8_t>(CellKind::Float), std::bit_cast<std::uint64_t>(value));
}

void CellRangeBuilder::add_boolean(std::uint32_t row, std::uint32_t col, bool value) {
  add(row, col, static_cast<std::uint8_t>(CellKind::Boolean), value ? 1 : 0);
}

void CellRangeBuilder::add_date_time(std::uint32_t row, std::uint32_t col, double serial) {
  add(row, col, static_cast<std::uint8_t>(CellKind::DateTime), std::bit_cast<std::uint64_t>(serial));
}

void CellRangeBuilder::add(std::uint32_t row, std::uint32_t col, std::uint8_t kind,
                           std::uint64_t payload) {
  if (too_large_) return;
  // A column beyond XFD is treated like passing the cell limit: every later cell is dropped.
  if (col >= kMaxColumns) {
    too_large_ = true;
    return;
  }
  // A new row number stores the pending row first; the first cell of all opens a row.
  if (!has_pending_ || row != pending_row_) {
    flush_row();
    pending_row_ = row;
    has_pending_ = true;
  }
  // A column given again replaces its pending cell in place, so a hostile
  // row repeating one reference costs one cell, not one per repetition.
  // The slots grow with the columns given (a builder per piece of a sheet
  // pays for the columns it meets, not for every column a sheet may have).
  if (col >= column_slots_.size())
    column_slots_.resize(std::max<std::size_t>(col + 1, std::min<std::size_t>(kMaxColumns, 2 * column_slots_.size())),
                         ColumnSlot{0, 0});
  ColumnSlot& slot = column_slots_[col];
  // A slot counts only when its serial is the pending row's, so slots left by earlier rows need no
  // clearing.
  if (slot.serial == pending_serial_) {
    pending_[slot.index] = Pending{col, kind, payload};
    return;
  }
  // A column new to this row records where its cell sits in pending_.
  slot = ColumnSlot{pending_serial_, static_cast<std::uint32_t>(pending_.size())};
  pending_.push_back(Pending{col, kind, payload});
}

void CellRangeBuilder::clear_pending() {
  pending_.clear();
  // Raising the serial voids every slot at once. On wrap-around the slots are reset to serial 0
  // and counting restarts at 1, so 0 is never a live serial and no stale slot can match.
  if (++pending_serial_ == 0) {  // after 2^32 rows: start the serials again
    column_slots_.assign(column_slots_.size(), ColumnSlot{0, 0});
    pending_serial_ = 1;
  }
}

void CellRangeBuilder::append_cell(std::uint64_t payload, std::uint8_t kind) {
  auto& blocks = range_.blocks_;
  constexpr std::size_t block_size = std::size_t{1} << CellRange::kBlockBits;
  // A block is reserved whole as it starts, so its storage never reallocates; after grow_blocks()
  // the vector grows with its cells.
  if (blocks.empty() || blocks.back().size() == block_size) {
    blocks.emplace_back();
    if (whole_blocks_) blocks.back().reserve(block_size);
  }
  blocks.back().push_back(CellRange::StoredCell{payload, kind});
  ++cell_count_;
}

// Appends the stored cells [begin, end) of `from` in whole stretches.
void CellRangeBuilder::append_cells(const CellRange& from, std::uint64_t begin, std::uint64_t end) {
  auto& blocks = range_.blocks_;
  constexpr std::size_t block_size = std::size_t{1} << CellRange::kBlockBits;
  while (begin < end) {
    if (blocks.empty() || blocks.back().size() == block_size) {
      blocks.emplace_back();
      blocks.back().reserve(block_size);
    }
    const auto& source = from.blocks_[begin >> CellRange::kBlockBits];
    const std::size_t at = begin & (block_size - 1);
    // The stretch is bounded by the cells left, the rest of the source block and the room in the
    // destination block. Example: at source offset 65,000, with 1,000 cells left and 60,000
    // already in the destination, 536 are copied.
    const std::size_t count = std::min<std::uint64_t>({end - begin, block_size - at, block_size - blocks.back().size()});
    const auto first = source.begin() + static_cast<std::ptrdiff_t>(at);
    blocks.back().insert(blocks.back().end(), first, first + static_cast<std::ptrdiff_t>(count));
    begin += count;
    cell_count_ += count;
  }
}

// Stores the pending cells of one row (sorted by column, the last of equal
// columns kept: rows given twice are merged through here) and answers the
// row's record.
bool CellRangeBuilder::store_pending(CellRange::StoredRow& row) {
  auto& cells = pending_;
  // With <= as the order, is_sorted accepts only strictly rising columns, so a repeated column
  // also takes the sorting path.
  if (!std::is_sorted(cells.begin(), cells.end(),
                      [](const Pending& a, const Pending& b) { return a.col <= b.col; })) {
    // The sort is stable, so within equal columns the order of giving stays and the last cell
    // given is the one kept.
    std::stable_sort(cells.begin(), cells.end(),
                     [](const Pending& a, const Pending& b) { return a.col < b.col; });
    // Keep the last of each run of equal columns.
    std::size_t out = 0;
    for (std::size_t i = 0; i < cells.size(); ++i) {
      if (i + 1 < cells.size() && cells[i + 1].col == cells[i].col) continue;
      cells[out++] = cells[i];
    }
    cells.resize(out);
  }
  // Example: cells in columns 2, 5 and 9 span 8, and 8 <= 2*3+16, so the row is dense with 8
  // stored cells. Columns 0 and 100 span 101 > 20, so that row is sparse with 2 cells.
  const std::uint64_t span = std::uint64_t{cells.back().col} - cells.front().col + 1;
  const bool dense = store_dense(span, cells.size());
  const std::uint64_t needed = dense ? span : cells.size();
  // The limit counts stored cells, dense gaps included; a row that would pass it is dropped whole.
  if (cell_count_ + needed > cell_limit_) {
    too_large_ = true;
    clear_pending();
    return false;
  }
  row.first_cell = cell_count_;
  row.first_col = cells.front().col;
  row.count = static_cast<std::uint32_t>(needed);
  // A sparse row points to where its column list starts in sparse_cols_.
  row.cols_at = dense ? CellRange::kDenseRow : range_.sparse_cols_.size();
  std::uint32_t next_col = cells.front().col;
  for (const Pending& cell : cells) {
    if (dense) {
      // next_col is the next column due, so each gap before a cell is filled with Empty cells.
      for (; next_col < cell.col; ++next_col) append_cell(0, static_cast<std::uint8_t>(CellKind::Empty));
      ++next_col;
    } else {
      range_.sparse_cols_.push_back(cell.col);
    }
    append_cell(cell.payload, cell.kind);
  }
  clear_pending();
  return true;
}

void CellRangeBuilder::flush_row() {
  if (!has_pending_) return;
  has_pending_ = false;
  if (pending_.empty()) return;
  CellRange::StoredRow row{};
  if (!store_pending(row)) return;
  // A row number not above the last one stored marks the builder, and build() then merges the
  // rows.
  if (!row_numbers_.empty() && pending_row_ <= row_numbers_.back()) rows_unordered_ = true;
  row_numbers_.push_back(pending_row_);
  range_.rows_.push_back(row);
}

bool CellRangeBuilder::append(CellRangeBuilder&& later) {
  if (later.too_large_) too_large_ = true;
  if (too_large_) return false;
  const CellRange& from = later.range_;
  const bool had_texts = !later.range_.texts_.empty();
  // Later's texts are placed after this arena's; base is what later's text references must be
  // shifted by.
  const std::uint64_t base = range_.texts_.append(std::move(later.range_.texts_));
  const auto moved = [base](std::uint8_t kind, std::uint64_t payload) {
    return holds_text(static_cast<CellKind>(kind)) ? TextArena::moved(payload, base) : payload;
  };
  const std::size_t runs = from.rows_.size();
  std::size_t run = 0;  // later's first stored row not yet taken
  // The row this builder holds pending goes on into later's first one
  // when that is of the same row: its cells are given again, one by one.
  if (runs > 0 && has_pending_ && later.row_numbers_.front() == pending_row_) {
    const CellRange::StoredRow& r = from.rows_.front();
    for (std::uint32_t c = 0; c < r.count; ++c) {
      const CellRange::StoredCell& cell = from.cell_at(r.first_cell + c);
      // Gap cells of a dense row are skipped: they were never given.
      if (cell.kind == static_cast<std::uint8_t>(CellKind::Empty)) continue;  // a gap of a dense row
      const std::uint32_t col =
          r.cols_at == CellRange::kDenseRow ? r.first_col + c : from.sparse_cols_[r.cols_at + c];
      add(pending_row_, col, cell.kind, moved(cell.kind, cell.payload));
    }
    run = 1;
  }
  if (run < runs) {
    // The pending row is stored before later's rows are copied, keeping the order a single builder
    // would have.
    flush_row();
    if (too_large_) return false;
    // The other stored rows as they are: each was stored as this builder
    // would store the same cells, after the cells before it.
    const std::uint64_t first_cell = from.rows_[run].first_cell;
    const std::uint64_t count_before = cell_count_;
    // If later's first row was taken and is sparse, its column entries begin later's sparse_cols_
    // and are not copied, so the other rows' cols_at shift down by its count.
    const std::uint64_t sparse_from = run == 1 && from.rows_.front().cols_at != CellRange::kDenseRow
                                          ? std::uint64_t{from.rows_.front().count}
                                          : 0;
    const std::uint64_t sparse_before = range_.sparse_cols_.size();
    std::size_t fit = run;
    // Later's rows lie back to back in its storage, so the cells from first_cell to a row's end
    // tell whether that row still fits.
    for (; fit < runs; ++fit) {
      const CellRange::StoredRow& r = from.rows_[fit];
      if (count_before + (r.first_cell + r.count - first_cell) > cell_limit_) break;
    }
    const std::uint64_t end_cell = fit > run ? from.rows_[fit - 1].first_cell + from.rows_[fit - 1].count : first_cell;
    append_cells(from, first_cell, end_cell);
    // Without texts of its own, later holds no arena references to rebase.
    if (had_texts) {
      for (std::uint64_t i = count_before; i < cell_count_; ++i) {
        CellRange::StoredCell& cell =
            range_.blocks_[i >> CellRange::kBlockBits][i & ((std::uint64_t{1} << CellRange::kBlockBits) - 1)];
        cell.payload = moved(cell.kind, cell.payload);
      }
    }
    for (std::size_t i = run; i < fit; ++i) {
      CellRange::StoredRow r = from.rows_[i];
      // Rebases the row to where its cells now sit in this builder.
      r.first_cell = r.first_cell - first_cell + count_before;
      if (r.cols_at != CellRange::kDenseRow) {
        range_.sparse_cols_.insert(range_.sparse_cols_.end(),
                                   from.sparse_cols_.begin() + static_cast<std::ptrdiff_t>(r.cols_at),
                                   from.sparse_cols_.begin() + static_cast<std::ptrdiff_t>(r.cols_at + r.count));
        r.cols_at = r.cols_at - sparse_from + sparse_before;
      }
      const std::uint32_t number = later.row_numbers_[i];
      if (!row_numbers_.empty() && number <= row_numbers_.back()) rows_unordered_ = true;
      row_numbers_.push_back(number);
      range_.rows_.push_back(r);
    }
    // Rows that fit are kept and the rest dropped, so the limit is passed where a single builder
    // would pass it.
    if (fit < runs) {
      too_large_ = true;
      return false;
    }
  }
  // Later's pending row becomes this builder's, given cell by cell.
  if (later.has_pending_)
    for (const Pending& cell : later.pending_) add(later.pending_row_, cell.col, cell.kind, moved(cell.kind, cell.payload));
  // Later is left as an empty builder.
  later = CellRangeBuilder();
  return !too_large_;
}

// Rows given out of order, or the same row given twice, are sorted and
// merged (later cells win), so the range reads as if they came in order.
void CellRangeBuilder::merge_unordered_rows() {
  if (!rows_unordered_) return;
  std::vector<std::size_t> order(row_numbers_.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // The sort is stable, so copies of one row keep their given order and the later copy's cells
  // come later in pending_, where store_pending keeps them.
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return row_numbers_[a] < row_numbers_[b]; });
  std::vector<CellRange::StoredRow> rows;
  std::vector<std::uint32_t> numbers;
  for (std::size_t i = 0; i < order.size();) {
    std::size_t j = i;
    while (j < order.size() && row_numbers_[order[j]] == row_numbers_[order[i]]) ++j;
    // A row seen once keeps its stored record unchanged.
    if (j - i == 1) {
      rows.push_back(range_.rows_[order[i]]);
    } else {
      for (std::size_t k = i; k < j; ++k) {
        const CellRange::StoredRow& r = range_.rows_[order[k]];
        for (std::uint32_t c = 0; c < r.count; ++c) {
          const CellRange::StoredCell& cell = range_.cell_at(r.first_cell + c);
          if ((cell.kind & ~CellRange::kSharedFlag) == static_cast<std::uint8_t>(CellKind::Empty)) continue;
          const std::uint32_t col = r.cols_at == CellRange::kDenseRow
                                        ? r.first_col + c
                                        : range_.sparse_cols_[r.cols_at + c];
          // Copies go straight into pending_, not through add(), so store_pending's sort and
          // keep-last step resolves repeated columns; the merged row is stored after all existing
          // cells.
          pending_.push_back(Pending{col, cell.kind, cell.payload});
        }
      }
      CellRange::StoredRow merged{};
      // Passing the limit here returns with too_large_ set; finish() and finish_spanning() then
      // give an empty range.
      if (!store_pending(merged)) return;
      rows.push_back(merged);
    }
    numbers.push_back(row_numbers_[order[i]]);
    i = j;
  }
  range_.rows_ = std::move(rows);
  row_numbers_ = std::move(numbers);
  rows_unordered_ = false;
}

// Flushing and merging come first, so rows_ is sorted by row number and free of repeats before the
// extent is computed.
CellRange CellRangeBuilder::build(bool fixed_extent, std::size_t height, std::size_t width, const Columns* columns) {
  flush_row();
  merge_unordered_rows();
  CellRange& range = range_;
  std::uint32_t first_row = 0;
  // A fixed extent counts rows and columns from absolute 0 and takes the height and width as
  // given.
  if (fixed_extent) {
    range.first_col_ = 0;
  } else if (range.rows_.empty() || too_large_) {
    height = width = 0;
  } else {
    // Rows are sorted here, so the first and last numbers bound the height. Example: rows 4 and 9
    // give a height of 6.
    first_row = row_numbers_.front();
    height = std::size_t{row_numbers_.back()} - first_row + 1;
    std::uint32_t first_col = ~std::uint32_t{0};
    std::uint32_t last_col = 0;
    // A dense row ends at first_col + count - 1; a sparse row ends at the last entry of its sorted
    // column list.
    for (const auto& r : range.rows_) {
      first_col = std::min(first_col, r.first_col);
      const std::uint32_t end = r.cols_at == CellRange::kDenseRow
                                    ? r.first_col + r.count - 1
                                    : range.sparse_cols_[r.cols_at + r.count - 1];
      last_col = std::max(last_col, end);
    }
    // finish_spanning() replaces the computed columns with the caller's.
    if (columns != nullptr) {
      first_col = columns->first;
      last_col = columns->last;
    }
    range.first_col_ = first_col;
    width = std::size_t{last_col} - first_col + 1;
  }
  range.height_ = height;
  range.width_ = width;
  // Rows with no stored cells keep kNoRow.
  range.row_slots_.assign(height, CellRange::kNoRow);
  for (std::size_t i = 0; i < range.rows_.size(); ++i) {
    const std::size_t at = row_numbers_[i] - first_row;
    // Rows outside a fixed extent get no slot and cannot be read.
    if (row_numbers_[i] >= first_row && at < height) range.row_slots_[at] = static_cast<std::uint32_t>(i);
  }
  row_numbers_.clear();
  return std::move(range);
}

CellRange CellRangeBuilder::finish() { return build(false, 0, 0); }

// The columns are given as absolute numbers, and the row span still comes from the given cells.
CellRange CellRangeBuilder::finish_spanning(std::uint32_t first_col, std::uint32_t last_col) {
  const Columns columns{first_col, last_col};
  return build(false, 0, 0, &columns);
}

CellRange CellRangeBuilder::finish_with_extent(std::size_t height, std::size_t width) {
  return build(true, height, width);
}

}  // namespace velk
