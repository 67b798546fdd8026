/*
 * Stores a record as a vector of (column index, offset, length) slots kept sorted by column, over
 * one text buffer that copies of the row share, with column names interned once in a ColumnTable.
 * Reads binary-search the slots and slice the buffer; by-name calls first resolve the name through
 * the table. Writes go through writable_storage, which creates the buffer for an empty row or
 * gives a sharing row its own packed copy. They then overwrite a text in place when it fits, or
 * append it and count the abandoned bytes as garbage, compacting once garbage dominates.
 */
#include "main/data_row.hpp"

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <stdexcept>

namespace velk {

// A known name keeps its index; a new name is appended and gets the old count, so indices stay
// dense and in first-seen order (the third new name gets 2).
ColumnIndex ColumnTable::intern(std::string_view name) {
  if (auto found = index_.find(name); found != index_.end()) return found->second;
  if (names_.size() >= std::numeric_limits<ColumnIndex>::max()) {
    throw std::length_error("too many columns");
  }
  const auto index = static_cast<ColumnIndex>(names_.size());
  names_.emplace_back(name);
  // The map key views the string held in the deque, which stays in place as later names are
  // appended, so the key never refers to the caller's text.
  index_.emplace(names_.back(), index);
  return index;
}

std::optional<ColumnIndex> ColumnTable::find(std::string_view name) const {
  if (auto found = index_.find(name); found != index_.end()) return found->second;
  return std::nullopt;
}

DataRow::DataRow(std::shared_ptr<ColumnTable> columns) : columns_(std::move(columns)) {}

const DataRow::Slot* DataRow::find_slot(ColumnIndex column) const {
  if (!storage_) return nullptr;
  const auto& slots = storage_->slots;
  auto it = std::lower_bound(slots.begin(), slots.end(), column,
                             [](const Slot& slot, ColumnIndex c) { return slot.column < c; });
  return it != slots.end() && it->column == column ? &*it : nullptr;
}

std::optional<std::string_view> DataRow::get(ColumnIndex column) const {
  const Slot* slot = find_slot(column);
  if (!slot) return std::nullopt;
  return std::string_view(storage_->text).substr(slot->offset, slot->length);
}

std::optional<std::string_view> DataRow::get(std::string_view column) const {
  auto index = columns_->find(column);
  if (!index) return std::nullopt;
  return get(*index);
}

void DataRow::set(std::string_view column, std::string_view text) {
  set(columns_->intern(column), text);
}

DataRow::Storage& DataRow::writable_storage() {
  if (!storage_) {
    storage_ = std::make_shared<Storage>();
  } else if (storage_.use_count() > 1) {
    // Shared with a copy: this row gets its own buffer, without garbage.
    auto own = std::make_shared<Storage>();
    // Slots are walked in column order and their texts packed back to back, so the new buffer has
    // no garbage and new offsets, while the other row keeps the old buffer unchanged.
    own->slots = storage_->slots;
    own->text.reserve(storage_->text.size() - storage_->garbage);
    for (auto& slot : own->slots) {
      const auto offset = static_cast<std::uint32_t>(own->text.size());
      own->text.append(storage_->text, slot.offset, slot.length);
      slot.offset = offset;
    }
    storage_ = std::move(own);
  }
  return *storage_;
}

// Repacks the texts in slot order: texts of 3 and 5 bytes land at offsets 0 and 3 in an 8-byte
// buffer, and garbage returns to zero.
void DataRow::compact(Storage& storage) {
  std::string text;
  text.reserve(storage.text.size() - storage.garbage);
  for (auto& slot : storage.slots) {
    const auto offset = static_cast<std::uint32_t>(text.size());
    text.append(storage.text, slot.offset, slot.length);
    slot.offset = offset;
  }
  storage.text = std::move(text);
  storage.garbage = 0;
}

void DataRow::set(ColumnIndex column, std::string_view text) {
  // `text` may point into this row's own buffer, which the steps below can
  // move or overwrite; such a text is copied first.
  std::string own_copy;
  // std::greater_equal and std::less give a total order even across unrelated pointers; a view
  // into this buffer is copied because writable_storage may replace the buffer and append may
  // reallocate it.
  if (storage_ && !storage_->text.empty() &&
      std::greater_equal<const char*>{}(text.data(), storage_->text.data()) &&
      std::less<const char*>{}(text.data(), storage_->text.data() + storage_->text.size())) {
    own_copy.assign(text);
    text = own_copy;
  }
  Storage& storage = writable_storage();
  auto& slots = storage.slots;
  auto it = std::lower_bound(slots.begin(), slots.end(), column,
                             [](const Slot& slot, ColumnIndex c) { return slot.column < c; });
  // A replacement no longer than the old text is written over it in place, and the unused tail
  // becomes garbage: overwriting 10 bytes with 4 adds 6 to garbage and leaves the buffer size
  // unchanged.
  if (it != slots.end() && it->column == column && text.size() <= it->length) {
    if (!text.empty()) std::memcpy(storage.text.data() + it->offset, text.data(), text.size());
    storage.garbage += it->length - text.size();
    it->length = static_cast<std::uint32_t>(text.size());
    return;
  }
  // Offsets and lengths are 32-bit, so the buffer must stay within that range after the append.
  if (storage.text.size() + text.size() > std::numeric_limits<std::uint32_t>::max()) {
    throw std::length_error("row text too long");
  }
  const auto offset = static_cast<std::uint32_t>(storage.text.size());
  storage.text.append(text);
  const Slot slot{column, offset, static_cast<std::uint32_t>(text.size())};
  if (it != slots.end() && it->column == column) {
    storage.garbage += it->length;
    *it = slot;
  } else {
    slots.insert(it, slot);
  }
  // Compaction needs over 64 garbage bytes making up more than half the buffer, e.g. 70 of 120, so
  // small rows are not rebuilt on every change.
  if (storage.garbage > 64 && storage.garbage * 2 > storage.text.size()) compact(storage);
}

DataRow::const_iterator DataRow::begin() const { return const_iterator(this, 0); }
DataRow::const_iterator DataRow::end() const { return const_iterator(this, size()); }

DataRow::Cell DataRow::const_iterator::operator*() const {
  const Slot& slot = row_->storage_->slots[position_];
  return Cell{slot.column, row_->columns_->name(slot.column),
              std::string_view(row_->storage_->text).substr(slot.offset, slot.length)};
}

// Each row holds a column once, so equal sizes plus a matching text in b for every name in a make
// the rows equal as maps.
bool operator==(const DataRow& a, const DataRow& b) {
  if (a.size() != b.size()) return false;
  for (const auto& cell : a) {
    auto other = b.get(cell.name);
    if (!other || *other != cell.text) return false;
  }
  return true;
}

}  // namespace velk
