#include "base/GBoolText.h"

#include <gtest/gtest.h>

TEST(ParseBoolText, AcceptsExactlyFourSpellings)
{
    for (const wchar_t* yes : {L"TRUE", L"true", L"on", L"ON"})
        EXPECT_TRUE(parseBoolText(yes)) << yes;
    for (const wchar_t* no : {L"True", L"On", L"FALSE", L"off", L"1", L"", L"true "})
        EXPECT_FALSE(parseBoolText(no)) << no;
    EXPECT_FALSE(parseBoolText(nullptr));
}
