#include "platform/com/ComTypes.h"
#include "platform/win32/Clock.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/KnownFolders.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>

TEST(ComTypes, ErrnoMapsToWin32Codes)
{
    EXPECT_EQ(hresultFromErrno(ENOENT), static_cast<HRESULT>(0x80070002u));
    EXPECT_EQ(hresultFromErrno(EACCES), static_cast<HRESULT>(0x80070005u));
    EXPECT_EQ(HRESULT_FROM_WIN32(0), S_OK);
    EXPECT_TRUE(FAILED(E_FAIL));
    EXPECT_TRUE(SUCCEEDED(S_FALSE));
}

TEST(ComTypes, BstrKeepsItsCountAndEmbeddedZeros)
{
    const wchar_t text[] = {L'a', 0, L'b'};
    BSTR b = SysAllocStringLen(text, 3);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(SysStringLen(b), 3u);
    EXPECT_EQ(b[2], L'b');
    EXPECT_EQ(b[3], 0);
    SysFreeString(b);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
}

TEST(Clock, FileTimeEpochOffset)
{
    EXPECT_EQ(fileTimeToUInt64(fileTimeFromUnix(0)), 116444736000000000ULL);
    EXPECT_DOUBLE_EQ(unixFromFileTime(fileTimeFromUnix(1700000000, 500000000)), 1700000000.5);
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    EXPECT_GT(unixFromFileTime(now), 1.7e9);
}

TEST(Clock, CounterIsMonotonic)
{
    int64_t a = 0, b = 0, f = 0;
    ASSERT_TRUE(QueryPerformanceCounter(&a));
    ASSERT_TRUE(QueryPerformanceCounter(&b));
    ASSERT_TRUE(QueryPerformanceFrequency(&f));
    EXPECT_LE(a, b);
    EXPECT_EQ(f, 1000000000);
}

TEST(CodePage, Utf8Conversions)
{
    struct Case {
        const char* utf8;
        std::wstring wide;
    };
    const Case cases[] = {
        {"abc", L"abc"},
        {"\xC3\xA9", std::wstring(1, wchar_t(0xE9))},
        {"\xF0\x9F\x98\x80", std::wstring(1, wchar_t(0x1F600))},
        {"\xC0\xAF", std::wstring(2, wchar_t(0xFFFD))},          // over-long
        {"\xED\xA0\x80", std::wstring(3, wchar_t(0xFFFD))},      // surrogate
        {"\xF4\x90\x80\x80", std::wstring(4, wchar_t(0xFFFD))}, // above U+10FFFF
        {"a\xE2\x82", L"a" + std::wstring(1, wchar_t(0xFFFD))},  // truncated
    };
    for (const Case& c : cases)
        EXPECT_EQ(utf8ToStdWide(c.utf8), c.wide) << c.utf8;
}

TEST(CodePage, SurrogatePairsFromSixteenBitSourcesJoin)
{
    const std::wstring pair = {wchar_t(0xD83D), wchar_t(0xDE00)};
    EXPECT_EQ(stdWideToUtf8(pair), "\xF0\x9F\x98\x80");
    EXPECT_EQ(stdWideToUtf8(std::wstring(1, wchar_t(0xD800))), "\xEF\xBF\xBD");
}

TEST(CodePage, SingleBytePagesAndWindowsShapes)
{
    EXPECT_EQ(codePageToWide(CP_LATIN1, "\xE9"), std::wstring(1, wchar_t(0xE9)));
    EXPECT_EQ(codePageToWide(CP_WINDOWS_1252, "\x80"), std::wstring(1, wchar_t(0x20AC)));
    EXPECT_EQ(wideToCodePage(CP_LATIN1, std::wstring(1, wchar_t(0x20AC))), "?");

    const int needed = MultiByteToWideChar(CP_UTF8, "h\xC3\xA9", -1, nullptr, 0);
    EXPECT_EQ(needed, 3); // two characters and the terminator
    wchar_t buf[3];
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, "h\xC3\xA9", -1, buf, 3), 3);
    EXPECT_EQ(buf[1], wchar_t(0xE9));
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, "h\xC3\xA9", -1, buf, 2), 0);
    EXPECT_EQ(MultiByteToWideChar(12345, "x", 1, buf, 3), 0);
}

TEST(KnownFolders, FollowTheEnvironment)
{
    const char* oldTmp = std::getenv("TMPDIR");
    const std::string saved = oldTmp ? oldTmp : "";
    setenv("TMPDIR", "/var/tmp/", 1);
    EXPECT_EQ(knownFolderPath(KnownFolder::Temp), "/var/tmp");
    setenv("TMPDIR", "relative", 1);
    EXPECT_EQ(knownFolderPath(KnownFolder::Temp), "/tmp");
    if (oldTmp)
        setenv("TMPDIR", saved.c_str(), 1);
    else
        unsetenv("TMPDIR");
    EXPECT_EQ(knownFolderPath(KnownFolder::LocalAppData).front(), '/');
}
