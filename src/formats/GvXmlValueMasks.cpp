#include "formats/GvXmlValueMasks.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cstring>
#include <string>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

using MaskedValue = GvXmlMaskedValue;

// Values shorter than this are left to expat: masking pays for itself on long ones.
constexpr size_t kShortestMasked = 256;

// The masks of space, tab, line feed and carriage return; a value holding any of them is left to expat.
constexpr char kMaskSpace = '~';
constexpr char kMaskTab = '`';
constexpr char kMaskLineFeed = '^';
constexpr char kMaskReturn = '|';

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

}  // namespace

void GvXmlValueMasks::mask(char* text, size_t size)
{
    text_ = text;
    values_.clear();
    next_ = 0;
    ValueMasker(text, size, values_).run();
}

const char** GvXmlValueMasks::unmask(uint64_t tag, const char** pairs)
{
    while (next_ < values_.size() && values_[next_].tag < tag)
        ++next_;
    if (next_ == values_.size() || values_[next_].tag != tag)
        return pairs;
    pairs_.clear();
    for (const char** at = pairs; *at != nullptr; at += 2) {
        pairs_.push_back(at[0]);
        pairs_.push_back(at[1]);
    }
    pairs_.push_back(nullptr);
    for (; next_ < values_.size() && values_[next_].tag == tag; ++next_) {
        const MaskedValue& value = values_[next_];
        const std::string_view name = nameBefore(text_, value);
        for (size_t i = 0; pairs_[i] != nullptr; i += 2) {
            if (pairs_[i] == name) {
                pairs_[i + 1] = normalise(text_, value);
                break;
            }
        }
    }
    return pairs_.data();
}

void GvXmlValueMasks::correctPosition(uint64_t offset, int& line, int& column) const
{
    uint64_t lineStart = 0;
    for (const MaskedValue& value : values_) {
        if (value.begin >= offset)
            break;
        if (value.end <= offset) {
            line += static_cast<int>(value.lines);
            lineStart = value.lines > 0 ? value.lineStart : lineStart;
            continue;
        }
        // Stopped inside a value, which is still masked.
        for (uint64_t at = value.begin; at < offset; ++at) {
            const char c = text_[at];
            if (c == kMaskLineFeed || (c == kMaskReturn && !(at + 1 < offset && text_[at + 1] == kMaskLineFeed))) {
                ++line;
                lineStart = at + 1;
            }
        }
    }
    if (lineStart == 0)
        return;
    // The column counts characters from the start of the line, unless a line of the text outside values began
    // since.
    int characters = 0;
    for (uint64_t at = lineStart; at < offset; ++at) {
        const auto c = static_cast<unsigned char>(text_[at]);
        if (c == '\n' || c == '\r')
            return;
        if ((c & 0xC0) != 0x80)
            ++characters;
    }
    column = characters;
}
