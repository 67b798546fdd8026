#include "data_validator/name_map.hpp"

#include "common/unicode_text.hpp"

namespace velk {

void NameMap::insert_or_assign(const std::string& key, const std::string& value) {
  auto [it, inserted] = entries_.insert_or_assign(key, value);
  if (inserted) lowered_keys_.push_back(LoweredKey{unicode_lower(key), &it->second});
}

const std::string* NameMap::find(std::string_view key) const {
  const auto it = entries_.find(std::string(key));
  return it == entries_.end() ? nullptr : &it->second;
}

const std::string* NameMap::first_match(std::string_view query, Pass pass) const {
  for (const LoweredKey& key : lowered_keys_) {
    const std::string_view lowered = key.lowered;
    const bool hit = pass == Pass::Equal    ? lowered == query
                     : pass == Pass::Prefix ? lowered.starts_with(query)
                                            : query.find(lowered) != std::string_view::npos;
    if (hit) return key.value;
  }
  return nullptr;
}

const std::string* NameMap::look_up(std::string_view text, bool contained_too) const {
  const std::string_view trimmed = trim_unicode_white_space(text);
  if (trimmed.empty()) return nullptr;
  const std::string query = unicode_lower(trimmed);
  // Each pass walks all keys before the next begins, so an equal key always
  // wins over one that only begins with the query, and that over a key that
  // is only contained in it.
  if (const auto* value = first_match(query, Pass::Equal)) return value;
  if (const auto* value = first_match(query, Pass::Prefix)) return value;
  return contained_too ? first_match(query, Pass::Contained) : nullptr;
}

const std::string* NameMap::find_by_prefix(std::string_view text) const {
  return look_up(text, false);
}

const std::string* NameMap::find_by_contains(std::string_view text) const {
  return look_up(text, true);
}

}  // namespace velk
