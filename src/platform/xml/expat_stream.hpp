// Parsing with expat, for the parts that the tokenizer does not read: those
// declared in an encoding other than UTF-8 (or starting with a UTF-16
// byte-order mark). The handler sees the same events as from the tokenizer,
// under the same namespace rules (xml_namespaces.hpp), depth bound and
// refusal of document type declarations.
#pragma once

#include <string_view>

#include "common/result.hpp"
#include "platform/xml/xml_stream.hpp"
#include "platform/zip/zip_archive.hpp"

namespace velk {

/// Parses with expat, beginning with `already_read`, the bytes of the entry
/// taken from `reader` before.
Result<void> parse_xml_expat(ZipEntryReader& reader, XmlHandler& handler, std::string_view already_read);

}  // namespace velk
