#include "formats/GvExpatReader.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <expat.h>
#include <Poco/SAX/SAXException.h>
#include <Poco/TextEncoding.h>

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
    return text.substr(first + 1, second == std::string_view::npos ? std::string_view::npos : second - first - 1);
}

// A long attribute value of plain ASCII whose white space was masked before parsing (offsets into the
// document). Given its spaces, tabs and line breaks, expat would normalise the value token by token; masked,
// it copies it as one run, and the value is normalised here when its element is reported.
struct MaskedValue {
    uint32_t tag = 0;    // the element's '<'
    uint32_t begin = 0;  // the value, without its quotes
    uint32_t end = 0;
    uint32_t lines = 0;  // line breaks in the value (CR LF counts once)
    uint32_t lineStart = 0;  // where the value's last line begins, when it has breaks
};

// Values shorter than this are left to expat: masking pays for itself on long ones.
constexpr size_t kShortestMasked = 256;

// The masks of space, tab, line feed and carriage return; a value holding any of them is left to expat.
constexpr char kMaskSpace = '~';
constexpr char kMaskTab = '`';
constexpr char kMaskLineFeed = '^';
constexpr char kMaskReturn = '|';

struct ParseState {
    GvXmlContentHandler* content = nullptr;
    XML_Parser parser = nullptr;
    char* text = nullptr;
    std::vector<MaskedValue> masked;
    size_t nextMasked = 0;
    std::vector<const char*> pairs;
};

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Finds the long plain values of the document's start tags and masks their white space. It follows the
// well-formed document's structure and stops at the first thing it does not follow, leaving the rest to
// expat, whose verdict on a malformed document is then the same: a masked value is plain text to expat
// either way. Documents that may declare attribute types (an internal DTD subset) or that are not in UTF-8
// are left whole.
class ValueMasker {
public:
    ValueMasker(char* text, size_t size, std::vector<MaskedValue>& masked)
        : text_(text), end_(text + size), masked_(masked)
    {
    }

    void run()
    {
        char* at = text_;
        if (startsWith(at, "\xEF\xBB\xBF"))
            at += 3;
        if (end_ - at >= 2 && (at[0] == 0 || at[1] == 0 || static_cast<unsigned char>(at[0]) >= 0xFE))
            return;
        if (startsWith(at, "<?xml") && end_ - at > 5 && isSpace(at[5]) && !declaresUtf8(at + 5))
            return;
        while (at != nullptr && at < end_)
            at = next(at);
    }

private:
    bool startsWith(const char* at, std::string_view prefix) const
    {
        return static_cast<size_t>(end_ - at) >= prefix.size() && std::memcmp(at, prefix.data(), prefix.size()) == 0;
    }

    const char* find(const char* at, std::string_view what) const
    {
        const std::string_view rest(at, static_cast<size_t>(end_ - at));
        const size_t found = rest.find(what);
        return found == std::string_view::npos ? nullptr : at + found;
    }

    // The XML declaration's encoding, when it names one, is UTF-8 or its ASCII subset.
    bool declaresUtf8(const char* at) const
    {
        const char* close = find(at, "?>");
        if (close == nullptr)
            return false;
        const std::string_view declaration(at, static_cast<size_t>(close - at));
        size_t i = declaration.find("encoding");
        if (i == std::string_view::npos)
            return true;
        i += 8;
        while (i < declaration.size() && (isSpace(declaration[i]) || declaration[i] == '='))
            ++i;
        if (i >= declaration.size() || (declaration[i] != '"' && declaration[i] != '\''))
            return false;
        const size_t close_quote = declaration.find(declaration[i], i + 1);
        if (close_quote == std::string_view::npos)
            return false;
        std::string name(declaration.substr(i + 1, close_quote - i - 1));
        for (char& c : name)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return name == "utf-8" || name == "us-ascii";
    }

    // From text content to past the next markup; null to stop.
    char* next(char* at)
    {
        at = static_cast<char*>(std::memchr(at, '<', static_cast<size_t>(end_ - at)));
        if (at == nullptr)
            return nullptr;
        if (startsWith(at, "<!--")) {
            const char* dashes = find(at + 4, "--");
            return dashes != nullptr && dashes + 2 < end_ && dashes[2] == '>' ? const_cast<char*>(dashes) + 3 : nullptr;
        }
        if (startsWith(at, "<![CDATA[")) {
            const char* close = find(at + 9, "]]>");
            return close != nullptr ? const_cast<char*>(close) + 3 : nullptr;
        }
        if (startsWith(at, "<?")) {
            const char* close = find(at + 2, "?>");
            return close != nullptr ? const_cast<char*>(close) + 2 : nullptr;
        }
        if (startsWith(at, "<!DOCTYPE"))
            return doctype(at + 9);
        if (startsWith(at, "<!"))
            return nullptr;
        if (startsWith(at, "</")) {
            auto* close = static_cast<char*>(std::memchr(at, '>', static_cast<size_t>(end_ - at)));
            return close != nullptr ? close + 1 : nullptr;
        }
        return startTag(at);
    }

    // Past a DOCTYPE without an internal subset; null at one.
    char* doctype(char* at)
    {
        char quote = 0;
        for (; at < end_; ++at) {
            if (quote != 0) {
                quote = *at == quote ? 0 : quote;
            } else if (*at == '"' || *at == '\'') {
                quote = *at;
            } else if (*at == '[') {
                return nullptr;
            } else if (*at == '>') {
                return at + 1;
            }
        }
        return nullptr;
    }

    char* skipSpace(char* at) const
    {
        while (at < end_ && isSpace(*at))
            ++at;
        return at;
    }

    // Past the name that starts at the position; the same position when there is none.
    char* skipName(char* at) const
    {
        while (at < end_ && !isSpace(*at) && *at != '/' && *at != '>' && *at != '=' && *at != '<' && *at != '"' &&
               *at != '\'')
            ++at;
        return at;
    }

    char* startTag(char* tag)
    {
        char* at = skipName(tag + 1);
        if (at == tag + 1)
            return nullptr;
        for (;;) {
            char* spaced = skipSpace(at);
            if (spaced >= end_)
                return nullptr;
            if (*spaced == '>')
                return spaced + 1;
            if (*spaced == '/')
                return spaced + 1 < end_ && spaced[1] == '>' ? spaced + 2 : nullptr;
            if (spaced == at)
                return nullptr;
            const char* name = spaced;
            at = skipName(spaced);
            if (at == name)
                return nullptr;
            const std::string_view attribute(name, static_cast<size_t>(at - name));
            at = skipSpace(at);
            if (at >= end_ || *at != '=')
                return nullptr;
            at = skipSpace(at + 1);
            if (at >= end_ || (*at != '"' && *at != '\''))
                return nullptr;
            char* begin = at + 1;
            auto* close = static_cast<char*>(std::memchr(begin, *at, static_cast<size_t>(end_ - begin)));
            if (close == nullptr)
                return nullptr;
            // Prefixed names and namespace declarations are expat's to resolve.
            const bool plainName = attribute.find(':') == std::string_view::npos && attribute != "xmlns";
            if (plainName && static_cast<size_t>(close - begin) >= kShortestMasked && !mask(tag, begin, close))
                return nullptr;
            at = close + 1;
        }
    }

    // Masks a plain value's white space; false at a '<', which ends the masking.
    bool mask(char* tag, char* begin, char* end)
    {
        MaskedValue value;
        value.tag = static_cast<uint32_t>(tag - text_);
        value.begin = static_cast<uint32_t>(begin - text_);
        value.end = static_cast<uint32_t>(end - text_);
        for (char* at = begin; at < end;) {
#if defined(__SSE2__)
            if (end - at >= 16 && maskBlock(at, value)) {
                at += 16;
                continue;
            }
#endif
            for (char* const blockEnd = std::min(at + 16, end); at < blockEnd; ++at) {
                const char c = *at;
                if (c > ' ' && c < 0x7F && c != '&' && c != '<' && c != kMaskSpace && c != kMaskTab &&
                    c != kMaskLineFeed && c != kMaskReturn)
                    continue;
                switch (c) {
                case ' ': *at = kMaskSpace; continue;
                case '\t': *at = kMaskTab; continue;
                case '\n':
                    *at = kMaskLineFeed;
                    break;
                case '\r':
                    *at = kMaskReturn;
                    if (at + 1 < end && at[1] == '\n')
                        continue;
                    break;
                default:
                    unmask(begin, at);
                    return c != '<';
                }
                ++value.lines;
                value.lineStart = static_cast<uint32_t>(at + 1 - text_);
            }
        }
        masked_.push_back(value);
        return true;
    }

#if defined(__SSE2__)
    // Masks 16 bytes holding only printable ASCII, spaces, tabs and line feeds; false, untouched, otherwise.
    bool maskBlock(char* at, MaskedValue& value) const
    {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        const __m128i space = _mm_cmpeq_epi8(bytes, _mm_set1_epi8(' '));
        const __m128i tab = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\t'));
        const __m128i lineFeed = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n'));
        __m128i special =
            _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('&')), _mm_cmpeq_epi8(bytes, _mm_set1_epi8('<')));
        for (const char c : {kMaskSpace, kMaskTab, kMaskLineFeed, kMaskReturn})
            special = _mm_or_si128(special, _mm_cmpeq_epi8(bytes, _mm_set1_epi8(c)));
        // Signed bytes: those from 0x80 up are below ' ' too.
        const __m128i inRange =
            _mm_and_si128(_mm_cmpgt_epi8(bytes, _mm_set1_epi8(' ')), _mm_cmplt_epi8(bytes, _mm_set1_epi8(0x7F)));
        const __m128i blank = _mm_or_si128(_mm_or_si128(space, tab), lineFeed);
        if (_mm_movemask_epi8(_mm_or_si128(_mm_andnot_si128(special, inRange), blank)) != 0xFFFF)
            return false;
        const __m128i masks = _mm_or_si128(_mm_or_si128(_mm_and_si128(space, _mm_set1_epi8(kMaskSpace)),
                                                        _mm_and_si128(tab, _mm_set1_epi8(kMaskTab))),
                                           _mm_and_si128(lineFeed, _mm_set1_epi8(kMaskLineFeed)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at), _mm_or_si128(_mm_andnot_si128(blank, bytes), masks));
        if (const auto feeds = static_cast<unsigned>(_mm_movemask_epi8(lineFeed)); feeds != 0) {
            value.lines += static_cast<uint32_t>(std::popcount(feeds));
            value.lineStart = static_cast<uint32_t>(at - text_) + static_cast<uint32_t>(std::bit_width(feeds));
        }
        return true;
    }
#endif

    static void unmask(char* begin, char* end)
    {
        for (char* at = begin; at < end; ++at) {
            switch (*at) {
            case kMaskSpace: *at = ' '; break;
            case kMaskTab: *at = '\t'; break;
            case kMaskLineFeed: *at = '\n'; break;
            case kMaskReturn: *at = '\r'; break;
            default: break;
            }
        }
    }

    char* text_;
    char* end_;
    std::vector<MaskedValue>& masked_;
};

#if defined(__SSE2__)
// Turns the masks of 16 bytes into spaces at out; false, with nothing written, at a carriage return.
bool normaliseBlock(const char* at, char* out)
{
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(kMaskReturn))) != 0)
        return false;
    const __m128i blank = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(kMaskSpace)),
                                                    _mm_cmpeq_epi8(bytes, _mm_set1_epi8(kMaskTab))),
                                       _mm_cmpeq_epi8(bytes, _mm_set1_epi8(kMaskLineFeed)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                     _mm_or_si128(_mm_andnot_si128(blank, bytes), _mm_and_si128(blank, _mm_set1_epi8(' '))));
    return true;
}
#endif

// The masked value as expat would have given it, written over its own text and ended by a zero (at most
// where its closing quote was): each space, tab and line break (CR LF as one) becomes a space.
const char* normalise(char* text, const MaskedValue& value)
{
    char* out = text + value.begin;
    const char* at = out;
    const char* end = text + value.end;
    while (at < end) {
#if defined(__SSE2__)
        // The block is read whole before it is written, at or before its place.
        if (end - at >= 16 && normaliseBlock(at, out)) {
            at += 16;
            out += 16;
            continue;
        }
#endif
        for (const char* const blockEnd = std::min(at + 16, end); at < blockEnd; ++at) {
            switch (*at) {
            case kMaskReturn:
                if (at + 1 < end && at[1] == kMaskLineFeed)
                    ++at;
                [[fallthrough]];
            case kMaskSpace:
            case kMaskTab:
            case kMaskLineFeed:
                *out++ = ' ';
                break;
            default:
                *out++ = *at;
                break;
            }
        }
    }
    *out = '\0';
    return text + value.begin;
}

// The attribute name that ends before a value's "=" and opening quote.
std::string_view nameBefore(const char* text, const MaskedValue& value)
{
    const char* at = text + value.begin - 1;
    while (isSpace(at[-1]))
        --at;
    --at;  // the '='
    while (isSpace(at[-1]))
        --at;
    const char* end = at;
    while (!isSpace(at[-1]))
        --at;
    return {at, static_cast<size_t>(end - at)};
}

// The element's attributes with its masked values, if it has any, normalised.
const char** unmaskedPairs(ParseState& state, const char** atts)
{
    const auto tag = static_cast<uint64_t>(XML_GetCurrentByteIndex(state.parser));
    while (state.nextMasked < state.masked.size() && state.masked[state.nextMasked].tag < tag)
        ++state.nextMasked;
    if (state.nextMasked == state.masked.size() || state.masked[state.nextMasked].tag != tag)
        return atts;
    state.pairs.clear();
    for (const char** at = atts; *at != nullptr; at += 2) {
        state.pairs.push_back(at[0]);
        state.pairs.push_back(at[1]);
    }
    state.pairs.push_back(nullptr);
    for (; state.nextMasked < state.masked.size() && state.masked[state.nextMasked].tag == tag; ++state.nextMasked) {
        const MaskedValue& value = state.masked[state.nextMasked];
        const std::string_view name = nameBefore(state.text, value);
        for (size_t i = 0; state.pairs[i] != nullptr; i += 2) {
            if (state.pairs[i] == name) {
                state.pairs[i + 1] = normalise(state.text, value);
                break;
            }
        }
    }
    return state.pairs.data();
}

GvXmlContentHandler& handler(void* data)
{
    return *static_cast<ParseState*>(data)->content;
}

void startElement(void* data, const XML_Char* name, const XML_Char** atts)
{
    handler(data).startElement(localPart(name), GvXmlAttributes(unmaskedPairs(*static_cast<ParseState*>(data), atts)));
}

void endElement(void* data, const XML_Char*)
{
    handler(data).endElement();
}

void characters(void* data, const XML_Char* text, int length)
{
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

struct TextPosition {
    int line = 0;
    int column = 0;
};

// Where expat stopped, in the document as it was read: the line breaks of masked values are counted back in.
TextPosition errorPosition(const ParseState& state)
{
    TextPosition position{static_cast<int>(XML_GetCurrentLineNumber(state.parser)),
                          static_cast<int>(XML_GetCurrentColumnNumber(state.parser))};
    const XML_Index index = XML_GetCurrentByteIndex(state.parser);
    if (index < 0)
        return position;
    const auto stop = static_cast<uint64_t>(index);
    uint64_t lineStart = 0;
    for (const MaskedValue& value : state.masked) {
        if (value.begin >= stop)
            break;
        if (value.end <= stop) {
            position.line += static_cast<int>(value.lines);
            lineStart = value.lines > 0 ? value.lineStart : lineStart;
            continue;
        }
        // Stopped inside a value, which is still masked.
        for (uint64_t at = value.begin; at < stop; ++at) {
            const char c = state.text[at];
            if (c == kMaskLineFeed || (c == kMaskReturn && !(at + 1 < stop && state.text[at + 1] == kMaskLineFeed))) {
                ++position.line;
                lineStart = at + 1;
            }
        }
    }
    if (lineStart == 0)
        return position;
    // The column counts characters from the start of the line, unless a line of the text outside values began
    // since.
    int column = 0;
    for (uint64_t at = lineStart; at < stop; ++at) {
        const auto c = static_cast<unsigned char>(state.text[at]);
        if (c == '\n' || c == '\r')
            return position;
        if ((c & 0xC0) != 0x80)
            ++column;
    }
    position.column = column;
    return position;
}

}  // namespace

GvXmlAttributes::GvXmlAttributes(const char** pairs) : pairs_(pairs)
{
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
    const size_t second = first == std::string_view::npos ? first : name.find(kNameSeparator, first + 1);
    return second != std::string_view::npos && name.substr(second + 1) == "xml";
}

const char* GvXmlAttributes::find(std::string_view name) const
{
    for (int i = 0; i < count_; ++i) {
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
    return std::max({2 * capacity_, size_ + n, size_t{1}});
}

char* GvXmlDocument::reserve(size_t n)
{
    if (data_ != nullptr && capacity_ - size_ >= n)
        return data_ + size_;
    const size_t grown = std::min(grownCapacity(n), kMostBytes);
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
    parser_ = std::move(parser);
    data_ = buffer;
    capacity_ = grown;
    return data_ + size_;
}

void GvXmlDocument::parse(GvXmlContentHandler& content)
{
    if (data_ == nullptr && reserve(1) == nullptr)
        throw Poco::XML::XMLException("No memory");
    XML_Parser parser = parser_.get();
    ParseState state;
    state.content = &content;
    state.parser = parser;
    state.text = data_;
    ValueMasker(data_, size_, state.masked).run();
    XML_SetReturnNSTriplet(parser, 1);
    XML_SetUserData(parser, &state);
    XML_SetElementHandler(parser, startElement, endElement);
    XML_SetCharacterDataHandler(parser, characters);
    XML_SetCdataSectionHandler(parser, startCdata, endCdata);
    XML_SetExternalEntityRefHandler(parser, refuseExternalEntity);
    XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_NEVER);
    XML_SetUnknownEncodingHandler(parser, unknownEncoding, nullptr);

    content.startDocument();
    if (XML_ParseBuffer(parser, static_cast<int>(size_), 1) != XML_STATUS_OK) {
        const TextPosition position = errorPosition(state);
        throw Poco::XML::SAXParseException(errorText(XML_GetErrorCode(parser)), Poco::XML::XMLString(),
                                           Poco::XML::XMLString(), position.line, position.column);
    }
    content.endDocument();
}
