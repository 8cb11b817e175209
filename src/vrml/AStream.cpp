#include "vrml/AStream.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <cwchar>
#include <limits>
#include <optional>
#include <string>

#include "base/GUtf8.h"
#include "io/GReporter.h"

namespace {

constexpr int32_t kStreamBufferSize = 65536;
constexpr int32_t kMaxMessageUnits = 10000;
constexpr int32_t kFormatUnits = 512;
constexpr int32_t kNumberBytes = 128;
constexpr wchar_t kReplacement = 0xFFFD;
// From half a unit above the largest float on, the conversion to float would give an infinity.
constexpr double kFloatOverflow = 0x1.ffffffp127;
constexpr double kFixedNotationLimit = 1e31;
// The largest double whose "%.16lg" text reads back as a finite number (the largest double's text rounds up).
constexpr double kLargestWrittenDouble = 1.797693134862315e308;

// Readers take no infinity or NaN, so none is written: an infinity (or a value beyond largest) becomes
// largest with its sign, NaN becomes 0.
double writableNumber(double value, double largest)
{
    if (std::isnan(value))
        return 0.0;
    return std::clamp(value, -largest, largest);
}

bool sameFormat(const wchar_t* format, const wchar_t* known) { return std::wcscmp(format, known) == 0; }

// printf's "%.<precision>g" or "%.<precision>f" of value in the "C" locale; the end of the text, or null.
char* formatDouble(char* first, char* last, double value, std::chars_format form, int precision)
{
    const auto [end, ec] = std::to_chars(first, last, value, form, precision);
    return ec == std::errc() ? end : nullptr;
}

constexpr uint64_t kDecimalPowers[] = {1ULL, 10ULL, 100ULL, 1000ULL, 10000ULL, 100000ULL, 1000000ULL, 10000000ULL,
                                     100000000ULL, 1000000000ULL, 10000000000ULL, 100000000000ULL,
                                     1000000000000ULL, 10000000000000ULL, 100000000000000ULL};

constexpr double kDecadeStarts[] = {1e-7, 1e-6, 1e-5, 1e-4, 1e-3, 1e-2, 1e-1, 1e0, 1e1, 1e2, 1e3, 1e4,
                                    1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

constexpr char kDigitPairs[] = "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
                               "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
                               "8081828384858687888990919293949596979899";

// numerator / divisor rounded to nearest, ties to even, as printf rounds the exact value.
uint64_t roundedQuotient(uint64_t numerator, uint64_t divisor)
{
    const uint64_t quotient = numerator / divisor;
    const uint64_t twice = 2 * (numerator % divisor);
    return twice > divisor || (twice == divisor && (quotient & 1) != 0) ? quotient + 1 : quotient;
}

// The seven significant digits of |value| (1000000 to 9999999) with decimal exponent, rounded as printf
// rounds; false outside 1e-6 to 1e14, where the general conversion takes over.
bool sevenDigits(float value, uint64_t& digits, int32_t& exponent)
{
    const float magnitude = std::abs(value);
    if (!(magnitude >= 1e-6f && magnitude < 1e14f))
        return false;
    // magnitude = mantissa * 2^shift exactly (a normal float here), mantissa below 2^24.
    const uint32_t bits = std::bit_cast<uint32_t>(magnitude);
    const int32_t biased = static_cast<int32_t>(bits >> 23);
    const uint64_t mantissa = (bits & 0x7FFFFFu) | 0x800000u;
    const int32_t shift = biased - 150;
    // floor(log10(2^(biased - 127))) is the decimal exponent or one below it; the nearest double of the
    // next power of ten settles it in all but a few cases, which the loop below mends.
    exponent = ((biased - 127) * 78913) >> 18;
    if (exponent >= -7 && exponent < 14 && static_cast<double>(magnitude) >= kDecadeStarts[exponent + 8])
        ++exponent;
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (exponent < -6 || exponent > 13)
            return false;
        // digits = round(mantissa * 2^shift * 10^(6 - exponent)), all in 64 bits in this range.
        uint64_t numerator = mantissa;
        uint64_t divisor = 1;
        if (exponent <= 6)
            numerator *= kDecimalPowers[6 - exponent];
        else
            divisor = kDecimalPowers[exponent - 6];
        if (shift >= 0) {
            digits = roundedQuotient(numerator << shift, divisor);
        } else if (divisor == 1 && shift > -63) {
            // A division by a power of two: shift and mask.
            const uint64_t half = uint64_t{1} << (-shift - 1);
            const uint64_t rest = numerator & (2 * half - 1);
            digits = numerator >> -shift;
            if (rest > half || (rest == half && (digits & 1) != 0))
                ++digits;
        } else {
            return false;
        }
        if (digits >= 10000000)
            ++exponent;
        else if (digits < 1000000)
            --exponent;
        else
            return true;
    }
    return false;
}

// printf's "%.7g" of a float; the end of the text, or null where the general conversion is needed.
char* formatFloat7(char* first, float value)
{
    uint64_t digits = 0;
    int32_t exponent = 0;
    if (value == 0.0f && !std::signbit(value)) {
        *first = '0';
        return first + 1;
    }
    if (!sevenDigits(value, digits, exponent))
        return nullptr;
    char text[7];
    auto rest = static_cast<uint32_t>(digits);
    text[0] = static_cast<char>('0' + rest / 1000000);
    rest %= 1000000;
    std::memcpy(text + 1, kDigitPairs + 2 * (rest / 10000), 2);
    rest %= 10000;
    std::memcpy(text + 3, kDigitPairs + 2 * (rest / 100), 2);
    std::memcpy(text + 5, kDigitPairs + 2 * (rest % 100), 2);
    int32_t used = 7;
    while (used > 1 && text[used - 1] == '0')
        --used;
    char* out = first;
    if (value < 0.0f)
        *out++ = '-';
    if (exponent >= -4 && exponent < 7) {
        if (exponent < 0) {
            *out++ = '0';
            *out++ = '.';
            for (int32_t i = exponent + 1; i < 0; ++i)
                *out++ = '0';
            std::memcpy(out, text, size_t(used));
            return out + used;
        }
        const int32_t whole = exponent + 1;
        std::memcpy(out, text, size_t(whole));
        out += whole;
        if (used > whole) {
            *out++ = '.';
            std::memcpy(out, text + whole, size_t(used - whole));
            out += used - whole;
        }
        return out;
    }
    *out++ = text[0];
    if (used > 1) {
        *out++ = '.';
        std::memcpy(out, text + 1, size_t(used - 1));
        out += used - 1;
    }
    *out++ = 'e';
    *out++ = exponent < 0 ? '-' : '+';
    const int32_t power = std::abs(exponent);
    *out++ = static_cast<char>('0' + power / 10);
    *out++ = static_cast<char>('0' + power % 10);
    return out;
}

// An integer after an optional blank, as " %d" or "%d" give it.
template <class Int>
char* formatInteger(char* first, char* last, Int value, bool blank)
{
    if (blank)
        *first++ = ' ';
    const auto [end, ec] = std::to_chars(first, last, value);
    return ec == std::errc() ? end : nullptr;
}

bool isBlankByte(int ch) { return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\v' || ch == '\f'; }

bool isDigitByte(int ch) { return ch >= '0' && ch <= '9'; }

// Collects wide characters and writes them through the stream's UTF-8 output in chunks.
class WideChunk {
public:
    void put(wchar_t c) { units_[count_++] = c; }
    bool full() const { return count_ >= kUnits - 8; }
    const wchar_t* data() const { return units_; }
    int32_t count() const { return count_; }
    void reset() { count_ = 0; }

private:
    static constexpr int32_t kUnits = 256;
    wchar_t units_[kUnits];
    int32_t count_ = 0;
};

template <class Int>
Int saturate(int64_t value)
{
    if (value < std::numeric_limits<Int>::min())
        return std::numeric_limits<Int>::min();
    if (value > std::numeric_limits<Int>::max())
        return std::numeric_limits<Int>::max();
    return static_cast<Int>(value);
}

// A signed decimal text to int64, saturating like the runtime's conversions.
int64_t integerValue(const char* text, int32_t length)
{
    const char* begin = text;
    bool negative = false;
    if (length > 0 && (*begin == '+' || *begin == '-')) {
        negative = *begin == '-';
        ++begin;
    }
    uint64_t magnitude = 0;
    const auto [ptr, ec] = std::from_chars(begin, text + length, magnitude);
    if (ec == std::errc::result_out_of_range || magnitude > uint64_t(std::numeric_limits<int64_t>::max()))
        return negative ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
    return negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
}

wchar_t asciiLower(wchar_t c) { return c >= L'A' && c <= L'Z' ? c + (L'a' - L'A') : c; }

// The start beginElement and beginElementOpen share. JSON writes the whole start here and answers
// beginNode's result; the other syntaxes have only written '<', and the name follows.
std::optional<int32_t> startElement(AStream& stream, const wchar_t* name, bool breakBefore)
{
    stream.spacePending = 0;
    if (breakBefore)
        stream.lineBreakPending = 1;
    stream.beginItem();
    if (stream.syntax != AStream::kJson) {
        ++stream.indentationLevel;
        stream.putChar('<');
        return std::nullopt;
    }
    stream.beginMember();
    const int32_t result = stream.beginNode();
    stream.writeQuoted(L"type");
    stream.ioChar(stream.nameValueSeparator);
    stream.writeQuoted(name);
    stream.memberSeparatorPending = 1;
    return result;
}

// The io operations on one number: read mode reads it, write mode writes it, any other mode answers -1.
template <class Value, class Written>
int32_t readOrWrite(AStream& stream, Value& value, int32_t (AStream::*read)(Value&),
                    int32_t (AStream::*write)(Written))
{
    if (stream.mode == AStream::kRead)
        return (stream.*read)(value);
    if (stream.mode == AStream::kWrite)
        return (stream.*write)(value);
    return -1;
}

}  // namespace

AStream::AStream(const wchar_t* fileName, const char* modeText)
{
    for (const wchar_t*& format : floatFormats)
        format = L"%.7g";
    if (modeText && modeText[0] == 'r')
        mode = kRead;
    else if (modeText && modeText[0] == 'w')
        mode = kWrite;

    // Names longer than the field are cut for messages; the file itself is opened by its whole name.
    if (fileName) {
        int32_t i = 0;
        for (; i < kFileNameUnits - 1 && fileName[i]; ++i)
            fileName_[i] = fileName[i];
        fileName_[i] = 0;
    }

    if (fileName && fileName[0]) {
        if (modeText)
            file_ = std::fopen(stringToUtf8(fileName).c_str(), modeText);
    } else if (mode == kRead) {
        file_ = stdin;
        standardStream_ = true;
    } else if (mode == kWrite) {
        file_ = stdout;
        standardStream_ = true;
    }
    if (!file_) {
        status = -1;
        return;
    }
    if (mode == kWrite && !standardStream_)
        out_ = std::make_unique<char[]>(kOutputBlockSize);
    // The standard streams may have been used already, and setvbuf is only allowed before the first use.
    if (!standardStream_ && std::setvbuf(file_, nullptr, _IOFBF, kStreamBufferSize) != 0)
        error(L"Can't set stream buffer size to %d", kStreamBufferSize);
}

AStream::AStream(AStreamMarkup& markup) : markup_(&markup)
{
    for (const wchar_t*& format : floatFormats)
        format = L"%.7g";
    mode = kWrite;
    out_ = std::make_unique<char[]>(kOutputBlockSize);
}

AStream::~AStream()
{
    AStream::close();
    mode = kNone;
}

void AStream::close()
{
    drainOutput();
    out_.reset();
    if (file_) {
        // The process's standard streams stay open for everybody else.
        if (standardStream_)
            std::fflush(file_);
        else
            std::fclose(file_);
        file_ = nullptr;
    }
    status = -1;
    atEnd = 1;
}

void AStream::flush()
{
    drainOutput();
    if (file_)
        std::fflush(file_);
}

bool AStream::flushChecked()
{
    const bool drained = drainOutput();
    if (markup_ != nullptr)
        return drained;
    return file_ != nullptr && drained && std::fflush(file_) == 0 && std::ferror(file_) == 0;
}

bool AStream::drainOutput()
{
    if (markup_ != nullptr) {
        // Only attribute values are text to the markup; the layout between elements goes nowhere.
        if (inValue_)
            value_.append(out_.get(), size_t(outCount_));
        outCount_ = 0;
        return true;
    }
    if (outCount_ > 0 && file_ && !outFailed_)
        outFailed_ = std::fwrite(out_.get(), 1, size_t(outCount_), file_) != size_t(outCount_);
    outCount_ = 0;
    return !outFailed_;
}

bool AStream::putBytes(const char* bytes, int32_t count)
{
    if (out_ && !outFailed_ && count >= 0 && count <= kOutputBlockSize - outCount_) {
        std::memcpy(out_.get() + outCount_, bytes, size_t(count));
        outCount_ += count;
        return true;
    }
    if (!file_ && markup_ == nullptr)
        return false;
    // The process's standard output is shared with messages, whose order with the output must stay.
    if (standardStream_ || !out_)
        return std::fwrite(bytes, 1, size_t(count), file_) == size_t(count);
    while (count > 0) {
        if (outCount_ == kOutputBlockSize && !drainOutput())
            return false;
        const int32_t taken = std::min(count, kOutputBlockSize - outCount_);
        std::memcpy(out_.get() + outCount_, bytes, size_t(taken));
        outCount_ += taken;
        bytes += taken;
        count -= taken;
    }
    return !outFailed_;
}

int32_t AStream::peekChar()
{
    if (!file_) {
        status = -1;
        atEnd = 1;
        return -1;
    }
    for (;;) {
        int ch = std::fgetc(file_);
        if (ch == EOF) {
            status = -1;
            atEnd = 1;
            return -1;
        }
        if (ch == '\n') {
            ++line;
            continue;
        }
        if (isBlankByte(ch))
            continue;
        if (ch == commentChar) {
            while ((ch = std::fgetc(file_)) != EOF && ch != '\n') {
            }
            if (ch == '\n')
                ++line;
            continue;
        }
        std::ungetc(ch, file_);
        return ch;
    }
}

int32_t AStream::getChar()
{
    const int ch = file_ ? std::fgetc(file_) : EOF;
    if (ch == EOF) {
        atEnd = 1;
        return -1;
    }
    return ch;
}

int32_t AStream::putChar(int32_t byte) { return putByte(static_cast<char>(byte)) ? byte : -1; }

void AStream::beginItem()
{
    if (lineBreakPending) {
        newLine();
    } else if (spacePending) {
        putByte(' ');
        spacePending = 0;
    }
}

void AStream::beginMember()
{
    if (memberSeparatorPending) {
        putUtf8(&memberSeparator, 1);
        memberSeparatorPending = 0;
        spacePending = 0;
    }
    if (lineBreakPending)
        newLine();
}

bool AStream::putUtf8(const wchar_t* text, int32_t count)
{
    if (!file_ && markup_ == nullptr)
        return false;
    char bytes[1024];
    int32_t used = 0;
    bool written = true;
    for (int32_t i = 0; i < count; ++i) {
        uint32_t cp = static_cast<uint32_t>(text[i]);
        if (cp < 0x80) {
            bytes[used++] = static_cast<char>(cp);
            if (used > static_cast<int32_t>(sizeof(bytes)) - 4) {
                written = putBytes(bytes, used) && written;
                used = 0;
            }
            continue;
        }
        // Texts that came from 16-bit sources may still hold surrogate pairs.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < count) {
            const uint32_t low = static_cast<uint32_t>(text[i + 1]);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            }
        }
        used += encodeUtf8(cp, bytes + used);
        if (used > static_cast<int32_t>(sizeof(bytes)) - 4) {
            written = putBytes(bytes, used) && written;
            used = 0;
        }
    }
    if (used > 0)
        written = putBytes(bytes, used) && written;
    return written;
}

int32_t AStream::writeFormatted(const wchar_t* format, ...)
{
    va_list args;
    va_start(args, format);
    const int32_t count = scratch_.formatMaxV(kFormatUnits, format, args);
    va_end(args);
    if (count < 0 || !putUtf8(scratch_.text(), count)) {
        status = -1;
        return -1;
    }
    status = count;
    return count;
}

int32_t AStream::writeNumberText(const char* text, int32_t count)
{
    if (count < 0 || !putBytes(text, count)) {
        status = -1;
        return -1;
    }
    status = count;
    return count;
}

template <class Format>
int32_t AStream::writeNumber(Format format)
{
    if (out_ && !outFailed_ && (kOutputBlockSize - outCount_ >= kNumberBytes || drainOutput())) {
        char* first = out_.get() + outCount_;
        const char* end = format(first, first + kNumberBytes);
        if (!end)
            return status = -1;
        outCount_ += static_cast<int32_t>(end - first);
        return status = static_cast<int32_t>(end - first);
    }
    char text[kNumberBytes];
    const char* end = format(text, text + kNumberBytes);
    return writeNumberText(text, end ? static_cast<int32_t>(end - text) : -1);
}

bool AStream::defaultFloatFormat(const wchar_t* format)
{
    if (format != checkedFormat_) {
        checkedFormat_ = format;
        checkedDefault_ = !format || sameFormat(format, L"%.7g");
    }
    return checkedDefault_;
}


int32_t AStream::readWord(wchar_t* buffer, int32_t size)
{
    if (buffer && size > 0)
        buffer[0] = 0;
    if (peekChar() < 0)
        return status = -1;
    int32_t count = 0;
    int ch = 0;
    while ((ch = std::fgetc(file_)) != EOF && !isBlankByte(ch)) {
        uint32_t cp = static_cast<uint32_t>(ch);
        if (ch >= 0x80) {
            char bytes[8] = {static_cast<char>(ch)};
            int32_t n = 1;
            const int32_t expected = ch >= 0xF0 ? 4 : ch >= 0xE0 ? 3 : ch >= 0xC0 ? 2 : 1;
            while (n < expected) {
                const int next = std::fgetc(file_);
                if (next == EOF || (next & 0xC0) != 0x80) {
                    if (next != EOF)
                        std::ungetc(next, file_);
                    break;
                }
                bytes[n++] = static_cast<char>(next);
            }
            const int32_t decoded = decodeUtf8(bytes, nullptr);
            cp = decoded < 0 ? kReplacement : static_cast<uint32_t>(decoded);
        }
        // A longer word is cut; the rest of it is consumed with it.
        if (buffer && count < size - 1)
            buffer[count++] = static_cast<wchar_t>(cp);
    }
    if (ch != EOF)
        std::ungetc(ch, file_);
    if (buffer && size > 0)
        buffer[count] = 0;
    return status = 1;
}

int32_t AStream::scanNumber(char* text, int32_t size, bool floating)
{
    if (peekChar() < 0)
        return status = -1;
    int32_t length = 0;
    bool tooLong = false;
    auto keep = [&](int ch) {
        if (length < size - 1)
            text[length++] = static_cast<char>(ch);
        else
            tooLong = true;
    };
    int ch = std::fgetc(file_);
    if (ch == '+' || ch == '-') {
        keep(ch);
        ch = std::fgetc(file_);
    }
    int32_t digits = 0;
    for (; isDigitByte(ch); ch = std::fgetc(file_), ++digits)
        keep(ch);
    if (floating && ch == '.') {
        keep(ch);
        for (ch = std::fgetc(file_); isDigitByte(ch); ch = std::fgetc(file_), ++digits)
            keep(ch);
    }
    if (floating && digits > 0 && (ch == 'e' || ch == 'E')) {
        const int32_t mantissaLength = length;
        keep(ch);
        ch = std::fgetc(file_);
        if (ch == '+' || ch == '-') {
            keep(ch);
            ch = std::fgetc(file_);
        }
        int32_t exponentDigits = 0;
        for (; isDigitByte(ch); ch = std::fgetc(file_), ++exponentDigits)
            keep(ch);
        if (exponentDigits == 0)
            length = mantissaLength;
    }
    if (ch != EOF)
        std::ungetc(ch, file_);
    text[length] = 0;
    if (digits == 0 || tooLong)
        return status = 0;
    return status = length;
}

int32_t AStream::readDouble(double& value)
{
    char text[kNumberBytes];
    const int32_t length = scanNumber(text, kNumberBytes, true);
    if (length <= 0)
        return status;
    const char* begin = text[0] == '+' ? text + 1 : text;
    const auto [ptr, ec] = std::from_chars(begin, text + length, value);
    if (ec == std::errc::result_out_of_range) {
        // Only the exponent can push a number out of range: a negative one towards zero. No reader or writer
        // takes an infinity, so a number too large is kept as the largest finite one.
        const char* e = std::strchr(text, 'e');
        if (!e)
            e = std::strchr(text, 'E');
        const bool tiny = e && e[1] == '-';
        if (!tiny)
            reportOutOfRange(text);
        value = tiny ? 0.0 : std::numeric_limits<double>::max();
        if (text[0] == '-')
            value = -value;
    }
    return status = 1;
}

int32_t AStream::readFloat(float& value)
{
    double result = 0;
    if (readDouble(result) != 1)
        return status;
    if (std::abs(result) >= kFloatOverflow) {
        char text[kNumberBytes];
        const auto [end, ec] = std::to_chars(text, text + kNumberBytes - 1, result);
        *(ec == std::errc() ? end : text) = 0;
        reportOutOfRange(text);
    }
    // Below the overflow a number rounds to the largest float, which the clamp gives as well.
    const double largest = std::numeric_limits<float>::max();
    value = static_cast<float>(std::clamp(result, -largest, largest));
    return status;
}

void AStream::reportOutOfRange(const char* number)
{
    reportWarning(reporter(), L"%s:%d Warning: number %hs out of range, taken as the largest finite value\n",
                  fileName_, line, number);
}

int32_t AStream::readULong(uint32_t& value)
{
    char text[kNumberBytes];
    const int32_t length = scanNumber(text, kNumberBytes, false);
    if (length <= 0)
        return status;
    const int64_t v = integerValue(text, length);
    // As the runtime's unsigned conversion: a negative text wraps.
    value = v < 0 ? static_cast<uint32_t>(saturate<int32_t>(v)) : saturate<uint32_t>(v);
    return status = 1;
}

int32_t AStream::readLong(int32_t& value)
{
    char text[kNumberBytes];
    const int32_t length = scanNumber(text, kNumberBytes, false);
    if (length <= 0)
        return status;
    value = saturate<int32_t>(integerValue(text, length));
    return status = 1;
}

int32_t AStream::readShort(int16_t& value)
{
    char text[kNumberBytes];
    const int32_t length = scanNumber(text, kNumberBytes, false);
    if (length <= 0)
        return status;
    value = saturate<int16_t>(integerValue(text, length));
    return status = 1;
}

int32_t AStream::readInt(int32_t& value) { return readLong(value); }


int32_t AStream::writeWord(const wchar_t* word)
{
    beginItem();
    const int32_t length = wideLength(word);
    status = putUtf8(word, length) ? length : -1;
    spacePending = 1;
    return status;
}

int32_t AStream::writeDouble(double value)
{
    beginItem();
    const double number = writableNumber(value, kLargestWrittenDouble);
    writeNumber([number](char* first, char* last) {
        return formatDouble(first, last, number, std::chars_format::general, 16);
    });
    spacePending = 1;
    return status;
}

int32_t AStream::writeFloatFormat(float value, const wchar_t* format)
{
    beginItem();
    if (defaultFloatFormat(format))
        writeFloat7(value);
    else
        writeFormatted(format, writableNumber(value, std::numeric_limits<float>::max()));
    spacePending = 1;
    return status;
}

void AStream::writeFloat7(float value)
{
    writeNumber([value](char* first, char* last) {
        char* end = std::isfinite(value) ? formatFloat7(first, value) : nullptr;
        return end ? end
                   : formatDouble(first, last, writableNumber(value, std::numeric_limits<float>::max()),
                                  std::chars_format::general, 7);
    });
}

int32_t AStream::writeFloat(float value)
{
    beginItem();
    const double number = writableNumber(value, std::numeric_limits<float>::max());
    // From 1e31 on, fixed notation has more integer digits than the readers take.
    const auto form = std::abs(number) < kFixedNotationLimit ? std::chars_format::fixed : std::chars_format::general;
    writeNumber([number, form](char* first, char* last) { return formatDouble(first, last, number, form, 7); });
    spacePending = 1;
    return status;
}

int32_t AStream::writeIntFormat(int32_t value, const wchar_t* format)
{
    if (!format || sameFormat(format, L" %d")) {
        writeNumber([value](char* first, char* last) { return formatInteger(first, last, value, true); });
    } else {
        writeFormatted(format, value);
    }
    spacePending = 1;
    return status;
}

int32_t AStream::writeULong(uint32_t value)
{
    beginItem();
    writeNumber([value](char* first, char* last) { return formatInteger(first, last, value, false); });
    spacePending = 1;
    return status;
}

int32_t AStream::writeLong(int32_t value)
{
    beginItem();
    writeNumber([value](char* first, char* last) { return formatInteger(first, last, value, false); });
    spacePending = 1;
    return status;
}

int32_t AStream::writeShort(int16_t value)
{
    writeNumber([value](char* first, char* last) { return formatInteger(first, last, value, true); });
    spacePending = 1;
    return status;
}

int32_t AStream::writeInt(int32_t value)
{
    writeNumber([value](char* first, char* last) { return formatInteger(first, last, value, true); });
    spacePending = 1;
    return status;
}

void AStream::writeFloatRun(const float* values, int32_t count, int32_t components, int32_t category,
                            int32_t perLine)
{
    const wchar_t* format = floatFormats[category];
    const bool seven = defaultFloatFormat(format);
    for (int32_t i = 0; i < count; ++i) {
        if (i > 0)
            separateElement(i, perLine);
        for (int32_t k = 0; k < components; ++k) {
            const float value = values[size_t(i) * size_t(components) + size_t(k)];
            if (!seven) {
                writeFloatFormat(value, format);
                continue;
            }
            // writeFloatFormat's steps, kept in this loop.
            beginItem();
            writeFloat7(value);
            spacePending = 1;
        }
    }
}

void AStream::writeIntRun(const int32_t* values, int32_t count, int32_t perLine)
{
    for (int32_t i = 0; i < count; ++i) {
        if (i > 0)
            separateElement(i, perLine);
        writeInt(values[i]);
    }
}

void AStream::separateElement(int32_t i, int32_t perLine)
{
    // ioSeparator in write mode.
    if (lineBreakPending)
        newLine();
    spacePending = 0;
    if (itemSeparator > 0 && itemSeparator < 0x80)
        putByte(static_cast<char>(itemSeparator));
    else
        putUtf8(&itemSeparator, 1);
    if (i % perLine == 0)
        newLine();
    else
        spacePending = 1;
}

int32_t AStream::scanFormat(const wchar_t* pattern)
{
    if (peekChar() < 0)
        return status = -1;
    for (const wchar_t* p = pattern; p && *p; ++p) {
        if (*p == L' ' || *p == L'\t' || *p == L'\n' || *p == L'\r') {
            int ch = 0;
            while ((ch = std::fgetc(file_)) != EOF && isBlankByte(ch)) {
                if (ch == '\n')
                    ++line;
            }
            if (ch != EOF)
                std::ungetc(ch, file_);
            continue;
        }
        char bytes[4];
        const int32_t n = encodeUtf8(static_cast<uint32_t>(*p), bytes);
        for (int32_t i = 0; i < n; ++i) {
            const int ch = std::fgetc(file_);
            if (ch == EOF) {
                atEnd = 1;
                return status = -1;
            }
            if (ch != static_cast<unsigned char>(bytes[i])) {
                std::ungetc(ch, file_);
                return status = 0;
            }
        }
    }
    return status = 1;
}

int32_t AStream::printFormat(const wchar_t* pattern)
{
    // The pattern is literal text: it is never used as a format with missing arguments.
    const int32_t length = wideLength(pattern);
    status = putUtf8(pattern, length) ? length : -1;
    spacePending = 1;
    return status;
}

int32_t AStream::writeRaw(const wchar_t* text)
{
    const int32_t length = wideLength(text);
    status = putUtf8(text, length) ? length : -1;
    spacePending = 0;
    return status;
}

bool AStream::writeBytes(const char* text, int32_t count)
{
    spacePending = 0;
    if ((!file_ && markup_ == nullptr) || !text || count < 0)
        return false;
    const bool written = putBytes(text, count);
    status = written ? count : 0;
    return written;
}

bool AStream::writeQuoted(const wchar_t* text)
{
    if (lineBreakPending)
        newLine();
    else if (spacePending)
        putChar(' ');
    putUtf8(&quoteChar, 1);

    WideChunk chunk;
    auto flushChunk = [&] {
        putUtf8(chunk.data(), chunk.count());
        chunk.reset();
    };
    const bool json = syntax == kJson;
    for (const wchar_t* p = text; p && *p; ++p) {
        const wchar_t c = *p;
        if (chunk.full())
            flushChunk();
        if (c == quoteChar || (c == L'\\' && syntax != kXml)) {
            chunk.put(L'\\');
            chunk.put(c);
        } else if (json && c >= 0 && c < 0x20) {
            // JSON strings cannot hold control characters, line feeds included.
            static constexpr wchar_t kShort[] = L"btn\0fr";
            chunk.put(L'\\');
            if (c >= 8 && c <= 13 && kShort[c - 8] != 0) {
                chunk.put(kShort[c - 8]);
            } else {
                static constexpr wchar_t kHex[] = L"0123456789abcdef";
                chunk.put(L'u');
                chunk.put(L'0');
                chunk.put(L'0');
                chunk.put(kHex[(c >> 4) & 0xF]);
                chunk.put(kHex[c & 0xF]);
            }
        } else {
            chunk.put(c);
            if (c == L'\n')
                ++line;
        }
    }
    flushChunk();
    putUtf8(&quoteChar, 1);
    return true;
}

void AStream::beginValue()
{
    drainOutput();
    inValue_ = true;
    value_.clear();
    spacePending = 0;
    lineBreakPending = 0;
}

std::string AStream::takeValue()
{
    drainOutput();
    inValue_ = false;
    spacePending = 0;
    lineBreakPending = 0;
    for (char& c : value_) {
        if (c == '\n' || c == '\r' || c == '\t')
            c = ' ';
    }
    return std::move(value_);
}

int32_t AStream::beginElement(const wchar_t* name, bool breakBefore)
{
    if (markup_ != nullptr) {
        markup_->startElement(name);
        return 0;
    }
    if (const std::optional<int32_t> result = startElement(*this, name, breakBefore))
        return *result;
    putUtf8(name, wideLength(name));
    status = putChar('>');
    return status;
}

int32_t AStream::beginElementOpen(const wchar_t* name, bool breakBefore)
{
    if (markup_ != nullptr) {
        markup_->startElement(name);
        return 0;
    }
    if (const std::optional<int32_t> result = startElement(*this, name, breakBefore))
        return *result;
    status = putUtf8(name, wideLength(name)) ? 0 : -1;
    spacePending = 1;
    return status;
}

int32_t AStream::endElement(const wchar_t* name, bool breakBefore)
{
    spacePending = 0;
    if (breakBefore)
        lineBreakPending = 1;
    return endElementPlain(name);
}

int32_t AStream::endElementPlain(const wchar_t* name)
{
    if (markup_ != nullptr) {
        markup_->endElement();
        return 0;
    }
    if (syntax == kJson)
        return endNode();
    --indentationLevel;
    beginItem();
    lineBreakPending = 1;
    putChar('<');
    putChar('/');
    putUtf8(name, wideLength(name));
    status = putChar('>');
    return status;
}

int32_t AStream::closeEmptyElement()
{
    if (markup_ != nullptr) {
        markup_->endElement();
        return 0;
    }
    if (syntax == kJson)
        return endNode();
    --indentationLevel;
    ioChar(L'/');
    const int32_t result = ioChar(L'>');
    lineBreakPending = 1;
    return result;
}

int32_t AStream::writeAttribute(const wchar_t* name, const wchar_t* value, bool quoted)
{
    if (syntax == kJson) {
        beginMember();
        writeQuoted(name);
        ioChar(nameValueSeparator);
        if (quoted)
            writeQuoted(value);
        else
            writeWord(value);
        memberSeparatorPending = 1;
        return status;
    }
    if (markup_ != nullptr) {
        markup_->attribute(name, stringToUtf8(value));
        return status;
    }
    writeWord(name);
    ioChar(nameValueSeparator);
    writeQuoted(value);
    spacePending = 1;
    return status;
}

int32_t AStream::writeNewline() { return status = putChar('\n') < 0 ? -1 : 1; }

int32_t AStream::scanNewline() { return scanFormat(L"\n"); }

int32_t AStream::getStatus() { return status; }

int32_t AStream::writeText(const wchar_t* text)
{
    return status = putUtf8(text, wideLength(text)) ? 0 : -1;
}


int32_t AStream::ioChar(wchar_t c)
{
    if (mode == kRead) {
        const int32_t next = peekChar();
        if (next >= 0 && next == c) {
            std::fgetc(file_);
            return c;
        }
        error(L"%c expected but %c found", c, next < 0 ? kReplacement : static_cast<wchar_t>(next));
        return -1;
    }
    if (mode == kWrite) {
        if (lineBreakPending)
            newLine();
        spacePending = 0;
        if (c > 0 && c < 0x80)
            return putByte(static_cast<char>(c)) ? c : -1;
        return putUtf8(&c, 1) ? c : -1;
    }
    return -1;
}

int32_t AStream::ioNodeOpen() { return ioChar(nodeOpen); }

int32_t AStream::ioNodeClose() { return ioChar(nodeClose); }

int32_t AStream::ioListOpen() { return ioChar(listOpen); }

int32_t AStream::ioListClose() { return ioChar(listClose); }

int32_t AStream::ioSeparator() { return ioChar(itemSeparator); }

int32_t AStream::beginNode()
{
    const int32_t result = ioNodeOpen();
    ++indentationLevel;
    return result;
}

int32_t AStream::endNode()
{
    --indentationLevel;
    return ioNodeClose();
}

int32_t AStream::beginList()
{
    const int32_t result = ioListOpen();
    ++indentationLevel;
    return result;
}

int32_t AStream::endList()
{
    --indentationLevel;
    return ioListClose();
}

bool AStream::namedWord(const wchar_t* name, wchar_t* word, int32_t size)
{
    if (!ioName(name))
        return false;
    ioWord(word, size);
    if (mode == kWrite)
        newLine();
    return true;
}

bool AStream::namedFloat(const wchar_t* name, float& value)
{
    if (!ioName(name))
        return false;
    ioFloat(value);
    if (mode == kWrite)
        newLine();
    return true;
}

bool AStream::namedInt(const wchar_t* name, int32_t& value)
{
    if (!ioName(name))
        return false;
    ioInt(value);
    if (mode == kWrite)
        newLine();
    return true;
}

int32_t AStream::ioSkipWord(const wchar_t* word)
{
    if (mode == kRead) {
        wchar_t scratch[kScratchUnits];
        return readWord(scratch, kScratchUnits);
    }
    if (mode == kWrite)
        return writeWord(word);
    return -1;
}

int32_t AStream::ioWord(wchar_t* word, int32_t size)
{
    if (mode == kRead)
        return readWord(word, size);
    if (mode == kWrite)
        return writeWord(word);
    return -1;
}

int32_t AStream::ioDouble(double& value)
{
    return readOrWrite(*this, value, &AStream::readDouble, &AStream::writeDouble);
}

int32_t AStream::ioFloatFormat(float& value, const wchar_t* format)
{
    if (mode == kRead)
        return readFloat(value);
    if (mode == kWrite)
        return writeFloatFormat(value, format);
    return -1;
}

int32_t AStream::ioFloat(float& value)
{
    return readOrWrite(*this, value, &AStream::readFloat, &AStream::writeFloat);
}

int32_t AStream::writeULongOnly(uint32_t value) { return mode == kWrite ? writeULong(value) : -1; }

int32_t AStream::ioULong(uint32_t& value)
{
    return readOrWrite(*this, value, &AStream::readULong, &AStream::writeULong);
}

int32_t AStream::writeLongOnly(int32_t value) { return mode == kWrite ? writeLong(value) : -1; }

int32_t AStream::ioLong(int32_t& value)
{
    return readOrWrite(*this, value, &AStream::readLong, &AStream::writeLong);
}

int32_t AStream::ioShort(int16_t& value)
{
    return readOrWrite(*this, value, &AStream::readShort, &AStream::writeShort);
}

int32_t AStream::writeIntOnly(int32_t value) { return mode == kWrite ? writeInt(value) : -1; }

int32_t AStream::ioInt(int32_t& value)
{
    return readOrWrite(*this, value, &AStream::readInt, &AStream::writeInt);
}

bool AStream::namedKeyword(const wchar_t* name, wchar_t* word, int32_t size)
{
    if (!ioName(name))
        return false;
    ioKeyword(word, size);
    if (mode == kWrite)
        newLine();
    return true;
}

int32_t AStream::ioKeyword(wchar_t* word, int32_t size)
{
    if (mode == kRead) {
        const int32_t result = readWord(word, size);
        for (wchar_t* p = word; p && *p; ++p)
            *p = asciiLower(*p);
        return result;
    }
    if (mode == kWrite)
        return writeWord(word);
    return -1;
}

bool AStream::namedString(const wchar_t* name, GString& text)
{
    if (!ioName(name))
        return false;
    ioString(text);
    if (mode == kWrite)
        newLine();
    return true;
}

int32_t AStream::ioString(GString& text)
{
    if (mode == kRead) {
        const int32_t next = peekChar();
        if (next < 0)
            return -1;
        if (next != quoteChar) {
            wchar_t word[kScratchUnits];
            const int32_t result = readWord(word, kScratchUnits);
            text = word;
            return result;
        }
        std::fgetc(file_);
        std::string bytes;
        int ch = 0;
        while ((ch = std::fgetc(file_)) != EOF && ch != quoteChar)
            bytes.push_back(static_cast<char>(ch));
        text = stringFromUtf8(bytes);
        if (ch != quoteChar)
            error(L"Closing string quote expected ");
        return status = bytes.empty() ? 0 : 1;
    }
    if (mode == kWrite) {
        if (lineBreakPending)
            newLine();
        else if (spacePending)
            putChar(' ');
        putUtf8(&quoteChar, 1);
        const int32_t length = text.length();
        putUtf8(text.text(), length);
        putUtf8(&quoteChar, 1);
        return status = length;
    }
    return 0;
}

bool AStream::beginBlock()
{
    if (mode == kRead) {
        tokenTaken = 0;
        ioKeyword(token_, kTokenUnits);
        return status != -1;
    }
    if (mode == kWrite) {
        ++indentationLevel;
        return true;
    }
    return false;
}

bool AStream::ioName(const wchar_t* name)
{
    if (mode == kRead) {
        if (!wideEquals(name, token_))
            return false;
        tokenTaken = 1;
        return true;
    }
    if (mode == kWrite) {
        writeWord(name);
        if (!isXmlSyntax()) {
            putChar(' ');
            spacePending = 0;
        }
        return true;
    }
    return false;
}

bool AStream::endBlock()
{
    if (mode == kRead) {
        if (!tokenTaken) {
            error(L"Unhandled token %s", token_);
            return false;
        }
        const int32_t next = peekChar();
        if ((next >= '0' && next <= '9') || (next >= 'a' && next <= 'z') || (next >= 'A' && next <= 'Z')) {
            ioKeyword(token_, kTokenUnits);
            tokenTaken = 0;
            return status != -1;
        }
        return false;
    }
    if (mode == kWrite) {
        --indentationLevel;
        return true;
    }
    return false;
}

int32_t AStream::writeComment(const wchar_t* text)
{
    if (mode != kWrite)
        return status;
    if (lineBreakPending)
        newLine();
    if (isXmlSyntax()) {
        writeRaw(L"<!-- ");
        writeRaw(text);
        writeRaw(L" -->\n");
    } else if (syntax == kJson) {
        writeRaw(L"//");
        writeRaw(text);
        writeRaw(L"\n");
    } else {
        putUtf8(&commentChar, 1);
        writeRaw(text);
        writeRaw(L"\n");
    }
    ++line;
    return status;
}

void AStream::error(const wchar_t* format, ...)
{
    GString message;
    va_list args;
    va_start(args, format);
    const int32_t written = message.formatMaxV(kMaxMessageUnits, format, args);
    va_end(args);
    if (written < 0)
        return;
    reportError(reporter(), L"%s:%d Error %s\n", fileName_, line, message.text());
}

int32_t AStream::newLine()
{
    if (mode == kWrite) {
        status = putByte('\n') ? 1 : -1;
        ++line;
        lineBreakPending = 0;
        if (!noIndentAfterBreak)
            writeTabs(indentationLevel);
    }
    spacePending = 0;
    return status;
}

void AStream::requestNewLine() { lineBreakPending = 1; }

int32_t AStream::writeSpaces(int32_t n)
{
    spacePending = 0;
    if (mode != kWrite || noIndentation)
        return status;
    bool failed = false;
    for (int32_t i = 0; i < n; ++i)
        failed = putChar(' ') < 0;
    return status = failed ? -1 : 0;
}

int32_t AStream::writeTabs(int32_t n)
{
    spacePending = 0;
    if (mode != kWrite || noIndentation)
        return status;
    if (n > 0 && out_ && !outFailed_ && n <= kOutputBlockSize - outCount_) {
        std::memset(out_.get() + outCount_, '\t', size_t(n));
        outCount_ += n;
        return status = 0;
    }
    bool failed = false;
    for (int32_t i = 0; i < n; ++i)
        failed = !putByte('\t');
    return status = failed ? -1 : 0;
}
