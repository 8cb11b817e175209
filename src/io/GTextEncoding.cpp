/*
 * Converts between bytes, wide text and their Base64, hexadecimal, UTF-8 and XML-escaped forms,
 * splits option strings and words, and computes MD5 digests. The Base64 and hexadecimal functions
 * fill buffers owned by the caller and report the length through outLength. convertText instead
 * owns the buffer and calls a converter such as xmlEscapeConverter again with a larger one until
 * the result fits. The MD5 functions share a context and must run in order: MD5Init, MD5Update as
 * often as needed, MD5Final.
 */
#include "io/GTextEncoding.h"

#include "base/GBase64.h"
#include "platform/win32/CodePage.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <cwchar>
#include <new>
#include <type_traits>

namespace {

constexpr wchar_t kHexDigits[] = L"0123456789ABCDEF";

// Largest result convertText builds; beyond it the string's byte size leaves 32 bits.
constexpr int64_t kMaxConvertUnits = 0x1FFFFFFF;

// On entry *outLength is the room in out; on return it is the size of the whole result, even when
// that did not fit. With a null out the call only measures and succeeds. Units without a digit
// value are skipped wherever they stand.
template <class Char>
bool decodeBase64(const Char* text, int32_t count, uint8_t* out, int32_t* outLength)
{
    if (!text || !outLength || count < 0)
        return false;
    const int64_t capacity = out ? *outLength : 0;
    int64_t total = 0;
    bool fits = true;
    uint32_t bits = 0;
    int chars = 0;

    auto flush = [&] {
        // 4, 3, 2 or 1 collected digits give 3, 2, 1 or 0 bytes. The shift lines a short group up
        // with the top of the 24 bits: "QQ" is 0x410, shifted by 12 it is 0x410000, and its top
        // byte 0x41 is the result.
        const int bytes = 6 * chars / 8;
        bits <<= 6 * (4 - chars);
        if (out && fits && total + bytes <= capacity) {
            const uint8_t group[3] = {uint8_t(bits >> 16), uint8_t(bits >> 8), uint8_t(bits)};
            std::memcpy(out + total, group, size_t(bytes));
        } else if (bytes > 0) {
            fits = false;  // later groups must not land after a gap
        }
        // Counted even when nothing was copied, so the caller learns the size needed.
        total += bytes;
        bits = 0;
        chars = 0;
    };

    for (int32_t i = 0; i < count; ++i) {
        // Narrow text is taken byte by byte; bytes from 0x80 on are no digits.
        const auto unit = static_cast<std::make_unsigned_t<Char>>(text[i]);
        const int32_t value = unit > 0x7F ? -1 : base64DigitValue(wchar_t(unit));
        if (value < 0)
            continue;
        bits = (bits << 6) | uint32_t(value);
        if (++chars == 4)
            flush();
    }
    if (chars > 0)
        flush();
    *outLength = total > INT32_MAX ? INT32_MAX : int32_t(total);
    return !out || fits;
}

bool isHighSurrogate(uint32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLowSurrogate(uint32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

int utf8Length(uint32_t c)
{
    if (c <= 0x7F)
        return 1;
    if (c <= 0x7FF)
        return 2;
    if (c <= 0xFFFF)
        return 3;
    return 4;
}

// length must come from utf8Length for the same c, and out must have that much room. U+20AC takes
// three bytes: E2 82 AC.
void writeUtf8(uint32_t c, int length, char* out)
{
    auto* o = reinterpret_cast<unsigned char*>(out);
    switch (length) {
    case 1:
        o[0] = uint8_t(c);
        break;
    case 2:
        o[0] = uint8_t(0xC0 | (c >> 6));
        o[1] = uint8_t(0x80 | (c & 0x3F));
        break;
    case 3:
        o[0] = uint8_t(0xE0 | (c >> 12));
        o[1] = uint8_t(0x80 | ((c >> 6) & 0x3F));
        o[2] = uint8_t(0x80 | (c & 0x3F));
        break;
    default:
        o[0] = uint8_t(0xF0 | (c >> 18));
        o[1] = uint8_t(0x80 | ((c >> 12) & 0x3F));
        o[2] = uint8_t(0x80 | ((c >> 6) & 0x3F));
        o[3] = uint8_t(0x80 | (c & 0x3F));
        break;
    }
}

const wchar_t* xmlEntity(uint32_t c)
{
    switch (c) {
    case '"': return L"&quot;";
    case '&': return L"&amp;";
    case '\'': return L"&apos;";
    case '<': return L"&lt;";
    case '>': return L"&gt;";
    default: return nullptr;
    }
}

// The cast keeps negative values of a signed wchar_t from counting as spaces. The terminating zero
// does count, so loops over text test for it first.
bool isSpaceOrControl(wchar_t c) { return static_cast<uint32_t>(c) <= 32; }

}

bool base64Decode(const wchar_t* text, int32_t count, uint8_t* out, int32_t* outLength)
{
    return decodeBase64(text, count, out, outLength);
}

bool base64Decode(const char* text, int32_t count, uint8_t* out, int32_t* outLength)
{
    return decodeBase64(text, count, out, outLength);
}

// Rounds up to a multiple of 4: 4 bytes give 16 / 3 = 5, raised to 8. As 76 is itself a multiple
// of 4, the double remainder equals value % 4. INT32_MAX means too long; it is no multiple of 4,
// so no real length can equal it.
int32_t base64EncodedLength(int32_t byteCount)
{
    if (byteCount <= 0)
        return 0;
    int64_t value = int64_t(byteCount) * 4 / 3;
    if (value % 76 % 4 != 0)
        value = value - value % 76 % 4 + 4;
    return value > INT32_MAX ? INT32_MAX : int32_t(value);
}

// out needs room for base64EncodedLength(count) units; *outLength is not read as a capacity.
// Neither padding nor a terminator is written, so the single byte 0x41 becomes "QQ" and *outLength
// is 2.
bool base64Encode(const uint8_t* bytes, int32_t count, wchar_t* out, int32_t* outLength)
{
    static constexpr wchar_t kAlphabet[] = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    if (!bytes || !out || !outLength || count < 0 || base64EncodedLength(count) == INT32_MAX)
        return false;
    int32_t written = 0;
    int32_t i = 0;
    for (; i + 3 <= count; i += 3) {
        const uint32_t bits = uint32_t(bytes[i]) << 16 | uint32_t(bytes[i + 1]) << 8 | bytes[i + 2];
        out[written++] = kAlphabet[bits >> 18];
        out[written++] = kAlphabet[(bits >> 12) & 0x3F];
        out[written++] = kAlphabet[(bits >> 6) & 0x3F];
        out[written++] = kAlphabet[bits & 0x3F];
    }
    const int32_t rest = count - i;
    if (rest > 0) {
        // The missing bytes count as zero bits: one left byte needs two digits, two need three.
        const uint32_t bits = uint32_t(bytes[i]) << 16 | (rest == 2 ? uint32_t(bytes[i + 1]) << 8 : 0u);
        out[written++] = kAlphabet[bits >> 18];
        out[written++] = kAlphabet[(bits >> 12) & 0x3F];
        if (rest == 2)
            out[written++] = kAlphabet[(bits >> 6) & 0x3F];
    }
    *outLength = written;
    return true;
}

bool hexEncode(const uint8_t* bytes, int32_t count, wchar_t* out, int32_t* outLength)
{
    // The bound on count keeps 2 * count within 32 bits. No terminator is written.
    if (!bytes || !out || !outLength || count < 0 || count > INT32_MAX / 2)
        return false;
    for (int32_t i = 0; i < count; ++i) {
        out[2 * i] = kHexDigits[bytes[i] >> 4];
        out[2 * i + 1] = kHexDigits[bytes[i] & 0x0F];
    }
    *outLength = 2 * count;
    return true;
}

// out needs count / 2 bytes. On a bad digit the pairs before it are already in out, but *outLength
// is unchanged.
bool hexDecode(const char* text, int32_t count, uint8_t* out, int32_t* outLength)
{
    if (!text || !out || !outLength || count < 0 || count % 2 != 0)
        return false;
    for (int32_t i = 0; i < count; i += 2) {
        const int hi = hexDigitValue(static_cast<unsigned char>(text[i]));
        const int lo = hexDigitValue(static_cast<unsigned char>(text[i + 1]));
        if (hi < 0 || lo < 0)
            return false;
        out[i / 2] = uint8_t(hi << 4 | lo);
    }
    *outLength = count / 2;
    return true;
}

// A size of 0 only measures. The result is 0 for empty or invalid arguments and when out is too
// small, in which case out may already hold the characters that fitted. No terminator is written.
int32_t utf16ToUtf8(const wchar_t* text, int32_t count, char* out, int32_t size)
{
    if (!text || count <= 0 || size < 0 || (size > 0 && !out))
        return 0;
    int64_t written = 0;
    auto put = [&](uint32_t c) {
        const int length = utf8Length(c);
        if (size > 0) {
            // Checked for the whole character, so none is cut in the middle.
            if (written + length > size)
                return false;
            writeUtf8(c, length, out + written);
        }
        written += length;
        return true;
    };

    uint32_t held = 0;  // a high surrogate waiting for its low half
    for (int32_t i = 0; i < count; ++i) {
        uint32_t c = static_cast<uint32_t>(text[i]);
        if (held) {
            if (isLowSurrogate(c)) {
                // The constant is 0xD800 * 1024 + 0xDC00 - 0x10000, removing both surrogate bases
                // and adding the plane offset in one step: D83D DE00 gives 0x1F600.
                if (!put(held * 1024 + c - 0x35FDC00))
                    return 0;
                held = 0;
                continue;
            }
            // A high surrogate without its low half is written as three bytes of its own, and the
            // current unit is then handled as usual. An unpaired low surrogate takes the same
            // three-byte form through put below.
            if (!put(held))
                return 0;
            held = 0;
        }
        if (isHighSurrogate(c)) {
            held = c;
            continue;
        }
        if (c > 0x10FFFF)
            c = 0xFFFD;  // no code point: a wide unit out of range
        if (!put(c))
            return 0;
    }
    // The text may end on a high surrogate, which is still waiting here.
    if (held && !put(held))
        return 0;
    return written > INT32_MAX ? 0 : int32_t(written);
}

GString utf8ToWide(const char* text)
{
    if (!text)
        return GString();
    const std::wstring wide = codePageToWide(CP_UTF8, text);
    // GString takes a 32-bit length, so a longer result is refused before the cast.
    if (wide.size() > size_t(INT32_MAX))
        throw std::bad_alloc();
    return GString(wide.c_str(), int32_t(wide.size()));
}

// A null converter or an empty text gives an empty out and true. false means that no permitted
// size was enough, and out is empty then as well.
bool convertText(const wchar_t* text, GString& out, TextConverter converter)
{
    const int32_t length = wideLength(text);
    if (length == 0 || !converter) {
        out.clear();
        return true;
    }
    // Built aside, so that text may be out's own.
    GString result;
    // Ten units try sizes 52, 104, 208 and so on. A converter that fails for another reason is
    // also retried until the limit ends the loop; texts above 268435439 units start beyond it and
    // fail at once.
    for (int64_t size = 2 * int64_t(length) + 32; size <= kMaxConvertUnits; size *= 2) {
        wchar_t* buffer = result.reserveBuffer(int32_t(size - 1), true);
        if (converter(text, length, buffer, int32_t(size))) {
            result.setLength(-1);
            out.takeOver(result);
            return true;
        }
    }
    out.clear();
    return false;
}

// Returns false when the result and its terminator do not fit, which makes convertText retry with
// twice the size. On false the buffer may hold an unterminated part.
bool xmlEscapeConverter(const wchar_t* text, int32_t count, wchar_t* buffer, int32_t size)
{
    if (!buffer || size <= 0 || count < 0 || (count > 0 && !text))
        return false;
    int32_t pos = 0;
    wchar_t reference[16];
    for (int32_t i = 0; i < count; ++i) {
        uint32_t c = static_cast<uint32_t>(text[i]);
        // A proper pair becomes one code point and uses up both units; a lone half becomes U+FFFD.
        if (isHighSurrogate(c) && i + 1 < count && isLowSurrogate(uint32_t(text[i + 1]))) {
            c = c * 1024 + uint32_t(text[i + 1]) - 0x35FDC00;
            ++i;
        } else if (isHighSurrogate(c) || isLowSurrogate(c) || c > 0x10FFFF) {
            c = 0xFFFD;
        }

        const wchar_t* piece = xmlEntity(c);
        wchar_t single[2] = {wchar_t(c), 0};
        // Tabs and line breaks are below 32 and become references too: a line feed gives "&#xa;".
        if (!piece && (c < 32 || c > 127)) {
            int n = 0;
            reference[n++] = L'&';
            reference[n++] = L'#';
            reference[n++] = L'x';
            // Leading zero digits are skipped, but the last digit remains even if it is zero. 0xE9
            // starts at shift 4 and gives "&#xe9;".
            int shift = 28;
            while (shift > 0 && ((c >> shift) & 0xF) == 0)
                shift -= 4;
            for (; shift >= 0; shift -= 4)
                reference[n++] = L"0123456789abcdef"[(c >> shift) & 0xF];
            reference[n++] = L';';
            reference[n] = 0;
            piece = reference;
        } else if (!piece) {
            piece = single;
        }

        const int32_t need = wideLength(piece);
        // The extra unit keeps room for the terminator written after the loop.
        if (pos + need + 1 > size)
            return false;
        std::wmemcpy(buffer + pos, piece, size_t(need));
        pos += need;
    }
    buffer[pos] = 0;
    return true;
}

// With '=' and ';', " a=1;b" gives a and 1, then b with an empty value, then false. Only white
// space before the name is dropped. An empty pair, as in ";;", still returns true with an empty
// name, so callers must end on the result and not on the name.
bool nextOptionPair(const wchar_t*& cursor, GString& name, GString& value, wchar_t nameValueSeparator,
                    wchar_t pairSeparator)
{
    if (!cursor)
        return false;
    const wchar_t* p = cursor;
    while (*p && isSpaceOrControl(*p))
        ++p;
    if (!*p) {
        cursor = p;
        return false;
    }
    const wchar_t* pairEnd = p;
    while (*pairEnd && *pairEnd != pairSeparator)
        ++pairEnd;
    // Searched only up to the pair's end, so "a;b=2" does not give a the value of b. The first
    // separator counts: "a=b=c" has the value "b=c".
    const wchar_t* separator = p;
    while (separator < pairEnd && *separator != nameValueSeparator)
        ++separator;

    if (separator < pairEnd) {
        name.assignChars(p, int32_t(separator - p));
        value.assignChars(separator + 1, int32_t(pairEnd - separator - 1));
    } else {
        name.assignChars(p, int32_t(pairEnd - p));
        value.clear();
    }
    // Steps over the pair separator but never over the terminating zero, so the next call finds
    // the end.
    cursor = *pairEnd ? pairEnd + 1 : pairEnd;
    return true;
}

// Keeps a pointer into text, which must outlive the tokenizer. Here and after each word the cursor
// is moved to the next word or the end.
WordTokenizer::WordTokenizer(const wchar_t* text) : cursor_(text)
{
    while (cursor_ && *cursor_ && isSpaceOrControl(*cursor_))
        ++cursor_;
}

// An empty result means the end, since a word found has at least one character.
GString WordTokenizer::next()
{
    GString word;
    if (!cursor_ || !*cursor_)
        return word;
    const wchar_t* start = cursor_;
    while (*cursor_ && !isSpaceOrControl(*cursor_))
        ++cursor_;
    word.assignChars(start, int32_t(cursor_ - start));
    while (*cursor_ && isSpaceOrControl(*cursor_))
        ++cursor_;
    return word;
}

namespace {

// n must lie between 1 and 31, as a shift by 32 is undefined; kShifts stays within 4 to 23.
constexpr uint32_t rotateLeft(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

constexpr uint32_t md5F(uint32_t x, uint32_t y, uint32_t z) { return (x & y) | (~x & z); }
constexpr uint32_t md5G(uint32_t x, uint32_t y, uint32_t z) { return (x & z) | (y & ~z); }
constexpr uint32_t md5H(uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; }
constexpr uint32_t md5I(uint32_t x, uint32_t y, uint32_t z) { return y ^ (x | ~z); }

// Per-step shift amounts and sine-derived constants of RFC 1321.
constexpr int kShifts[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};
constexpr uint32_t kSines[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

}

// Needed before the first MD5Update, and again after MD5Final, which zeroes the whole context.
void MD5Init(MD5Context* context)
{
    context->state[0] = 0x67452301;
    context->state[1] = 0xefcdab89;
    context->state[2] = 0x98badcfe;
    context->state[3] = 0x10325476;
    context->bitCount[0] = context->bitCount[1] = 0;
    context->bufferUsed = 0;
    std::memset(context->buffer, 0, sizeof context->buffer);
}

void MD5Transform(uint32_t state[4], const uint8_t block[64])
{
    uint32_t x[16];
    for (int i = 0; i < 16; ++i) {
        // Assembled byte by byte, low byte first, so neither the machine's byte order nor the
        // block's alignment matters.
        x[i] = uint32_t(block[4 * i]) | uint32_t(block[4 * i + 1]) << 8 | uint32_t(block[4 * i + 2]) << 16 |
               uint32_t(block[4 * i + 3]) << 24;
    }
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (int step = 0; step < 64; ++step) {
        const int round = step / 16;
        uint32_t f = 0;
        int index = 0;
        switch (round) {
        case 0: f = md5F(b, c, d); index = step; break;
        // Each round visits the 16 words in another order: steps 16 and 17 read words 1 and 6,
        // since 5 * 16 + 1 = 81 and 5 * 17 + 1 = 86.
        case 1: f = md5G(b, c, d); index = (5 * step + 1) % 16; break;
        case 2: f = md5H(b, c, d); index = (3 * step + 5) % 16; break;
        default: f = md5I(b, c, d); index = (7 * step) % 16; break;
        }
        const uint32_t rotated = rotateLeft(a + f + x[index] + kSines[step], kShifts[round][step % 4]);
        // rotated was computed from the old values, and the moves must keep this order so that
        // each variable is copied before it is overwritten.
        a = d;
        d = c;
        c = b;
        b = b + rotated;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

void MD5Update(MD5Context* context, const uint8_t* bytes, uint32_t count)
{
    // With a count of 0 bytes is not touched and may be null.
    if (!count)
        return;
    // The 64-bit count of bits lies in two words. The shift by 3 loses the top three bits of
    // count, which count >> 29 adds to the high word: 0x20000000 bytes add 0 to the low word and 1
    // to the high one. A low word smaller than before means a carry.
    const uint32_t low = context->bitCount[0];
    context->bitCount[0] = low + (count << 3);
    if (context->bitCount[0] < low)
        ++context->bitCount[1];
    context->bitCount[1] += count >> 29;

    while (count > 0) {
        // bufferUsed is below 64 between calls, so each round takes at least one byte. With 60
        // used and 10 given, 4 complete the block and 6 stay for later.
        const uint32_t take = std::min<uint32_t>(count, 64 - context->bufferUsed);
        std::memcpy(context->buffer + context->bufferUsed, bytes, take);
        context->bufferUsed += take;
        bytes += take;
        count -= take;
        if (context->bufferUsed == 64) {
            MD5Transform(context->state, context->buffer);
            context->bufferUsed = 0;
        }
    }
}

void MD5Final(uint8_t digest[16], MD5Context* context)
{
    // Saved before padding, because MD5Update counts the padding bytes as well.
    uint8_t length[8];
    for (int i = 0; i < 4; ++i) {
        length[i] = uint8_t(context->bitCount[0] >> (8 * i));
        length[4 + i] = uint8_t(context->bitCount[1] >> (8 * i));
    }
    static constexpr uint8_t kPadding[64] = {0x80};
    // Fills up to 8 bytes short of a block's end: 3 used bytes take 53, while 60 take 60 and run
    // into a second block. At 56 used it is 64, the whole of kPadding. The 8 length bytes then
    // complete the block and trigger the last transform.
    const uint32_t padding = context->bufferUsed < 56 ? 56 - context->bufferUsed : 120 - context->bufferUsed;
    MD5Update(context, kPadding, padding);
    MD5Update(context, length, 8);
    for (int i = 0; i < 4; ++i) {
        for (int k = 0; k < 4; ++k)
            digest[4 * i + k] = uint8_t(context->state[i] >> (8 * k));
    }
    std::memset(context, 0, sizeof *context);
}
