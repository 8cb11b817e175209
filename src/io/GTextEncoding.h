#pragma once

// Small stateless text conversions shared across the engine: base64 and hexadecimal, UTF-16 to UTF-8,
// XML escaping, option lists, white-space separated words, and the MD5 digest (RFC 1321).
//
// Wide texts hold one code point per unit; texts that came from 16-bit sources may still hold surrogate
// pairs, and the UTF-16 functions accept those as well.

#include <cstdint>

#include "base/GString.h"

// Base64 decoding (RFC 4648 alphabet). Characters outside the alphabet (line breaks, blanks, '=') are
// skipped. Each group of up to four alphabet characters gives its whole bytes (3, 2, 1 or none).
// outLength holds the buffer size on entry and receives what the whole text decodes to; a null buffer
// only counts. False for a null text or length, and when the text decodes to more than the buffer holds:
// then only the groups that fit whole are written.
bool base64Decode(const wchar_t* text, int32_t count, uint8_t* out, int32_t* outLength);
bool base64Decode(const char* text, int32_t count, uint8_t* out, int32_t* outLength);

// Units to reserve for base64Encode of byteCount bytes.
int32_t base64EncodedLength(int32_t byteCount);

// Standard base64 without '=' padding and line breaks: 4 units per 3 bytes, 2 for one byte left, 3 for
// two. out must hold base64EncodedLength(count) units; outLength receives the count written.
bool base64Encode(const uint8_t* bytes, int32_t count, wchar_t* out, int32_t* outLength);

// Two upper-case hexadecimal digits per byte, high nibble first; out must hold 2 x count units.
bool hexEncode(const uint8_t* bytes, int32_t count, wchar_t* out, int32_t* outLength);
// Pairs of hexadecimal digits (either case) to bytes; out must hold count / 2 bytes. False for an odd
// count or any other character.
bool hexDecode(const char* text, int32_t count, uint8_t* out, int32_t* outLength);

// UTF-8 of exactly count units (a terminator is converted only when counted). Surrogate pairs give one
// four-byte form; a lone surrogate gives its own three bytes. With size 0: the bytes needed. Otherwise
// the bytes written, or 0 when out was too small.
int32_t utf16ToUtf8(const wchar_t* text, int32_t count, char* out, int32_t size);

// The wide text of zero-terminated UTF-8; invalid sequences become U+FFFD. Null gives the empty string.
GString utf8ToWide(const char* text);

// Writes the converted text, zero-terminated, into buffer (size units); false when it does not fit.
using TextConverter = bool (*)(const wchar_t* text, int32_t count, wchar_t* buffer, int32_t size);

// Runs converter with a buffer of 2 x length + 32 units, doubling until it fits. An empty or null text
// gives an empty result. False only when the result would exceed the string's size limit.
bool convertText(const wchar_t* text, GString& out, TextConverter converter);

// XML escaping: the five predefined entities, and a hexadecimal character reference ("&#xe9;") for each
// code point below 32 or above 127. A surrogate pair makes one reference; a lone surrogate, which no XML
// text may hold, becomes the reference of U+FFFD.
bool xmlEscapeConverter(const wchar_t* text, int32_t count, wchar_t* buffer, int32_t size);

// The next name/value pair of an option list such as "format=x3d,writeProtos=1,flat" (separators '='
// and ','), advancing cursor past it. Leading characters up to code 32 are skipped; a pair without the
// name-value separator has an empty value. False at the end of the text or for a null cursor.
bool nextOptionPair(const wchar_t*& cursor, GString& name, GString& value, wchar_t nameValueSeparator,
                    wchar_t pairSeparator);

// Words of a text separated by characters with codes up to 32.
class WordTokenizer {
public:
    explicit WordTokenizer(const wchar_t* text);

    // The next word; the empty string at the end.
    GString next();

private:
    const wchar_t* cursor_;
};

// MD5 (RFC 1321). The context belongs to its caller.
struct MD5Context {
    uint32_t state[4];
    uint32_t bitCount[2];  // low half, high half
    uint8_t buffer[64];
    uint32_t bufferUsed;
};

void MD5Init(MD5Context* context);
void MD5Update(MD5Context* context, const uint8_t* bytes, uint32_t count);
// Writes the digest (the state words, little endian) and clears the context.
void MD5Final(uint8_t digest[16], MD5Context* context);
void MD5Transform(uint32_t state[4], const uint8_t block[64]);
