#pragma once

// The text conversions behind the global script functions parseInt, parseFloat, escape and unescape.

#include <cstdint>

#include "base/GString.h"

// The text as a signed 32-bit integer in the base (0: a "0x" prefix means 16, a leading "0" means 8,
// else 10; 16 also accepts a "0x" prefix). Leading white space and a sign are accepted; conversion stops at
// the first character that is no digit of the base; no digits, or a base outside 2 .. 36, give 0; values
// out of range saturate at -2147483648 and 2147483647.
int32_t vsParseInt(const wchar_t* text, int32_t base);
// The text as a decimal number (leading white space accepted, conversion stops at the first character
// that does not fit, nothing convertible gives 0), with a '.' decimal point whatever the locale.
double vsParseDouble(const wchar_t* text);

// Letters, digits and "@*_+-./," are kept; other codes up to 255 become "%XX", larger ones "%uXXXX". A code
// point above 0xFFFF becomes its UTF-16 surrogate pair, two "%u" escapes.
GString vsEscape(const wchar_t* text);
// "%u" with two or four hexadecimal digits and "%" with two give that code; an escaped surrogate pair
// joins into one code point; a "%" not followed so is kept.
GString vsUnescape(const wchar_t* text);
