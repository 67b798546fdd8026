// ScriptScope: the named values that one script evaluation sees, listed on
// the C++ side for one-off evaluations (the passes fill the engine's own
// layered scope instead, script_engine.hpp).
//
// A scope is a plain list of entries; the engine loads them in push order,
// so when two entries share a name the later one hides the earlier one.
// clear() keeps the storage, so one scope object can be refilled for every
// evaluation without allocating.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velk {

/// The kinds of script value the natives and scopes deal in.
enum class ScriptKind : std::uint8_t { Integer, Float, Text, Boolean };

/// One value read from a scope; `text` points into the scope.
struct ScopeValue {
  ScriptKind kind = ScriptKind::Text;
  std::int64_t integer = 0;
  double number = 0;
  bool boolean = false;
  std::string_view text;
};

class ScriptScope {
 public:
  void push_integer(std::string_view name, std::int64_t value);
  void push_float(std::string_view name, double value);
  void push_text(std::string_view name, std::string_view value);
  void push_bool(std::string_view name, bool value);

  /// Hides every earlier entry called `name`: find() answers nothing for it
  /// until a later entry of that name is pushed.
  void push_hidden(std::string_view name);

  /// Removes every entry (the storage is kept for the next filling).
  void clear();

  /// A position in the scope, to come back to with truncate(): a part that
  /// many evaluations share is pushed once, and each evaluation adds its own
  /// entries after it.
  struct Mark {
    std::size_t entries = 0;
    std::size_t bytes = 0;
  };
  Mark mark() const { return Mark{entries_.size(), bytes_.size()}; }
  /// Removes the entries pushed after `mark`.
  void truncate(Mark mark);
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }

  /// The value of the latest entry called `name`; false when there is none.
  bool find(std::string_view name, ScopeValue& value) const;

  /// Calls `visit(name, value, hidden)` for every entry in push order;
  /// `hidden` marks an entry of push_hidden (its value means nothing).
  template <class Visit>
  void visit(Visit&& visit) const {
    for (const Entry& entry : entries_) visit(name_of(entry), value_of(entry), entry.hidden);
  }

 private:
  struct Entry {
    std::uint32_t name_offset;
    std::uint32_t name_size;
    ScriptKind kind;
    bool boolean;
    bool hidden;
    std::uint32_t text_offset;
    std::uint32_t text_size;
    union {
      std::int64_t integer;
      double number;
    };
  };
  Entry& push(std::string_view name, ScriptKind kind);
  std::string_view name_of(const Entry& entry) const {
    return std::string_view(bytes_.data() + entry.name_offset, entry.name_size);
  }
  ScopeValue value_of(const Entry& entry) const;

  std::vector<Entry> entries_;
  std::string bytes_;  ///< names and texts of all entries, back to back
};

}  // namespace velk
