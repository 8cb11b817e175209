/*
 * Carries runs of numbers between a field's storage and the parser, a stream or a wide text, and
 * blends two runs. The public overloads differ only in number type: parser reads go through
 * readNumbers and text scans through scanNumbers, while the stream functions loop themselves and
 * check every stream call with gvStreamMoved. Nothing is rolled back on failure, so components
 * stored before the failing one keep their new values.
 */
#include "vrml/GvFieldComponents.h"

#include <charconv>
#include <cmath>
#include <cwctype>
#include <limits>
#include <system_error>

#include "vrml/AStream.h"
#include "vrml/GvTextParser.h"

bool gvStreamMoved(const AStream& stream, int32_t result)
{
    // Callers make the stream call inside the argument list, so it has run in both modes before
    // its result is judged here.
    return !stream.isReading() || result > 0;
}

namespace {

// A JSON value of three components moves as open, a, separator, b, separator, c, close; a lone
// number gets no brackets.
bool bracketed(const AStream& stream, int32_t n, GvComponentForm form)
{
    return stream.syntax == AStream::kJson && form == GvComponentForm::kValue && n > 1;
}

bool separated(const AStream& stream)
{
    return stream.syntax == AStream::kJson;
}

// Walks a text the way scanf's numeric conversions do: white space, then the longest number that
// std::from_chars accepts ('.' decimal point whatever the locale).
class NumberScanner {
public:
    // A null text scans as an empty one. The scanner keeps only a pointer, so the text must
    // outlive it.
    explicit NumberScanner(const wchar_t* text) : cursor_(text ? text : L"") {}

    template <class T>
    bool scan(T& value)
    {
        while (*cursor_ != 0 && std::iswspace(static_cast<wint_t>(*cursor_)))
            ++cursor_;
        // scanf takes a leading '+'; from_chars does not.
        const wchar_t* start = cursor_;
        // The plus stays in front of a second sign, so "+-5" is rejected by from_chars instead of
        // being read as -5.
        if (*start == L'+' && start[1] != L'-' && start[1] != L'+')
            ++start;
        char narrow[kMaxNumberUnits];
        int32_t length = 0;
        // One unit becomes one char, so offsets in the copy match offsets in the text. Blanks, the
        // terminating zero and non-ASCII units end the copy.
        while (length < kMaxNumberUnits && start[length] > 0x20 && start[length] < 0x7F) {
            narrow[length] = static_cast<char>(start[length]);
            ++length;
        }
        T parsed{};
        const auto [end, error] = parseNumber(narrow, narrow + length, parsed);
        // On failure the value is untouched and the cursor has passed only white space.
        if (error != std::errc() || end == narrow)
            return false;
        value = parsed;
        // For "+1.5 2" start is one past the plus and three chars were used, leaving the cursor on
        // the blank before 2.
        cursor_ = start + (end - narrow);
        return true;
    }

private:
    static constexpr int32_t kMaxNumberUnits = 128;

    // Integers need their own overload because from_chars takes a base for them, not a
    // chars_format. With the default base 10, "0x10" yields 0 and stops at the x.
    static std::from_chars_result parseNumber(const char* first, const char* last, int32_t& value)
    {
        return std::from_chars(first, last, value);
    }
    template <class T>
    static std::from_chars_result parseNumber(const char* first, const char* last, T& value)
    {
        return std::from_chars(first, last, value, std::chars_format::general);
    }

    const wchar_t* cursor_;
};

template <class T, class Read>
bool readNumbers(T* values, int32_t n, Read read)
{
    for (int32_t i = 0; i < n; ++i) {
        if (!read(values[i]))
            return false;
    }
    return true;
}

template <class T>
int32_t scanNumbers(const wchar_t* text, T* values, int32_t n)
{
    NumberScanner scanner(text);
    int32_t converted = 0;
    // The count is tested first, so nothing past values[n - 1] is written. "1 2 x" with n = 4
    // answers 2 and leaves the last two values alone.
    while (converted < n && scanner.scan(values[converted]))
        ++converted;
    return converted;
}

}  // namespace

bool gvReadComponents(GvTextParser& parser, float* values, int32_t n)
{
    return readNumbers(values, n, [&](float& value) { return parser.readFloat(value); });
}

bool gvReadComponents(GvTextParser& parser, double* values, int32_t n)
{
    return readNumbers(values, n, [&](double& value) { return parser.readDouble(value); });
}

bool gvReadComponents(GvTextParser& parser, int32_t* values, int32_t n)
{
    return readNumbers(values, n, [&](int32_t& value) { return parser.readInt32(value); });
}

bool gvStreamFloats(AStream& stream, float* values, int32_t n, int32_t category, GvComponentForm form)
{
    const wchar_t* format = stream.floatFormat(category);
    const bool brackets = bracketed(stream, n, form);
    if (brackets && !gvStreamMoved(stream, stream.ioListOpen()))
        return false;
    for (int32_t i = 0; i < n; ++i) {
        // Separators do not depend on the form: list elements get them between their components
        // too.
        if (i > 0 && separated(stream) && !gvStreamMoved(stream, stream.ioSeparator()))
            return false;
        if (!gvStreamMoved(stream, stream.ioFloatFormat(values[i], format)))
            return false;
    }
    // When reading, a missing closing bracket fails the call although all n components are already
    // stored.
    return !brackets || gvStreamMoved(stream, stream.ioListClose());
}

bool gvStreamDoubles(AStream& stream, double* values, int32_t n, GvComponentForm form)
{
    const bool brackets = bracketed(stream, n, form);
    if (brackets && !gvStreamMoved(stream, stream.ioListOpen()))
        return false;
    for (int32_t i = 0; i < n; ++i) {
        if (i > 0 && separated(stream) && !gvStreamMoved(stream, stream.ioSeparator()))
            return false;
        if (!gvStreamMoved(stream, stream.ioDouble(values[i])))
            return false;
    }
    return !brackets || gvStreamMoved(stream, stream.ioListClose());
}

// Takes no form and never brackets, so in JSON several integers are joined by separators alone.
bool gvStreamInts(AStream& stream, int32_t* values, int32_t n)
{
    for (int32_t i = 0; i < n; ++i) {
        if (i > 0 && separated(stream) && !gvStreamMoved(stream, stream.ioSeparator()))
            return false;
        if (!gvStreamMoved(stream, stream.ioInt(values[i])))
            return false;
    }
    return true;
}

int32_t gvScanComponents(const wchar_t* text, float* values, int32_t n)
{
    return scanNumbers(text, values, n);
}

int32_t gvScanComponents(const wchar_t* text, double* values, int32_t n)
{
    return scanNumbers(text, values, n);
}

int32_t gvScanComponents(const wchar_t* text, int32_t* values, int32_t n)
{
    return scanNumbers(text, values, n);
}

void gvBlendComponents(float* out, const float* a, const float* b, int32_t n, float t)
{
    // Each index is read before it is written, so out may be the same array as a or b. With a = 2,
    // b = 6 and t = 0.25 the result is 3.
    for (int32_t i = 0; i < n; ++i)
        out[i] = (1.0f - t) * a[i] + t * b[i];
}

void gvBlendComponents(double* out, const double* a, const double* b, int32_t n, double t)
{
    for (int32_t i = 0; i < n; ++i)
        out[i] = (1.0 - t) * a[i] + t * b[i];
}

int32_t gvBlendInt(int32_t a, int32_t b, float t)
{
    // Double holds every 32-bit integer exactly, which float does not, so t = 0 and t = 1 give
    // back a and b unchanged.
    const double blend = (1.0 - static_cast<double>(t)) * a + static_cast<double>(t) * b;
    // NaN compares false with both limits and would otherwise reach the cast, which is undefined
    // for it.
    if (std::isnan(blend))
        return 0;
    if (blend >= static_cast<double>(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    if (blend <= static_cast<double>(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    // In range by now, so the cast is defined: a = 0, b = -3, t = 0.5 gives -1.5 and answers -1.
    return static_cast<int32_t>(blend);
}
