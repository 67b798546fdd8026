/*
 * Keeps a scope's entries in one vector and every name and text back to back in one string, so
 * entries hold offsets rather than pointers and clear or truncate keep the storage. find scans
 * from the newest entry back, so a later or hidden entry of a name wins.
 */
#include "data_validator/script_scope.hpp"

namespace velk {

// The returned reference points into entries_ and holds only until the next push.
ScriptScope::Entry& ScriptScope::push(std::string_view name, ScriptKind kind) {
  Entry& entry = entries_.emplace_back();
  entry.name_offset = static_cast<std::uint32_t>(bytes_.size());
  entry.name_size = static_cast<std::uint32_t>(name.size());
  entry.kind = kind;
  entry.boolean = false;
  entry.hidden = false;
  entry.text_offset = 0;
  entry.text_size = 0;
  entry.integer = 0;
  bytes_.append(name);
  return entry;
}

void ScriptScope::push_integer(std::string_view name, std::int64_t value) {
  push(name, ScriptKind::Integer).integer = value;
}

void ScriptScope::push_float(std::string_view name, double value) {
  push(name, ScriptKind::Float).number = value;
}

void ScriptScope::push_text(std::string_view name, std::string_view value) {
  Entry& entry = push(name, ScriptKind::Text);
  // The text follows its name: in an empty scope, push_text("v", "ab") puts the name at 0 (size 1)
  // and the text at 1 (size 2).
  entry.text_offset = static_cast<std::uint32_t>(bytes_.size());
  entry.text_size = static_cast<std::uint32_t>(value.size());
  bytes_.append(value);
}

void ScriptScope::push_bool(std::string_view name, bool value) {
  push(name, ScriptKind::Boolean).boolean = value;
}

void ScriptScope::push_hidden(std::string_view name) {
  push(name, ScriptKind::Text).hidden = true;
}

// Surviving entries point only into bytes before the mark, so their offsets stay valid.
void ScriptScope::truncate(Mark mark) {
  entries_.resize(mark.entries);
  bytes_.resize(mark.bytes);
}

void ScriptScope::clear() {
  entries_.clear();
  bytes_.clear();
}

ScopeValue ScriptScope::value_of(const Entry& entry) const {
  ScopeValue value;
  value.kind = entry.kind;
  switch (entry.kind) {
    case ScriptKind::Integer: value.integer = entry.integer; break;
    case ScriptKind::Float: value.number = entry.number; break;
    case ScriptKind::Boolean: value.boolean = entry.boolean; break;
    case ScriptKind::Text: value.text = std::string_view(bytes_.data() + entry.text_offset, entry.text_size); break;
  }
  return value;
}

bool ScriptScope::find(std::string_view name, ScopeValue& value) const {
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
    if (name_of(*it) != name) continue;
    // Stops the search, so earlier entries of the name stay unseen.
    if (it->hidden) return false;
    value = value_of(*it);
    return true;
  }
  return false;
}

}  // namespace velk
