// The namespace declarations in scope while a document is parsed, and from
// them which elements the handler sees (XmlHandler::reads_namespace). Used
// by both parsers, our tokenizer and the expat one, so that they report the
// same elements.
//
// Declarations are rare (writers put them on the root element), so the
// per-element work is a look at the prefix: an unprefixed element reads
// one flag, a prefixed one the last prefix looked up or, after a change of
// scope, the declarations in scope from the innermost out.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/xml/xml_stream.hpp"

namespace velk {

class NamespaceScope {
 public:
  explicit NamespaceScope(const XmlHandler& handler) : handler_(handler) {}

  /// Brings the declarations among `attrs` (a null-terminated name/value
  /// list) into scope; answers how many there were, for leave().
  std::uint32_t enter(const char** attrs) {
    std::uint32_t count = 0;
    for (; *attrs != nullptr; attrs += 2) {
      const std::string_view key(attrs[0]);
      if (!is_namespace_declaration(key)) continue;
      const std::string_view uri(attrs[1]);
      // An empty name leaves the prefix in no namespace (for the default
      // namespace, what "xmlns=\"\"" means).
      const bool read = uri.empty() || handler_.reads_namespace(uri);
      bindings_.push_back({std::string(key.size() == 5 ? std::string_view() : key.substr(6)), read});
      ++count;
    }
    if (count > 0) rescope();
    return count;
  }

  /// Takes the last `count` declarations out of scope.
  void leave(std::uint32_t count) {
    if (count != 0) [[unlikely]] drop(count);
  }

  /// Whether the element whose name has the prefix `prefix` (empty for
  /// none) is the handler's.
  bool reads(std::string_view prefix) {
    if (prefix.empty()) return default_read_;
    if (memo_valid_ && prefix == memo_prefix_) return memo_read_;
    return remember(prefix);
  }

  /// Whether unprefixed elements are the handler's where the scope stands.
  bool reads_unprefixed() const { return default_read_; }

  /// The declarations in scope, innermost last: each prefix (empty for the
  /// default namespace) and whether the handler reads its elements.
  using Binding = XmlPieceState::Binding;
  const std::vector<Binding>& bindings() const { return bindings_; }
  /// Puts the declarations `bindings` in scope instead of those it had.
  void restore(const std::vector<Binding>& bindings) {
    bindings_ = bindings;
    rescope();
  }

 private:

  [[gnu::noinline]] void drop(std::uint32_t count) {
    bindings_.resize(bindings_.size() - count);
    rescope();
  }

  [[gnu::noinline]] bool remember(std::string_view prefix) {
    memo_prefix_.assign(prefix);
    memo_read_ = lookup(prefix);
    memo_valid_ = true;
    return memo_read_;
  }

  bool lookup(std::string_view prefix) const {
    for (auto it = bindings_.rbegin(); it != bindings_.rend(); ++it)
      if (it->prefix == prefix) return it->read;
    return true;  // nothing binds it
  }

  void rescope() {
    default_read_ = lookup({});
    memo_valid_ = false;
  }

  const XmlHandler& handler_;
  std::vector<Binding> bindings_;
  bool default_read_ = true;
  bool memo_valid_ = false;
  bool memo_read_ = true;
  std::string memo_prefix_;
};

}  // namespace velk
