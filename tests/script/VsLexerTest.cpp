/*
 * Runs the script lexer over short sources and checks token codes, numeric values, texts, line
 * counts and the token length limit. The table tests go through scan(), which pulls tokens until
 * EndOfInput and copies each one out, then compare the copies with the expected row. The line
 * count and overflow tests drive a lexer themselves, because they need its state between tokens or
 * after a failure. narrow() makes sources printable for failure messages.
 */
#include "script/VsLexer.h"
#include "script/VsTokens.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// Maps characters outside 32 to 126 to '?', so a source of a, line feed, b prints as a?b.
std::string narrow(const std::wstring& text)
{
    std::string out;
    for (wchar_t c : text) out += c > 31 && c < 127 ? static_cast<char>(c) : '?';
    return out;
}

struct Token {
    int code;
    double number;
    std::wstring text;
};

// The length is passed explicitly, so a source may hold a NUL character in its middle.
std::vector<Token> scan(const std::wstring& source, int32_t maxTokenLength = VsLexer::kDefaultMaxTokenLength)
{
    VsLexer lexer(source.c_str(), static_cast<int32_t>(source.size()), maxTokenLength);
    std::vector<Token> tokens;
    VsLexer::Value value;
    for (int code = lexer.next(value); code != VsToken::EndOfInput; code = lexer.next(value)) {
        // One Value serves the whole loop, so the text is copied before the next call. Tokens
        // without text get an empty string.
        tokens.push_back({code, value.number, value.text ? std::wstring(value.text.get()) : std::wstring()});
    }
    // A lexer that gives up also returns EndOfInput, so this tells a real end from a failure.
    EXPECT_EQ(lexer.fatalError(), nullptr) << "in source of " << source.size() << " characters";
    return tokens;
}

TEST(VsLexerTest, NumbersFollowTheLongestMatch)
{
    // Hex values are read as signed 32-bit numbers, so 0xFFFFFFFF gives -1. A leading zero means
    // octal, 010 giving 8, unless a digit rules it out: 019 is decimal 19.
    const struct {
        const wchar_t* source;
        double value;
    } cases[] = {
        {L"0x10", 16},        {L"0xFFFFFFFF", -1},  {L"0x80000000", -2147483648.0}, {L"010", 8},
        {L"019", 19},         {L"08", 8},           {L"007", 7},                   {L"0", 0},
        {L"1.5e-3", 0.0015},  {L".5", 0.5},         {L"1.", 1},                    {L"true", 1},
        {L"TRUE", 1},         {L"false", 0},        {L"FALSE", 0},                 {L"0x1FFFFFFFF", -1},
        {L"2.5E+2", 250},
    };
    for (const auto& c : cases) {
        const std::vector<Token> tokens = scan(c.source);
        ASSERT_EQ(tokens.size(), 1u) << narrow(c.source);
        EXPECT_EQ(tokens[0].code, VsToken::Number);
        EXPECT_EQ(tokens[0].number, c.value) << "for the source " << narrow(c.source);
    }
}

TEST(VsLexerTest, SplitsWordsNumbersAndOperators)
{
    using V = std::vector<int>;
    const int id = VsToken::Identifier;
    const int num = VsToken::Number;
    // An incomplete form falls back to its longest valid start: 1e is the number 1 and the word e.
    // A character without a rule of its own comes out as its own code, such as '$' or 0xe9.
    const struct {
        // A wstring rather than a pointer, so the last case keeps its length of 3. Its NUL still
        // ends the input, leaving one identifier.
        std::wstring source;
        V codes;
    } cases[] = {
        {L"a>>>=b", V{id, VsToken::ShiftRightZeroAssign, id}},
        {L"a.5", V{id, num}},
        {L"1e", V{num, id}},
        {L"0x", V{num, id}},
        {L"True", V{id}},
        {L"Math $x", V{id, '$', id}},
        {L"this switch void", V{VsToken::Reserved, VsToken::Reserved, VsToken::Reserved}},
        {L"function if else for in while with break continue return new var null",
         V{VsToken::Function, VsToken::If, VsToken::Else, VsToken::For, VsToken::In, VsToken::While, VsToken::With,
           VsToken::Break, VsToken::Continue, VsToken::Return, VsToken::New, VsToken::Var, VsToken::Null}},
        {L"functions", V{id}},
        {L"a+++b", V{id, VsToken::Increment, VsToken::Plus, id}},
        {L"x>>=y<<z>>>w", V{id, VsToken::ShiftRightAssign, id, VsToken::ShiftLeft, id, VsToken::ShiftRightZero, id}},
        {L"(){};\v", V{'(', ')', '{', '}', ';', '\v'}},
        {L"a/*c*/b//d\ne", V{id, id, id}},
        {L"a/**/b/***/c", V{id, id, id}},
        {L"a//d\rb", V{id, id}},
        {L"a/*never closed", V{id}},
        {L"\u00e9", V{0xe9}},
        // Codes that could pass for token codes are tokens that no rule accepts.
        {L"\u0102\u0104\u0100", V{VsToken::Reserved, VsToken::Reserved, VsToken::Reserved}},
        {std::wstring(L"a\0b", 3), V{id}},
    };
    for (const auto& c : cases) {
        std::vector<int> codes;
        for (const Token& token : scan(c.source)) codes.push_back(token.code);
        EXPECT_EQ(codes, c.codes) << "for the source " << narrow(c.source);
    }
}

TEST(VsLexerTest, IdentifiersAndStringsCarryTheirText)
{
    // Either quote delimits a string, and the other kind may stand inside it unescaped.
    const std::vector<Token> tokens = scan(L"abc_1 'x\"y' \"a\\tb\"");
    ASSERT_EQ(tokens.size(), 3u);
    EXPECT_EQ(tokens[0].text, L"abc_1");
    EXPECT_EQ(tokens[1].code, VsToken::String);
    EXPECT_EQ(tokens[1].text, L"x\"y");
    EXPECT_EQ(tokens[2].text, L"a\tb");
}

TEST(VsLexerTest, StringEscapes)
{
    // Octal escapes stop before a digit that does not fit: \128 is \12, a line feed, then 8, and
    // \400 would exceed 255, so \40 gives a space and 0 stays. An unknown escape keeps its
    // backslash, while \x without digits vanishes. Input that ends inside a string still yields
    // the string.
    const struct {
        const wchar_t* source;
        std::wstring text;
    } cases[] = {
        {L"'\\101'", L"A"},
        {L"'\\x41'", L"A"},
        {L"'\\u0041'", L"A"},
        {L"'\\q'", L"\\q"},
        {L"'\\18'", std::wstring(L"\x01") + L"8"},
        {L"'\\128'", L"\n8"},
        {L"'\\400'", L" 0"},
        {L"'\\xg'", L"g"},
        {L"'\\x4g'", std::wstring(L"\x04") + L"g"},
        {L"'\\u41z'", L"Az"},
        {L"'\\b\\f\\n\\r\\t\\\\\\'\\\"'", L"\b\f\n\r\t\\'\""},
        {L"'\u4e2d\n'", L"\u4e2d\n"},
        {L"'never closed", L"never closed"},
        {L"'ends in \\", L"ends in "},
    };
    for (const auto& c : cases) {
        const std::vector<Token> tokens = scan(c.source);
        ASSERT_EQ(tokens.size(), 1u);
        EXPECT_EQ(tokens[0].code, VsToken::String);
        EXPECT_EQ(tokens[0].text, c.text) << "for the source " << narrow(c.source);
    }
}

TEST(VsLexerTest, CountsLineFeedsAndFormFeedsOnly)
{
    // Lines count from zero. A carriage return alone adds nothing, so \r\n counts once. Line feeds
    // inside strings and comments count too, as do those that directly follow an unfinished
    // escape.
    const struct {
        const wchar_t* source;
        int32_t line;  // of the last token
    } cases[] = {
        {L"a\nb\r\nc", 2},
        {L"a\rb\rc", 0},
        {L"a\fb", 1},
        {L"'x\ny' /*\n\n*/ z", 3},
        {L"// one\r\n// two\nz", 2},
        {L"'\\\n' z", 1},
        {L"'\\x4\n' z", 1},
        {L"'\\1\n' z", 1},
    };
    for (const auto& c : cases) {
        const std::wstring source = c.source;
        // With length -1 the source is read up to its terminator.
        VsLexer lexer(source.c_str(), -1);
        VsLexer::Value value;
        int32_t line = -1;
        while (lexer.next(value) != VsToken::EndOfInput) line = lexer.line();
        EXPECT_EQ(line, c.line) << "for the source " << narrow(source);
    }
}

TEST(VsLexerTest, TokenTooLongForTheBufferEndsTheStreamWithAMessage)
{
    // The limit is 16, so a and = pass while the run of 40 x cannot fit.
    const std::wstring source = L"a = " + std::wstring(40, L'x') + L" + 1";
    VsLexer lexer(source.c_str(), static_cast<int32_t>(source.size()), 16);
    VsLexer::Value value;
    EXPECT_EQ(lexer.next(value), VsToken::Identifier);
    EXPECT_EQ(lexer.next(value), VsToken::Assign);
    EXPECT_EQ(lexer.next(value), VsToken::EndOfInput);
    ASSERT_NE(lexer.fatalError(), nullptr);
    EXPECT_STREQ(lexer.fatalError(), "fatal error - scanner input buffer overflow");
    // The failure is final: the rest of the source, + 1, is not scanned afterwards.
    EXPECT_EQ(lexer.next(value), VsToken::EndOfInput);
}

}  // namespace
