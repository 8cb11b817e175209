#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "script/VsBuiltins.h"
#include "script/VsMath.h"
#include "script/VsRandom.h"

namespace {

std::wstring str(const GString& s) { return s.text() != nullptr ? s.text() : L""; }

TEST(VsBuiltins, ParseIntTable)
{
    struct Case {
        const wchar_t* text;
        int32_t base;
        int32_t expected;
    };
    const Case cases[] = {
        {L"12abc", 10, 12},        {L"ff", 16, 255},           {L"0x1A", 0, 26},
        {L"0x1A", 16, 26},         {L"017", 0, 15},            {L"  +7", 10, 7},
        {L"-2147483649", 10, -2147483647 - 1},                 {L"4294967296", 10, 2147483647},
        {L"", 10, 0},              {L"-", 10, 0},              {L"z", 36, 35},
        {L"12", 1, 0},             {L"12", 37, 0},             {L"0x", 0, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(vsParseInt(c.text, c.base), c.expected) << c.text << " base " << c.base;
}

TEST(VsBuiltins, ParseDoubleStopsAtTheFirstUnfitCharacter)
{
    EXPECT_EQ(vsParseDouble(L"  2.5e1xyz"), 25.0);
    EXPECT_EQ(vsParseDouble(L"abc"), 0.0);
    EXPECT_EQ(vsParseDouble(L"-.5e-1"), -0.05);
    EXPECT_EQ(vsParseDouble(L"7e"), 7.0);
    // Decimal only: no hexadecimal, infinity or NaN spellings.
    EXPECT_EQ(vsParseDouble(L"0x10"), 0.0);
    EXPECT_EQ(vsParseDouble(L"inf"), 0.0);
    EXPECT_EQ(vsParseDouble(L"nan"), 0.0);
    EXPECT_EQ(vsToSingle(vsParseDouble(L"3.14159")), 3.141590118408203125);
    // Past the float range the single-precision value is an infinity, not undefined behaviour.
    EXPECT_EQ(vsToSingle(1e300), std::numeric_limits<double>::infinity());
    EXPECT_EQ(vsToSingle(-1e300), -std::numeric_limits<double>::infinity());
}

TEST(VsBuiltins, EscapeAndUnescapeRoundTrip)
{
    struct Case {
        std::wstring text;
        std::wstring escaped;
    };
    const Case cases[] = {
        {L"a b&c", L"a%20b%26c"},
        {L"@*_+-./,", L"@*_+-./,"},
        {std::wstring(1, wchar_t(0xE9)), L"%E9"},
        {std::wstring(1, wchar_t(0x263A)), L"%u263A"},
        // Above 0xFFFF: the UTF-16 surrogate pair, and unescape joins it into one code point again.
        {std::wstring(1, wchar_t(0x1F600)), L"%uD83D%uDE00"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(str(vsEscape(c.text.c_str())), c.escaped);
        EXPECT_EQ(str(vsUnescape(c.escaped.c_str())), c.text);
    }
}

TEST(VsBuiltins, UnescapeKeepsWhatIsNoEscape)
{
    struct Case {
        const wchar_t* text;
        std::wstring expected;
    };
    const Case cases[] = {
        {L"%zz", L"%zz"},
        {L"100%", L"100%"},
        {L"%4", L"%4"},
        {L"%u41", L"A"},
        {L"%u4", L"%u4"},
        // A lone surrogate stays as it is.
        {L"%uD83Dx", std::wstring(1, wchar_t(0xD83D)) + L"x"},
        {L"%uDE00%uD83D", std::wstring{wchar_t(0xDE00), wchar_t(0xD83D)}},
    };
    for (const Case& c : cases) EXPECT_EQ(str(vsUnescape(c.text)), c.expected) << c.text;
}

TEST(VsRandom, DrawsStayInRangeAndEachGeneratorKeepsItsSequenceAndCache)
{
    VsRandom solo;
    solo.seed(42);
    int32_t first[8];
    for (int32_t& value : first) {
        value = solo.next();
        EXPECT_GE(value, 0);
        EXPECT_LE(value, kVsRandomMax);
    }
    // Two generators drawn in turn (two sessions' runtimes on one thread) neither share nor disturb each
    // other's sequence.
    VsRandom a;
    VsRandom b;
    a.seed(42);
    b.seed(42);
    for (const int32_t value : first) {
        EXPECT_EQ(a.next(), value);
        EXPECT_EQ(b.next(), value);
    }
    // A Gaussian cache shared between them would hand b the partner a cached.
    a.seed(7);
    b.seed(7);
    const double mine = a.gaussian();
    EXPECT_EQ(b.gaussian(), mine);
    EXPECT_NE(a.gaussian(), mine);
}

}  // namespace
