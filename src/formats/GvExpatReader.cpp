/*
 * Gathers a document in expat's buffer through reserve and commit, then turns expat's callbacks
 * into calls on a content handler. parse masks the attribute values in place, installs the static
 * callbacks and hands the whole buffer over. The callbacks reach the handler and the masks through
 * a ParseState on parse's stack. Byte offsets tie the two halves together: an element's offset
 * selects the values to unmask, and an event's offset corrects the line and column expat counted
 * in the masked text.
 */
#include "formats/GvExpatReader.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include <expat.h>
#include <Poco/SAX/SAXException.h>
#include <Poco/TextEncoding.h>

#include "formats/GvXmlValueMasks.h"

namespace {

// expat joins namespace URI, local name and prefix with this character.
constexpr char kNameSeparator = '\t';

// "uri\tlocal\tprefix", "uri\tlocal" or "local": the local name.
std::string_view localPart(const char* name)
{
    const std::string_view text(name);
    const size_t first = text.find(kNameSeparator);
    if (first == std::string_view::npos)
        return text;
    const size_t second = text.find(kNameSeparator, first + 1);
    // For "u\tlang\txml" the separators are at 1 and 6, so this takes 4 characters from 2: "lang".
    // Without a second separator the rest of the name is taken.
    return text.substr(first + 1, second == std::string_view::npos ? std::string_view::npos : second - first - 1);
}

// The user data of the callbacks. It lives only as long as parse runs, and parsing_ points at its
// masks for the same reason.
struct ParseState {
    GvXmlContentHandler* content = nullptr;
    XML_Parser parser = nullptr;
    GvXmlValueMasks masks;
};

GvXmlContentHandler& handler(void* data)
{
    return *static_cast<ParseState*>(data)->content;
}

void startElement(void* data, const XML_Char* name, const XML_Char** atts)
{
    auto& state = *static_cast<ParseState*>(data);
    // In a start handler this is the offset of the tag in the buffer. The masks are looked up by
    // it, so it must count from the same start as the text given to mask.
    const auto tag = static_cast<uint64_t>(XML_GetCurrentByteIndex(state.parser));
    state.content->startElement(localPart(name), GvXmlAttributes(state.masks.unmask(tag, atts)));
}

void endElement(void* data, const XML_Char*)
{
    handler(data).endElement();
}

void characters(void* data, const XML_Char* text, int length)
{
    // expat's text has no closing zero; the length is the only bound.
    handler(data).characters(std::string_view(text, static_cast<size_t>(length)));
}

void startCdata(void* data)
{
    handler(data).startCDATA();
}

void endCdata(void* data)
{
    handler(data).endCDATA();
}

int refuseExternalEntity(XML_Parser, const XML_Char*, const XML_Char*, const XML_Char*, const XML_Char*)
{
    // This value makes expat stop the parse with XML_ERROR_EXTERNAL_ENTITY_HANDLING, which parse
    // then throws.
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
    // Both libraries describe lead bytes alike: a value from 0 up is the character itself, -1 a
    // malformed byte, and -n the start of an n-byte sequence that convertCharacter decodes. The
    // table can therefore be copied as it is.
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
    // Codes without a text of their own here get expat's wording.
    default: return XML_ErrorString(code);
    }
}

}  // namespace

GvXmlAttributes::GvXmlAttributes(const char** pairs) : pairs_(pairs)
{
    // expat ends the array with a null where the next name would stand: with two attributes,
    // entries 0 and 2 are names and entry 4 is null, so the count is 2.
    while (pairs_[2 * count_] != nullptr)
        ++count_;
}

std::string_view GvXmlAttributes::localName(int i) const
{
    return localPart(pairs_[2 * i]);
}

bool GvXmlAttributes::hasXmlPrefix(int i) const
{
    const std::string_view name(pairs_[2 * i]);
    const size_t first = name.find(kNameSeparator);
    // A name without a first separator carries npos over to second and so answers false; a name of
    // two parts has no prefix either.
    const size_t second = first == std::string_view::npos ? first : name.find(kNameSeparator, first + 1);
    return second != std::string_view::npos && name.substr(second + 1) == "xml";
}

const char* GvXmlAttributes::find(std::string_view name) const
{
    for (int i = 0; i < count_; ++i) {
        // The whole stored name is compared, so a prefixed attribute, which begins with its URI,
        // does not match its bare local name.
        if (pairs_[2 * i] == name)
            return pairs_[2 * i + 1];
    }
    return nullptr;
}

void GvXmlDocument::ParserFree::operator()(XML_ParserStruct* parser) const
{
    XML_ParserFree(parser);
}

GvXmlDocument::GvXmlDocument() = default;

GvXmlDocument::~GvXmlDocument() = default;

size_t GvXmlDocument::grownCapacity(size_t n) const
{
    // With 100 bytes of capacity, 90 used and 50 more wanted, this gives 200 rather than 140. The
    // 1 keeps the result above zero for an empty document.
    return std::max({2 * capacity_, size_ + n, size_t{1}});
}

char* GvXmlDocument::reserve(size_t n)
{
    if (data_ != nullptr && capacity_ - size_ >= n)
        return data_ + size_;
    const size_t grown = std::min(grownCapacity(n), kMostBytes);
    // Doubling may be clipped to kMostBytes and still suffice; only when the clipped size cannot
    // hold the text plus n is the request refused. The text already held stays usable after any
    // null answer, since no member has changed yet.
    if (grown < size_ + n)
        return nullptr;
    // Text given to expat's buffer cannot be grown by expat before it is parsed, so a larger document moves
    // to a new parser's buffer; the growth is geometric, so the moves copy less than the text.
    std::unique_ptr<XML_ParserStruct, ParserFree> parser(XML_ParserCreateNS(nullptr, kNameSeparator));
    char* buffer = parser ? static_cast<char*>(XML_GetBuffer(parser.get(), static_cast<int>(grown))) : nullptr;
    if (buffer == nullptr)
        return nullptr;
    if (size_ > 0)
        std::memcpy(buffer, data_, size_);
    // The assignment frees the old parser and the buffer data_ still points into, so the copy has
    // to come first. Pointers from earlier reserve or data calls end here.
    parser_ = std::move(parser);
    data_ = buffer;
    capacity_ = grown;
    return data_ + size_;
}

void GvXmlDocument::parse(GvXmlContentHandler& content)
{
    // An empty document still needs a parser and a buffer; expat then reports that no element was
    // found.
    if (data_ == nullptr && reserve(1) == nullptr)
        throw Poco::XML::XMLException("No memory");
    XML_Parser parser = parser_.get();
    ParseState state;
    state.content = &content;
    state.parser = parser;
    // Must precede the parse, as expat reads this same memory. size_ is passed on unchanged, so
    // masking has to keep the text's length.
    state.masks.mask(data_, size_);
    // Without triplets expat leaves the prefix out of the names, and hasXmlPrefix could not
    // recognise "xml".
    XML_SetReturnNSTriplet(parser, 1);
    XML_SetUserData(parser, &state);
    XML_SetElementHandler(parser, startElement, endElement);
    XML_SetCharacterDataHandler(parser, characters);
    XML_SetCdataSectionHandler(parser, startCdata, endCdata);
    XML_SetExternalEntityRefHandler(parser, refuseExternalEntity);
    XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_NEVER);
    XML_SetUnknownEncodingHandler(parser, unknownEncoding, nullptr);

    content.startDocument();
    // Set only around the expat call: during startDocument and endDocument, currentLine gives -1
    // and stop does nothing.
    parsing_ = &state.masks;
    const XML_Status status = XML_ParseBuffer(parser, static_cast<int>(size_), 1);
    parsing_ = nullptr;
    // A stop asked for by the handler is not an error, so it returns before the throw, and
    // endDocument is not called.
    if (status != XML_STATUS_OK && XML_GetErrorCode(parser) == XML_ERROR_ABORTED)
        return;
    if (status != XML_STATUS_OK) {
        auto line = static_cast<int>(XML_GetCurrentLineNumber(parser));
        auto column = static_cast<int>(XML_GetCurrentColumnNumber(parser));
        // expat answers a negative index when it has no position; line and column then stay as
        // expat gave them.
        if (const XML_Index index = XML_GetCurrentByteIndex(parser); index >= 0)
            state.masks.correctPosition(static_cast<uint64_t>(index), line, column);
        throw Poco::XML::SAXParseException(errorText(XML_GetErrorCode(parser)), Poco::XML::XMLString(),
                                           Poco::XML::XMLString(), line, column);
    }
    content.endDocument();
}

int GvXmlDocument::currentLine() const
{
    if (parsing_ == nullptr)
        return -1;
    auto line = static_cast<int>(XML_GetCurrentLineNumber(parser_.get()));
    auto column = static_cast<int>(XML_GetCurrentColumnNumber(parser_.get()));
    if (const XML_Index index = XML_GetCurrentByteIndex(parser_.get()); index >= 0)
        parsing_->correctPosition(static_cast<uint64_t>(index), line, column);
    return line;
}

void GvXmlDocument::stop()
{
    // XML_FALSE makes the stop final, so expat fails with XML_ERROR_ABORTED, the code parse looks
    // for. A resumable stop would give a different status.
    if (parsing_ != nullptr)
        XML_StopParser(parser_.get(), XML_FALSE);
}
