#pragma once

// The collaboration wire's text conversions. Wide texts hold one code point per unit, as GString does; a
// high surrogate followed by a low one (a pair some callers still carry) counts as the one code point.

#include "base/GString.h"

#include <cstddef>
#include <string>

// UTF-8 of text; false (out unspecified) for a lone surrogate or a value above 0x10FFFF.
bool utf8FromWide(const wchar_t* text, std::string& out);
// The wide text of count UTF-8 bytes; false for a bad lead or continuation byte, an over-long form, a
// surrogate, a value above 0x10FFFD or a sequence cut off by the end.
bool wideFromUtf8(const char* bytes, size_t count, GString& out);
