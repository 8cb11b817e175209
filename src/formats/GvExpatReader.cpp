#include "formats/GvExpatReader.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include <expat.h>
#include <Poco/SAX/AttributesImpl.h>
#include <Poco/SAX/ContentHandler.h>
#include <Poco/SAX/LexicalHandler.h>
#include <Poco/SAX/SAXException.h>
#include <Poco/TextEncoding.h>

namespace {

using Poco::XML::XMLString;

// expat joins namespace URI, local name and prefix with this character.
constexpr char kNameSeparator = '\t';
// The most expat takes in one call.
constexpr size_t kMostPerCall = size_t{1} << 30;

struct ParserFree {
    void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
};

struct ExpatHandlers {
    Poco::XML::ContentHandler& content;
    Poco::XML::LexicalHandler& lexical;
    Poco::XML::AttributesImpl attributes;
    XMLString uri, localName, qname;
};

// "uri\tlocal\tprefix", "uri\tlocal" or "local" into its parts; qname is prefix:local or local.
void splitName(const char* name, XMLString& uri, XMLString& localName, XMLString& qname)
{
    const char* first = std::strchr(name, kNameSeparator);
    if (first == nullptr) {
        uri.clear();
        localName = name;
        qname = name;
        return;
    }
    uri.assign(name, first);
    const char* second = std::strchr(first + 1, kNameSeparator);
    if (second == nullptr) {
        localName = first + 1;
        qname = localName;
        return;
    }
    localName.assign(first + 1, second);
    qname = second + 1;
    qname += ':';
    qname += localName;
}

void startElement(void* data, const XML_Char* name, const XML_Char** atts)
{
    auto& reader = *static_cast<ExpatHandlers*>(data);
    reader.attributes.clear();
    XMLString attributeUri, attributeLocal, attributeQName;
    for (const XML_Char** att = atts; *att != nullptr; att += 2) {
        splitName(att[0], attributeUri, attributeLocal, attributeQName);
        reader.attributes.addAttribute(attributeUri, attributeLocal, attributeQName, "CDATA", att[1], true);
    }
    splitName(name, reader.uri, reader.localName, reader.qname);
    reader.content.startElement(reader.uri, reader.localName, reader.qname, reader.attributes);
}

void endElement(void* data, const XML_Char* name)
{
    auto& reader = *static_cast<ExpatHandlers*>(data);
    splitName(name, reader.uri, reader.localName, reader.qname);
    reader.content.endElement(reader.uri, reader.localName, reader.qname);
}

void characters(void* data, const XML_Char* text, int length)
{
    static_cast<ExpatHandlers*>(data)->content.characters(text, 0, length);
}

void startCdata(void* data)
{
    static_cast<ExpatHandlers*>(data)->lexical.startCDATA();
}

void endCdata(void* data)
{
    static_cast<ExpatHandlers*>(data)->lexical.endCDATA();
}

int refuseExternalEntity(XML_Parser, const XML_Char*, const XML_Char*, const XML_Char*, const XML_Char*)
{
    return XML_STATUS_ERROR;
}

int convertCharacter(void* data, const char* bytes)
{
    return static_cast<const Poco::TextEncoding*>(data)->convert(reinterpret_cast<const unsigned char*>(bytes));
}

// Encodings expat does not know itself, from the ones the text library knows.
int unknownEncoding(void*, const XML_Char* name, XML_Encoding* info)
{
    Poco::TextEncoding::Ptr encoding = Poco::TextEncoding::find(name);
    if (encoding.isNull())
        return XML_STATUS_ERROR;
    const Poco::TextEncoding::CharacterMap& map = encoding->characterMap();
    std::copy(std::begin(map), std::end(map), info->map);
    // The registry keeps the encoding for the life of the process.
    info->data = encoding.get();
    info->convert = convertCharacter;
    info->release = nullptr;
    return XML_STATUS_OK;
}

const char* errorText(XML_Error code)
{
    switch (code) {
    case XML_ERROR_NO_MEMORY: return "No memory";
    case XML_ERROR_SYNTAX: return "Syntax error";
    case XML_ERROR_NO_ELEMENTS: return "No element found";
    case XML_ERROR_INVALID_TOKEN: return "Invalid token";
    case XML_ERROR_UNCLOSED_TOKEN: return "Unclosed token";
    case XML_ERROR_PARTIAL_CHAR: return "Partial character";
    case XML_ERROR_TAG_MISMATCH: return "Tag mismatch";
    case XML_ERROR_DUPLICATE_ATTRIBUTE: return "Duplicate attribute";
    case XML_ERROR_JUNK_AFTER_DOC_ELEMENT: return "Junk after document element";
    case XML_ERROR_PARAM_ENTITY_REF: return "Illegal parameter entity reference";
    case XML_ERROR_UNDEFINED_ENTITY: return "Undefined entity";
    case XML_ERROR_RECURSIVE_ENTITY_REF: return "Recursive entity reference";
    case XML_ERROR_ASYNC_ENTITY: return "Asynchronous entity";
    case XML_ERROR_BAD_CHAR_REF: return "Reference to invalid character number";
    case XML_ERROR_BINARY_ENTITY_REF: return "Reference to binary entity";
    case XML_ERROR_ATTRIBUTE_EXTERNAL_ENTITY_REF: return "Reference to external entity in attribute";
    case XML_ERROR_MISPLACED_XML_PI: return "XML processing instruction not at start of external entity";
    case XML_ERROR_UNKNOWN_ENCODING: return "Unknown encoding";
    case XML_ERROR_INCORRECT_ENCODING: return "Encoding specified in XML declaration is incorrect";
    case XML_ERROR_UNCLOSED_CDATA_SECTION: return "Unclosed CDATA section";
    case XML_ERROR_EXTERNAL_ENTITY_HANDLING: return "Error in processing external entity reference";
    case XML_ERROR_NOT_STANDALONE: return "Document is not standalone";
    case XML_ERROR_UNDECLARING_PREFIX: return "Must not undeclare prefix";
    case XML_ERROR_UNBOUND_PREFIX: return "Unbound prefix";
    case XML_ERROR_XML_DECL: return "XML declaration not well-formed";
    case XML_ERROR_TEXT_DECL: return "Text declaration not well-formed";
    case XML_ERROR_PUBLICID: return "Illegal character(s) in public identifier";
    default: return XML_ErrorString(code);
    }
}

}  // namespace

void gvParseXmlDocument(const char* text, size_t length, Poco::XML::ContentHandler& content,
                        Poco::XML::LexicalHandler& lexical)
{
    const std::unique_ptr<XML_ParserStruct, ParserFree> parser(XML_ParserCreateNS(nullptr, kNameSeparator));
    if (!parser)
        throw Poco::XML::XMLException("No memory");
    ExpatHandlers reader{content, lexical, {}, {}, {}, {}};
    XML_SetReturnNSTriplet(parser.get(), 1);
    XML_SetUserData(parser.get(), &reader);
    XML_SetElementHandler(parser.get(), startElement, endElement);
    XML_SetCharacterDataHandler(parser.get(), characters);
    XML_SetCdataSectionHandler(parser.get(), startCdata, endCdata);
    XML_SetExternalEntityRefHandler(parser.get(), refuseExternalEntity);
    XML_SetParamEntityParsing(parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);
    XML_SetUnknownEncodingHandler(parser.get(), unknownEncoding, nullptr);

    content.startDocument();
    size_t done = 0;
    do {
        const size_t piece = std::min(length - done, kMostPerCall);
        const bool last = done + piece == length;
        if (XML_Parse(parser.get(), text + done, static_cast<int>(piece), last ? 1 : 0) != XML_STATUS_OK) {
            throw Poco::XML::SAXParseException(errorText(XML_GetErrorCode(parser.get())), XMLString(), XMLString(),
                                               static_cast<int>(XML_GetCurrentLineNumber(parser.get())),
                                               static_cast<int>(XML_GetCurrentColumnNumber(parser.get())));
        }
        done += piece;
    } while (done < length);
    content.endDocument();
}
