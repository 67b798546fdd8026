// Streaming XML parsing of zip entries with expat.
//
// A handler sees element starts and ends by local name (any namespace prefix
// dropped, so "x:c" and "c" are the same element) and the character data in
// between. The parser never recurses on nesting: depth is only counted, and
// documents nested deeper than a fixed bound, or carrying a document type
// declaration (which OOXML never has), are refused.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "platform/xlsx/zip_archive.hpp"

namespace velk {

/// Receives the events of one XML document.
class XmlHandler {
 public:
  virtual ~XmlHandler() = default;
  /// An element starts; `attrs` is expat's null-terminated name/value list.
  virtual void on_start(std::string_view name, const char** attrs) = 0;
  /// An element ends.
  virtual void on_end(std::string_view name) = 0;
  /// Character data (may come in several pieces for one text node).
  virtual void on_text(std::string_view /*text*/) {}

  /// Stops the parse with `text` as its error.
  void stop_with(std::string text) {
    if (!stopped_) {
      stopped_ = true;
      stop_text_ = std::move(text);
    }
  }
  bool stopped() const { return stopped_; }
  const std::string& stop_text() const { return stop_text_; }

 private:
  bool stopped_ = false;
  std::string stop_text_;
};

/// The name without its namespace prefix ("r:id" -> "id").
std::string_view local_name(const char* name);

/// The value of the attribute with local name `name`, or nullptr.
const char* find_attr(const char** attrs, std::string_view name);

/// Parses the inflated entry read by `reader` with `handler`: UTF-8 parts
/// with our own tokenizer, parts declared in another encoding with expat.
/// Errors: the reader's, "malformed XML in {entry} (line {}, column {}): {}",
/// the handler's stop text, the depth and document-type refusals.
Result<void> parse_xml(ZipEntryReader& reader, XmlHandler& handler);

/// Parses with expat, beginning with `already_read`, the bytes of the entry
/// taken from `reader` before.
Result<void> parse_xml_expat(ZipEntryReader& reader, XmlHandler& handler, std::string_view already_read);

}  // namespace velk
