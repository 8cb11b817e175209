#pragma once

// Small shared routines: the numeric-locale guard, option-text parsing, base64 digits, UTF-8 decoding
// and Windows file times.

#include <cstdint>

#include "platform/posix/ThreadLocale.h"
#include "platform/win32/Clock.h"

// Switches the calling thread's numeric locale to "C" for the guard's lifetime, so that numbers are
// formatted and parsed with a '.' decimal point. Only this thread is affected: other sessions keep
// converting in their own locale meanwhile. Nothing changes when the thread's numbers already follow "C".
class GNumericLocaleGuard {
public:
    GNumericLocaleGuard() { switchThreadNumericLocaleToC(switch_); }
    ~GNumericLocaleGuard() { restoreThreadLocale(switch_); }

    GNumericLocaleGuard(const GNumericLocaleGuard&) = delete;
    GNumericLocaleGuard& operator=(const GNumericLocaleGuard&) = delete;

    bool switched() const { return switch_.installed != nullptr; }

private:
    ThreadLocaleSwitch switch_;
};

// True for exactly "TRUE", "true", "on" and "ON".
bool parseBoolText(const wchar_t* text);

// The value of a base64 digit ('A'-'Z', 'a'-'z', '0'-'9', '+', '/'); -1 for anything else.
int32_t base64DigitValue(wchar_t c);

// Results of decodeUtf8 that are not code points.
constexpr int32_t kUtf8End = -1;
constexpr int32_t kUtf8Invalid = static_cast<int32_t>(0x80000000u);

// Decodes one code point from a UTF-8 byte sequence and stores the bytes it took in consumed (may be
// null). Answers kUtf8End for a null pointer or at the terminating 0 byte, kUtf8Invalid for a malformed
// sequence (a stray or bad continuation byte, an over-long form, a surrogate, a value above 0x10FFFF).
// A terminating 0 byte is never counted as consumed, so a caller that advances by consumed stays inside
// the text.
int32_t decodeUtf8(const char* bytes, int32_t* consumed);
// UTF-8 of one value into out (room for 4 bytes); the count written. Values above 0x10FFFF become U+FFFD;
// a lone surrogate keeps its own three bytes, for callers that must pass it through.
int32_t encodeUtf8(uint32_t value, char* out);

// Microseconds since 1970 of a Windows file time (100-ns intervals since 1601).
int64_t timestampFromFileTime(const FILETIME& fileTime);
