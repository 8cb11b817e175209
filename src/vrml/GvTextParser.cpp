#include "vrml/GvTextParser.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cwchar>
#include <cwctype>
#include <limits>

#include "vrml/GvByteReader.h"
#include "vrml/GvNameSpace.h"
#include "vrml/GvProto.h"
#include "vrml/GvNodeFactory.h"
#include "vrml/GvScene.h"

namespace {

constexpr int32_t kIdentifierUnits = 256;  // 255 characters and the terminator
constexpr int32_t kHeaderUnits = 256;
constexpr int32_t kStringPieceUnits = 1023;

struct HeaderEntry {
    const wchar_t* prefix;
    float version;
};

constexpr HeaderEntry kHeaders[] = {
    {L"#VRML V1.0 ascii", 1.0f}, {L"#VRML V1.1 utf8", 1.1f}, {L"#VRML V2.0 utf8", 2.0f},
    {L"#X3D V3.0 utf8", 3.0f},   {L"#X3D V3.1 utf8", 3.1f},  {L"#X3D V3.2 utf8", 3.2f},
    {L"#X3D V3.3 utf8", 3.3f},
};

bool isDecimalDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

bool isHexDigit(wchar_t c)
{
    return isDecimalDigit(c) || (c >= L'a' && c <= L'f') || (c >= L'A' && c <= L'F');
}

bool isBlankOrComma(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n' || c == L','; }

bool isWideSpace(wchar_t c) { return c >= 0 && c != kGvEndOfInput && std::iswspace(static_cast<wint_t>(c)); }

// Appends characters to a string in pieces, so long strings cost a few appends and no per-character
// allocation.
class PieceWriter {
public:
    explicit PieceWriter(GString& out) : out_(out) {}
    ~PieceWriter() { flush(); }
    PieceWriter(const PieceWriter&) = delete;
    PieceWriter& operator=(const PieceWriter&) = delete;

    void put(wchar_t c)
    {
        if (count_ == kStringPieceUnits)
            flush();
        piece_[count_++] = c;
        any_ = true;
    }
    void flush()
    {
        if (count_ > 0)
            out_.appendChars(piece_, count_);
        count_ = 0;
    }
    bool any() const { return any_; }

private:
    GString& out_;
    wchar_t piece_[kStringPieceUnits];
    int32_t count_ = 0;
    bool any_ = false;
};

// Saturating conversion of a digit run (no sign) as the standard string-to-long conversions do.
uint64_t digitsValue(const char* begin, const char* end, int base)
{
    uint64_t value = 0;
    const auto [ptr, ec] = std::from_chars(begin, end, value, base);
    if (ec == std::errc::result_out_of_range)
        return std::numeric_limits<uint64_t>::max();
    return ptr == end ? value : 0;
}

bool isNumberStart(uint8_t byte) { return (byte >= '0' && byte <= '9') || byte == '-' || byte == '+' || byte == '.'; }

// From half a unit above the largest float on, the conversion would give an infinity.
// Below that it rounds to the largest float, which the clamp gives without a warning.
constexpr double kTextFloatOverflow = 0x1.ffffffp127;
constexpr double kLargestFloat = std::numeric_limits<float>::max();

// The in-place scanners below work on bytes [p, end) of the reader's buffer. Each answers where the
// number ends, or null when the character-wise readers must take it: a number that may go on past end,
// one those readers would refuse or warn about, or one whose next character they would not simply give
// back (a carriage return, which may pair with a line feed, or a byte of a UTF-8 sequence).
bool endsPlainly(const uint8_t* p, const uint8_t* end) { return p != end && *p < 0x80 && *p != '\r'; }

const uint8_t* digitRun(const uint8_t* p, const uint8_t* end)
{
    while (p != end && *p >= '0' && *p <= '9')
        ++p;
    return p;
}

// Decimal digits that always fit a double's mantissa exactly, and the powers of ten a double holds exactly.
constexpr ptrdiff_t kExactDigits = 15;
constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

// As readNumberText followed by from_chars.
const uint8_t* scanDouble(const uint8_t* p, const uint8_t* end, double& value)
{
    const uint8_t* const begin = p;
    if (p != end && (*p == '+' || *p == '-'))
        ++p;
    // The digits' value, taken only while it is exact (kExactDigits at most); longer runs wrap unused.
    uint64_t digits = 0;
    const uint8_t* mark = p;
    for (; p != end && *p >= '0' && *p <= '9'; ++p)
        digits = digits * 10 + (*p - '0');
    const auto integerDigits = p - mark;
    decltype(p - mark) fractionDigits = 0;
    if (p != end && *p == '.') {
        mark = ++p;
        for (; p != end && *p >= '0' && *p <= '9'; ++p)
            digits = digits * 10 + (*p - '0');
        fractionDigits = p - mark;
    }
    if (integerDigits > 31 || fractionDigits > 25 || integerDigits + fractionDigits == 0)
        return nullptr;
    const bool exponent = p != end && (*p == 'e' || *p == 'E');
    if (exponent) {
        ++p;
        if (p != end && (*p == '+' || *p == '-'))
            ++p;
        mark = p;
        p = digitRun(p, end);
        if (p == mark || p - mark > 4)
            return nullptr;
    }
    if (!endsPlainly(p, end))
        return nullptr;
    if (!exponent && integerDigits + fractionDigits <= kExactDigits) {
        // Digits and scale are exact doubles, so one division rounds as from_chars does.
        const double magnitude = static_cast<double>(digits) / kPowersOfTen[fractionDigits];
        value = *begin == '-' ? -magnitude : magnitude;
        return p;
    }
    // from_chars takes no '+'.
    const char* first = reinterpret_cast<const char*>(*begin == '+' ? begin + 1 : begin);
    const char* last = reinterpret_cast<const char*>(p);
    double result = 0;
    const auto [ptr, ec] = std::from_chars(first, last, result, std::chars_format::general);
    if (ec != std::errc() || ptr != last)
        return nullptr;
    value = result;
    return p;
}

// As readInt32's decimal path; hexadecimal numbers and digit runs of the refused length go the long way.
const uint8_t* scanInt32(const uint8_t* p, const uint8_t* end, int32_t& value)
{
    const bool negative = p != end && *p == '-';
    if (p != end && (*p == '+' || *p == '-'))
        ++p;
    const uint8_t* const digits = p;
    p = digitRun(p, end);
    if (p == digits || p - digits >= 62 || !endsPlainly(p, end) || *p == 'x' || *p == 'X')
        return nullptr;
    uint64_t magnitude = 0;
    if (p - digits <= 18) {
        for (const uint8_t* q = digits; q != p; ++q)
            magnitude = magnitude * 10 + (*q - '0');
    } else {
        magnitude = digitsValue(reinterpret_cast<const char*>(digits), reinterpret_cast<const char*>(p), 10);
    }
    constexpr uint64_t kLimit = uint64_t(std::numeric_limits<int32_t>::max());
    if (negative)
        value = magnitude > kLimit + 1 ? std::numeric_limits<int32_t>::min()
                                       : static_cast<int32_t>(-static_cast<int64_t>(magnitude));
    else
        value = magnitude > kLimit ? std::numeric_limits<int32_t>::max() : static_cast<int32_t>(magnitude);
    return p;
}

// The blanks skipSpace passes over, counting line feeds.
const uint8_t* skipBlanks(const uint8_t* p, const uint8_t* end, int32_t& lines)
{
    for (; p != end && (*p == ' ' || *p == '\t' || *p == ',' || *p == '\n'); ++p)
        lines += *p == '\n';
    return p;
}

}  // namespace

GvTextParser::GvTextParser() : ownNameSpace_(new GvNameSpace)
{
    ownNameSpace_->addReference();
    nameSpace = ownNameSpace_;
    // The VRML97 sets; readers of other encodings choose other factories after construction.
    nodeFactory = defaultNodeFactory.load();
    fieldFactory = defaultFieldFactory.load();
}

GvTextParser::~GvTextParser()
{
    holdFailedNode(nullptr);
    // A read makes a loop only through a USE of a node whose body is still being read, or by expanding a
    // PROTO; without either, the nodes are let go of without a walk (a million-node world would pay
    // seconds for it).
    if (mayHoldLoops_) {
        std::vector<GvNode*> made;
        made.reserve(made_.size());
        for (const GvNodeHandle& node : made_)
            made.push_back(node.get());
        gvReleaseCyclesFrom(made);
    }
    made_.clear();
    if (nameSpace == ownNameSpace_)
        nameSpace = nullptr;
    ownNameSpace_->releaseReference();
}

void GvTextParser::setInputReader(GvByteReader* reader)
{
    byteReader = reader;
    line = 1;
    lastReportedLine = -1;
    lastLevel = 0;
    version = 2.0f;
    headerRead = 0;
    ok = 1;
    pushBackText.clear();
    pushBackIndex = -1;
    lastCharSingleByte_ = false;
}

void GvTextParser::setInputString(const wchar_t* text)
{
    byteReader = nullptr;
    line = 1;
    version = 2.0f;
    headerRead = 1;
    ok = 1;
    pushBackText = text;
    pushBackIndex = 0;
    lastCharSingleByte_ = false;
}

void GvTextParser::setInputText(const GString& text) { setInputString(text.text()); }


bool GvTextParser::getCharSlow(wchar_t& c)
{
    lastCharSingleByte_ = false;
    if (pushBackIndex >= 0) {
        const wchar_t next = pushBackText.text()[pushBackIndex];
        if (next != 0) {
            ++pushBackIndex;
            c = next;
            return true;
        }
        pushBackText.clear();
        pushBackIndex = -1;
    }
    if (!headerRead && !readHeader()) {
        c = kGvEndOfInput;
        return false;
    }
    if (!byteReader) {
        c = kGvEndOfInput;
        return false;
    }
    if (!readByteChar(c)) {
        c = kGvEndOfInput;
        return false;
    }
    if (c == L'\r') {
        uint8_t byte = 0;
        if (byteReader->readByte(byte)) {
            if (byte == '\n')
                c = L'\n';
            else
                byteReader->unreadByte(byte);
        }
    }
    return true;
}

bool GvTextParser::readByteChar(wchar_t& c)
{
    GvByteReader& reader = *byteReader;
    uint8_t lead = 0;
    if (!reader.readByte(lead))
        return false;
    if (reader.mode != GvByteReader::kUtf8 || lead < 0x80) {
        c = lead;
        lastCharSingleByte_ = true;
        return true;
    }

    uint8_t bytes[6] = {lead};
    int32_t count = 1;
    bool valid = true;
    if (lead == 0xFF || lead == 0xFE) {
        uint8_t second = 0;
        if (reader.readByte(second)) {
            if (second == (lead == 0xFF ? 0xFE : 0xFF)) {
                c = lead == 0xFF ? kGvUtf16LittleEndianMark : kGvUtf16BigEndianMark;
                return true;
            }
            reader.unreadByte(second);
        }
        valid = false;
    } else {
        int32_t extra = 0;
        uint32_t value = 0;
        if (lead >= 0xC0 && lead <= 0xDF) {
            extra = 1;
            value = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            extra = 2;
            value = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF7) {
            extra = 3;
            value = lead & 0x07;
        } else if (lead >= 0xF8 && lead <= 0xFB) {
            extra = 4;
            value = lead & 0x03;
        } else if (lead >= 0xFC && lead <= 0xFD) {
            extra = 5;
            value = lead & 0x01;
        } else {
            valid = false;
        }
        for (int32_t i = 0; valid && i < extra; ++i) {
            uint8_t next = 0;
            if (!reader.readByte(next))
                return false;  // an end inside a sequence is an end of input
            bytes[count++] = next;
            if (next < 0x80 || next > 0xBF)
                valid = false;
            else
                value = (value << 6) | (next & 0x3F);
        }
        // An over-long form could smuggle a delimiter past the checks that look at the bytes.
        static constexpr uint32_t kMinimum[] = {0, 0x80, 0x800, 0x10000, 0x200000, 0x4000000};
        if (valid && value < kMinimum[extra])
            valid = false;
        if (valid) {
            c = static_cast<wchar_t>(value);
            return true;
        }
    }

    reportSyntaxError(this, kGvLevelSyntax, L"Invalid UTF8 character");
    reader.mode = GvByteReader::kBytes;
    reader.bytesToStepBack = count;
    for (int32_t i = count - 1; i >= 1; --i)
        reader.unreadByte(bytes[i]);
    reportSyntaxError(this, kGvLevelSyntax, L"Switching to ANSI character set ");
    c = lead;
    lastCharSingleByte_ = true;
    return true;
}

void GvTextParser::ungetCharSlow(wchar_t c)
{
    if (c == kGvEndOfInput)
        return;
    const bool fromReader = lastCharSingleByte_;
    lastCharSingleByte_ = false;
    if (pushBackIndex > 0 && pushBackText.text()[pushBackIndex - 1] == c) {
        --pushBackIndex;
        return;
    }
    if (pushBackIndex < 0 && fromReader && byteReader && c >= 0 && c <= 0xFF) {
        byteReader->unreadByte(static_cast<uint8_t>(c));
        return;
    }
    // Anything else goes in front of what is still pending, which keeps the order of repeated give-backs.
    GString text;
    text.appendChar(c);
    if (pushBackIndex >= 0)
        text.appendText(pushBackText.text() + pushBackIndex);
    pushBackText.takeOver(text);
    pushBackIndex = 0;
}

void GvTextParser::pushText(const wchar_t* word)
{
    const int32_t length = wideLength(word);
    if (length == 0)
        return;
    lastCharSingleByte_ = false;
    if (pushBackIndex >= length) {
        const wchar_t* before = pushBackText.text() + pushBackIndex - length;
        bool same = true;
        for (int32_t i = 0; same && i < length; ++i)
            same = before[i] == word[i];
        if (same) {
            pushBackIndex -= length;
            return;
        }
    }
    GString text(word);
    if (pushBackIndex >= 0)
        text.appendText(pushBackText.text() + pushBackIndex);
    pushBackText.takeOver(text);
    pushBackIndex = 0;
}

bool GvTextParser::skipSpace()
{
    if (!headerRead && !readHeader())
        return false;
    if (pushBackIndex < 0 && byteReader) {
        // Blanks in the reader's buffer; comments, carriage returns, other bytes and a refill take the
        // character-wise loop below, which goes on from where this stops.
        const uint8_t* const begin = byteReader->peekBegin();
        const uint8_t* const end = byteReader->peekEnd();
        int32_t lines = 0;
        const uint8_t* const p = skipBlanks(begin, end, lines);
        if (p != begin) {
            byteReader->skip(static_cast<int32_t>(p - begin));
            line += lines;
        }
        if (p != end && *p != '#' && *p != '/' && *p != '\r' && *p < 0x80) {
            forgetLastChar();
            return true;
        }
    }
    wchar_t c = 0;
    for (;;) {
        if (!getChar(c))
            return true;
        if (isBlankOrComma(c)) {
            if (c == L'\n' || c == L'\r')
                ++line;
            continue;
        }
        if (c == L'#') {
            while (getChar(c) && c != L'\n' && c != L'\r') {
            }
            if (c == kGvEndOfInput)
                return true;
            ++line;
            continue;
        }
        if (c == L'/') {
            wchar_t next = 0;
            getChar(next);
            if (next != L'*') {
                ungetChar(next);
                ungetChar(L'/');
                return true;
            }
            wchar_t previous = 0;
            for (;;) {
                if (!getChar(c)) {
                    reportSyntaxError(this, kGvLevelSyntax, L"EOF during /* comment");
                    return true;
                }
                if (c == L'\n' || c == L'\r')
                    ++line;
                if (previous == L'*' && c == L'/')
                    break;
                previous = c;
            }
            continue;
        }
        ungetChar(c);
        return true;
    }
}

bool GvTextParser::nextChar(wchar_t& c)
{
    if (!skipSpace()) {
        c = kGvEndOfInput;
        return false;
    }
    return getChar(c);
}

bool GvTextParser::matchChar(wchar_t c)
{
    wchar_t next = 0;
    if (getChar(next) && next == c)
        return true;
    ungetChar(next);
    return false;
}

bool GvTextParser::atEnd() const
{
    if (pushBackIndex >= 0 && pushBackText.text()[pushBackIndex] != 0)
        return false;
    return !byteReader || byteReader->atEnd;
}


bool GvTextParser::readIdentifier(GAtom& atom)
{
    atom = GAtom();
    if (!skipSpace())
        return false;
    wchar_t c = 0;
    if (!getChar(c))
        return false;
    if (isDecimalDigit(c) || !isIdentifierChar(c, vrml2)) {
        ungetChar(c);
        return false;
    }
    wchar_t buffer[kIdentifierUnits];
    int32_t count = 0;
    do {
        if (count < kIdentifierUnits - 1)
            buffer[count++] = c;
    } while (getChar(c) && isIdentifierChar(c, vrml2));
    ungetChar(c);
    buffer[count] = 0;
    return internName(buffer, atom);
}

bool GvTextParser::readName(GAtom& atom)
{
    atom = GAtom();
    if (!skipSpace())
        return false;
    wchar_t buffer[kIdentifierUnits];
    int32_t count = 0;
    wchar_t c = 0;
    while (getChar(c) && isIdentifierChar(c, vrml2)) {
        if (count < kIdentifierUnits - 1)
            buffer[count++] = c;
    }
    ungetChar(c);
    buffer[count] = 0;
    return count == 0 || internName(buffer, atom);
}

bool GvTextParser::readString(GString& text)
{
    text.clear();
    if (!skipSpace())
        return false;
    wchar_t c = 0;
    getChar(c);
    PieceWriter out(text);
    if (c == L'"') {
        while (getChar(c) && c != L'"') {
            if (c == L'\\') {
                wchar_t next = 0;
                if (getChar(next)) {
                    if (next == L'"' || next == L'\\') {
                        out.put(next);
                        continue;
                    }
                    ungetChar(next);
                }
            } else if (c == L'\n') {
                ++line;
            } else if (c == L'\r') {
                ++line;
                wchar_t next = 0;
                if (getChar(next) && next == L'\n')
                    c = L'\n';
                else
                    ungetChar(next);
            }
            out.put(c);
        }
        return true;
    }

    // The warning goes with a string that still reads: it does not mark the read as failed.
    const int32_t levelBefore = lastLevel;
    reportSyntaxError(this, kGvLevelSyntax, L"String constant not quoted with %c, got %c", L'"', c);
    lastLevel = levelBefore;
    ungetChar(c);
    while (getChar(c)) {
        if (isWideSpace(c) || c == L'}' || c == L']' || c == L',' || c == L'#') {
            ungetChar(c);
            break;
        }
        out.put(c);
    }
    if (!out.any()) {
        reportSyntaxError(this, kGvLevelSyntax, L"Identifier expected %c", c);
        return false;
    }
    return true;
}

namespace {

// Reads the digits of an integer after its optional sign. The whole digit run is consumed; a text of
// maxLength characters or more (prefix included) fails.
bool readIntegerDigits(GvTextParser& parser, wchar_t c, int32_t maxLength, uint64_t& magnitude)
{
    bool hex = false;
    if (c == L'0') {
        wchar_t next = 0;
        parser.getChar(next);
        if (next == L'x' || next == L'X') {
            hex = true;
            parser.getChar(c);
        } else {
            parser.ungetChar(next);
        }
    }
    char digits[64];
    int32_t count = 0;
    int32_t length = hex ? 2 : 0;
    while (hex ? isHexDigit(c) : isDecimalDigit(c)) {
        if (count < static_cast<int32_t>(sizeof(digits)))
            digits[count++] = static_cast<char>(c);
        ++length;
        parser.getChar(c);
    }
    parser.ungetChar(c);
    if (count == 0 || length >= maxLength)
        return false;
    magnitude = digitsValue(digits, digits + count, hex ? 16 : 10);
    return true;
}

}  // namespace

bool GvTextParser::readInt32InPlace(int32_t& value)
{
    if (pushBackIndex >= 0 || !byteReader)
        return false;
    const uint8_t* const begin = byteReader->peekBegin();
    const uint8_t* const end = scanInt32(begin, byteReader->peekEnd(), value);
    if (!end)
        return false;
    byteReader->skip(static_cast<int32_t>(end - begin));
    forgetLastChar();
    return true;
}

bool GvTextParser::readInt32(int32_t& value)
{
    if (!skipSpace())
        return false;
    if (readInt32InPlace(value))
        return true;
    wchar_t c = 0;
    getChar(c);
    bool negative = false;
    if (c == L'+' || c == L'-') {
        negative = c == L'-';
        getChar(c);
    }
    uint64_t magnitude = 0;
    if (!readIntegerDigits(*this, c, 62, magnitude))
        return false;
    constexpr uint64_t kLimit = uint64_t(std::numeric_limits<int32_t>::max());
    if (negative)
        value = magnitude > kLimit + 1 ? std::numeric_limits<int32_t>::min()
                                       : static_cast<int32_t>(-static_cast<int64_t>(magnitude));
    else
        value = magnitude > kLimit ? std::numeric_limits<int32_t>::max() : static_cast<int32_t>(magnitude);
    return true;
}

bool GvTextParser::readUInt32(uint32_t& value)
{
    wchar_t c = 0;
    getChar(c);
    uint64_t magnitude = 0;
    if (!readIntegerDigits(*this, c, 63, magnitude))
        return false;
    value = magnitude > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max()
                                                              : static_cast<uint32_t>(magnitude);
    return true;
}

bool GvTextParser::readNumberText(char* text, int32_t& length)
{
    // Sign, up to 31 integer digits, '.', up to 25 fraction digits, exponent of 1 to 4 digits.
    length = 0;
    wchar_t c = 0;
    getChar(c);
    if (c == L'+' || c == L'-') {
        if (c == L'-')
            text[length++] = '-';
        getChar(c);
    }
    int32_t integerDigits = 0;
    while (isDecimalDigit(c)) {
        if (++integerDigits <= 31)
            text[length++] = static_cast<char>(c);
        getChar(c);
    }
    int32_t fractionDigits = 0;
    if (c == L'.') {
        text[length++] = '.';
        getChar(c);
        while (isDecimalDigit(c)) {
            if (++fractionDigits <= 25)
                text[length++] = static_cast<char>(c);
            getChar(c);
        }
    }
    if (integerDigits > 31 || fractionDigits > 25 || integerDigits + fractionDigits == 0) {
        ungetChar(c);
        return false;
    }
    if (c == L'e' || c == L'E') {
        text[length++] = 'e';
        getChar(c);
        if (c == L'+' || c == L'-') {
            text[length++] = static_cast<char>(c);
            getChar(c);
        }
        int32_t exponentDigits = 0;
        while (isDecimalDigit(c)) {
            if (++exponentDigits <= 4)
                text[length++] = static_cast<char>(c);
            getChar(c);
        }
        if (exponentDigits == 0 || exponentDigits > 4) {
            ungetChar(c);
            return false;
        }
    }
    ungetChar(c);
    return true;
}

bool GvTextParser::readDoubleInPlace(double& value)
{
    if (pushBackIndex >= 0 || !byteReader)
        return false;
    const uint8_t* const begin = byteReader->peekBegin();
    const uint8_t* const end = scanDouble(begin, byteReader->peekEnd(), value);
    if (!end)
        return false;
    byteReader->skip(static_cast<int32_t>(end - begin));
    forgetLastChar();
    return true;
}

bool GvTextParser::atPlainNumber() const
{
    if (pushBackIndex >= 0 || !byteReader || !headerRead || !vrml2)
        return false;
    const uint8_t* const next = byteReader->peekBegin();
    return next != byteReader->peekEnd() && isNumberStart(*next);
}

bool GvTextParser::readElementInPlace(GvNumberKind kind, int32_t count, void* values)
{
    const uint8_t* const begin = byteReader->peekBegin();
    const uint8_t* const end = byteReader->peekEnd();
    const uint8_t* p = begin;
    int32_t lines = 0;
    for (int32_t k = 0; k < count; ++k) {
        p = skipBlanks(p, end, lines);
        switch (kind) {
        case GvNumberKind::kFloat: {
            double number = 0;
            p = scanDouble(p, end, number);
            // Numbers beyond the float range are warned about by readFloat.
            if (!p || std::abs(number) >= kTextFloatOverflow)
                return false;
            static_cast<float*>(values)[k] = static_cast<float>(std::clamp(number, -kLargestFloat, kLargestFloat));
            break;
        }
        case GvNumberKind::kDouble: p = scanDouble(p, end, static_cast<double*>(values)[k]); break;
        case GvNumberKind::kInt32: p = scanInt32(p, end, static_cast<int32_t*>(values)[k]); break;
        default: return false;
        }
        if (!p)
            return false;
    }
    p = skipBlanks(p, end, lines);
    if (p == end || !isNumberStart(*p))
        return false;
    byteReader->skip(static_cast<int32_t>(p - begin));
    line += lines;
    forgetLastChar();
    return true;
}

bool GvTextParser::readDouble(double& value)
{
    if (!skipSpace())
        return false;
    if (readDoubleInPlace(value))
        return true;
    char text[72];
    int32_t length = 0;
    if (!readNumberText(text, length))
        return false;
    double result = 0;
    const auto [ptr, ec] = std::from_chars(text, text + length, result, std::chars_format::general);
    if (ec == std::errc::result_out_of_range) {
        // The mantissa has at most 31 integer digits, so only the exponent's sign can push it out.
        const bool negative = text[0] == '-';
        bool tiny = false;
        for (int32_t i = 0; i < length; ++i)
            if (text[i] == 'e')
                tiny = i + 1 < length && text[i + 1] == '-';
        // No reader or writer takes an infinity: a number too large is kept as the largest finite one.
        if (!tiny) {
            text[length] = 0;
            reportSyntaxWarning(this, L"Number %hs out of range, taken as the largest finite value", text);
        }
        result = tiny ? 0.0 : std::numeric_limits<double>::max();
        if (negative)
            result = -result;
    } else if (ec != std::errc() || ptr != text + length) {
        return false;
    }
    value = result;
    return true;
}

bool GvTextParser::readFloat(float& value)
{
    double result = 0;
    if (!readDouble(result))
        return false;
    if (std::abs(result) >= kTextFloatOverflow)
        reportSyntaxWarning(this, L"Number %g out of range, taken as the largest finite value", result);
    value = static_cast<float>(std::clamp(result, -kLargestFloat, kLargestFloat));
    return true;
}

bool GvTextParser::readBytes(void* buffer, int32_t size, int32_t count)
{
    if (!byteReader || !buffer || size < 0 || count < 0)
        return false;
    const int64_t total = int64_t(size) * count;
    if (total > std::numeric_limits<uint32_t>::max())
        return false;
    return byteReader->readRaw(buffer, static_cast<uint32_t>(total)) == static_cast<uint32_t>(total);
}


void GvTextParser::positionText(GString& text) { text.format(L"line %3d", line); }

bool GvTextParser::readHeader()
{
    headerRead = 1;
    wchar_t c = 0;
    if (getChar(c)) {
        if (c == kGvUtf16LittleEndianMark || c == kGvUtf16BigEndianMark) {
            reportSyntaxError(this, kGvLevelHeader, L"UTF-16 support is not available in this version");
            ok = 0;
            return false;
        }
        if (c == 0xFEFF)
            getChar(c);
    }
    if (c == L'#') {
        wchar_t header[kHeaderUnits];
        int32_t count = 0;
        header[count++] = c;
        // The whole line is the header; characters past the buffer are dropped, not read as statements.
        while (getChar(c) && c != L'\n' && c != L'\r') {
            if (count < kHeaderUnits - 1)
                header[count++] = c;
        }
        if (c == L'\n' || c == L'\r')
            ++line;
        header[count] = 0;

        float headerVersion = 0.0f;
        for (const HeaderEntry& entry : kHeaders) {
            if (wideStartsWith(header, entry.prefix)) {
                headerVersion = entry.version;
                break;
            }
        }
        if (headerVersion != 0.0f) {
            version = headerVersion;
            vrml2 = headerVersion >= 2.0f;
            if (headerVersion >= 3.0f)
                x3d = 1;
            if (scene)
                scene->version.setValue(headerVersion);
            if (headerVersion < 2.0f) {
                reportSyntaxError(this, kGvLevelHeader, L"VRML 1.0 support is not available in this version");
                ok = 0;
                return false;
            }
        } else if (wideStartsWith(header, L"#X3D V")) {
            vrml2 = 1;
            x3d = 1;
            version = 3.3f;
            // "%f": leading blanks, then the longest number.
            char number[kHeaderUnits];
            int32_t length = 0;
            const wchar_t* p = header + 6;
            while (*p == L' ' || *p == L'\t')
                ++p;
            for (; *p > 0 && *p < 0x80 && length < kHeaderUnits - 1; ++p)
                number[length++] = static_cast<char>(*p);
            const char* begin = number;
            if (length > 0 && number[0] == '+')
                ++begin;
            float parsed = 0.0f;
            const auto [ptr, ec] = std::from_chars(begin, number + length, parsed, std::chars_format::general);
            if (ec == std::errc() && ptr != begin)
                version = parsed;
            if (scene)
                scene->version.setValue(version);
        } else {
            version = 0.0f;
        }
        return true;
    }

    ungetChar(c);
    if (sourceName && !wcsstr(sourceName, L"blank.qx3"))
        reportSyntaxError(this, kGvLevelHeader,
                          L"File does not have a valid header string\nThis can be caused by:\n"
                          L" - corrupt VRML/X3D file\n - file not found error on server\n");
    ok = 0;
    return false;
}
