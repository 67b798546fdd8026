/*
 * Parses an XML entry with expat and passes its events to an XmlHandler. Each element start is
 * checked against a depth bound and the namespace scope, then reported by local name. A stack of
 * open elements makes each end match its start. Every callback halts expat once the handler has
 * stopped. parse_xml_expat() reads the entry straight into expat's buffer until the reader answers
 * no bytes, and answers the handler's stop text ahead of expat's own error.
 */
#include "platform/xml/expat_stream.hpp"

#include <expat.h>

#include <cstring>
#include <memory>
#include <vector>

#include "platform/xml/xml_namespaces.hpp"

namespace velk {
namespace {

constexpr int kMaxDepth = 256;
// Bytes asked of the reader per call (256 KiB), read into expat's own buffer.
constexpr int kBufferSize = 1 << 18;

struct ParseState {
  ParseState(XML_Parser p, XmlHandler& h) : parser(p), handler(&h), scope(h) {}
  XML_Parser parser;
  XmlHandler* handler;
  int depth = 0;
  NamespaceScope scope;
  // Per open element: the declarations it brought into scope, and whether
  // the handler was told of its start.
  struct Open {
    std::uint32_t declarations;
    bool reported;
  };
  std::vector<Open> open;
};

// The prefix of a qualified name ("x:c" -> "x"), empty for none.
std::string_view prefix_of(const char* name) {
  const char* colon = std::strrchr(name, ':');
  return colon != nullptr ? std::string_view(name, static_cast<std::size_t>(colon - name)) : std::string_view();
}

void XMLCALL start_element(void* data, const XML_Char* name, const XML_Char** attrs) {
  auto* state = static_cast<ParseState*>(data);
  // The element is entered in the scope and pushed even when it is refused or not reported, so
  // end_element always pops its own record.
  const std::uint32_t declarations = state->scope.enter(attrs);
  const bool too_deep = ++state->depth > kMaxDepth;
  // An element is reported only under a prefix the scope reads; its end is then reported too, and
  // otherwise neither is.
  const bool reported = !too_deep && state->scope.reads(prefix_of(name));
  state->open.push_back({declarations, reported});
  if (too_deep) {
    state->handler->stop_with("XML nested deeper than " + std::to_string(kMaxDepth) + " levels");
  } else if (reported) {
    state->handler->on_start(local_name(name), attrs);
  }
  // XML_FALSE makes the stop final: the parse cannot be resumed, and the current parse call
  // returns an error.
  if (state->handler->stopped()) XML_StopParser(state->parser, XML_FALSE);
}

void XMLCALL end_element(void* data, const XML_Char* name) {
  auto* state = static_cast<ParseState*>(data);
  --state->depth;
  if (state->open.empty()) return;
  const ParseState::Open open = state->open.back();
  state->open.pop_back();
  if (open.reported) state->handler->on_end(local_name(name));
  state->scope.leave(open.declarations);
  if (state->handler->stopped()) XML_StopParser(state->parser, XML_FALSE);
}

void XMLCALL character_data(void* data, const XML_Char* text, int length) {
  auto* state = static_cast<ParseState*>(data);
  // Text is passed on whether or not its element was reported.
  state->handler->on_text(std::string_view(text, static_cast<std::size_t>(length)));
  if (state->handler->stopped()) XML_StopParser(state->parser, XML_FALSE);
}

void XMLCALL start_doctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
  auto* state = static_cast<ParseState*>(data);
  state->handler->stop_with("document type declarations are not allowed");
  XML_StopParser(state->parser, XML_FALSE);
}

std::string expat_error(XML_Parser parser, const std::string& entry) {
  return "malformed XML in " + entry + " (line " + std::to_string(XML_GetCurrentLineNumber(parser)) +
         ", column " + std::to_string(XML_GetCurrentColumnNumber(parser)) +
         "): " + XML_ErrorString(XML_GetErrorCode(parser));
}

struct ParserDeleter {
  void operator()(XML_ParserStruct* parser) const { XML_ParserFree(parser); }
};

}  // namespace

Result<void> parse_xml_expat(ZipEntryReader& reader, XmlHandler& handler, std::string_view already_read) {
  std::unique_ptr<XML_ParserStruct, ParserDeleter> parser(XML_ParserCreate(nullptr));
  if (!parser) return fail("out of memory for the XML parser");
  ParseState state(parser.get(), handler);
  XML_SetUserData(parser.get(), &state);
  XML_SetElementHandler(parser.get(), start_element, end_element);
  XML_SetCharacterDataHandler(parser.get(), character_data);
  XML_SetStartDoctypeDeclHandler(parser.get(), start_doctype);
  // The bytes taken earlier go first, as a non-final chunk, so expat sees the document from its
  // start.
  if (!already_read.empty() &&
      XML_Parse(parser.get(), already_read.data(), static_cast<int>(already_read.size()), 0) != XML_STATUS_OK) {
    // A stop also makes expat fail, so the handler's text is checked first and wins over expat's
    // message.
    if (handler.stopped()) return fail(handler.stop_text());
    return fail(expat_error(parser.get(), reader.name()));
  }
  for (;;) {
    // Reading straight into expat's buffer saves a copy. A read of zero bytes marks the end, and
    // the final flag makes expat check that the document is complete.
    void* buffer = XML_GetBuffer(parser.get(), kBufferSize);
    if (buffer == nullptr) return fail("out of memory for the XML parser");
    auto got = reader.read(static_cast<char*>(buffer), kBufferSize);
    if (!got) return std::move(got).take_error();
    const bool last = *got == 0;
    const XML_Status status = XML_ParseBuffer(parser.get(), static_cast<int>(*got), last ? 1 : 0);
    if (handler.stopped()) return fail(handler.stop_text());
    if (status != XML_STATUS_OK) return fail(expat_error(parser.get(), reader.name()));
    if (last) return {};
  }
}

}  // namespace velk
