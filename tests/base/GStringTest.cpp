#include "base/GString.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cwchar>
#include <locale.h>
#include <new>
#include <string>

#include "platform/com/ComTypes.h"
#include "platform/win32/CodePage.h"

namespace {

std::wstring str(const GString& s)
{
    return std::wstring(s.text(), static_cast<size_t>(s.length()));
}

TEST(GStringTest, ShortTextsStayInlineAndHeapBlocksAreExact)
{
    GString s;
    EXPECT_TRUE(s.isInline());
    EXPECT_EQ(s.length(), 0);
    EXPECT_TRUE(s.isEmpty());

    s.assignText(L"1234567");
    EXPECT_TRUE(s.isInline());
    EXPECT_EQ(s.capacity(), 8);

    s.assignText(L"12345678");
    EXPECT_FALSE(s.isInline());
    EXPECT_EQ(s.capacity(), 9);
    EXPECT_EQ(str(s), L"12345678");

    // A short assignment frees the block and moves back inline.
    s.assignText(L"abc");
    EXPECT_TRUE(s.isInline());
    EXPECT_EQ(str(s), L"abc");

    // A heap string with enough room keeps its block for a longer text than inline allows.
    s.assignText(L"0123456789");
    const wchar_t* block = s.text();
    s.assignText(L"012345678");
    EXPECT_EQ(s.text(), block);
    EXPECT_EQ(str(s), L"012345678");
}

TEST(GStringTest, AppendGrowsGeometricallyAndNeverMovesBackInline)
{
    // The first heap block is exact; outgrowing a heap block grows it by half again at least.
    GString s(L"1234567");
    s.appendText(L"8");
    EXPECT_FALSE(s.isInline());
    EXPECT_EQ(s.capacity(), 9);
    s.appendText(L"90");
    EXPECT_EQ(s.capacity(), 13);
    EXPECT_EQ(str(s), L"1234567890");

    s.reserve(5);
    EXPECT_EQ(s.capacity(), 16);
    EXPECT_EQ(str(s), L"1234567890");
    s.reserve(2);  // room enough already
    EXPECT_EQ(s.capacity(), 16);

    s.truncate(2);
    s.appendChar(L'x');
    EXPECT_FALSE(s.isInline());
    EXPECT_EQ(str(s), L"12x");
}

TEST(GStringTest, ManyAppendsMoveTheTextLogarithmicallyOften)
{
    // A long text read in pieces, as the reader does with string values: O(log n) moves, not O(n).
    constexpr int32_t kPieces = 2000;
    constexpr int32_t kPieceUnits = 1023;
    std::wstring piece;
    for (int32_t i = 0; i < kPieceUnits; ++i)
        piece.push_back(static_cast<wchar_t>(L'a' + i % 26));
    GString wide;
    GStringA narrow;
    const std::string narrowPiece(piece.begin(), piece.end());
    int32_t wideMoves = 0;
    int32_t narrowMoves = 0;
    for (int32_t i = 0; i < kPieces; ++i) {
        const int32_t wideBefore = wide.capacity();
        const int32_t narrowBefore = narrow.capacity();
        wide.appendChars(piece.c_str(), kPieceUnits);
        narrow.appendChars(narrowPiece.c_str(), kPieceUnits);
        wideMoves += wide.capacity() != wideBefore ? 1 : 0;
        narrowMoves += narrow.capacity() != narrowBefore ? 1 : 0;
    }
    EXPECT_LE(wideMoves, 40);
    EXPECT_LE(narrowMoves, 40);
    ASSERT_EQ(wide.length(), kPieces * kPieceUnits);
    EXPECT_GE(wide.capacity(), wide.length() + 1);
    for (int32_t i = 0; i < kPieces; i += 97)
        EXPECT_EQ(std::wstring(wide.text() + i * kPieceUnits, kPieceUnits), piece) << i;
    EXPECT_EQ(wide.text()[wide.length()], 0);
    EXPECT_EQ(narrow.length(), kPieces * kPieceUnits);
    EXPECT_EQ(std::string(narrow.text() + narrow.length() - kPieceUnits), narrowPiece);
}

TEST(GStringTest, AssigningAShorterTextKeepsTheBlockAndItsRoom)
{
    GString s(L"a text of twenty one");
    const wchar_t* block = s.text();
    s.assignText(L"ten units!");
    EXPECT_EQ(s.text(), block);
    EXPECT_EQ(s.capacity(), 21);
    // The room the block still has serves later appends in place.
    s.appendText(L" and more");
    EXPECT_EQ(s.text(), block);
    EXPECT_EQ(str(s), L"ten units! and more");
}

TEST(GStringTest, AssignAndAppendFromOwnText)
{
    GString heap(L"abcdefghij");
    heap.assignChars(heap.text() + 5, -1);
    EXPECT_EQ(str(heap), L"fghij");

    GString inlineText(L"abcdef");
    inlineText.assignChars(inlineText.text() + 3, 2);
    EXPECT_EQ(str(inlineText), L"de");

    // Doubling moves the buffer while reading from it, inline and on the heap.
    GString doubled(L"abcd");
    doubled.appendChars(doubled.text(), doubled.length());
    EXPECT_EQ(str(doubled), L"abcdabcd");
    EXPECT_EQ(doubled.capacity(), 9);
    doubled.appendString(doubled);
    EXPECT_EQ(str(doubled), L"abcdabcdabcdabcd");

    GString tail(L"0123456789");
    tail.appendChars(tail.text() + 8, 100);
    EXPECT_EQ(str(tail), L"012345678989");
}

TEST(GStringTest, NullAndEmptyInputs)
{
    EXPECT_EQ(GString::constructFromText(nullptr).length(), 0);
    EXPECT_EQ(GString::constructFromChars(L"abc", 0).length(), 0);
    EXPECT_EQ(GString::constructFromChars(nullptr, 5).length(), 0);
    EXPECT_EQ(wideLength(nullptr), 0);
    EXPECT_EQ(narrowLength(nullptr), 0);

    GString s(L"abc");
    s.append(nullptr);
    s.appendChars(L"zz", 0);
    s.appendString(GString());
    EXPECT_EQ(str(s), L"abc");

    // Assigning from no text at all gives the empty string, whatever count is claimed.
    s.assignChars(nullptr, 12);
    EXPECT_EQ(s.length(), 0);
    EXPECT_EQ(s.text()[0], 0);
    EXPECT_TRUE(s.isInline());
}

TEST(GStringTest, TakeOverMovesHeapBlocksAndCopiesInlineText)
{
    GString source(L"a longer text");
    const wchar_t* block = source.text();
    GString target(L"another heap text");
    target.takeOver(source);
    EXPECT_EQ(target.text(), block);
    EXPECT_EQ(str(target), L"a longer text");
    EXPECT_TRUE(source.isInline());
    EXPECT_TRUE(source.isEmpty());

    GString shortSource(L"short");
    target.takeOver(shortSource);
    EXPECT_TRUE(target.isInline());
    EXPECT_EQ(str(target), L"short");
    EXPECT_TRUE(shortSource.isEmpty());

    GString moved(std::move(target));
    EXPECT_EQ(str(moved), L"short");
    EXPECT_TRUE(moved.isInline());
    EXPECT_TRUE(target.isEmpty());  // NOLINT: defined state after a move

    GString copy = moved;
    copy.appendText(L" and more");
    EXPECT_EQ(str(moved), L"short");
    EXPECT_EQ(str(copy), L"short and more");
}

TEST(GStringTest, PiecesAndSearchesAtTheEdges)
{
    const GString s(L"hello");
    EXPECT_EQ(s.findChar(L'o', 5), -1);
    EXPECT_EQ(s.findChar(L'l', -1), -1);
    EXPECT_EQ(s.findChar(L'l', 3), 3);
    EXPECT_EQ(s.findChar(L'z'), -1);
    EXPECT_EQ(s.reverseFindChar(L'l'), 3);
    EXPECT_EQ(s.reverseFindChar(L'z'), -1);

    struct Case {
        GString result;
        const wchar_t* expected;
    };
    const Case cases[] = {
        {s.mid(5), L""},           {s.mid(6), L""},          {s.mid(1), L"ello"},
        {s.right(-3), L""},        {s.right(2), L"lo"},      {s.right(9), L"hello"},
        {s.substring(2, 100), L"llo"}, {s.substring(-4, 2), L"he"}, {s.substring(7, 2), L""},
        {s.substring(1, -2), L""}, {s.substring(0, 5), L"hello"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(str(c.result), c.expected);
    }

    const GString path(L"a/b/c/b/d");
    EXPECT_EQ(path.findText(L"b/"), 2);
    EXPECT_EQ(path.findText(L"x"), -1);
    EXPECT_EQ(path.reverseFind(GString(L"b"), -1), 6);
    EXPECT_EQ(path.reverseFind(GString(L"b"), 5), 2);
    EXPECT_EQ(path.reverseFind(GString(L"b/d"), -1), 6);
    EXPECT_EQ(path.reverseFind(GString(L"d/"), -1), -1);
    EXPECT_EQ(path.reverseFind(GString(L"a/b/c/b/d/e"), -1), -1);

    EXPECT_TRUE(path.endsWith(L"b/d"));
    EXPECT_TRUE(path.endsWith(L""));
    EXPECT_FALSE(path.endsWith(L"c/b"));
    EXPECT_FALSE(GString(L"ab").endsWith(L"xab"));
}

TEST(GStringTest, Comparisons)
{
    EXPECT_TRUE(GString(L"abc").equals(GString(L"abc")));
    EXPECT_TRUE(GString(L"abc").differs(GString(L"abC")));
    EXPECT_TRUE(GString(L"").equalsText(nullptr));
    EXPECT_FALSE(GString(L"abc").equalsText(L"ab"));

    // Units compare unsigned: a unit with the top bit set sorts after every ASCII one.
    const wchar_t high[] = {static_cast<wchar_t>(0x80000000u), 0};
    EXPECT_EQ(wideCompare(high, L"a"), 1);
    EXPECT_EQ(wideCompare(L"a", high), -1);
    EXPECT_EQ(wideCompare(L"ab", L"ab"), 0);
    EXPECT_EQ(wideCompare(L"ab", L"abc"), -1);
    EXPECT_TRUE(GString(L"a") < GString(high));

    EXPECT_EQ(wideEquals(L"x", L"x"), 1);
    EXPECT_EQ(wideEquals(L"x", L"X"), 0);
    EXPECT_TRUE(wideStartsWith(L"http://host", L"http:"));
    EXPECT_FALSE(wideStartsWith(L"ht", L"http:"));
    EXPECT_TRUE(wideStartsWithNoCase(L"HTTP://host", L"http:"));
    EXPECT_FALSE(wideStartsWithNoCase(L"HTT", L"http:"));

    const wchar_t* name = L"scene.wrl";
    EXPECT_EQ(wideEndsWith(name, L".wrl"), name + 5);
    EXPECT_EQ(wideEndsWith(name, L""), name + 9);
    EXPECT_EQ(wideEndsWith(L"", L""), nullptr);
    EXPECT_EQ(wideEndsWith(L"rl", L".wrl"), nullptr);
    EXPECT_EQ(wideEndsWith(name, L".x3d"), nullptr);
}

TEST(GStringTest, ReplaceCountsAndRewrites)
{
    struct Case {
        const wchar_t* text;
        const wchar_t* pattern;
        const wchar_t* replacement;
        int32_t count;
        const wchar_t* expected;
    };
    const Case cases[] = {
        {L"abab", L"ab", L"xyz", 2, L"xyzxyz"},
        {L"abab", L"", L"xyz", 0, L"abab"},
        {L"abab", nullptr, L"xyz", 0, L"abab"},
        {L"abab", L"q", L"xyz", 0, L"abab"},
        {L"aaaa", L"aa", L"b", 2, L"bb"},
        {L"aaa", L"aa", L"b", 1, L"ba"},
        {L"a.b.c.d.e.f.g", L".", L"", 6, L"abcdefg"},
        {L"a.b", L".", L"::::::::::", 1, L"a::::::::::b"},
        {L"xAxAx", L"x", L"yy", 3, L"yyAyyAyy"},
        {L"xAxAx", L"A", nullptr, 2, L"xxx"},
    };
    for (const Case& c : cases) {
        GString s(c.text);
        EXPECT_EQ(s.replace(c.pattern, c.replacement), c.count) << c.text;
        EXPECT_EQ(str(s), c.expected) << c.text;
        EXPECT_EQ(wideLength(s.text()), s.length());
    }

    // A replacement taken from the string itself is read before it is overwritten.
    GString self(L"ab-ab");
    EXPECT_EQ(self.replace(L"-", self.text()), 1);
    EXPECT_EQ(str(self), L"abab-abab");
}

TEST(GStringTest, TrimRight)
{
    const std::pair<const wchar_t*, const wchar_t*> cases[] = {
        {L"abc  \t\r\n", L"abc"}, {L"a b", L"a b"}, {L"   ", L""}, {L"", L""}, {L"x \ty ", L"x \ty"},
    };
    for (const auto& [text, expected] : cases) {
        GString s(text);
        s.trimRight();
        EXPECT_EQ(str(s), expected);
        EXPECT_EQ(s.length(), wideLength(expected));
    }
}

TEST(GStringTest, BufferAccessKeepsContentsAndCountsLazily)
{
    GString s(L"abc");
    wchar_t* buffer = s.getBuffer(20);
    EXPECT_EQ(s.capacity(), 21);
    EXPECT_EQ(std::wstring(buffer), L"abc");
    EXPECT_EQ(s.getBuffer(0), buffer);
    EXPECT_EQ(s.getBuffer(5), buffer);  // blocks never shrink through getBuffer

    std::wcscpy(buffer, L"written by hand");
    s.setLength(-1);
    EXPECT_EQ(s.length(), 15);

    buffer = s.reserveBuffer(4, true);
    EXPECT_TRUE(s.isInline());
    EXPECT_EQ(buffer[0], 0);
    std::wcscpy(buffer, L"four");
    s.setLength(4);
    EXPECT_EQ(str(s), L"four");

    s.reset();
    EXPECT_TRUE(s.isEmpty());
    EXPECT_TRUE(s.isInline());
}

TEST(GStringTest, OversizedRequestsFailOutright)
{
    // 0x40000000 units of four bytes do not fit in 32 bits: refused before reaching the allocator.
    GString wide(L"abc");
    EXPECT_THROW(wide.getBuffer(0x3FFFFFFF), std::bad_alloc);
    EXPECT_THROW(wide.reserve(0x7FFFFFFF), std::bad_alloc);
    EXPECT_EQ(str(wide), L"abc");

    GStringA narrow;
    narrow.assignChars("abc", 3);
    EXPECT_THROW(narrow.getBuffer(0x7FFFFFFF), std::bad_alloc);
    EXPECT_EQ(narrow.length(), 3);
}

TEST(GStringTest, FormatWithWideConventions)
{
    struct Case {
        GString result;
        const wchar_t* expected;
    };
    int value = 42;
    const Case cases[] = {
        {GString::fromFormat(100, L"%d|%5d|%-5d|%05d|%+d|% d", 42, 42, 42, 42, 42, 42),
         L"42|   42|42   |00042|+42| 42"},
        {GString::fromFormat(100, L"%s and %S", L"wide", "narrow \xC3\xA9"), L"wide and narrow \u00E9"},
        {GString::fromFormat(100, L"%ls %hs %ws", L"w", "n", L"w2"), L"w n w2"},
        {GString::fromFormat(100, L"[%6s][%-6s][%.2s][%*s]", L"ab", L"ab", L"abcd", 3, L"x"),
         L"[    ab][ab    ][ab][  x]"},
        {GString::fromFormat(100, L"%c%C%lc%hc", L'\u00E9', 'b', L'c', 'd'), L"\u00E9bcd"},
        {GString::fromFormat(100, L"%u %x %X %o %#x", 3000000000u, 255u, 255u, 8u, 255u),
         L"3000000000 ff FF 10 0xff"},
        {GString::fromFormat(100, L"%lld %I64d %I64u %zu %ld %hd %hhu", -5LL, static_cast<long long>(1) << 40,
                             18446744073709551615ull, static_cast<size_t>(7), -9L, 70000, 300),
         L"-5 1099511627776 18446744073709551615 7 -9 4464 44"},
        {GString::fromFormat(100, L"%f %.2f %e %g %G %8.3f", 1.5, 2.345, 1234.5, 0.0001, 1e20, 3.14159),
         L"1.500000 2.35 1.234500e+03 0.0001 1E+20    3.142"},
        {GString::fromFormat(100, L"%.3d|%.0d|%%|%s", 7, 0, static_cast<const wchar_t*>(nullptr)),
         L"007||%|(null)"},
        {GString::fromFormat(100, L"%n-%d", &value, 1), L"-1"},
        {GString::fromFormat(100, L"%y|%"), L"%y|%"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(str(c.result), c.expected);
    }
    EXPECT_EQ(value, 42);

    const GString pointer = GString::fromFormat(100, L"%p", reinterpret_cast<void*>(0xABCDEFu));
    EXPECT_EQ(str(pointer), L"0000000000ABCDEF");
}

TEST(GStringTest, FormatSizesExactlyAndCountsLater)
{
    GString s(L"previous heap contents");
    s.format(L"%s-%d", L"frame", 12345);
    EXPECT_EQ(s.length(), 11);
    EXPECT_EQ(str(s), L"frame-12345");

    GString fresh;
    fresh.format(L"%s", L"0123456789");
    EXPECT_EQ(fresh.capacity(), 11);
    EXPECT_EQ(fresh.length(), 10);

    fresh.format(L"");
    EXPECT_EQ(fresh.length(), 0);

    // Wide formatting output far longer than any internal scratch buffer.
    GString wide;
    wide.format(L"%300d|%.250f", 1, 1.0);
    EXPECT_EQ(wide.length(), 300 + 1 + 252);
}

TEST(GStringTest, FormatMaxCutsAndTerminates)
{
    GString s;
    EXPECT_EQ(s.formatMax(20, L"%d-%d", 12, 34), 5);
    EXPECT_EQ(str(s), L"12-34");

    EXPECT_EQ(s.formatMax(4, L"%s", L"truncated"), -1);
    EXPECT_EQ(str(s), L"trun");

    EXPECT_EQ(s.formatMax(0, L"%s", L"anything"), -1);
    EXPECT_TRUE(s.isEmpty());

    // An exact fit is complete, not cut.
    EXPECT_EQ(s.formatMax(3, L"%s", L"abc"), 3);
    EXPECT_EQ(str(s), L"abc");
}

TEST(GStringTest, NumbersIgnoreTheProcessLocale)
{
    locale_t comma = nullptr;
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"}) {
        comma = newlocale(LC_ALL_MASK, name, static_cast<locale_t>(nullptr));
        if (comma != nullptr) {
            break;
        }
    }
    if (comma == nullptr) {
        GTEST_SKIP() << "no locale with a decimal comma installed";
    }
    const locale_t previous = uselocale(comma);
    const GString s = GString::fromFormat(50, L"%.2f", 1.25);
    GStringA a;
    a.formatMax(50, "%.1f", 2.5);
    uselocale(previous);
    freelocale(comma);
    EXPECT_EQ(str(s), L"1.25");
    EXPECT_STREQ(a.text(), "2.5");
}

TEST(GStringTest, NarrowTwin)
{
    GStringA a;
    a.assignChars("12345678", -1);
    EXPECT_EQ(a.capacity(), 9);
    EXPECT_EQ(a.length(), 8);
    a.assignChars("abc", 2);
    EXPECT_TRUE(a.isInline());
    EXPECT_STREQ(a.text(), "ab");

    // Narrow formats take narrow %s and wide %S (sent on as UTF-8).
    EXPECT_EQ(a.formatMax(64, "%s=%S;%C", "name", L"\u00E9t\u00E9", static_cast<wint_t>(L'\u20AC')), 14);
    EXPECT_STREQ(a.text(), "name=\xC3\xA9t\xC3\xA9;\xE2\x82\xAC");
    EXPECT_EQ(a.length(), 14);

    // A lone surrogate and a value beyond Unicode are no characters: both become U+FFFD.
    const wchar_t noCharacters[] = {0xD800, L'|', static_cast<wchar_t>(0x110000), 0};
    EXPECT_EQ(a.formatMax(64, "%S", noCharacters), 7);
    EXPECT_STREQ(a.text(), "\xEF\xBF\xBD|\xEF\xBF\xBD");

    // A cut never splits a multi-byte sequence.
    EXPECT_EQ(a.formatMax(64, "%.3S|", L"\u00E9\u00E9"), 3);
    EXPECT_STREQ(a.text(), "\xC3\xA9|");

    GStringA copy;
    copy.assign(a);
    copy.reserve(20);
    EXPECT_EQ(copy.capacity(), 24);
    EXPECT_STREQ(copy.text(), "\xC3\xA9|");
    EXPECT_EQ(copy.reset()[0], 0);
}

TEST(GStringTest, ConcatenationAndConversions)
{
    EXPECT_EQ(str(GString::constructConcat(GString(L"ab"), GString(L"cdefgh"))), L"abcdefgh");
    EXPECT_EQ(GString::constructConcat(GString(L"ab"), GString(L"cdefgh")).capacity(), 9);
    EXPECT_EQ(str(GString::constructConcatText(GString(L"ab"), nullptr)), L"ab");
    EXPECT_EQ(str(GString::constructConcatTexts(L"x", L"y")), L"xy");

    const GString text = stringFromUtf8("caf\xC3\xA9 \xF0\x9F\x98\x80");
    EXPECT_EQ(text.length(), 6);
    EXPECT_EQ(text.text()[5], static_cast<wchar_t>(0x1F600));
    EXPECT_EQ(stringToUtf8(text), "caf\xC3\xA9 \xF0\x9F\x98\x80");
    EXPECT_EQ(str(stringFromUtf8("abc", 2)), L"ab");
    EXPECT_EQ(str(stringFromCodePage(CP_LATIN1, "\xE9")), L"\u00E9");

    BSTR b = GString(L"bstr text").toBstr();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(SysStringLen(b), 9u);
    EXPECT_EQ(std::wstring(b), L"bstr text");
    SysFreeString(b);

    const GStringPair pair;
    EXPECT_TRUE(pair.first.isEmpty());
    EXPECT_EQ(pair.value, 0);
    EXPECT_TRUE(pair.second.isEmpty());
}

}  // namespace
