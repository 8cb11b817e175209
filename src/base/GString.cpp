#include "base/GString.h"

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <cwctype>
#include <locale.h>
#include <new>
#include <string>
#include <vector>

#include "base/GUtf8.h"
#include "platform/com/ComTypes.h"
#include "platform/win32/CodePage.h"

namespace {

// Lengths a scan may report; a longer text counts as empty so that later size arithmetic cannot overflow.
template <class T>
constexpr int64_t kMaxScannedLength = 0x7FFFFFDE;
template <>
constexpr int64_t kMaxScannedLength<char> = 0x7FFFFFDF;

// Longest text an append may produce.
constexpr int64_t kMaxAppendLength = 0x7FFFFFDF;

template <class T>
int32_t scanLength(const T* text)
{
    if (text == nullptr) {
        return 0;
    }
    const size_t n = std::char_traits<T>::length(text);
    return n > static_cast<size_t>(kMaxScannedLength<T>) ? 0 : static_cast<int32_t>(n);
}

// Largest heap block in units: its byte size must fit in 32 bits.
template <class T>
constexpr int64_t kMaxBlockUnits = std::min<int64_t>(INT32_MAX, 0xFFFFFFFFll / static_cast<int64_t>(sizeof(T)));

// Exact-size heap block of count units. A byte size that does not fit in 32 bits is refused outright
// rather than passed on as some other size.
template <class T>
T* allocUnits(int64_t count)
{
    if (count <= 0 || count > kMaxBlockUnits<T>) {
        throw std::bad_alloc();
    }
    return static_cast<T*>(::operator new(static_cast<size_t>(count) * sizeof(T)));
}

// Room for an append that needs need units: a heap block grows by half again at least, so that a text
// built by many appends is copied O(1) times per unit; the first heap block is exact.
template <class T>
int64_t appendRoom(int64_t need, int32_t room, bool onHeap)
{
    if (!onHeap) {
        return need;
    }
    const int64_t grown = std::min<int64_t>(int64_t{room} + room / 2, kMaxBlockUnits<T>);
    return std::max(need, grown);
}

template <class T>
void copyUnits(T* dst, const T* src, int64_t n)
{
    if (n > 0) {
        std::memmove(dst, src, static_cast<size_t>(n) * sizeof(T));
    }
}

template <class T>
uint32_t unsignedUnit(T c)
{
    if constexpr (sizeof(T) == 1) {
        return static_cast<unsigned char>(c);
    } else {
        return static_cast<uint32_t>(c);
    }
}

template <class T>
int compareTexts(const T* a, const T* b)
{
    static const T empty[1] = {0};
    if (a == nullptr) a = empty;
    if (b == nullptr) b = empty;
    for (;; ++a, ++b) {
        const uint32_t ua = unsignedUnit(*a);
        const uint32_t ub = unsignedUnit(*b);
        if (ua != ub) {
            return ua < ub ? -1 : 1;
        }
        if (ua == 0) {
            return 0;
        }
    }
}

template <class T>
bool isSpaceUnit(T c)
{
    if constexpr (sizeof(T) == 1) {
        return std::isspace(static_cast<unsigned char>(c)) != 0;
    } else {
        return std::iswspace(static_cast<wint_t>(c)) != 0;
    }
}

// UTF-8 serves %S and %C across the narrow and wide formats: the thread's ANSI code page is UTF-8.

constexpr uint32_t kReplacementChar = 0xFFFD;

// Decodes one code point starting at p; advances p. Stops at a zero byte (returns 0 without advancing).
uint32_t decodeUtf8(const unsigned char*& p)
{
    const uint32_t b0 = p[0];
    if (b0 == 0) {
        return 0;
    }
    if (b0 < 0x80) {
        ++p;
        return b0;
    }
    int extra = 0;
    uint32_t cp = 0;
    uint32_t minimum = 0;
    if ((b0 & 0xE0) == 0xC0) {
        extra = 1, cp = b0 & 0x1F, minimum = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        extra = 2, cp = b0 & 0x0F, minimum = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        extra = 3, cp = b0 & 0x07, minimum = 0x10000;
    } else {
        ++p;
        return kReplacementChar;
    }
    for (int i = 1; i <= extra; ++i) {
        if ((p[i] & 0xC0) != 0x80) {  // also stops at the terminator
            p += i;
            return kReplacementChar;
        }
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    p += extra + 1;
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        return kReplacementChar;
    }
    return cp;
}

// Formatted text holds characters only: a lone surrogate becomes U+FFFD.
int encodeCharUtf8(uint32_t cp, char out[4])
{
    const bool surrogate = cp >= 0xD800 && cp <= 0xDFFF;
    return encodeUtf8(surrogate ? kReplacementChar : cp, out);
}

// Counts every unit and stores those that fit.
template <class T>
struct FormatSink {
    T* buffer;
    int64_t room;  // units that may be stored, terminator excluded
    int64_t count = 0;

    void put(T c)
    {
        if (count < room) {
            buffer[count] = c;
        }
        ++count;
    }
    void fill(T c, int64_t n)
    {
        for (int64_t i = 0; i < n; ++i) {
            put(c);
        }
    }
    void putAscii(const char* s, size_t n)
    {
        for (size_t i = 0; i < n; ++i) {
            put(static_cast<T>(static_cast<unsigned char>(s[i])));
        }
    }
};

// Numbers are printed by snprintf under a per-thread "C" locale, so the process locale never matters.
locale_t cLocale()
{
    static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return loc;
}

class CLocaleScope {
public:
    CLocaleScope() : previous_(cLocale() ? uselocale(cLocale()) : nullptr) {}
    ~CLocaleScope()
    {
        if (previous_) {
            uselocale(previous_);
        }
    }
    CLocaleScope(const CLocaleScope&) = delete;
    CLocaleScope& operator=(const CLocaleScope&) = delete;

private:
    locale_t previous_;
};

// Runs snprintf with a narrow conversion and one value; the ASCII result goes to the sink.
template <class T, class V>
bool putNumber(FormatSink<T>& sink, const char* conv, int width, int precision, V value)
{
    CLocaleScope scope;
    char small[128];
    int n = std::snprintf(small, sizeof small, conv, width, precision, value);
    if (n < 0) {
        return false;
    }
    if (static_cast<size_t>(n) < sizeof small) {
        sink.putAscii(small, static_cast<size_t>(n));
        return true;
    }
    std::string big(static_cast<size_t>(n) + 1, '\0');
    n = std::snprintf(big.data(), big.size(), conv, width, precision, value);
    if (n < 0) {
        return false;
    }
    sink.putAscii(big.data(), static_cast<size_t>(n));
    return true;
}

enum class Length { None, hh, h, l, ll, L, z, j, t, I32, I64 };

struct Spec {
    bool left = false, plus = false, space = false, alt = false, zero = false;
    int width = 0;
    int precision = -1;  // -1: none
    Length length = Length::None;
};

// Emits text of either width into the sink, converting through UTF-8 where widths differ, with the
// precision as a cap on output units and padding to the field width.
template <class T, class S>
void forEachOutputUnit(const S* src, int64_t maxUnits, auto&& emit)
{
    int64_t produced = 0;
    if constexpr (sizeof(S) == sizeof(T)) {
        for (; *src != 0 && produced < maxUnits; ++src, ++produced) {
            emit(static_cast<T>(*src));
        }
    } else if constexpr (sizeof(S) == 1) {
        const auto* p = reinterpret_cast<const unsigned char*>(src);
        while (produced < maxUnits) {
            const uint32_t cp = decodeUtf8(p);
            if (cp == 0) {
                break;
            }
            emit(static_cast<T>(cp));
            ++produced;
        }
    } else {
        for (; *src != 0; ++src) {
            char bytes[4];
            const int n = encodeCharUtf8(static_cast<uint32_t>(*src), bytes);
            if (produced + n > maxUnits) {
                break;
            }
            for (int i = 0; i < n; ++i) {
                emit(static_cast<T>(bytes[i]));
            }
            produced += n;
        }
    }
}

template <class T, class S>
void putText(FormatSink<T>& sink, const S* src, const Spec& conv)
{
    static const S nullText[] = {'(', 'n', 'u', 'l', 'l', ')', 0};
    if (src == nullptr) {
        src = nullText;
    }
    const int64_t maxUnits = conv.precision < 0 ? INT64_MAX : conv.precision;
    int64_t n = 0;
    forEachOutputUnit<T>(src, maxUnits, [&](T) { ++n; });
    const int64_t pad = conv.width > n ? conv.width - n : 0;
    if (!conv.left) {
        sink.fill(' ', pad);
    }
    forEachOutputUnit<T>(src, maxUnits, [&](T c) { sink.put(c); });
    if (conv.left) {
        sink.fill(' ', pad);
    }
}

template <class T>
void putCodeUnits(FormatSink<T>& sink, const T* units, int n, const Spec& conv)
{
    const int64_t pad = conv.width > n ? conv.width - n : 0;
    if (!conv.left) {
        sink.fill(' ', pad);
    }
    for (int i = 0; i < n; ++i) {
        sink.put(units[i]);
    }
    if (conv.left) {
        sink.fill(' ', pad);
    }
}

// A character argument of the given width, as output units of T.
template <class T>
void putChar(FormatSink<T>& sink, bool wideArg, va_list& args, const Spec& conv)
{
    T units[4];
    int n = 0;
    if (wideArg) {
        const auto cp = static_cast<uint32_t>(va_arg(args, wint_t));
        if constexpr (sizeof(T) == 1) {
            char bytes[4];
            n = encodeCharUtf8(cp, bytes);
            std::memcpy(units, bytes, static_cast<size_t>(n));
        } else {
            units[n++] = static_cast<T>(cp);
        }
    } else {
        const auto byte = static_cast<unsigned char>(va_arg(args, int));
        if constexpr (sizeof(T) == 1) {
            units[n++] = static_cast<T>(byte);
        } else {
            // A lone byte of a multi-byte sequence has no meaning of its own.
            units[n++] = static_cast<T>(byte < 0x80 ? byte : kReplacementChar);
        }
    }
    putCodeUnits(sink, units, n, conv);
}

long long fetchSigned(Length length, va_list& args)
{
    switch (length) {
    case Length::hh: return static_cast<signed char>(va_arg(args, int));
    case Length::h: return static_cast<short>(va_arg(args, int));
    case Length::l: return va_arg(args, long);
    case Length::ll:
    case Length::L:
    case Length::I64: return va_arg(args, long long);
    case Length::z:
    case Length::t: return va_arg(args, ptrdiff_t);
    case Length::j: return va_arg(args, intmax_t);
    case Length::I32:
    case Length::None: break;
    }
    return va_arg(args, int);
}

unsigned long long fetchUnsigned(Length length, va_list& args)
{
    switch (length) {
    case Length::hh: return static_cast<unsigned char>(va_arg(args, unsigned));
    case Length::h: return static_cast<unsigned short>(va_arg(args, unsigned));
    case Length::l: return va_arg(args, unsigned long);
    case Length::ll:
    case Length::L:
    case Length::I64: return va_arg(args, unsigned long long);
    case Length::z:
    case Length::t: return va_arg(args, size_t);
    case Length::j: return va_arg(args, uintmax_t);
    case Length::I32:
    case Length::None: break;
    }
    return va_arg(args, unsigned);
}

// "%" + flags + "*.*" + modifier + conversion, for snprintf.
std::string numberSpec(const Spec& conv, const char* modifier, char conversion)
{
    std::string s = "%";
    if (conv.left) s += '-';
    if (conv.plus) s += '+';
    if (conv.space) s += ' ';
    if (conv.alt) s += '#';
    if (conv.zero) s += '0';
    s += "*.*";
    s += modifier;
    s += conversion;
    return s;
}

template <class T>
bool isDigitUnit(T c)
{
    return c >= '0' && c <= '9';
}

template <class T>
int parseNumber(const T*& f)
{
    int64_t v = 0;
    while (isDigitUnit(*f)) {
        v = std::min<int64_t>(v * 10 + (*f - '0'), INT32_MAX);
        ++f;
    }
    return static_cast<int>(v);
}

// Formats into the sink; false when a conversion failed. In a wide format %s is wide and %S narrow; in a
// narrow format the other way round; l forces wide and h narrow.
template <class T>
bool formatInto(FormatSink<T>& sink, const T* f, va_list& args)
{
    constexpr bool wideFormat = sizeof(T) != 1;
    if (f == nullptr) {
        return true;
    }
    while (*f != 0) {
        if (*f != '%') {
            sink.put(*f++);
            continue;
        }
        const T* start = f++;
        Spec conv;
        for (;; ++f) {
            if (*f == '-') conv.left = true;
            else if (*f == '+') conv.plus = true;
            else if (*f == ' ') conv.space = true;
            else if (*f == '#') conv.alt = true;
            else if (*f == '0') conv.zero = true;
            else break;
        }
        if (*f == '*') {
            ++f;
            const int w = va_arg(args, int);
            if (w < 0) {
                conv.left = true;
                conv.width = w == INT32_MIN ? INT32_MAX : -w;
            } else {
                conv.width = w;
            }
        } else {
            conv.width = parseNumber(f);
        }
        if (*f == '.') {
            ++f;
            if (*f == '*') {
                ++f;
                const int p = va_arg(args, int);
                conv.precision = p < 0 ? -1 : p;
            } else {
                conv.precision = parseNumber(f);
            }
        }
        bool forceWide = false;
        bool forceNarrow = false;
        switch (*f) {
        case 'h':
            ++f;
            forceNarrow = true;
            conv.length = Length::h;
            if (*f == 'h') {
                ++f;
                conv.length = Length::hh;
            }
            break;
        case 'l':
            ++f;
            forceWide = true;
            conv.length = Length::l;
            if (*f == 'l') {
                ++f;
                conv.length = Length::ll;
            }
            break;
        case 'w':
            ++f;
            forceWide = true;
            break;
        case 'L': ++f, conv.length = Length::L; break;
        case 'q': ++f, conv.length = Length::ll; break;
        case 'z': ++f, conv.length = Length::z; break;
        case 'j': ++f, conv.length = Length::j; break;
        case 't': ++f, conv.length = Length::t; break;
        case 'I':
            ++f;
            if (f[0] == '6' && f[1] == '4') {
                f += 2;
                conv.length = Length::I64;
            } else if (f[0] == '3' && f[1] == '2') {
                f += 2;
                conv.length = Length::I32;
            } else {
                conv.length = Length::z;
            }
            break;
        default: break;
        }
        const T conversion = *f;
        if (conversion == 0) {
            // An unfinished conversion is copied as it stands.
            for (; start != f; ++start) {
                sink.put(*start);
            }
            break;
        }
        ++f;
        bool ok = true;
        switch (conversion) {
        case '%': sink.put('%'); break;
        case 'd':
        case 'i': {
            const long long v = fetchSigned(conv.length, args);
            ok = putNumber(sink, numberSpec(conv, "ll", 'd').c_str(), conv.width, conv.precision, v);
            break;
        }
        case 'u':
        case 'o':
        case 'x':
        case 'X': {
            const unsigned long long v = fetchUnsigned(conv.length, args);
            ok = putNumber(sink, numberSpec(conv, "ll", static_cast<char>(conversion)).c_str(), conv.width,
                           conv.precision, v);
            break;
        }
        case 'f':
        case 'F':
        case 'e':
        case 'E':
        case 'g':
        case 'G':
        case 'a':
        case 'A':
            if (conv.length == Length::L) {
                const long double v = va_arg(args, long double);
                ok = putNumber(sink, numberSpec(conv, "L", static_cast<char>(conversion)).c_str(), conv.width,
                               conv.precision, v);
            } else {
                const double v = va_arg(args, double);
                ok = putNumber(sink, numberSpec(conv, "", static_cast<char>(conversion)).c_str(), conv.width,
                               conv.precision, v);
            }
            break;
        case 'p': {
            // The platform's form: upper-case hexadecimal, zero-padded to the pointer's width.
            const auto v = reinterpret_cast<uintptr_t>(va_arg(args, void*));
            Spec padded = conv;
            padded.zero = false;
            padded.alt = false;
            padded.plus = false;
            padded.space = false;
            char digits[2 * sizeof(void*) + 1];
            std::snprintf(digits, sizeof digits, "%0*llX", static_cast<int>(2 * sizeof(void*)),
                          static_cast<unsigned long long>(v));
            T units[2 * sizeof(void*)];
            for (size_t i = 0; i < 2 * sizeof(void*); ++i) {
                units[i] = static_cast<T>(digits[i]);
            }
            putCodeUnits(sink, units, static_cast<int>(2 * sizeof(void*)), padded);
            break;
        }
        case 'c':
        case 'C': {
            const bool wideArg = forceWide || (!forceNarrow && ((conversion == 'c') == wideFormat));
            putChar(sink, wideArg, args, conv);
            break;
        }
        case 's':
        case 'S': {
            const bool wideArg = forceWide || (!forceNarrow && ((conversion == 's') == wideFormat));
            if (wideArg) {
                putText(sink, va_arg(args, const wchar_t*), conv);
            } else {
                putText(sink, va_arg(args, const char*), conv);
            }
            break;
        }
        case 'n':
            // Writing through an argument is never wanted from a format string; the argument is skipped.
            (void)va_arg(args, void*);
            break;
        default:
            for (; start != f; ++start) {
                sink.put(*start);
            }
            break;
        }
        if (!ok) {
            return false;
        }
    }
    return true;
}

// Units the format produces, or -1 on a failed conversion.
template <class T>
int64_t formattedCount(const T* format, va_list args)
{
    va_list copy;
    va_copy(copy, args);
    FormatSink<T> sink{nullptr, 0};
    const bool ok = formatInto(sink, format, copy);
    va_end(copy);
    return ok ? sink.count : -1;
}

// Writes at most room units plus the terminator; returns the full count, or -1 on failure.
template <class T>
int64_t formatBounded(T* buffer, int64_t room, const T* format, va_list args)
{
    va_list copy;
    va_copy(copy, args);
    FormatSink<T> sink{buffer, room};
    const bool ok = formatInto(sink, format, copy);
    va_end(copy);
    buffer[std::min(sink.count, room)] = 0;
    return ok ? sink.count : -1;
}

}  // namespace

template <class T>
GStringT<T>::GStringT() noexcept : data_(inline_), length_(0), capacity_(0)
{
    inline_[0] = 0;
}

template <class T>
GStringT<T>::GStringT(const T* text) : GStringT()
{
    assignChars(text, -1);
}

template <class T>
GStringT<T>::GStringT(const T* text, int32_t count) : GStringT()
{
    if (text != nullptr && count > 0) {
        assignChars(text, count);
    }
}

template <class T>
GStringT<T>::GStringT(const GStringT& other) : GStringT()
{
    assignChars(other.data_, other.length());
}

template <class T>
GStringT<T>::GStringT(GStringT&& other) noexcept : GStringT()
{
    takeOver(other);
}

template <class T>
GStringT<T>::~GStringT()
{
    freeHeap();
}

template <class T>
GStringT<T>& GStringT<T>::operator=(const GStringT& other)
{
    assign(other);
    return *this;
}

template <class T>
GStringT<T>& GStringT<T>::operator=(GStringT&& other) noexcept
{
    takeOver(other);
    return *this;
}

template <class T>
GStringT<T>& GStringT<T>::operator=(const T* text)
{
    assignChars(text, -1);
    return *this;
}

template <class T>
GStringT<T> GStringT<T>::constructFromText(const T* text)
{
    return GStringT(text);
}

template <class T>
GStringT<T> GStringT<T>::constructFromChars(const T* text, int32_t count)
{
    return GStringT(text, count);
}

template <class T>
GStringT<T> GStringT<T>::constructCopy(const GStringT& other)
{
    return GStringT(other);
}

namespace {

template <class T>
GStringT<T> concatUnits(const T* a, int32_t la, const T* b, int32_t lb)
{
    GStringT<T> result;
    const int64_t total = static_cast<int64_t>(la) + lb;
    if (total > kMaxAppendLength) {
        throw std::bad_alloc();
    }
    T* buffer = result.getBuffer(static_cast<int32_t>(total));
    copyUnits(buffer, a, la);
    copyUnits(buffer + la, b, lb);
    result.setLength(static_cast<int32_t>(total));
    return result;
}

}  // namespace

template <class T>
GStringT<T> GStringT<T>::constructConcat(const GStringT& a, const GStringT& b)
{
    return concatUnits(a.data_, a.length(), b.data_, b.length());
}

template <class T>
GStringT<T> GStringT<T>::constructConcatText(const GStringT& a, const T* b)
{
    return concatUnits(a.data_, a.length(), b, scanLength(b));
}

template <class T>
GStringT<T> GStringT<T>::constructConcatTexts(const T* a, const T* b)
{
    return concatUnits(a, scanLength(a), b, scanLength(b));
}

template <class T>
GStringT<T> GStringT<T>::fromFormat(int32_t maxCount, const T* format, ...)
{
    GStringT result;
    va_list args;
    va_start(args, format);
    result.formatMaxV(maxCount, format, args);
    va_end(args);
    return result;
}

template <class T>
GStringT<T> GStringT<T>::substring(int32_t start, int32_t count) const
{
    const int32_t len = length();
    if (start < 0) start = 0;
    if (count < 0) count = 0;
    if (start >= len) {
        return GStringT();
    }
    if (static_cast<int64_t>(start) + count > len) {
        count = len - start;
    }
    if (start == 0 && count == len) {
        return GStringT(*this);
    }
    return GStringT(data_ + start, count);
}

template <class T>
GStringT<T> GStringT<T>::mid(int32_t start) const
{
    const int32_t len = length();
    if (start < 0) start = 0;
    if (start >= len) {
        return GStringT();
    }
    return GStringT(data_ + start, len - start);
}

template <class T>
GStringT<T> GStringT<T>::right(int32_t n) const
{
    const int32_t len = length();
    if (n < 0) n = 0;
    if (n < len) {
        return GStringT(data_ + len - n, n);
    }
    return GStringT(*this);
}

template <class T>
bool GStringT<T>::pointsIntoStorage(const T* p) const
{
    const auto addr = reinterpret_cast<uintptr_t>(p);
    const auto begin = reinterpret_cast<uintptr_t>(data_);
    return addr >= begin && addr < begin + static_cast<uintptr_t>(room()) * sizeof(T);
}

template <class T>
void GStringT<T>::freeHeap() noexcept
{
    if (ownsHeap()) {
        ::operator delete(data_);
        data_ = inline_;
    }
}

template <class T>
void GStringT<T>::setEmptyInline() noexcept
{
    data_ = inline_;
    inline_[0] = 0;
    length_ = 0;
}

template <class T>
void GStringT<T>::assignChars(const T* text, int32_t count)
{
    // Without a source there is nothing to copy; claiming count units would expose garbage.
    if (text == nullptr || count < 0) {
        count = scanLength(text);
    }
    if (count > 0 && pointsIntoStorage(text)) {
        GStringT piece;
        piece.assignChars(text, count);
        assignChars(piece.data_, count);
        return;
    }
    const int64_t need = static_cast<int64_t>(count) + 1;
    if (need > kInlineUnits) {
        if (!ownsHeap() || capacity_ < need) {
            T* block = allocUnits<T>(need);
            freeHeap();
            data_ = block;
            capacity_ = static_cast<int32_t>(need);
        }
    } else {
        freeHeap();
    }
    copyUnits(data_, text, count);
    data_[count] = 0;
    length_ = count;
}

template <class T>
void GStringT<T>::assignText(const T* text)
{
    assignChars(text, -1);
}

template <class T>
void GStringT<T>::assign(const GStringT& other)
{
    if (&other != this) {
        assignChars(other.data_, other.length());
    }
}

template <class T>
void GStringT<T>::assignChar(T c)
{
    const T text[2] = {c, 0};
    assignChars(text, c == 0 ? 0 : 1);
}

template <class T>
void GStringT<T>::takeOver(GStringT& other) noexcept
{
    if (&other == this) {
        return;
    }
    if (other.ownsHeap()) {
        freeHeap();
        data_ = other.data_;
        length_ = other.length_;
        capacity_ = other.capacity_;
    } else {
        // At most 7 units: assignChars keeps them inline and cannot allocate.
        const int32_t n = std::min(other.length(), kInlineUnits - 1);
        freeHeap();
        copyUnits(inline_, other.inline_, n);
        inline_[n] = 0;
        length_ = n;
    }
    other.setEmptyInline();
}

template <class T>
void GStringT<T>::append(const T* text)
{
    appendChars(text, INT32_MAX);
}

template <class T>
void GStringT<T>::appendChars(const T* text, int32_t max)
{
    if (text == nullptr || max <= 0) {
        return;
    }
    int32_t n = 0;
    while (n < max && text[n] != 0) {
        ++n;
    }
    const int32_t oldLength = length();
    const int64_t total = static_cast<int64_t>(oldLength) + n;
    if (total > kMaxAppendLength || total == 0) {
        return;
    }
    // The source may lie in this string's buffer, which growing moves; the whole old room is copied, so
    // the same offset is valid in the new buffer.
    const bool inside = pointsIntoStorage(text);
    const uintptr_t offset =
        inside ? (reinterpret_cast<uintptr_t>(text) - reinterpret_cast<uintptr_t>(data_)) / sizeof(T) : 0;
    T* buffer = data_;
    if (total + 1 > room()) {
        buffer = moveToBlock(appendRoom<T>(total + 1, room(), ownsHeap()));
    }
    const T* source = inside ? buffer + offset : text;
    copyUnits(buffer + oldLength, source, n);
    length_ = static_cast<int32_t>(total);
    buffer[total] = 0;
}

template <class T>
void GStringT<T>::appendText(const T* text)
{
    appendChars(text, INT32_MAX);
}

template <class T>
void GStringT<T>::appendString(const GStringT& other)
{
    if (!other.isEmpty()) {
        appendChars(other.data_, other.length());
    }
}

template <class T>
void GStringT<T>::appendChar(T c)
{
    const T text[2] = {c, 0};
    appendChars(text, 1);
}

template <class T>
int32_t GStringT<T>::length() const
{
    if (length_ < 0) {
        length_ = scanLength(data_);
    }
    return length_;
}

template <class T>
bool GStringT<T>::equals(const GStringT& other) const
{
    return compareTexts(data_, other.data_) == 0;
}

template <class T>
bool GStringT<T>::equalsText(const T* text) const
{
    return compareTexts(data_, text) == 0;
}

template <class T>
int GStringT<T>::compare(const GStringT& other) const
{
    return compareTexts(data_, other.data_);
}

template <class T>
bool GStringT<T>::endsWith(const T* text) const
{
    const int32_t n = scanLength(text);
    const int32_t len = length();
    if (n > len) {
        return false;
    }
    return std::char_traits<T>::compare(data_ + len - n, text, static_cast<size_t>(n)) == 0;
}

template <class T>
int32_t GStringT<T>::findText(const T* text) const
{
    if (data_ == nullptr || text == nullptr) {
        return -1;
    }
    const std::basic_string_view<T> hay(data_, static_cast<size_t>(length()));
    const size_t pos = hay.find(text);
    return pos == std::basic_string_view<T>::npos ? -1 : static_cast<int32_t>(pos);
}

template <class T>
int32_t GStringT<T>::findChar(T c, int32_t start) const
{
    const int32_t len = length();
    if (start < 0 || start >= len) {
        return -1;
    }
    for (int32_t i = start; i < len; ++i) {
        if (data_[i] == c) {
            return i;
        }
    }
    return -1;
}

template <class T>
int32_t GStringT<T>::reverseFindChar(T c) const
{
    for (int32_t i = length() - 1; i >= 0; --i) {
        if (data_[i] == c) {
            return i;
        }
    }
    return -1;
}

template <class T>
int32_t GStringT<T>::reverseFind(const GStringT& other, int32_t start) const
{
    const int32_t len = length();
    const int32_t n = other.length();
    if (n > len) {
        return -1;
    }
    // Only positions where the whole pattern fits are compared, so nothing past the text is read.
    int32_t pos = start < 0 ? len : start;
    pos = std::min(pos, len - n);
    for (; pos >= 0; --pos) {
        if (std::char_traits<T>::compare(data_ + pos, other.data_, static_cast<size_t>(n)) == 0) {
            return pos;
        }
    }
    return -1;
}

template <class T>
void GStringT<T>::trimRight()
{
    T* runStart = nullptr;
    T* p = data_;
    for (; *p != 0; ++p) {
        if (isSpaceUnit(*p)) {
            if (runStart == nullptr) {
                runStart = p;
            }
        } else {
            runStart = nullptr;
        }
    }
    if (runStart != nullptr) {
        *runStart = 0;
        length_ = static_cast<int32_t>(runStart - data_);
    }
}

template <class T>
int32_t GStringT<T>::replace(const T* pattern, const T* replacement)
{
    const int32_t p = scanLength(pattern);
    if (p == 0) {
        return 0;
    }
    // Pattern or replacement taken from this string would be overwritten while replacing.
    GStringT patternCopy;
    GStringT replacementCopy;
    if (pointsIntoStorage(pattern)) {
        patternCopy.assignChars(pattern, p);
        pattern = patternCopy.data_;
    }
    const int32_t r = scanLength(replacement);
    if (r > 0 && pointsIntoStorage(replacement)) {
        replacementCopy.assignChars(replacement, r);
        replacement = replacementCopy.data_;
    }

    // The pattern holds no zero, so a match never spans the zero-separated segments of the text.
    const int32_t len = length();
    std::vector<int32_t> matches;
    for (int32_t i = 0; i + p <= len;) {
        if (std::char_traits<T>::compare(data_ + i, pattern, static_cast<size_t>(p)) == 0) {
            matches.push_back(i);
            i += p;
        } else {
            ++i;
        }
    }
    if (matches.empty()) {
        return 0;
    }
    const auto count = static_cast<int64_t>(matches.size());
    const int64_t newLength = len + (static_cast<int64_t>(r) - p) * count;
    if (newLength > kMaxAppendLength) {
        return 0;
    }
    T* buffer = getBuffer(static_cast<int32_t>(std::max<int64_t>(len, newLength)));
    if (r <= p) {
        int64_t write = 0;
        int64_t read = 0;
        for (const int32_t m : matches) {
            copyUnits(buffer + write, buffer + read, m - read);
            write += m - read;
            copyUnits(buffer + write, replacement, r);
            write += r;
            read = m + p;
        }
        copyUnits(buffer + write, buffer + read, len - read);
    } else {
        // Growing: fill from the end so that no unit is overwritten before it has moved.
        int64_t readEnd = len;
        int64_t writeEnd = newLength;
        for (auto it = matches.rbegin(); it != matches.rend(); ++it) {
            const int64_t tail = readEnd - (*it + p);
            copyUnits(buffer + writeEnd - tail, buffer + *it + p, tail);
            writeEnd -= tail;
            copyUnits(buffer + writeEnd - r, replacement, r);
            writeEnd -= r;
            readEnd = *it;
        }
    }
    buffer[newLength] = 0;
    length_ = static_cast<int32_t>(newLength);
    return static_cast<int32_t>(count);
}

template <class T>
void GStringT<T>::truncate(int32_t index)
{
    if (index >= 0 && index < length()) {
        data_[index] = 0;
        length_ = index;
    }
}

template <class T>
void GStringT<T>::clear()
{
    freeHeap();
    setEmptyInline();
}

template <class T>
T* GStringT<T>::reset()
{
    clear();
    return data_;
}

template <class T>
T* GStringT<T>::getBuffer(int32_t n)
{
    if (n < 1) {
        return data_;
    }
    const int64_t need = static_cast<int64_t>(n) + 1;
    if (need <= room()) {
        return data_;
    }
    return moveToBlock(need);
}

template <class T>
T* GStringT<T>::moveToBlock(int64_t units)
{
    T* block = allocUnits<T>(units);
    // Keep everything the caller may have written, also past a known length.
    copyUnits(block, data_, room());
    freeHeap();
    data_ = block;
    capacity_ = static_cast<int32_t>(units);
    return data_;
}

template <class T>
T* GStringT<T>::reserveBuffer(int32_t n, bool discard)
{
    if (discard) {
        clear();
    }
    return getBuffer(n);
}

template <class T>
void GStringT<T>::reserve(int32_t n)
{
    const int32_t len = length();
    const int64_t need = static_cast<int64_t>(len) + std::max(n, 0) + 1;
    if (need <= kInlineUnits || (ownsHeap() && capacity_ >= need)) {
        return;
    }
    T* block = allocUnits<T>(need);
    copyUnits(block, data_, len);
    block[len] = 0;
    freeHeap();
    data_ = block;
    capacity_ = static_cast<int32_t>(need);
}

template <class T>
void GStringT<T>::setLength(int32_t n)
{
    if (n < 0) {
        length_ = -1;
        return;
    }
    n = std::min(n, room() - 1);
    data_[n] = 0;
    length_ = n;
}

template <class T>
int32_t GStringT<T>::capacity() const
{
    return room();
}

template <class T>
void GStringT<T>::format(const T* format, ...)
{
    va_list args;
    va_start(args, format);
    formatV(format, args);
    va_end(args);
}

template <class T>
void GStringT<T>::formatV(const T* format, va_list args)
{
    const int64_t count = formattedCount(format, args);
    if (count < 0 || count > kMaxAppendLength) {
        clear();
        return;
    }
    T* buffer = count < 1 ? data_ : getBuffer(static_cast<int32_t>(count));
    formatBounded(buffer, count, format, args);
    length_ = -1;
}

template <class T>
int32_t GStringT<T>::formatMax(int32_t maxCount, const T* format, ...)
{
    va_list args;
    va_start(args, format);
    const int32_t result = formatMaxV(maxCount, format, args);
    va_end(args);
    return result;
}

template <class T>
int32_t GStringT<T>::formatMaxV(int32_t maxCount, const T* format, va_list args)
{
    maxCount = std::max(maxCount, 0);
    T* buffer = getBuffer(maxCount);
    const int64_t written = formatBounded(buffer, maxCount, format, args);
    length_ = -1;
    return written < 0 || written > maxCount ? -1 : static_cast<int32_t>(written);
}

template <class T>
wchar_t* GStringT<T>::toBstr() const
    requires std::is_same_v<T, wchar_t>
{
    // Clang 14 instantiates this member for GStringT<char> too despite its constraint.
    if constexpr (std::is_same_v<T, wchar_t>) {
        BSTR result = SysAllocStringLen(data_, static_cast<uint32_t>(length()));
        if (result == nullptr) {
            throw std::bad_alloc();
        }
        return result;
    } else {
        return nullptr;
    }
}

template class GStringT<wchar_t>;
template class GStringT<char>;

namespace {

template <class T>
size_t hashUnits(const T* p, int32_t n)
{
    uint64_t h = 1469598103934665603ull;
    for (int32_t i = 0; i < n; ++i) {
        h = (h ^ unsignedUnit(p[i])) * 1099511628211ull;
    }
    return static_cast<size_t>(h);
}

}  // namespace

size_t GStringHash::operator()(const GString& s) const
{
    return hashUnits(s.text(), s.length());
}

size_t GStringHash::operator()(const GStringA& s) const
{
    return hashUnits(s.text(), s.length());
}

GString stringFromCodePage(unsigned codePage, std::string_view text)
{
    const std::wstring wide = codePageToWide(codePage, text);
    return GString(wide.c_str(), static_cast<int32_t>(wide.size()));
}

GString stringFromUtf8(std::string_view text)
{
    return stringFromCodePage(CP_UTF8, text);
}

GString stringFromUtf8(const char* text, int32_t count)
{
    if (text == nullptr) {
        return GString();
    }
    return stringFromUtf8(std::string_view(text, count < 0 ? std::strlen(text) : static_cast<size_t>(count)));
}

std::string stringToUtf8(const wchar_t* text, int32_t count)
{
    if (text == nullptr) {
        return {};
    }
    const size_t n = count < 0 ? std::wcslen(text) : static_cast<size_t>(count);
    return wideToCodePage(CP_UTF8, std::wstring_view(text, n));
}

std::string stringToUtf8(const GString& text)
{
    return stringToUtf8(text.text(), text.length());
}

int wideCompare(const wchar_t* a, const wchar_t* b)
{
    return compareTexts(a, b);
}

int32_t wideLength(const wchar_t* text)
{
    return scanLength(text);
}

int wideEquals(const wchar_t* a, const wchar_t* b)
{
    return compareTexts(a, b) == 0 ? 1 : 0;
}

bool wideStartsWith(const wchar_t* text, const wchar_t* prefix)
{
    if (prefix == nullptr) {
        return true;
    }
    if (text == nullptr) {
        return *prefix == 0;
    }
    for (; *prefix != 0; ++text, ++prefix) {
        if (*text != *prefix) {
            return false;
        }
    }
    return true;
}

bool wideStartsWithNoCase(const wchar_t* text, const wchar_t* prefix)
{
    if (prefix == nullptr) {
        return true;
    }
    if (text == nullptr) {
        return *prefix == 0;
    }
    for (; *prefix != 0; ++text, ++prefix) {
        if (*text == 0 || std::towlower(static_cast<wint_t>(*text)) != std::towlower(static_cast<wint_t>(*prefix))) {
            return false;
        }
    }
    return true;
}

bool wideEqualsNoCase(const wchar_t* a, const wchar_t* b)
{
    return wideLength(a) == wideLength(b) && wideStartsWithNoCase(a, b);
}

const wchar_t* wideEndsWith(const wchar_t* text, const wchar_t* suffix)
{
    const int32_t len = wideLength(text);
    if (len == 0) {
        return nullptr;
    }
    const int32_t n = wideLength(suffix);
    if (n > len) {
        return nullptr;
    }
    const wchar_t* tail = text + len - n;
    return std::wmemcmp(tail, suffix ? suffix : L"", static_cast<size_t>(n)) == 0 ? tail : nullptr;
}

int32_t narrowLength(const char* text)
{
    return scanLength(text);
}

int32_t hexDigitValue(wchar_t c)
{
    if (c >= L'0' && c <= L'9')
        return c - L'0';
    if (c >= L'a' && c <= L'f')
        return c - L'a' + 10;
    if (c >= L'A' && c <= L'F')
        return c - L'A' + 10;
    return -1;
}
