#pragma once

// Small shared routines: the numeric-locale guard, the floating-point exception mask, option-text and
// code-table parsing, base64 digits, UTF-8 decoding, wiping of secret texts and Windows file times.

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

// The script scanner's current token: the zero-terminated wide text of the token just scanned.
extern const wchar_t* scriptTokenText;

// The current script token as a number ('.' decimal point whatever the locale); 0 without a token.
double parseScriptNumber();

// Masks all six floating-point exceptions (invalid, denormal, divide by zero, overflow, underflow,
// inexact), so that divisions by zero and invalid operations give infinities and NaNs instead of traps.
void maskFloatExceptions();

// True for exactly "TRUE", "true", "on" and "ON".
bool parseBoolText(const wchar_t* text);

// Code tables end with an entry whose value is 0 (key/value tables) or whose name is null (name tables).
struct CodeTableEntry {
    int32_t key;
    int32_t value;
};

struct CodeNameEntry {
    int32_t key;
    const wchar_t* name;
};

// The value of the first entry with this key; 0 when none.
int32_t codeTableLookup(const CodeTableEntry* table, int32_t key);
// The key of the first entry with this name (ordinal comparison); -1 when none.
int32_t codeTableFind(const CodeNameEntry* table, const wchar_t* name);
// The same ignoring the case of ASCII letters.
int32_t codeTableFindNoCase(const CodeNameEntry* table, const wchar_t* name);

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
// Decodes one code point and moves the pointer past the bytes consumed.
int32_t decodeUtf8Advance(const char*& bytes);
// UTF-8 of one value into out (room for 4 bytes); the count written. Values above 0x10FFFF become U+FFFD;
// a lone surrogate keeps its own three bytes, for callers that must pass it through.
int32_t encodeUtf8(uint32_t value, char* out);

// For a wide text from the runtime's plain allocator (malloc): overwrites every unit and the terminator
// with pseudo-random values, frees it and nulls the holder. A null holder is left alone.
void wipeString(wchar_t*& text);

// Microseconds since 1970 of a Windows file time (100-ns intervals since 1601).
int64_t timestampFromFileTime(const FILETIME& fileTime);
