#pragma once

// The engine's text type. GStringT<wchar_t> holds one code point per 32-bit unit, keeps texts of up to
// 7 units in an inline buffer and counts its length lazily. Assignments, reserve, getBuffer and format
// size heap blocks exactly (n + 1 units); an append that outgrows a heap block grows it by half again at
// least, so texts built piece by piece take amortised constant time per unit. It converts no encodings:
// callers convert UTF-8 and the other code pages (see stringFromUtf8 below) and assign the wide result.
// GStringT<char> is the narrow twin with the same rules.
//
// Strings are not trivially relocatable (the data pointer may point into the object itself): move them
// only through their constructors and assignments.
//
// Allocation failure, including a request whose byte size does not fit in 32 bits, throws std::bad_alloc.

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

template <class T>
class GStringT {
public:
    using Unit = T;
    static constexpr int32_t kInlineUnits = 8;

    GStringT() noexcept;
    GStringT(const T* text);                 // NOLINT: implicit, like a literal; null gives the empty string
    GStringT(const T* text, int32_t count);  // nothing copied for a null text or a count of 0 or less
    GStringT(const GStringT& other);
    GStringT(GStringT&& other) noexcept;     // takes over other's heap block; other becomes empty
    ~GStringT();

    GStringT& operator=(const GStringT& other);
    GStringT& operator=(GStringT&& other) noexcept;
    GStringT& operator=(const T* text);

    // Named constructions.
    static GStringT constructFromText(const T* text);
    static GStringT constructFromChars(const T* text, int32_t count);
    static GStringT constructCopy(const GStringT& other);
    static GStringT constructConcat(const GStringT& a, const GStringT& b);
    static GStringT constructConcatText(const GStringT& a, const T* b);
    static GStringT constructConcatTexts(const T* a, const T* b);
    // At most maxCount units of printf-style output.
    static GStringT fromFormat(int32_t maxCount, const T* format, ...);

    // Pieces of this string. substring clamps start and count into the text; mid(start) is the rest from
    // start (empty at or past the end); right(n) the last n units (the whole string when n >= length).
    GStringT substring(int32_t start, int32_t count) const;
    GStringT mid(int32_t start) const;
    GStringT right(int32_t n) const;

    // Assignment. A count below 0 means "up to the terminator". The text may lie inside this string.
    void assignChars(const T* text, int32_t count);
    void assignText(const T* text);
    void assign(const GStringT& other);
    void assignChar(T c);
    // Moves other into this string; other is empty afterwards.
    void takeOver(GStringT& other) noexcept;

    // Appending. appendChars takes at most max units (stops at a terminator); its source may lie inside
    // this string. An append that would pass the length limit does nothing.
    void append(const T* text);
    void appendChars(const T* text, int32_t max);
    void appendText(const T* text);
    void appendString(const GStringT& other);
    void appendChar(T c);

    // Queries. length() counts and caches the length when it is unknown (-1).
    int32_t length() const;
    const T* text() const { return data_; }
    bool isEmpty() const { return data_ == nullptr || data_[0] == 0; }
    bool equals(const GStringT& other) const;
    bool differs(const GStringT& other) const { return !equals(other); }
    bool equalsText(const T* text) const;
    // Ordinal comparison by unsigned units: negative, 0 or positive.
    int compare(const GStringT& other) const;
    bool endsWith(const T* text) const;
    int32_t findText(const T* text) const;
    int32_t findChar(T c, int32_t start = 0) const;
    int32_t reverseFindChar(T c) const;
    // Last occurrence of other's text beginning at or before start; start < 0 searches from the end.
    int32_t reverseFind(const GStringT& other, int32_t start = -1) const;

    // Modification.
    void trimRight();
    // Replaces every occurrence of pattern; returns the number of replacements (0 for an empty pattern).
    int32_t replace(const T* pattern, const T* replacement);
    // Cuts the text at index (nothing happens when index is not below the length).
    void truncate(int32_t index);
    // Frees the heap block and empties the string in its inline buffer.
    void clear();
    T* reset();

    // Buffer access for callers that write text themselves. getBuffer(n) gives room for n units plus the
    // terminator, keeping the contents (n < 1: the current buffer). reserveBuffer with discard set empties
    // the string first. Neither changes the length: call setLength with the count written, or -1 to have
    // it counted on next use. reserve(n) makes room for n more units beyond the current length.
    T* getBuffer(int32_t n);
    T* reserveBuffer(int32_t n, bool discard);
    void reserve(int32_t n);
    void setLength(int32_t n);
    // Units of the current buffer, terminator included: 8 inline, else the heap block's size.
    int32_t capacity() const;
    bool isInline() const { return data_ == inline_; }

    // printf-style formatting with the platform's wide conventions: in a wide format %s takes a wide text
    // and %S a narrow (UTF-8) one; in a narrow format %s takes narrow text and %S wide. %ls/%lc are always
    // wide, %hs/%hc always narrow. Numbers use the "C" locale whatever the process locale is. Supported:
    // flags - + space # 0, width and precision (also *), length h hh l ll L z j t I I32 I64, conversions
    // d i u o x X c C s S f F e E g G a A p %%. %n writes nothing.
    //
    // format sizes the buffer exactly for the result; the length becomes -1 (counted on next use).
    void format(const T* format, ...);
    void formatV(const T* format, va_list args);
    // Writes at most maxCount units (always terminated); the length becomes -1. Returns the number of
    // units written, or -1 when the output was cut at maxCount.
    int32_t formatMax(int32_t maxCount, const T* format, ...);
    int32_t formatMaxV(int32_t maxCount, const T* format, va_list args);

    // A new BSTR holding a copy of the text; the caller frees it with SysFreeString.
    wchar_t* toBstr() const
        requires std::is_same_v<T, wchar_t>;

    friend bool operator==(const GStringT& a, const GStringT& b) { return a.equals(b); }
    friend bool operator<(const GStringT& a, const GStringT& b) { return a.compare(b) < 0; }

private:
    void freeHeap() noexcept;
    // Moves the text into a new heap block of units units, copying the whole old room; answers the block.
    T* moveToBlock(int64_t units);
    bool ownsHeap() const { return data_ != inline_; }
    int32_t room() const { return ownsHeap() ? capacity_ : kInlineUnits; }
    bool pointsIntoStorage(const T* p) const;
    void setEmptyInline() noexcept;

    T inline_[kInlineUnits];
    T* data_;
    mutable int32_t length_;  // -1: not counted yet
    int32_t capacity_;        // heap block size in units; meaningful only while data_ is on the heap
};

extern template class GStringT<wchar_t>;
extern template class GStringT<char>;

using GString = GStringT<wchar_t>;
using GStringA = GStringT<char>;

// Hash for unordered containers keyed by strings.
struct GStringHash {
    size_t operator()(const GString& s) const;
    size_t operator()(const GStringA& s) const;
};

// Two strings with a 16-bit value between them; the users say what they mean.
struct GStringPair {
    GString first;
    uint16_t value = 0;
    GString second;
};

// Conversions through the platform's code pages (the class itself converts nothing). Invalid input is
// replaced, never rejected. A count below 0 means "up to the terminator".
GString stringFromUtf8(const char* text, int32_t count = -1);
GString stringFromUtf8(std::string_view text);
GString stringFromCodePage(unsigned codePage, std::string_view text);
std::string stringToUtf8(const wchar_t* text, int32_t count = -1);
std::string stringToUtf8(const GString& text);

// Free functions on zero-terminated wide texts; a null pointer counts as the empty text.
// Ordinal comparison by unsigned units: -1, 0 or 1.
int wideCompare(const wchar_t* a, const wchar_t* b);
int32_t wideLength(const wchar_t* text);
// 1 when equal (ordinal, case-sensitive), else 0.
int wideEquals(const wchar_t* a, const wchar_t* b);
bool wideStartsWith(const wchar_t* text, const wchar_t* prefix);
bool wideStartsWithNoCase(const wchar_t* text, const wchar_t* prefix);
// Equal when compared unit by unit in lower case.
bool wideEqualsNoCase(const wchar_t* a, const wchar_t* b);
// Pointer to the matching tail inside text, or null. An empty text never matches, not even an empty suffix.
const wchar_t* wideEndsWith(const wchar_t* text, const wchar_t* suffix);
// Length of a narrow text; 0 for null and for lengths from 0x7FFFFFE0 on.
int32_t narrowLength(const char* text);
// The value of a hexadecimal digit (either case); -1 for any other character.
int32_t hexDigitValue(wchar_t c);
