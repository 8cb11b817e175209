#include "base/GBase64.h"

#include <gtest/gtest.h>

#include <cstdint>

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
