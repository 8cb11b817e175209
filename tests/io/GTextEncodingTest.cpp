#include "io/GTextEncoding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

namespace {

std::string decodeAll(const wchar_t* text)
{
    int32_t length = 0;
    const int32_t count = int32_t(std::wcslen(text));
    EXPECT_TRUE(base64Decode(text, count, nullptr, &length));
    std::string out(size_t(length), '\0');
    EXPECT_TRUE(base64Decode(text, count, reinterpret_cast<uint8_t*>(out.data()), &length));
    EXPECT_EQ(size_t(length), out.size());
    return out;
}

std::wstring encode(std::string_view bytes)
{
    std::wstring out(size_t(base64EncodedLength(int32_t(bytes.size()))), L'#');
    int32_t length = -1;
    EXPECT_TRUE(base64Encode(reinterpret_cast<const uint8_t*>(bytes.data()), int32_t(bytes.size()), out.data(),
                             &length));
    out.resize(size_t(length));
    return out;
}

std::string toUtf8(const std::wstring& units)
{
    const int32_t needed = utf16ToUtf8(units.data(), int32_t(units.size()), nullptr, 0);
    std::string out(size_t(needed), '\0');
    EXPECT_EQ(utf16ToUtf8(units.data(), int32_t(units.size()), out.data(), needed), needed);
    return out;
}

std::wstring escaped(const std::wstring& text)
{
    GString out(L"stale");
    EXPECT_TRUE(convertText(text.c_str(), out, xmlEscapeConverter));
    return std::wstring(out.text(), size_t(out.length()));
}

std::string md5Hex(std::string_view bytes)
{
    MD5Context context;
    MD5Init(&context);
    MD5Update(&context, reinterpret_cast<const uint8_t*>(bytes.data()), uint32_t(bytes.size()));
    uint8_t digest[16];
    MD5Final(digest, &context);
    std::string hex;
    for (uint8_t b : digest) {
        static const char kDigits[] = "0123456789abcdef";
        hex += kDigits[b >> 4];
        hex += kDigits[b & 0xF];
    }
    return hex;
}

}

TEST(Base64, DecodesAndSkipsForeignCharacters)
{
    EXPECT_EQ(decodeAll(L"SGVsbG8="), "Hello");
    EXPECT_EQ(decodeAll(L"SGVs\nbG8="), "Hello");
    EXPECT_EQ(decodeAll(L" S=G*V-s\r\nbG8 "), "Hello");
    EXPECT_EQ(decodeAll(L"SGk="), "Hi");
    // Nine alphabet characters: the ninth alone yields nothing.
    EXPECT_EQ(decodeAll(L"QUJDREVGR"), "ABCDEF");
    EXPECT_EQ(decodeAll(L""), "");
}

TEST(Base64, ShortBufferGetsOnlyWholeGroups)
{
    uint8_t buffer[6] = {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
    int32_t length = 4;
    EXPECT_FALSE(base64Decode(L"QUJDREVG", 8, buffer, &length));
    EXPECT_EQ(length, 6);
    EXPECT_EQ(std::memcmp(buffer, "ABC", 3), 0);
    EXPECT_EQ(buffer[3], 0xAA);

    // The 8-bit decoder has the same size check and writes nothing past the buffer.
    uint8_t narrow[6] = {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
    length = 4;
    EXPECT_FALSE(base64Decode("QUJDREVG", 8, narrow, &length));
    EXPECT_EQ(length, 6);
    EXPECT_EQ(std::memcmp(narrow, "ABC", 3), 0);
    EXPECT_EQ(narrow[3], 0xAA);

    length = 6;
    EXPECT_TRUE(base64Decode("QUJD\r\nREVG", 10, narrow, &length));
    EXPECT_EQ(std::memcmp(narrow, "ABCDEF", 6), 0);
}

TEST(Base64, RejectsNullArguments)
{
    int32_t length = 0;
    EXPECT_FALSE(base64Decode(static_cast<const wchar_t*>(nullptr), 4, nullptr, &length));
    EXPECT_FALSE(base64Decode(L"QUJD", 4, nullptr, nullptr));
    wchar_t out[4];
    EXPECT_FALSE(base64Encode(nullptr, 1, out, &length));
}

TEST(Base64, EncodesWithoutPadding)
{
    EXPECT_EQ(encode("Hi"), L"SGk");
    EXPECT_EQ(encode("Hello"), L"SGVsbG8");
    EXPECT_EQ(encode("A"), L"QQ");
    EXPECT_EQ(encode("ABC"), L"QUJD");
    EXPECT_EQ(encode(""), L"");
}

TEST(Base64, EncodedLengthReservesEnoughAndRoundTrips)
{
    EXPECT_EQ(base64EncodedLength(3), 4);
    EXPECT_EQ(base64EncodedLength(57), 76);
    EXPECT_EQ(base64EncodedLength(2), 4);
    std::string bytes;
    for (int n = 0; n <= 300; ++n) {
        const std::wstring text = encode(bytes);
        EXPECT_LE(int32_t(text.size()), base64EncodedLength(n)) << n;
        EXPECT_EQ(decodeAll(text.c_str()), bytes) << n;
        bytes += char(n * 37);
    }
}

TEST(Hex, EncodesUpperCaseAndDecodesEitherCase)
{
    const uint8_t bytes[] = {0x0F, 0xA0};
    wchar_t text[4];
    int32_t length = 0;
    ASSERT_TRUE(hexEncode(bytes, 2, text, &length));
    EXPECT_EQ(std::wstring(text, size_t(length)), L"0FA0");

    uint8_t out[2] = {};
    ASSERT_TRUE(hexDecode("0fa0", 4, out, &length));
    EXPECT_EQ(length, 2);
    EXPECT_EQ(out[0], 0x0F);
    EXPECT_EQ(out[1], 0xA0);

    EXPECT_FALSE(hexDecode("0G", 2, out, &length));
    EXPECT_FALSE(hexDecode("0FA", 3, out, &length));
}

TEST(Utf16ToUtf8, ConvertsUnitsPairsAndLoneSurrogates)
{
    struct Case {
        std::wstring units;
        std::string utf8;
    };
    const Case cases[] = {
        {L"A", "A"},
        {std::wstring(1, wchar_t(0xE9)), "\xC3\xA9"},
        {std::wstring(1, wchar_t(0x20AC)), "\xE2\x82\xAC"},
        {std::wstring{wchar_t(0xD83D), wchar_t(0xDE00)}, "\xF0\x9F\x98\x80"},
        {std::wstring(1, wchar_t(0x1F600)), "\xF0\x9F\x98\x80"},  // one code point per wide unit
        {std::wstring{wchar_t(0xD83D), L'A'}, "\xED\xA0\xBD" "A"},
        {std::wstring(1, wchar_t(0xD83D)), "\xED\xA0\xBD"},
        {std::wstring(1, wchar_t(0xDE00)), "\xED\xB8\x80"},
        {std::wstring{L'a', L'\0'}, std::string("a\0", 2)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(toUtf8(c.units), c.utf8);
}

TEST(Utf16ToUtf8, StopsWhenTheOutputIsTooSmall)
{
    const wchar_t text[] = {L'a', wchar_t(0x20AC)};
    char out[4] = {'#', '#', '#', '#'};
    EXPECT_EQ(utf16ToUtf8(text, 2, out, 3), 0);
    EXPECT_EQ(out[3], '#');
    EXPECT_EQ(utf16ToUtf8(text, 2, nullptr, 0), 4);
    EXPECT_EQ(utf16ToUtf8(text, 2, out, 4), 4);
}

TEST(Utf8ToWide, ReplacesInvalidSequences)
{
    EXPECT_STREQ(utf8ToWide("a\xFF" "b").text(), L"a\xFFFD" L"b");
    EXPECT_STREQ(utf8ToWide("\xC3\xA9t\xC3\xA9").text(), L"\xE9t\xE9");
    EXPECT_STREQ(utf8ToWide("\xF0\x9F\x98\x80").text(), L"\x1F600");
    EXPECT_TRUE(utf8ToWide(nullptr).isEmpty());
}

TEST(XmlEscape, WritesEntitiesAndOneReferencePerCodePoint)
{
    EXPECT_EQ(escaped(L"<&\xE9"), L"&lt;&amp;&#xe9;");
    EXPECT_EQ(escaped(L"\"a'b>"), L"&quot;a&apos;b&gt;");
    EXPECT_EQ(escaped(L"x\x01y\n"), L"x&#x1;y&#xa;");
    EXPECT_EQ(escaped(std::wstring(1, wchar_t(0x1F600))), L"&#x1f600;");
    EXPECT_EQ(escaped(std::wstring{wchar_t(0xD83D), wchar_t(0xDE00)}), L"&#x1f600;");
    EXPECT_EQ(escaped(std::wstring{wchar_t(0xD83D), L'A'}), L"&#xfffd;A");
    EXPECT_EQ(escaped(L""), L"");
}

TEST(XmlEscape, GrowsTheBufferForLongResults)
{
    // Each unit grows to 9 units, far past the first buffer of 2 x length + 32.
    const std::wstring text(300, wchar_t(0x10FFFF));
    std::wstring expected;
    for (int i = 0; i < 300; ++i)
        expected += L"&#x10ffff;";
    EXPECT_EQ(escaped(text), expected);

    // The text may be the output string itself.
    GString self(L"<a>");
    EXPECT_TRUE(convertText(self.text(), self, xmlEscapeConverter));
    EXPECT_STREQ(self.text(), L"&lt;a&gt;");

    GString out(L"stale");
    EXPECT_TRUE(convertText(nullptr, out, xmlEscapeConverter));
    EXPECT_TRUE(out.isEmpty());
}

TEST(XmlEscape, ConverterReportsWhenTheBufferIsTooSmall)
{
    wchar_t buffer[6];
    EXPECT_FALSE(xmlEscapeConverter(L"<<", 2, buffer, 6));
    EXPECT_TRUE(xmlEscapeConverter(L"<", 1, buffer, 6));
    EXPECT_STREQ(buffer, L"&lt;");
}

TEST(NextOptionPair, ReadsPairsInOrder)
{
    const wchar_t* cursor = L"format=x3d, writeProtos=1,flat";
    GString name, value;
    struct Pair {
        const wchar_t* name;
        const wchar_t* value;
    };
    for (const Pair& expected : {Pair{L"format", L"x3d"}, Pair{L"writeProtos", L"1"}, Pair{L"flat", L""}}) {
        ASSERT_TRUE(nextOptionPair(cursor, name, value, L'=', L','));
        EXPECT_STREQ(name.text(), expected.name);
        EXPECT_STREQ(value.text(), expected.value);
    }
    EXPECT_FALSE(nextOptionPair(cursor, name, value, L'=', L','));

    // A name-value separator behind the pair separator belongs to the next pair.
    cursor = L"flat,a=b";
    ASSERT_TRUE(nextOptionPair(cursor, name, value, L'=', L','));
    EXPECT_STREQ(name.text(), L"flat");
    EXPECT_TRUE(value.isEmpty());
    ASSERT_TRUE(nextOptionPair(cursor, name, value, L'=', L','));
    EXPECT_STREQ(name.text(), L"a");
    EXPECT_STREQ(value.text(), L"b");

    cursor = L"width:640 height:480";
    ASSERT_TRUE(nextOptionPair(cursor, name, value, L':', L' '));
    ASSERT_TRUE(nextOptionPair(cursor, name, value, L':', L' '));
    EXPECT_STREQ(name.text(), L"height");
    EXPECT_STREQ(value.text(), L"480");

    const wchar_t* none = nullptr;
    EXPECT_FALSE(nextOptionPair(none, name, value, L'=', L','));
}

TEST(WordTokenizer, SplitsAtWhiteSpace)
{
    WordTokenizer words(L"  one\ttwo\r\n three  ");
    EXPECT_STREQ(words.next().text(), L"one");
    EXPECT_STREQ(words.next().text(), L"two");
    EXPECT_STREQ(words.next().text(), L"three");
    EXPECT_TRUE(words.next().isEmpty());
    EXPECT_TRUE(WordTokenizer(nullptr).next().isEmpty());
}

TEST(MD5, MatchesReferenceDigests)
{
    struct Case {
        std::string input;
        const char* digest;
    };
    const Case cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"1234567890123456789012345678901234567890" "1234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
        // Padding boundaries: the length still fits the last block, just does not, and a full block.
        {std::string(55, 'x'), "04364420e25c512fd958a70738aa8f72"},
        {std::string(56, 'x'), "668a72d5ba17f08e62dabcafad6db14b"},
        {std::string(64, 'x'), "c1bb4f81d892b2d57947682aeb252456"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(md5Hex(c.input), c.digest) << c.input.size();
}

TEST(MD5, PiecewiseUpdatesEqualOneUpdate)
{
    std::vector<uint8_t> bytes(1000);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i % 251);
    MD5Context context;
    MD5Init(&context);
    for (size_t i = 0; i < bytes.size();) {
        const uint32_t step = uint32_t(std::min<size_t>(1 + i % 70, bytes.size() - i));
        MD5Update(&context, bytes.data() + i, step);
        i += step;
    }
    uint8_t digest[16];
    MD5Final(digest, &context);
    EXPECT_EQ(md5Hex(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())),
              "a24f1e3ef66950e1327f210e3997ba2c");
    char hex[33];
    for (int i = 0; i < 16; ++i)
        std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
    EXPECT_STREQ(hex, "a24f1e3ef66950e1327f210e3997ba2c");
}
