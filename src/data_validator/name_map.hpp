// NameMap: the two-way name maps of the validator (Japanese name <->
// romanised name), as loaded from the rules database.
//
// Beside the map it keeps every key's full Unicode lower-case form, made once
// when the key is inserted, so the prefecture look-ups compare against
// ready lower-cased keys instead of lower-casing the whole map per call.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace velk {

class NameMap {
 public:
  /// Sets `key` to `value`; a key already present keeps its place and
  /// takes the new value.
  void insert_or_assign(const std::string& key, const std::string& value);

  /// The value under exactly `key`, or null.
  const std::string* find(std::string_view key) const;
  bool contains(std::string_view key) const { return find(key) != nullptr; }
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  const std::unordered_map<std::string, std::string>& entries() const { return entries_; }

  /// The value of the first key whose lower-case form equals the lower-cased
  /// text (trimmed of White_Space), else of the first key that begins with
  /// it; null when none does or the trimmed text is empty.
  const std::string* find_by_prefix(std::string_view text) const;

  /// As find_by_prefix, then also the first key whose lower-case form occurs
  /// anywhere inside the lower-cased text.
  const std::string* find_by_contains(std::string_view text) const;

 private:
  struct LoweredKey {
    std::string lowered;
    const std::string* value;  ///< points into entries_ (nodes never move)
  };
  enum class Pass { Equal, Prefix, Contained };
  const std::string* first_match(std::string_view query, Pass pass) const;
  const std::string* look_up(std::string_view text, bool contained_too) const;

  std::unordered_map<std::string, std::string> entries_;
  std::vector<LoweredKey> lowered_keys_;  ///< one per key, in insertion order
};

}  // namespace velk
