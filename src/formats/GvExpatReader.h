#pragma once

// Runs expat over a whole document in memory and reports it to a SAX content and lexical handler. The
// document goes to expat in one call: fed in small pieces, expat scans an unfinished token again from its
// start with each piece, which makes long attribute values quadratic. Namespaces are processed and names
// reported with their prefixes; external entities are refused; errors are thrown as SAXParseException.

#include <cstddef>

namespace Poco::XML {
class ContentHandler;
class LexicalHandler;
}  // namespace Poco::XML

void gvParseXmlDocument(const char* text, size_t length, Poco::XML::ContentHandler& content,
                        Poco::XML::LexicalHandler& lexical);
