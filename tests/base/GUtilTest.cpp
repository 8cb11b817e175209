#include "base/GUtil.h"

#include <gtest/gtest.h>

#include <barrier>
#include <cfenv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <thread>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

namespace {

std::wstring formatted(double value)
{
    wchar_t buffer[32];
    std::swprintf(buffer, 32, L"%.2f", value);
    return buffer;
}

// Runs with the process locale set to one whose decimal point is a comma, when the machine has one.
class CommaLocaleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "nl_NL.UTF-8"}) {
            if (std::setlocale(LC_ALL, name)) {
                if (formatted(1.5) == L"1,50")
                    return;
                std::setlocale(LC_ALL, "C");
            }
        }
        GTEST_SKIP() << "no locale with a decimal comma is installed";
    }
    void TearDown() override { std::setlocale(LC_ALL, "C"); }
};

}

TEST_F(CommaLocaleTest, GuardSwitchesOnlyTheCallingThread)
{
    {
        GNumericLocaleGuard guard;
        EXPECT_TRUE(guard.switched());
        EXPECT_EQ(formatted(2.25), L"2.25");
        EXPECT_EQ(std::wcstod(L"2.25", nullptr), 2.25);

        // Another session's thread converting meanwhile keeps the process locale.
        std::wstring other;
        std::thread([&] { other = formatted(2.25); }).join();
        EXPECT_EQ(other, L"2,25");
        EXPECT_STRNE(std::setlocale(LC_NUMERIC, nullptr), "C");

        GNumericLocaleGuard nested;
        EXPECT_FALSE(nested.switched());
    }
    EXPECT_EQ(formatted(2.25), L"2,25");
}

TEST_F(CommaLocaleTest, ConcurrentGuardsDoNotDisturbEachOther)
{
    constexpr int kThreads = 4;
    std::barrier ready(kThreads);
    std::vector<std::thread> threads;
    std::vector<int> failures(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            ready.arrive_and_wait();
            for (int i = 0; i < 200; ++i) {
                if (t % 2 == 0) {
                    GNumericLocaleGuard guard;
                    failures[t] += formatted(0.5) != L"0.50";
                } else {
                    failures[t] += formatted(0.5) != L"0,50";
                }
            }
        });
    }
    for (std::thread& th : threads)
        th.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(failures[t], 0) << "thread " << t;
}

TEST_F(CommaLocaleTest, ScriptNumbersParseWithADecimalPoint)
{
    scriptTokenText = L"3.75";
    EXPECT_EQ(parseScriptNumber(), 3.75);
    scriptTokenText = L"1e3";
    EXPECT_EQ(parseScriptNumber(), 1000.0);
    scriptTokenText = nullptr;
    EXPECT_EQ(parseScriptNumber(), 0.0);
    EXPECT_EQ(formatted(3.75), L"3,75");
}

TEST(NumericLocaleGuard, DoesNothingWhenNumbersAlreadyFollowC)
{
    ASSERT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
    GNumericLocaleGuard guard;
    EXPECT_FALSE(guard.switched());
    EXPECT_EQ(formatted(0.25), L"0.25");
}

TEST(FloatExceptions, MaskingTurnsTrapsIntoInfinities)
{
    feenableexcept(FE_DIVBYZERO | FE_INVALID);
    maskFloatExceptions();
    ASSERT_EQ(fegetexcept(), 0);
#if defined(__x86_64__) || defined(__i386__)
    EXPECT_EQ(_mm_getcsr() & _MM_MASK_MASK, unsigned(_MM_MASK_MASK));
    uint16_t control = 0;
    __asm__ volatile("fnstcw %0" : "=m"(control));
    EXPECT_EQ(control & 0x3F, 0x3F);
#endif
    volatile double zero = 0.0;
    EXPECT_TRUE(std::isinf(1.0 / zero));
    EXPECT_TRUE(std::isnan(zero / zero));
}

TEST(ParseBoolText, AcceptsExactlyFourSpellings)
{
    for (const wchar_t* yes : {L"TRUE", L"true", L"on", L"ON"})
        EXPECT_TRUE(parseBoolText(yes)) << yes;
    for (const wchar_t* no : {L"True", L"On", L"FALSE", L"off", L"1", L"", L"true "})
        EXPECT_FALSE(parseBoolText(no)) << no;
    EXPECT_FALSE(parseBoolText(nullptr));
}

TEST(CodeTables, LookupStopsAtTheEndPair)
{
    const CodeTableEntry table[] = {{1, 10}, {2, 20}, {2, 21}, {3, 0}, {4, 40}};
    EXPECT_EQ(codeTableLookup(table, 2), 20);
    EXPECT_EQ(codeTableLookup(table, 3), 0);
    EXPECT_EQ(codeTableLookup(table, 4), 0);
    EXPECT_EQ(codeTableLookup(nullptr, 1), 0);
}

TEST(CodeTables, FindByNameWithAndWithoutCase)
{
    const CodeNameEntry table[] = {{5, L"BOX"}, {6, L"Sphere"}, {7, L"box"}, {8, nullptr}, {9, L"Cone"}};
    EXPECT_EQ(codeTableFind(table, L"box"), 7);
    EXPECT_EQ(codeTableFind(table, L"Box"), -1);
    EXPECT_EQ(codeTableFindNoCase(table, L"box"), 5);
    EXPECT_EQ(codeTableFindNoCase(table, L"SPHERE"), 6);
    EXPECT_EQ(codeTableFindNoCase(table, L"Cone"), -1);
    EXPECT_EQ(codeTableFindNoCase(table, L"SPHERES"), -1);
    EXPECT_EQ(codeTableFind(table, nullptr), -1);

    const CodeNameEntry noCaseOnly[] = {{1, L"BOX"}, {0, nullptr}};
    EXPECT_EQ(codeTableFind(noCaseOnly, L"box"), -1);
}

TEST(Base64Digits, MapTheAlphabetAndNothingElse)
{
    const struct {
        wchar_t c;
        int32_t value;
    } cases[] = {{L'A', 0},  {L'Z', 25}, {L'a', 26}, {L'z', 51}, {L'0', 52}, {L'9', 61}, {L'+', 62},
                 {L'/', 63}, {L'=', -1}, {L'@', -1}, {L'[', -1}, {L'`', -1}, {L'{', -1}, {L'-', -1},
                 {L' ', -1}, {0, -1},    {0xC1, -1}, {L'_', -1}};
    for (const auto& c : cases)
        EXPECT_EQ(base64DigitValue(c.c), c.value) << int(c.c);
}

TEST(Utf8Decode, TableOfSequences)
{
    const struct {
        const char* bytes;
        int32_t value;
        int32_t consumed;
    } cases[] = {
        {"A", 'A', 1},
        {"", kUtf8End, 0},
        {"\xC3\xA9", 0xE9, 2},
        {"\xC3\x41", kUtf8Invalid, 2},
        {"\x80", kUtf8Invalid, 1},
        {"\xBF", kUtf8Invalid, 1},
        {"\xC3", kUtf8Invalid, 1},           // cut by the terminator, which stays unconsumed
        {"\xE2\x82", kUtf8Invalid, 2},
        {"\xE2\x82\xAC", 0x20AC, 3},
        {"\xF0\x9F\x98\x80", 0x1F600, 4},
        {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4},
        {"\xF4\x90\x80\x80", kUtf8Invalid, 4},  // above 0x10FFFF
        {"\xC0\x80", kUtf8Invalid, 2},          // over-long forms
        {"\xC1\xBF", kUtf8Invalid, 2},
        {"\xE0\x80\xAF", kUtf8Invalid, 3},
        {"\xF0\x8F\xBF\xBF", kUtf8Invalid, 4},
        {"\xED\x9F\xBF", 0xD7FF, 3},
        {"\xED\xA0\x80", kUtf8Invalid, 3},      // surrogates
        {"\xED\xBF\xBF", kUtf8Invalid, 3},
        {"\xEE\x80\x80", 0xE000, 3},
        {"\xF8\x88\x80\x80\x80", kUtf8Invalid, 5},
        {"\xFC\x84\x80\x80\x80\x80", kUtf8Invalid, 6},
        {"\xFE", kUtf8Invalid, 1},
        {"\xFF", kUtf8Invalid, 1},
    };
    for (const auto& c : cases) {
        int32_t consumed = -7;
        EXPECT_EQ(decodeUtf8(c.bytes, &consumed), c.value) << testing::PrintToString(c.bytes);
        EXPECT_EQ(consumed, c.consumed) << testing::PrintToString(c.bytes);
    }
    int32_t consumed = -7;
    EXPECT_EQ(decodeUtf8(nullptr, &consumed), kUtf8End);
    EXPECT_EQ(consumed, 0);
    EXPECT_EQ(decodeUtf8("\xC3\xA9", nullptr), 0xE9);
}

TEST(Utf8Decode, AdvanceWalksTheTextAndStopsAtItsEnd)
{
    const char text[] = "a\xC3\xA9\x80\xE2\x82";
    const char* p = text;
    EXPECT_EQ(decodeUtf8Advance(p), 'a');
    EXPECT_EQ(decodeUtf8Advance(p), 0xE9);
    EXPECT_EQ(decodeUtf8Advance(p), kUtf8Invalid);
    EXPECT_EQ(decodeUtf8Advance(p), kUtf8Invalid);
    EXPECT_EQ(p, text + std::strlen(text));
    EXPECT_EQ(decodeUtf8Advance(p), kUtf8End);
    EXPECT_EQ(p, text + std::strlen(text));

    const char* none = nullptr;
    EXPECT_EQ(decodeUtf8Advance(none), kUtf8End);
    EXPECT_EQ(none, nullptr);
}

TEST(Utf8Encode, KeepsLoneSurrogatesAndReplacesValuesBeyondUnicode)
{
    const struct {
        uint32_t value;
        std::string bytes;
    } cases[] = {
        {0x41, "A"},
        {0xE9, "\xC3\xA9"},
        {0x20AC, "\xE2\x82\xAC"},
        {0xD800, "\xED\xA0\x80"},
        {0x1F600, "\xF0\x9F\x98\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
        {0x110000, "\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        char out[4] = {};
        const int32_t n = encodeUtf8(c.value, out);
        EXPECT_EQ(std::string(out, static_cast<size_t>(n)), c.bytes) << c.value;
    }
}

TEST(WipeString, FreesTheTextAndNullsTheHolder)
{
    const wchar_t secret[] = L"cookie=abc123";
    auto* text = static_cast<wchar_t*>(std::malloc(sizeof secret));
    ASSERT_NE(text, nullptr);
    std::memcpy(text, secret, sizeof secret);
    wipeString(text);
    EXPECT_EQ(text, nullptr);

    wchar_t* none = nullptr;
    wipeString(none);
    EXPECT_EQ(none, nullptr);
}

TEST(FileTimes, ConvertToMicrosecondsSince1970)
{
    EXPECT_EQ(timestampFromFileTime(fileTimeFromUInt64(kFileTimeUnixEpoch)), 0);
    EXPECT_EQ(timestampFromFileTime(fileTimeFromUInt64(kFileTimeUnixEpoch + 25)), 2);
    EXPECT_EQ(timestampFromFileTime(fileTimeFromUnix(1'700'000'000, 123'456'700)), 1'700'000'000'123'456);
    EXPECT_EQ(timestampFromFileTime(fileTimeFromUInt64(0)), -11'644'473'600'000'000);
}

namespace {

class StripOutputTest : public ::testing::Test {
protected:
    void SetUp() override { stripOutputFree(); }
    void TearDown() override { stripOutputFree(); }
    StripOutputList& list = stripOutputList();
};

}

TEST_F(StripOutputTest, GrowsByHalfAndKeepsValues)
{
    constexpr int32_t n = 1000;
    int32_t growths = 0;
    for (int32_t v = 0; v < n; ++v) {
        const int32_t before = list.capacity;
        ASSERT_EQ(stripOutputAppend(&v), 0);
        ASSERT_GE(list.capacity, list.used);
        if (list.capacity != before) {
            ++growths;
            EXPECT_EQ(before, v) << "grown before it was full";
            EXPECT_GE(list.capacity, before + before / 2);
        }
    }
    // Growth by half keeps the reallocations logarithmic.
    EXPECT_LE(growths, int32_t(2 * std::log2(n)) + 2);
    ASSERT_EQ(list.used, n);
    for (int32_t i = 0; i < n; ++i)
        EXPECT_EQ(list.data[i], i);
}

TEST_F(StripOutputTest, NullValueOnlyMakesRoom)
{
    ASSERT_EQ(stripOutputAppend(nullptr), 0);
    EXPECT_EQ(list.used, 0);
    ASSERT_GT(list.capacity, 0);
    EXPECT_EQ(list.data[0], 0);  // a new buffer starts zeroed

    const int32_t v = 42;
    while (list.used < list.capacity)
        stripOutputAppend(&v);
    const int32_t full = list.used;
    ASSERT_EQ(stripOutputAppend(nullptr), 0);
    EXPECT_EQ(list.used, full);
    EXPECT_GT(list.capacity, full);
}

TEST_F(StripOutputTest, FailedGrowthKeepsTheList)
{
    const int32_t v = 5;
    ASSERT_EQ(stripOutputAppend(&v), 0);
    int32_t* const data = list.data;
    const int32_t capacity = list.capacity;
    // A list that cannot grow further: the append fails and the values stay.
    list.capacity = list.used = INT32_MAX / 4;
    EXPECT_EQ(stripOutputAppend(&v), -1);
    EXPECT_EQ(list.data, data);
    list.capacity = capacity;
    list.used = 1;
    EXPECT_EQ(list.data[0], 5);
}
