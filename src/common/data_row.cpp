#include "common/data_row.hpp"

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <new>
#include <stdexcept>
#include <utility>

namespace velk {

ColumnIndex ColumnTable::intern(std::string_view name) {
  if (auto found = index_.find(name); found != index_.end()) return found->second;
  if (names_.size() >= std::numeric_limits<ColumnIndex>::max()) {
    throw std::length_error("too many columns");
  }
  const auto index = static_cast<ColumnIndex>(names_.size());
  names_.emplace_back(name);
  index_.emplace(names_.back(), index);
  return index;
}

std::optional<ColumnIndex> ColumnTable::find(std::string_view name) const {
  if (auto found = index_.find(name); found != index_.end()) return found->second;
  return std::nullopt;
}

// The frozen part: one allocation holding, after this header, the addresses
// of the kept texts, the slots sorted by column, and the copied texts.
struct DataRow::FrozenSlot {
  ColumnIndex column;
  std::uint32_t length;  // with kKeptFlag: `at` indexes the kept addresses
  std::uint32_t at;      // offset into the copied texts
};

struct DataRow::Frozen {
  std::atomic<std::uint32_t> refs{1};
  std::uint32_t count = 0;
  std::uint32_t kept_count = 0;
  std::shared_ptr<const void> owner;  // keeps the kept texts alive

  const char** kept() { return reinterpret_cast<const char**>(this + 1); }
  const char* const* kept() const { return reinterpret_cast<const char* const*>(this + 1); }
  FrozenSlot* slots() { return reinterpret_cast<FrozenSlot*>(kept() + kept_count); }
  const FrozenSlot* slots() const { return reinterpret_cast<const FrozenSlot*>(kept() + kept_count); }
  char* text() { return reinterpret_cast<char*>(slots() + count); }
  const char* text() const { return reinterpret_cast<const char*>(slots() + count); }

  static Frozen* make(std::uint32_t count, std::uint32_t kept_count, std::size_t text_size) {
    static_assert(sizeof(Frozen) % alignof(const char*) == 0);
    const std::size_t bytes =
        sizeof(Frozen) + kept_count * sizeof(const char*) + count * sizeof(FrozenSlot) + text_size;
    auto* frozen = new (::operator new(bytes)) Frozen;
    frozen->count = count;
    frozen->kept_count = kept_count;
    return frozen;
  }
};

void DataRow::release(Frozen* frozen) {
  if (frozen && frozen->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    frozen->~Frozen();
    ::operator delete(frozen);
  }
}

DataRow::DataRow(std::shared_ptr<ColumnTable> columns) : columns_(std::move(columns)) {}

DataRow::DataRow(const DataRow& other)
    : columns_(other.columns_),
      frozen_(other.frozen_),
      changes_(other.changes_ ? std::make_unique<Changes>(*other.changes_) : nullptr) {
  if (frozen_) frozen_->refs.fetch_add(1, std::memory_order_relaxed);
}

DataRow::DataRow(DataRow&& other) noexcept
    : columns_(std::move(other.columns_)),
      frozen_(std::exchange(other.frozen_, nullptr)),
      changes_(std::move(other.changes_)) {}

DataRow& DataRow::operator=(const DataRow& other) {
  if (this == &other) return *this;
  if (other.frozen_) other.frozen_->refs.fetch_add(1, std::memory_order_relaxed);
  release(frozen_);
  frozen_ = other.frozen_;
  changes_ = other.changes_ ? std::make_unique<Changes>(*other.changes_) : nullptr;
  // Rows of one conversion share one table; copying the pointer would only
  // touch its shared count.
  if (columns_ != other.columns_) columns_ = other.columns_;
  return *this;
}

DataRow& DataRow::operator=(DataRow&& other) noexcept {
  if (this == &other) return *this;
  release(frozen_);
  frozen_ = std::exchange(other.frozen_, nullptr);
  changes_ = std::move(other.changes_);
  if (columns_ != other.columns_) columns_ = std::move(other.columns_);
  return *this;
}

DataRow::~DataRow() { release(frozen_); }

std::size_t DataRow::frozen_count() const { return frozen_ ? frozen_->count : 0; }

std::size_t DataRow::size() const { return frozen_count() + (changes_ ? changes_->added : 0); }

DataRow::Changes& DataRow::changes() {
  if (!changes_) changes_ = std::make_unique<Changes>();
  return *changes_;
}

const DataRow::Slot* DataRow::find_change(ColumnIndex column) const {
  if (!changes_) return nullptr;
  const auto& slots = changes_->slots;
  auto it = std::lower_bound(slots.begin(), slots.end(), column,
                             [](const Slot& slot, ColumnIndex c) { return slot.column < c; });
  return it != slots.end() && it->column == column ? &*it : nullptr;
}

const DataRow::FrozenSlot* DataRow::find_frozen(ColumnIndex column) const {
  if (!frozen_) return nullptr;
  const FrozenSlot* first = frozen_->slots();
  const FrozenSlot* last = first + frozen_->count;
  auto it = std::lower_bound(first, last, column,
                             [](const FrozenSlot& slot, ColumnIndex c) { return slot.column < c; });
  return it != last && it->column == column ? it : nullptr;
}

std::string_view DataRow::text_of(const Slot& slot) const {
  if (slot.length & kKeptFlag) {
    return std::string_view(reinterpret_cast<const char*>(slot.where), slot.length & ~kKeptFlag);
  }
  return std::string_view(changes_->text.data() + slot.where, slot.length);
}

std::string_view DataRow::text_of(const FrozenSlot& slot) const {
  if (slot.length & kKeptFlag) return std::string_view(frozen_->kept()[slot.at], slot.length & ~kKeptFlag);
  return std::string_view(frozen_->text() + slot.at, slot.length);
}

std::optional<std::string_view> DataRow::get(ColumnIndex column) const {
  if (const Slot* slot = find_change(column)) return text_of(*slot);
  if (const FrozenSlot* slot = find_frozen(column)) return text_of(*slot);
  return std::nullopt;
}

std::optional<std::string_view> DataRow::get(std::string_view column) const {
  auto index = columns_->find(column);
  if (!index) return std::nullopt;
  return get(*index);
}

void DataRow::set(std::string_view column, std::string_view text) {
  set(columns_->intern(column), text);
}

std::unique_ptr<DataRow::Changes>& DataRow::spare_changes() {
  // One per thread: the rows that a thread builds one after another each
  // fill their changes and freeze them, so the same buffers serve them all.
  thread_local std::unique_ptr<Changes> spare;
  return spare;
}

void DataRow::reserve(std::size_t columns) {
  if (!changes_ && !frozen_ && spare_changes()) changes_ = std::move(spare_changes());
  Changes& own = changes();
  own.slots.reserve(own.slots.size() + columns);
}

void DataRow::set(ColumnIndex column, std::string_view text) {
  if (text.size() >= kKeptFlag) throw std::length_error("cell text too long");
  // `text` may point into this row's own buffer, which the steps below can
  // move or overwrite; such a text is copied first.
  std::string own_copy;
  if (changes_ && !changes_->text.empty() &&
      std::greater_equal<const char*>{}(text.data(), changes_->text.data()) &&
      std::less<const char*>{}(text.data(), changes_->text.data() + changes_->text.size())) {
    own_copy.assign(text);
    text = own_copy;
  }
  Changes& own = changes();
  auto& slots = own.slots;
  auto it = std::lower_bound(slots.begin(), slots.end(), column,
                             [](const Slot& slot, ColumnIndex c) { return slot.column < c; });
  if (it != slots.end() && it->column == column && !(it->length & kKeptFlag) && text.size() <= it->length) {
    // In place: the old text had room.
    if (!text.empty()) std::memcpy(own.text.data() + it->where, text.data(), text.size());
    own.garbage += it->length - text.size();
    it->length = static_cast<std::uint32_t>(text.size());
    return;
  }
  const std::size_t offset = own.text.size();
  own.text.append(text);
  put(column, static_cast<std::uint32_t>(text.size()), offset);
}

void DataRow::set_kept(ColumnIndex column, std::string_view text, std::shared_ptr<const void> owner) {
  if (text.size() >= kKeptFlag) throw std::length_error("cell text too long");
  const bool other_owner = (changes_ && changes_->owner && changes_->owner != owner) ||
                           (frozen_ && frozen_->owner && frozen_->owner != owner);
  if (!owner || other_owner) {
    set(column, text);
    return;
  }
  Changes& own = changes();
  if (!own.owner) own.owner = std::move(owner);
  put(column, static_cast<std::uint32_t>(text.size()) | kKeptFlag, reinterpret_cast<std::uintptr_t>(text.data()));
}

void DataRow::put(ColumnIndex column, std::uint32_t length, std::uintptr_t where) {
  Changes& own = *changes_;
  auto& slots = own.slots;
  auto it = std::lower_bound(slots.begin(), slots.end(), column,
                             [](const Slot& slot, ColumnIndex c) { return slot.column < c; });
  const Slot slot{column, length, where};
  if (it != slots.end() && it->column == column) {
    if (!(it->length & kKeptFlag)) own.garbage += it->length;
    *it = slot;
  } else {
    slots.insert(it, slot);
    if (!find_frozen(column)) ++own.added;
  }
  if (own.garbage > 64 && own.garbage * 2 > own.text.size()) compact_changes();
}

void DataRow::compact_changes() {
  Changes& own = *changes_;
  std::string text;
  text.reserve(own.text.size() - own.garbage);
  for (auto& slot : own.slots) {
    if (slot.length & kKeptFlag) continue;
    const std::size_t offset = text.size();
    text.append(own.text, slot.where, slot.length);
    slot.where = offset;
  }
  own.text = std::move(text);
  own.garbage = 0;
}

void DataRow::freeze() {
  if (!changes_) return;
  // The row's columns in order, the change winning over the frozen text.
  struct Part {
    ColumnIndex column;
    std::string_view text;
    bool kept;
  };
  thread_local std::vector<Part> parts;
  parts.clear();
  for (auto it = begin(); it != end(); ++it) {
    const int side = it.side();
    bool kept;
    if (side < 0) {
      kept = frozen_->slots()[it.frozen_at_].length & kKeptFlag;
    } else {
      kept = changes_->slots[it.changes_at_].length & kKeptFlag;
    }
    const Cell cell = *it;
    parts.push_back(Part{cell.column, cell.text, kept});
  }
  std::size_t kept_count = 0;
  std::size_t text_size = 0;
  for (const Part& part : parts) {
    if (part.kept) {
      ++kept_count;
    } else {
      text_size += part.text.size();
    }
  }
  if (text_size > std::numeric_limits<std::uint32_t>::max()) throw std::length_error("row text too long");

  Frozen* frozen = nullptr;
  if (!parts.empty()) {
    frozen = Frozen::make(static_cast<std::uint32_t>(parts.size()), static_cast<std::uint32_t>(kept_count),
                          text_size);
    frozen->owner = changes_->owner ? changes_->owner : (frozen_ ? frozen_->owner : nullptr);
    std::uint32_t kept_at = 0;
    std::uint32_t text_at = 0;
    FrozenSlot* slot = frozen->slots();
    for (const Part& part : parts) {
      const auto length = static_cast<std::uint32_t>(part.text.size());
      if (part.kept) {
        frozen->kept()[kept_at] = part.text.data();
        *slot++ = FrozenSlot{part.column, length | kKeptFlag, kept_at++};
      } else {
        if (length) std::memcpy(frozen->text() + text_at, part.text.data(), length);
        *slot++ = FrozenSlot{part.column, length, text_at};
        text_at += length;
      }
    }
  }
  release(frozen_);
  frozen_ = frozen;
  // The buffers go to the next row built on this thread, unless a long text
  // made them too large to keep.
  constexpr std::size_t kLargestSpare = std::size_t{1} << 16;
  if (changes_->text.capacity() <= kLargestSpare && changes_->slots.capacity() * sizeof(Slot) <= kLargestSpare) {
    changes_->slots.clear();
    changes_->text.clear();
    changes_->garbage = 0;
    changes_->added = 0;
    changes_->owner.reset();
    spare_changes() = std::move(changes_);
  }
  changes_.reset();
}

DataRow::const_iterator DataRow::begin() const { return const_iterator(this, 0, 0); }
DataRow::const_iterator DataRow::end() const {
  return const_iterator(this, frozen_count(), changes_ ? changes_->slots.size() : 0);
}

int DataRow::const_iterator::side() const {
  const std::size_t frozen_end = row_->frozen_count();
  const std::size_t changes_end = row_->changes_ ? row_->changes_->slots.size() : 0;
  if (frozen_at_ == frozen_end) return 1;
  if (changes_at_ == changes_end) return -1;
  const ColumnIndex frozen_column = row_->frozen_->slots()[frozen_at_].column;
  const ColumnIndex changed_column = row_->changes_->slots[changes_at_].column;
  return frozen_column < changed_column ? -1 : changed_column < frozen_column ? 1 : 0;
}

DataRow::Cell DataRow::const_iterator::operator*() const {
  if (side() < 0) {
    const FrozenSlot& slot = row_->frozen_->slots()[frozen_at_];
    return Cell{slot.column, row_->columns_->name(slot.column), row_->text_of(slot)};
  }
  const Slot& slot = row_->changes_->slots[changes_at_];
  return Cell{slot.column, row_->columns_->name(slot.column), row_->text_of(slot)};
}

DataRow::const_iterator& DataRow::const_iterator::operator++() {
  const int at = side();
  if (at <= 0) ++frozen_at_;
  if (at >= 0) ++changes_at_;
  return *this;
}

bool operator==(const DataRow& a, const DataRow& b) {
  if (a.size() != b.size()) return false;
  for (const auto& cell : a) {
    auto other = b.get(cell.name);
    if (!other || *other != cell.text) return false;
  }
  return true;
}

}  // namespace velk
