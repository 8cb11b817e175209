/*
 * Reads an option's text as a boolean, floats, doubles or integers, and writes the replies in the
 * matching forms. The readers stop at the first thing that is no number and report how far they
 * came. The text is borrowed, so it must outlive the GOptionValue.
 */
#include "core/GOptionValue.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cwchar>
#include <cwctype>
#include <limits>
#include <string>

#include "base/GBoolText.h"
#include "base/GNumericLocaleGuard.h"
#include "core/GReplyText.h"

// on_ is parsed from text_, so text_ must stay declared first; a null text has become an empty one
// by then.
GOptionValue::GOptionValue(const wchar_t* text) : text_(text != nullptr ? text : L""), on_(parseBoolText(text_)) {}

bool GOptionValue::readDouble(double& out) const
{
    const GNumericLocaleGuard numbers;
    wchar_t* end = nullptr;
    const double value = std::wcstod(text_, &end);
    // wcstod also accepts "inf" and "nan" and returns infinity on overflow; isfinite rejects
    // these. out is written only on success.
    if (end == text_ || !std::isfinite(value))
        return false;
    out = value;
    return true;
}

int32_t GOptionValue::readFloats(float* out, int32_t count) const
{
    const GNumericLocaleGuard numbers;
    const wchar_t* cursor = text_;
    int32_t read = 0;
    // "1 2 x" with count 3 gives 2: the values already read stay in out and the rest is untouched.
    for (; read < count; ++read) {
        wchar_t* end = nullptr;
        const float value = std::wcstof(cursor, &end);
        if (end == cursor || !std::isfinite(value))
            break;
        out[read] = value;
        cursor = end;
    }
    return read;
}

int32_t GOptionValue::readInts(int32_t* out, int32_t count) const
{
    const wchar_t* cursor = text_;
    int32_t read = 0;
    for (; read < count; ++read) {
        wchar_t* end = nullptr;
        // wcstoll sets errno on overflow but does not clear it on success, so an old ERANGE would
        // reject a good number.
        errno = 0;
        const long long value = std::wcstoll(cursor, &end, 10);
        if (end == cursor || errno == ERANGE || value < std::numeric_limits<int32_t>::min() ||
            value > std::numeric_limits<int32_t>::max())
            break;
        out[read] = static_cast<int32_t>(value);
        cursor = end;
    }
    return read;
}

GOptionAnswer replyBool(GString& out, bool value)
{
    boolText(out, value);
    return GOptionAnswer::kTrue;
}

GOptionAnswer replyFloat(GString& out, float value)
{
    floatText(out, value);
    return GOptionAnswer::kTrue;
}

GOptionAnswer replyInt(GString& out, int32_t value)
{
    intText(out, value);
    return GOptionAnswer::kTrue;
}

GOptionAnswer replyDouble(GString& out, double value)
{
    doubleText(out, value);
    return GOptionAnswer::kTrue;
}

GOptionAnswer replyText(GString& out, const wchar_t* text)
{
    out = text;
    return GOptionAnswer::kTrue;
}

GOptionAnswer replyFloats(GString& out, const float* values, int32_t count)
{
    // Values are joined by single spaces; a count of zero gives an empty text.
    std::wstring text;
    for (int32_t i = 0; i < count; ++i) {
        GString one;
        floatText(one, values[i]);
        if (i > 0)
            text += L' ';
        text += one.text();
    }
    out = text.c_str();
    return GOptionAnswer::kTrue;
}
