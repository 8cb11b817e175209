#include "base/GUtil.h"

#include <gtest/gtest.h>

#include <barrier>
#include <clocale>
#include <cwchar>
#include <string>
#include <thread>
#include <vector>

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

TEST(NumericLocaleGuard, DoesNothingWhenNumbersAlreadyFollowC)
{
    ASSERT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
    GNumericLocaleGuard guard;
    EXPECT_FALSE(guard.switched());
    EXPECT_EQ(formatted(0.25), L"0.25");
}

TEST(ParseBoolText, AcceptsExactlyFourSpellings)
{
    for (const wchar_t* yes : {L"TRUE", L"true", L"on", L"ON"})
        EXPECT_TRUE(parseBoolText(yes)) << yes;
    for (const wchar_t* no : {L"True", L"On", L"FALSE", L"off", L"1", L"", L"true "})
        EXPECT_FALSE(parseBoolText(no)) << no;
    EXPECT_FALSE(parseBoolText(nullptr));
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

TEST(FileTimes, ConvertToMicrosecondsSince1970)
{
    EXPECT_EQ(timestampFromFileTime(fileTimeFromUInt64(kFileTimeUnixEpoch)), 0);
    EXPECT_EQ(timestampFromFileTime(fileTimeFromUInt64(kFileTimeUnixEpoch + 25)), 2);
    EXPECT_EQ(timestampFromFileTime(fileTimeFromUnix(1'700'000'000, 123'456'700)), 1'700'000'000'123'456);
    EXPECT_EQ(timestampFromFileTime(fileTimeFromUInt64(0)), -11'644'473'600'000'000);
}
