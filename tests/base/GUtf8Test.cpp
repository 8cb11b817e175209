#include "base/GUtf8.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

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
