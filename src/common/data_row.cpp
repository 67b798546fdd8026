#include "common/data_row.hpp"

#include <algorithm>
#include <bit>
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

// The frozen part: one allocation holding, after this header, the owner of
// the kept texts (only when there is one), a bitmap of the columns present
// with an empty text, the slots of the other columns sorted by column, and
// their bytes. A slot's bytes run from the end of the slot before it to its
// own end: the text itself, or, for a kept text, where it lies and its
// length. An empty column beyond the bitmap's reach (a far column index
// that a bitmap would spend more bytes on than a slot) takes a slot of no
// bytes.
namespace {

// A slot: its column and the end of its bytes, whose top bit tells a kept
// text. A block whose columns and bytes fit in sixteen bits (nearly every
// converted row) has narrow slots, any other wide ones.
template <class Int>
struct SlotOf {
  Int column;
  Int end;
  static constexpr Int kKept = Int{1} << (sizeof(Int) * 8 - 1);
};
using WideSlot = SlotOf<std::uint32_t>;
using NarrowSlot = SlotOf<std::uint16_t>;

// Where a kept text lies, as a frozen block stores it (unaligned).
struct KeptText {
  const char* data;
  std::uint32_t length;
};
constexpr std::uint32_t kKeptTextBytes = sizeof(const char*) + sizeof(std::uint32_t);

constexpr std::uint32_t kBitsPerWord = 64;
// The most bitmap words a block holds; columns beyond them take slots.
constexpr std::uint32_t kMostWords = std::numeric_limits<std::uint16_t>::max();

}  // namespace

struct DataRow::Frozen {
  std::atomic<std::uint32_t> refs{1};
  std::uint32_t columns = 0;     // columns held: slots and empty bits
  std::uint32_t slot_count = 0;
  std::uint16_t words = 0;       // 64-bit words of the empty-column bitmap
  bool has_owner = false;
  bool narrow = false;           // NarrowSlot, else WideSlot

  std::shared_ptr<const void>* owner_slot() { return reinterpret_cast<std::shared_ptr<const void>*>(this + 1); }
  const std::shared_ptr<const void>* owner() const {
    return has_owner ? reinterpret_cast<const std::shared_ptr<const void>*>(this + 1) : nullptr;
  }
  const std::byte* after_header() const {
    return reinterpret_cast<const std::byte*>(this + 1) + (has_owner ? sizeof(std::shared_ptr<const void>) : 0);
  }
  const std::uint64_t* empties() const { return reinterpret_cast<const std::uint64_t*>(after_header()); }
  std::uint32_t bits_end() const { return std::uint32_t{words} * kBitsPerWord; }
  template <class Slot>
  const Slot* slots() const {
    return reinterpret_cast<const Slot*>(empties() + words);
  }
  const char* text() const {
    return reinterpret_cast<const char*>(empties() + words) +
           std::size_t{slot_count} * (narrow ? sizeof(NarrowSlot) : sizeof(WideSlot));
  }

  bool is_empty_column(ColumnIndex column) const {
    return column < bits_end() && ((empties()[column / kBitsPerWord] >> (column % kBitsPerWord)) & 1);
  }
  /// The first empty column at or after `from`, or bits_end().
  std::uint32_t next_empty(std::uint32_t from) const {
    const std::uint32_t end = bits_end();
    if (from >= end) return end;
    std::uint32_t word = from / kBitsPerWord;
    std::uint64_t bits = empties()[word] & (~std::uint64_t{0} << (from % kBitsPerWord));
    while (bits == 0) {
      if (++word == words) return end;
      bits = empties()[word];
    }
    return word * kBitsPerWord + static_cast<std::uint32_t>(std::countr_zero(bits));
  }

  ColumnIndex column_at(std::uint32_t at) const {
    return narrow ? slots<NarrowSlot>()[at].column : slots<WideSlot>()[at].column;
  }
  bool kept_at(std::uint32_t at) const {
    return narrow ? (slots<NarrowSlot>()[at].end & NarrowSlot::kKept) : (slots<WideSlot>()[at].end & WideSlot::kKept);
  }
  std::uint32_t end_at(std::uint32_t at) const {
    return narrow ? slots<NarrowSlot>()[at].end & ~NarrowSlot::kKept : slots<WideSlot>()[at].end & ~WideSlot::kKept;
  }
  /// The slot of `column`, or slot_count when there is none.
  std::uint32_t find(ColumnIndex column) const {
    return narrow ? find_in(slots<NarrowSlot>(), column) : find_in(slots<WideSlot>(), column);
  }
  template <class Slot>
  std::uint32_t find_in(const Slot* first, ColumnIndex column) const {
    const Slot* last = first + slot_count;
    auto it = std::lower_bound(first, last, column,
                               [](const Slot& slot, ColumnIndex c) { return slot.column < c; });
    return it != last && it->column == column ? static_cast<std::uint32_t>(it - first) : slot_count;
  }
  std::string_view text_at(std::uint32_t at) const {
    const std::uint32_t begin = at == 0 ? 0 : end_at(at - 1);
    const std::uint32_t end = end_at(at);
    if (!kept_at(at)) return std::string_view(text() + begin, end - begin);
    KeptText kept;
    std::memcpy(&kept.data, text() + begin, sizeof kept.data);
    std::memcpy(&kept.length, text() + begin + sizeof kept.data, sizeof kept.length);
    return std::string_view(kept.data, kept.length);
  }

  static std::size_t bytes(bool has_owner, std::uint32_t words, std::uint32_t slot_count, bool narrow,
                           std::size_t text_size) {
    return sizeof(Frozen) + (has_owner ? sizeof(std::shared_ptr<const void>) : 0) +
           words * sizeof(std::uint64_t) + slot_count * (narrow ? sizeof(NarrowSlot) : sizeof(WideSlot)) +
           text_size;
  }
};

void DataRow::release(Frozen* frozen) {
  if (frozen && frozen->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    if (frozen->has_owner) std::destroy_at(frozen->owner_slot());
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

std::size_t DataRow::frozen_count() const { return frozen_ ? frozen_->columns : 0; }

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

std::optional<std::string_view> DataRow::get_frozen(ColumnIndex column) const {
  if (!frozen_) return std::nullopt;
  if (frozen_->is_empty_column(column)) return std::string_view("");
  if (const std::uint32_t at = frozen_->find(column); at < frozen_->slot_count) return frozen_->text_at(at);
  return std::nullopt;
}

bool DataRow::frozen_holds(ColumnIndex column) const {
  return frozen_ && (frozen_->is_empty_column(column) || frozen_->find(column) < frozen_->slot_count);
}

std::string_view DataRow::text_of(const Slot& slot) const {
  if (slot.length & kKeptFlag) {
    return std::string_view(reinterpret_cast<const char*>(slot.where), slot.length & ~kKeptFlag);
  }
  return std::string_view(changes_->text.data() + slot.where, slot.length);
}

std::optional<std::string_view> DataRow::get(ColumnIndex column) const {
  if (const Slot* slot = find_change(column)) return text_of(*slot);
  return get_frozen(column);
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

bool DataRow::frozen_part_gives(ColumnIndex column, std::string_view text) const {
  return frozen_ && !find_change(column) && get_frozen(column) == text;
}

void DataRow::set(ColumnIndex column, std::string_view text) {
  if (text.size() >= kKeptFlag) throw std::length_error("cell text too long");
  // Setting the text that the frozen part gives already changes nothing, and
  // would only cost the row changes of its own (a copy of a built row is
  // often set to the texts it shares).
  if (frozen_part_gives(column, text)) return;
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
                           (frozen_ && frozen_->owner() && *frozen_->owner() != owner);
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
    if (!frozen_holds(column)) ++own.added;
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

namespace {

/// One column of a row about to be frozen.
struct FrozenPart {
  ColumnIndex column;
  std::string_view text;
  bool kept;
};

/// How many bitmap words cover the empty columns most cheaply: each word
/// costs as much as one slot, so the bitmap reaches as far as it saves
/// slots. `empties` are the empty columns in order.
std::uint32_t bitmap_words(const std::vector<ColumnIndex>& empties) {
  std::size_t best_cost = empties.size();  // in slots, with no bitmap
  std::uint32_t best = 0;
  for (std::size_t i = 0; i < empties.size(); ++i) {
    const std::size_t words = std::size_t{empties[i]} / kBitsPerWord + 1;
    if (words > kMostWords) break;
    const std::size_t cost = words + (empties.size() - i - 1);
    if (cost < best_cost) {
      best_cost = cost;
      best = static_cast<std::uint32_t>(words);
    }
  }
  return best;
}

/// Writes the slots of the parts that the bitmap leaves out, and their bytes
/// behind them.
template <class Slot>
void write_slots(Slot* slot, std::size_t slot_count, const std::vector<FrozenPart>& parts, std::uint32_t bits_end) {
  using Int = decltype(Slot::end);
  char* text = reinterpret_cast<char*>(slot + slot_count);
  std::uint32_t text_at = 0;
  for (const FrozenPart& part : parts) {
    if (part.text.empty() && part.column < bits_end) continue;
    const Int column = static_cast<Int>(part.column);
    if (part.kept && !part.text.empty()) {
      const char* data = part.text.data();
      const auto length = static_cast<std::uint32_t>(part.text.size());
      std::memcpy(text + text_at, &data, sizeof data);
      std::memcpy(text + text_at + sizeof data, &length, sizeof length);
      text_at += kKeptTextBytes;
      *slot++ = Slot{column, static_cast<Int>(text_at | Slot::kKept)};
    } else {
      if (!part.text.empty()) std::memcpy(text + text_at, part.text.data(), part.text.size());
      text_at += static_cast<std::uint32_t>(part.text.size());
      *slot++ = Slot{column, static_cast<Int>(text_at)};
    }
  }
}

}  // namespace

void DataRow::freeze() {
  if (!changes_) return;
  // The row's columns in order, the change winning over the frozen text.
  thread_local std::vector<FrozenPart> parts;
  thread_local std::vector<ColumnIndex> empties;
  parts.clear();
  empties.clear();
  for (auto it = begin(); it != end(); ++it) {
    const Cell cell = *it;
    bool kept;
    if (it.side() < 0) {
      kept = it.slot_column_ <= it.empty_at_ && frozen_->kept_at(static_cast<std::uint32_t>(it.frozen_at_));
    } else {
      kept = changes_->slots[it.changes_at_].length & kKeptFlag;
    }
    if (cell.text.empty()) empties.push_back(cell.column);
    parts.push_back(FrozenPart{cell.column, cell.text, kept});
  }
  const std::uint32_t words = bitmap_words(empties);
  const std::uint32_t bits_end = words * kBitsPerWord;
  std::size_t slot_count = 0;
  std::size_t text_size = 0;
  ColumnIndex last_slot_column = 0;
  for (const FrozenPart& part : parts) {
    if (part.text.empty() && part.column < bits_end) continue;
    ++slot_count;
    last_slot_column = part.column;
    if (!part.text.empty()) text_size += part.kept ? kKeptTextBytes : part.text.size();
  }
  if (text_size >= WideSlot::kKept) throw std::length_error("row text too long");
  const bool narrow = last_slot_column < NarrowSlot::kKept * 2 && text_size < NarrowSlot::kKept;

  Frozen* frozen = nullptr;
  if (!parts.empty()) {
    const std::shared_ptr<const void>& owner =
        changes_->owner ? changes_->owner : (frozen_ && frozen_->owner() ? *frozen_->owner() : changes_->owner);
    const bool has_owner = owner != nullptr;
    const std::size_t bytes =
        Frozen::bytes(has_owner, words, static_cast<std::uint32_t>(slot_count), narrow, text_size);
    static_assert(sizeof(Frozen) % alignof(std::shared_ptr<const void>) == 0);
    std::byte* block = static_cast<std::byte*>(::operator new(bytes));
    frozen = new (block) Frozen;
    frozen->columns = static_cast<std::uint32_t>(parts.size());
    frozen->slot_count = static_cast<std::uint32_t>(slot_count);
    frozen->words = static_cast<std::uint16_t>(words);
    frozen->has_owner = has_owner;
    frozen->narrow = narrow;
    std::byte* at = block + sizeof(Frozen);
    if (has_owner) {
      new (at) std::shared_ptr<const void>(owner);
      at += sizeof(std::shared_ptr<const void>);
    }
    auto* bits = reinterpret_cast<std::uint64_t*>(at);
    std::fill(bits, bits + words, std::uint64_t{0});
    for (const FrozenPart& part : parts) {
      if (part.text.empty() && part.column < bits_end) {
        bits[part.column / kBitsPerWord] |= std::uint64_t{1} << (part.column % kBitsPerWord);
      }
    }
    if (narrow) {
      write_slots(reinterpret_cast<NarrowSlot*>(bits + words), slot_count, parts, bits_end);
    } else {
      write_slots(reinterpret_cast<WideSlot*>(bits + words), slot_count, parts, bits_end);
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

DataRow::const_iterator DataRow::begin() const { return const_iterator(this, false); }

DataRow::const_iterator DataRow::end() const { return const_iterator(this, true); }

DataRow::const_iterator::const_iterator(const DataRow* row, bool at_end) : row_(row), frozen_(row->frozen_) {
  const Changes* changes = row->changes_.get();
  if (at_end) {
    frozen_at_ = frozen_ ? frozen_->slot_count : 0;
    changes_at_ = changes ? changes->slots.size() : 0;
    return;
  }
  if (frozen_) {
    text_ = frozen_->text();
    if (frozen_->slot_count) slot_column_ = frozen_->column_at(0);
    const std::uint32_t first = frozen_->next_empty(0);
    if (first < frozen_->bits_end()) {
      empty_at_ = first;
      empty_bits_ = frozen_->empties()[first / kBitsPerWord] >> (first % kBitsPerWord) << (first % kBitsPerWord);
    }
  }
  if (changes && !changes->slots.empty()) changed_column_ = changes->slots.front().column;
}

void DataRow::const_iterator::next_empty() {
  empty_bits_ &= empty_bits_ - 1;
  auto word = static_cast<std::uint32_t>(empty_at_ / kBitsPerWord);
  while (empty_bits_ == 0) {
    if (++word >= frozen_->words) {
      empty_at_ = kNone;
      return;
    }
    empty_bits_ = frozen_->empties()[word];
  }
  empty_at_ = word * kBitsPerWord + static_cast<std::uint32_t>(std::countr_zero(empty_bits_));
}

DataRow::Cell DataRow::const_iterator::operator*() const {
  const ColumnTable& names = *row_->columns_;
  if (side() < 0) {
    if (empty_at_ < slot_column_) {
      const auto column = static_cast<ColumnIndex>(empty_at_);
      return Cell{column, names.name(column), std::string_view("")};
    }
    const auto at = static_cast<std::uint32_t>(frozen_at_);
    const std::uint32_t end = frozen_->end_at(at);
    const std::string_view text = frozen_->kept_at(at) ? frozen_->text_at(at)
                                                               : std::string_view(text_ + text_begin_, end - text_begin_);
    return Cell{slot_column_, names.name(slot_column_), text};
  }
  const Slot& slot = row_->changes_->slots[changes_at_];
  return Cell{slot.column, names.name(slot.column), row_->text_of(slot)};
}

DataRow::const_iterator& DataRow::const_iterator::operator++() {
  const int at = side();
  if (at <= 0) {
    if (empty_at_ < slot_column_) {
      next_empty();
    } else {
      const auto at = static_cast<std::uint32_t>(frozen_at_);
      text_begin_ = frozen_->end_at(at);
      frozen_at_ = at + 1;
      slot_column_ = at + 1 < frozen_->slot_count ? frozen_->column_at(at + 1) : kNone;
    }
  }
  if (at >= 0) {
    const auto& slots = row_->changes_->slots;
    ++changes_at_;
    changed_column_ = changes_at_ < slots.size() ? slots[changes_at_].column : kNone;
  }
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
