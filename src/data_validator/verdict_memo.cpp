#include "data_validator/verdict_memo.hpp"

namespace velk {
namespace {

// After this many lookups a slot that answered fewer than a quarter of them
// stops: its texts are mostly new.
constexpr std::uint32_t kTrialLookups = 256;
// Texts one slot remembers at most; later ones are judged by the script.
constexpr std::size_t kMaxTexts = 2048;

}  // namespace

void VerdictMemo::reset(std::size_t rules, std::size_t columns) {
  columns_ = columns;
  slots_.clear();
  slots_.resize(rules * (columns + 1));
}

void VerdictMemo::turn_off(Slot& slot) {
  slot.off = true;
  std::unordered_map<std::string_view, bool>().swap(slot.by_text);
}

std::optional<bool> VerdictMemo::recall(std::size_t index, const std::optional<std::string_view>& text) {
  Slot& slot = slots_[index];
  if (slot.off) return std::nullopt;
  ++slot.lookups;
  std::optional<bool> found;
  if (!text) {
    found = slot.without_cell;
  } else if (auto it = slot.by_text.find(*text); it != slot.by_text.end()) {
    found = it->second;
  }
  if (found) ++slot.hits;
  else if (slot.lookups >= kTrialLookups && slot.hits * 4 < slot.lookups) turn_off(slot);
  return found;
}

void VerdictMemo::remember(std::size_t index, const std::optional<std::string_view>& text, bool verdict) {
  Slot& slot = slots_[index];
  if (slot.off) return;
  if (!text) slot.without_cell = verdict;
  else if (slot.by_text.size() < kMaxTexts) slot.by_text.emplace(*text, verdict);
}

}  // namespace velk
