// Streaming XML parsing of zip entries: UTF-8 parts with our own tokenizer,
// which works on the inflated bytes in place and lets a handler take plain
// stretches straight from them (XmlHandler::skim); parts declared in another
// encoding with expat (expat_stream.hpp). Both report the same events.
//
// A handler sees the starts and ends of the elements of its own namespaces
// by local name (the prefix dropped, so "x:c" with x bound to SpreadsheetML
// and "c" under a default SpreadsheetML namespace are the same element) and
// the character data in between. The parser never recurses on nesting:
// depth is only counted, and documents nested deeper than a fixed bound, or
// carrying a document type declaration (which OOXML never has), are refused.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "platform/zip/zip_archive.hpp"

namespace velk {

/// SpreadsheetML's namespace, in the transitional or the strict form of
/// the format.
bool is_spreadsheet_namespace(std::string_view uri);
/// The namespace of a package's relationship parts.
inline constexpr std::string_view kRelationshipsNamespace =
    "http://schemas.openxmlformats.org/package/2006/relationships";

/// Whether the attribute name `key` declares a namespace ("xmlns" or
/// "xmlns:p").
inline bool is_namespace_declaration(std::string_view key) {
  return key.size() >= 5 && key[0] == 'x' && key.starts_with("xmlns") && (key.size() == 5 || key[5] == ':');
}

/// Receives the events of one XML document.
class XmlHandler {
 public:
  virtual ~XmlHandler() = default;
  /// Whether the elements of the namespace `uri` are the handler's. Writers
  /// put elements of their own namespaces, under the local names of ours,
  /// into extension lists and alternate content; the parser does not report
  /// those, though their text still goes to on_text and elements of the
  /// handler's namespaces inside them are reported. Elements in no
  /// namespace, or under a prefix no declaration binds, are reported as
  /// well, so that documents without declarations read as they are meant.
  /// Asked once for each namespace declaration.
  virtual bool reads_namespace(std::string_view uri) const = 0;
  /// An element starts; `attrs` is a null-terminated name/value list (the
  /// form expat gives; the tokenizer builds the same).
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

  /// While skimming() is true, the tokenizer (expat never skims) offers the
  /// handler the unread bytes whose encoding it has checked, wherever it
  /// stands between tokens inside the document's element. The handler may
  /// take from the front whole elements (and the blanks before them) that it
  /// decides straight from the bytes, as long as it has proved them
  /// well-formed and acts on them exactly as the events of their tokens would
  /// have; it answers how many bytes it took, and the parser goes on after
  /// them. What it does not take is parsed as usual. Elements taken are at
  /// most four levels deep, unprefixed and declare no namespace; bytes are
  /// offered only where unprefixed elements are in one of the handler's
  /// namespaces. The parser never reads more for a skim, so it reads the
  /// document in the same steps and reports any fault at the same place as
  /// without one.
  virtual std::size_t skim(std::string_view /*bytes*/) { return 0; }
  bool skimming() const { return skimming_; }

 protected:
  void set_skimming(bool on) { skimming_ = on; }

 private:
  bool stopped_ = false;
  bool skimming_ = false;
  std::string stop_text_;
};

/// Where a parse stands between two tokens inside the document's element:
/// the elements open there and the namespace declarations in scope. Two
/// parses standing alike go on alike over the same bytes.
struct XmlPieceState {
  struct Binding {
    std::string prefix;  ///< empty for the default namespace
    bool read;           ///< the handler reads the namespace's elements
    bool operator==(const Binding&) const = default;
  };
  /// An open element that declares namespaces or that the handler was not
  /// told of.
  struct Scope {
    std::size_t depth;
    std::uint32_t declarations;
    bool reported;
    bool operator==(const Scope&) const = default;
  };
  std::vector<std::string> open_elements;  ///< names as written, outermost first
  std::vector<Scope> scopes;
  std::vector<Binding> bindings;
  bool operator==(const XmlPieceState&) const = default;
};

/// The name without its namespace prefix ("r:id" -> "id").
std::string_view local_name(const char* name);

/// The value of the attribute with local name `name`, or nullptr.
const char* find_attr(const char** attrs, std::string_view name);

/// Parses the inflated entry read by `reader` with `handler`: UTF-8 parts
/// with our own tokenizer, parts declared in another encoding with expat.
/// Errors: the reader's, "malformed XML in {entry} (line {}, column {}): {}",
/// the handler's stop text, the depth and document-type refusals.
/// With `read_ahead`, a UTF-8 part longer than the first reads is inflated
/// on a thread of its own ahead of the parse (ZipEntryReader::read_ahead),
/// which changes nothing of the outcome.
Result<void> parse_xml(ZipEntryReader& reader, XmlHandler& handler, bool read_ahead = false);

/// Parses `bytes`, a piece of the UTF-8 part `name`, as parse_xml would
/// parse these bytes of the part: from its beginning when `start` is null,
/// else standing where `start` says, which is where the parse of the bytes
/// before them ended. Answers where the parse stands at the piece's end;
/// `last` when the part ends with the piece, which then checks the
/// document's end as parse_xml does. Errors are parse_xml's (positions
/// counted from the piece's start), and a part in another encoding fails.
/// A piece may hold tokens that parse_xml, which holds the part a few
/// bytes at a time, would refuse as too long: such a piece fails too.
/// The parse spends `bytes` and leaves their buffer in it, of unspecified
/// contents, for the caller to fill with the next piece (fresh pages cost
/// a fault each).
Result<XmlPieceState> parse_xml_piece(std::string& bytes, const std::string& name, XmlHandler& handler,
                                      const XmlPieceState* start, bool last);

}  // namespace velk
