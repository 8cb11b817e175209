/*
 * Runs the text parser over byte strings and checks the tokens, the line number and the messages
 * it reports. Bytes pass from a memory stream, later also through a buffered or inflating one,
 * into GvByteReader, which serves GvTextParser; a RecordingReporter keeps the messages. Reads
 * share one position, so their order within a test matters: a read starts where the one before
 * stopped, and the first takes the header line unless headerRead is set or the input is a string.
 * Several tests repeat the same reads with different stream buffer sizes and expect equal results,
 * because numbers are parsed in place when the buffer allows it.
 */
#include "vrml/GvByteReader.h"
#include "vrml/GvKeywords.h"
#include "vrml/GvParser.h"
#include "vrml/GvTextParser.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "io/GBufferedInputStream.h"
#include "io/GMemoryStreams.h"
#include "io/GStreamZ.h"
#include "vrml/GvNumericFields.h"
#include "vrml/GvScalarFields.h"
#include "vrml/GvVectorFields.h"

#include "FieldTestSupport.h"
#include "support/Corpus.h"

using namespace fieldtest;

namespace {

// A parser over bytes held by the fixture, reporting into a recorder.
class Lexer {
public:
    explicit Lexer(std::string bytes, const wchar_t* source = L"test.wrl")
        : bytes_(std::move(bytes)), stream_(bytes_.data(), uint32_t(bytes_.size())), reader_(&stream_)
    {
        parser.sourceName = source;
        parser.reporter = &reporter;
        parser.setInputReader(&reader_);
    }

    GvByteReader& reader() { return reader_; }

    RecordingReporter reporter;
    GvTextParser parser;

private:
    // Members are built in the order of declaration: the stream takes its pointer and size from
    // bytes_, and the reader takes the address of the stream. Moving one of them up would hand out
    // a pointer into an object that does not exist yet.
    std::string bytes_;
    GStreamOnByteArray stream_;
    GvByteReader reader_;
};

const std::string kHeader = "#VRML V2.0 utf8\n";

TEST(GvLexerTest, HeaderLinesSetVersionAndFlags)
{
    struct Case {
        std::string bytes;
        bool ok;
        float version;
        uint8_t vrml2;
        uint8_t x3d;
        const wchar_t* message;  // expected in the messages, or null for none
    };
    // A failed header leaves version 2.0 and vrml2 set, except for VRML 1.0, which is recognised
    // and recorded as 1.0 before it is refused. An X3D version that cannot be read, as in Vxyz,
    // falls back to 3.3, and an Inventor header is accepted with version 0. The UTF-16 rows end at
    // their first zero byte when the literal becomes a std::string, so the parser gets FF FE 23
    // and FE FF, which is enough to recognise the byte order mark.
    const Case cases[] = {
        {"\xEF\xBB\xBF#VRML V2.0 utf8\nX", true, 2.0f, 1, 0, nullptr},
        {"#VRML V2.0 utf8 CosmoWorlds V1.0\nX", true, 2.0f, 1, 0, nullptr},
        {"#X3D V3.0 utf8\nX", true, 3.0f, 1, 1, nullptr},
        {"#X3D V3.3 utf8\nX", true, 3.3f, 1, 1, nullptr},
        {"#X3D V3.4 utf8\nX", true, 3.4f, 1, 1, nullptr},
        {"#X3D Vxyz\nX", true, 3.3f, 1, 1, nullptr},
        {"#Inventor V2.1 ascii\nX", true, 0.0f, 1, 0, nullptr},
        {"#VRML V1.0 ascii\nX", false, 1.0f, 0, 0, L"VRML 1.0 support is not available in this version"},
        {"\xFF\xFE#\0V\0", false, 2.0f, 1, 0, L"UTF-16 support is not available in this version"},
        {"\xFE\xFF\0#\0V", false, 2.0f, 1, 0, L"UTF-16 support is not available in this version"},
        {"Transform {}", false, 2.0f, 1, 0, L"File does not have a valid header string\nThis can be caused by:\n"},
        {"", false, 2.0f, 1, 0, L" - file not found error on server\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        Lexer lexer(c.bytes);
        EXPECT_EQ(lexer.parser.readHeader(), c.ok);
        EXPECT_EQ(lexer.parser.ok, c.ok ? 1 : 0);
        EXPECT_FLOAT_EQ(lexer.parser.version, c.version);
        EXPECT_EQ(lexer.parser.vrml2, c.vrml2);
        EXPECT_EQ(lexer.parser.x3d, c.x3d);
        if (c.message) {
            EXPECT_TRUE(lexer.reporter.saw(Level::Error, c.message));
        } else {
            EXPECT_TRUE(lexer.reporter.errors().empty());
        }
        if (c.ok) {
            GAtom word;
            // Getting X shows that the whole header line was consumed, including extra words such
            // as CosmoWorlds V1.0; otherwise the first of them would come back here.
            EXPECT_TRUE(lexer.parser.readIdentifier(word));
            EXPECT_STREQ(word.text(), L"X");
            EXPECT_EQ(lexer.parser.line, 2);
        }
    }
}

TEST(GvLexerTest, MissingHeaderIsSilentWithoutSourceOrForBlankPage)
{
    for (const wchar_t* source : {static_cast<const wchar_t*>(nullptr), L"http://host/blank.qx3"}) {
        Lexer lexer("Shape {}", source);
        GAtom word;
        // There is no call to readHeader: the first read looks for the header itself. It still
        // fails and clears ok in both cases, and just the message is left out.
        EXPECT_FALSE(lexer.parser.readIdentifier(word));
        EXPECT_EQ(lexer.parser.ok, 0);
        EXPECT_TRUE(lexer.reporter.errors().empty());
    }
}

TEST(GvLexerTest, LongHeaderLineIsConsumedWhole)
{
    // If a part of the 400 characters stayed unread, the first identifier would be a run of x
    // instead of Shape.
    Lexer lexer("#VRML V2.0 utf8 " + std::string(400, 'x') + "\nShape");
    GAtom word;
    ASSERT_TRUE(lexer.parser.readIdentifier(word));
    EXPECT_STREQ(word.text(), L"Shape");
    EXPECT_FLOAT_EQ(lexer.parser.version, 2.0f);
    EXPECT_EQ(lexer.parser.line, 2);
}

TEST(GvLexerTest, Latin1TextSwitchesToBytesWithOneMessagePerLine)
{
    Lexer lexer(kHeader + "\"caf\xE9 \xE8t\xE9\" \"\xC3\xA9\"");
    GString text;
    // E9 followed by a blank is not valid UTF-8, so the reader changes to one byte per character,
    // and E9 becomes U+00E9. The later E8 and E9 on the same line are then ordinary characters and
    // add no message.
    ASSERT_TRUE(lexer.parser.readString(text));
    EXPECT_STREQ(text.text(), L"caf\u00e9 \u00e8t\u00e9");
    EXPECT_TRUE(lexer.reporter.saw(Level::Error, L"Invalid UTF8 character"));
    EXPECT_FALSE(lexer.reporter.saw(Level::Error, L"Switching to ANSI character set "));
    EXPECT_EQ(lexer.reporter.errors().size(), 1u);
    EXPECT_EQ(lexer.reader().mode, GvByteReader::kBytes);
    // Once switched, UTF-8 text is read byte by byte.
    ASSERT_TRUE(lexer.parser.readString(text));
    // C3 A9 would be one character, U+00E9, in UTF-8. The switch lasts beyond the string that
    // caused it, so the two bytes come out as U+00C3 and U+00A9.
    EXPECT_STREQ(text.text(), L"\u00c3\u00a9");
}

TEST(GvLexerTest, Utf8DecodingKeepsAstralCodePointsAndRefusesOverlongForms)
{
    Lexer lexer(kHeader + "\"\xF0\x9F\x98\x80\xE2\x82\xAC\" \"\xC0\xAF\"");
    GString text;
    ASSERT_TRUE(lexer.parser.readString(text));
    ASSERT_EQ(text.length(), 2);
    // The four bytes F0 9F 98 80 fill one element of the text, not a surrogate pair, so this
    // expectation needs a wchar_t of 32 bits.
    EXPECT_EQ(uint32_t(text.text()[0]), 0x1F600u);
    EXPECT_EQ(uint32_t(text.text()[1]), 0x20ACu);
    EXPECT_TRUE(lexer.reporter.errors().empty());
    // An over-long slash is not a slash.
    ASSERT_TRUE(lexer.parser.readString(text));
    // C0 AF would decode to 2F, the slash, if its needless second byte were accepted. It is
    // refused as invalid and read as two single bytes instead.
    EXPECT_STREQ(text.text(), L"\u00c0\u00af");
    EXPECT_TRUE(lexer.reporter.saw(Level::Error, L"Invalid UTF8 character"));
}

TEST(GvLexerTest, OneSyntaxMessagePerLine)
{
    Lexer lexer(kHeader + "A\nB");
    GAtom word;
    ASSERT_TRUE(lexer.parser.readIdentifier(word));
    reportSyntaxError(&lexer.parser, 4, L"first %d", 1);
    reportSyntaxError(&lexer.parser, 4, L"second %d", 2);
    ASSERT_EQ(lexer.reporter.errors().size(), 1u);
    EXPECT_EQ(lexer.reporter.errors()[0], L"VRML syntax error: line   2 in test.wrl:\nfirst 1\n");
    ASSERT_TRUE(lexer.parser.readIdentifier(word));
    lexer.parser.x3d = 1;
    lexer.parser.sourceName = nullptr;
    reportSyntaxError(&lexer.parser, 4, L"third");
    ASSERT_EQ(lexer.reporter.errors().size(), 2u);
    EXPECT_EQ(lexer.reporter.errors()[1], L"X3D syntax error: line   3\nthird\n");
    EXPECT_EQ(lexer.parser.lastLevel, 4);

    GString location;
    lexer.parser.sourceName = L"a.wrl";
    lexer.parser.fileLocation(location);
    EXPECT_STREQ(location.text(), L"a.wrl:  3");
}

TEST(GvLexerTest, CommentsAndSeparatorsAreSkippedCountingLines)
{
    Lexer lexer(kHeader + "# comment\r\n, /* block\n ** ends **/ A /x /* open\n");
    GAtom word;
    ASSERT_TRUE(lexer.parser.readIdentifier(word));
    EXPECT_STREQ(word.text(), L"A");
    EXPECT_EQ(lexer.parser.line, 4);
    wchar_t c = 0;
    // A slash not followed by a star is an ordinary character. The parser has to look at the x to
    // decide, and the getChar below shows that it was given back.
    ASSERT_TRUE(lexer.parser.nextChar(c));
    EXPECT_EQ(c, L'/');
    ASSERT_TRUE(lexer.parser.getChar(c));
    EXPECT_EQ(c, L'x');
    // The open comment runs to the end of the input. A failed nextChar still writes its argument,
    // setting it to kGvEndOfInput, so a caller cannot rely on the old character being kept.
    EXPECT_FALSE(lexer.parser.nextChar(c));
    EXPECT_EQ(c, kGvEndOfInput);
    EXPECT_TRUE(lexer.reporter.saw(Level::Error, L"EOF during /* comment"));
    EXPECT_TRUE(lexer.parser.atEnd());
}

TEST(GvLexerTest, Integers)
{
    struct Case {
        const char* text;
        bool ok;
        int32_t value;
    };
    const std::string tooLong(62, '1');
    const std::string longest = "0x" + std::string(58, '0') + "1";
    // A leading zero does not mean octal, so 010 is 10. Values out of range are clamped to the
    // nearest limit instead of failing. The length of the text is bounded as well: the 61
    // characters of longest are read, including its many zeros, while the 62 digits of tooLong are
    // refused.
    const Case cases[] = {
        {"0x1F", true, 31},
        {"0X1f", true, 31},
        {"010", true, 10},
        {"-5", true, -5},
        {"+7", true, 7},
        {"0", true, 0},
        {"99999999999", true, std::numeric_limits<int32_t>::max()},
        {"-99999999999", true, std::numeric_limits<int32_t>::min()},
        {longest.c_str(), true, 1},
        {tooLong.c_str(), false, 0},
        {"0x", false, 0},
        {"-", false, 0},
        {"abc", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Lexer lexer(kHeader + c.text);
        int32_t value = -12345;
        EXPECT_EQ(lexer.parser.readInt32(value), c.ok);
        if (c.ok) {
            EXPECT_EQ(value, c.value);
        }
    }

    // The unsigned reader takes the full 32 bits, so 0xFF0000FF keeps its top bit, and the nine
    // digits of 0x1FFFFFFFF are clamped to 0xFFFFFFFF. The comma that ends 12 is left for the next
    // read.
    Lexer lexer(kHeader + "0xFF0000FF 0x1FFFFFFFF 12,");
    uint32_t value = 0;
    ASSERT_TRUE(lexer.parser.readUInt32(value));
    EXPECT_EQ(value, 0xFF0000FFu);
    wchar_t c = 0;
    lexer.parser.getChar(c);
    ASSERT_TRUE(lexer.parser.readUInt32(value));
    EXPECT_EQ(value, 0xFFFFFFFFu);
    int32_t last = 0;
    ASSERT_TRUE(lexer.parser.readInt32(last));
    EXPECT_EQ(last, 12);
    ASSERT_TRUE(lexer.parser.getChar(c));
    EXPECT_EQ(c, L',');
}

TEST(GvLexerTest, FloatingPointNumbers)
{
    struct Case {
        std::string text;
        bool ok;
        double value;
    };
    // A number too large is taken as the largest finite value of its sign: no reader hands out an infinity.
    const double largest = std::numeric_limits<double>::max();
    // The number of digits is limited: 31 before the point are read and 32 refused, 25 after it
    // are read and 26 refused. A three-digit exponent may run out of range and gives 0 or the
    // largest value, while the five digits in 1e12345 make the read fail. At least one digit is
    // needed, so a lone point fails too.
    const Case cases[] = {
        {"1.5e+3", true, 1500.0},
        {".5", true, 0.5},
        {"-.25", true, -0.25},
        {"+2.", true, 2.0},
        {"7E-2", true, 0.07},
        {"1e-400", true, 0.0},
        {"-1e400", true, -largest},
        {std::string(31, '1'), true, 1.11111111111111111111111111111e30},
        {"0." + std::string(25, '5'), true, 0.5555555555555555555555555},
        {std::string(32, '1'), false, 0},
        {"0." + std::string(26, '5'), false, 0},
        {"1e", false, 0},
        {"1e+", false, 0},
        {"1e12345", false, 0},
        {".", false, 0},
        {"-x", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Lexer lexer(kHeader + c.text);
        double value = -1;
        EXPECT_EQ(lexer.parser.readDouble(value), c.ok);
        if (c.ok) {
            EXPECT_DOUBLE_EQ(value, c.value);
        }
    }

    // The two numbers that are too large stand on different lines, 2 and 3, so that each gets its
    // own warning with its own line number. Clamping is no error.
    Lexer lexer(kHeader + "0.1 3.4e39\n-3.4e39 3.40282347e38");
    float value = 0;
    ASSERT_TRUE(lexer.parser.readFloat(value));
    EXPECT_EQ(value, 0.1f);
    ASSERT_TRUE(lexer.parser.readFloat(value));
    EXPECT_EQ(value, std::numeric_limits<float>::max());
    ASSERT_TRUE(lexer.parser.readFloat(value));
    EXPECT_EQ(value, -std::numeric_limits<float>::max());
    // The largest float's own text is no overflow.
    ASSERT_TRUE(lexer.parser.readFloat(value));
    EXPECT_EQ(value, std::numeric_limits<float>::max());
    const std::vector<std::wstring> warnings = lexer.reporter.texts(Level::Warning);
    ASSERT_EQ(warnings.size(), 2u) << lexer.reporter.all();
    EXPECT_NE(warnings[0].find(L"line   2 in test.wrl"), std::wstring::npos) << lexer.reporter.all();
    EXPECT_NE(warnings[1].find(L"line   3 in test.wrl"), std::wstring::npos) << lexer.reporter.all();
    EXPECT_TRUE(lexer.reporter.errors().empty()) << lexer.reporter.all();
}

TEST(GvLexerTest, IdentifiersAndNames)
{
    const std::string longName(300, 'n');
    Lexer lexer(kHeader + longName + " node.set_x 2abc \"q\" 3rd {");
    GAtom word;
    ASSERT_TRUE(lexer.parser.readIdentifier(word));
    // The name is cut to 255 characters but consumed to its end. Otherwise the remaining 45 would
    // be read as the next identifier in place of node.
    EXPECT_EQ(std::wstring(word.text()), std::wstring(255, L'n'));
    ASSERT_TRUE(lexer.parser.readIdentifier(word));
    EXPECT_STREQ(word.text(), L"node");
    EXPECT_TRUE(lexer.parser.matchChar(L'.'));
    ASSERT_TRUE(lexer.parser.readIdentifier(word));
    EXPECT_STREQ(word.text(), L"set_x");
    // An identifier cannot begin with a digit. The failed read sets word to the empty atom and
    // takes nothing from the input, so readName, which allows the digit, still gets 2abc whole.
    EXPECT_FALSE(lexer.parser.readIdentifier(word));
    EXPECT_TRUE(word == GAtom());
    ASSERT_TRUE(lexer.parser.readName(word));
    EXPECT_STREQ(word.text(), L"2abc");
    // At a quote readName succeeds with an empty name and leaves the quote where it is. A caller
    // therefore has to look at the name, not just at the result, to know that it moved on.
    ASSERT_TRUE(lexer.parser.readName(word));
    EXPECT_STREQ(word.text(), L"");
    GString text;
    ASSERT_TRUE(lexer.parser.readString(text));
    ASSERT_TRUE(lexer.parser.readName(word));
    EXPECT_STREQ(word.text(), L"3rd");
    EXPECT_TRUE(gvKeywords().atomDEF == GAtom(L"DEF"));
}

TEST(GvLexerTest, Strings)
{
    const std::string huge(5000, 'z');
    Lexer lexer(kHeader + "\"a\\\"b\\\\c\\nd\" \"two\r\nlines\" \"\" bare} \"" + huge + "\" \"open");
    GString text;
    ASSERT_TRUE(lexer.parser.readString(text));
    // A backslash is removed before a quote or another backslash and nowhere else here: the
    // input's backslash and n stay two characters and do not become a line break.
    EXPECT_STREQ(text.text(), L"a\"b\\c\\nd");
    ASSERT_TRUE(lexer.parser.readString(text));
    // CR LF inside a string is stored as a single line feed and advances the line count by one.
    EXPECT_STREQ(text.text(), L"two\nlines");
    EXPECT_EQ(lexer.parser.line, 3);
    ASSERT_TRUE(lexer.parser.readString(text));
    EXPECT_TRUE(text.isEmpty());
    EXPECT_TRUE(lexer.reporter.errors().empty());

    // A word without quotes is reported but still returned as the string. It ends before the
    // brace, which stays in the input for whoever closes the node.
    ASSERT_TRUE(lexer.parser.readString(text));
    EXPECT_STREQ(text.text(), L"bare");
    EXPECT_TRUE(lexer.reporter.saw(Level::Error, L"String constant not quoted with \", got b"));
    wchar_t c = 0;
    ASSERT_TRUE(lexer.parser.getChar(c));
    EXPECT_EQ(c, L'}');

    ASSERT_TRUE(lexer.parser.readString(text));
    EXPECT_EQ(text.length(), 5000);
    // A string still open at the end of the input counts as read and keeps the text so far.
    ASSERT_TRUE(lexer.parser.readString(text));
    EXPECT_STREQ(text.text(), L"open");

    Lexer empty(kHeader + "\n]");
    EXPECT_FALSE(empty.parser.readString(text));
    EXPECT_TRUE(empty.reporter.saw(Level::Error, L"String constant not quoted with \", got ]"));
    EXPECT_TRUE(empty.parser.matchChar(L']'));
}

TEST(GvLexerTest, LongStringsReadWhole)
{
    // Far longer than the reader's pieces, with escapes and multi-byte characters across piece borders.
    std::string quoted = "\"";
    std::wstring expected;
    for (int32_t i = 0; i < 300000; ++i) {
        // Position 0 gets an escaped quote, 997 a two-byte character and 1021 another escaped
        // quote; other positions get one letter. These periods do not line up with round piece
        // sizes, so the pairs meet the borders at varying points. Both kinds of pair add one
        // character to expected, although they take two bytes of input.
        if (i % 1021 == 0) {
            quoted += "\\\"";
            expected += L'"';
        } else if (i % 997 == 0) {
            quoted += "\xC3\xA9";
            expected += L'\u00E9';
        } else {
            quoted += char('a' + i % 26);
            expected += wchar_t(L'a' + i % 26);
        }
    }
    quoted += "\" \"next\"";
    Lexer lexer(kHeader + quoted);
    GString text;
    ASSERT_TRUE(lexer.parser.readString(text));
    ASSERT_EQ(text.length(), int32_t(expected.size()));
    EXPECT_TRUE(std::wstring(text.text(), expected.size()) == expected);
    ASSERT_TRUE(lexer.parser.readString(text));
    EXPECT_STREQ(text.text(), L"next");
    EXPECT_TRUE(lexer.reporter.errors().empty());
}

TEST(GvLexerTest, GivenBackCharactersAndWordsComeBackInOrder)
{
    Lexer lexer(kHeader + "\xC3\xA9x Transform");
    wchar_t first = 0;
    wchar_t second = 0;
    ASSERT_TRUE(lexer.parser.getChar(first));
    ASSERT_TRUE(lexer.parser.getChar(second));
    // Giving back works like a stack: the last character read goes back first, and text pushed
    // later comes out before it. The input then reads as ab, U+00E9, x and the blank.
    lexer.parser.ungetChar(second);
    lexer.parser.ungetChar(first);
    lexer.parser.pushText(L"ab");
    GAtom word;
    ASSERT_TRUE(lexer.parser.readIdentifier(word));
    EXPECT_STREQ(word.text(), L"ab\u00e9x");
    // The blank that ended the word is still unread, so the pushed text ends at the same place
    // again and does not run into Transform.
    lexer.parser.pushText(word.text());
    ASSERT_TRUE(lexer.parser.readIdentifier(word));
    EXPECT_STREQ(word.text(), L"ab\u00e9x");
    ASSERT_TRUE(lexer.parser.readIdentifier(word));
    EXPECT_STREQ(word.text(), L"Transform");
    EXPECT_FALSE(lexer.parser.readIdentifier(word));
    EXPECT_TRUE(lexer.parser.atEnd());
}

TEST(GvLexerTest, StringInputNeedsNoHeader)
{
    GvTextParser parser;
    parser.setInputString(L"1 2.5 \"s\"");
    int32_t i = 0;
    double d = 0;
    GString s;
    ASSERT_TRUE(parser.readInt32(i));
    ASSERT_TRUE(parser.readDouble(d));
    ASSERT_TRUE(parser.readString(s));
    EXPECT_EQ(i, 1);
    EXPECT_EQ(d, 2.5);
    EXPECT_STREQ(s.text(), L"s");
    EXPECT_TRUE(parser.atEnd());
    EXPECT_EQ(parser.ok, 1);
    char raw = 0;
    // String input has no byte reader behind it, so a request for raw bytes fails even for a
    // single byte.
    EXPECT_FALSE(parser.readBytes(&raw, 1, 1));
}

TEST(GvLexerTest, RawBytesFollowText)
{
    std::string bytes = kHeader + "$";
    const float values[2] = {1.5f, -2.0f};
    bytes.append(reinterpret_cast<const char*>(values), sizeof(values));
    bytes += " ]";
    Lexer lexer(bytes);
    wchar_t c = 0;
    // The raw data begins directly after the $. Had the parser skipped on past it, blank-like
    // bytes of the floats would be lost and both values would come out wrong.
    ASSERT_TRUE(lexer.parser.nextChar(c));
    EXPECT_EQ(c, L'$');
    float read[2] = {};
    ASSERT_TRUE(lexer.parser.readBytes(read, 4, 2));
    EXPECT_EQ(read[0], 1.5f);
    EXPECT_EQ(read[1], -2.0f);
    ASSERT_TRUE(lexer.parser.nextChar(c));
    EXPECT_EQ(c, L']');
    // Nothing is left after the bracket, so a request for one more group of four bytes fails and
    // marks the reader as being at its end.
    EXPECT_FALSE(lexer.parser.readBytes(read, 4, 1));
    EXPECT_TRUE(lexer.reader().atEnd);
}

// Bytes without a stream read in place to their end: tokens, a UTF-8 string, a list element in place, a
// character given back and raw bytes.
TEST(GvLexerTest, BytesWithoutAStreamReadToTheirEnd)
{
    std::string bytes = "7 2.5 \"caf\xc3\xa9 \xf0\x9d\x84\x9e\" 1 2 3 4 $";
    const float values[2] = {1.5f, -2.0f};
    bytes.append(reinterpret_cast<const char*>(values), sizeof(values));
    GvByteReader reader;
    // The reader works on the string's own memory, with the second pointer one past the last byte.
    // The append has to come before this call, since it may move the string's storage.
    reader.setBytes(reinterpret_cast<const uint8_t*>(bytes.data()),
                    reinterpret_cast<const uint8_t*>(bytes.data() + bytes.size()));
    GvTextParser parser;
    parser.setInputReader(&reader);
    // Marks the header as already read. Without it the first read would look for a header line and
    // reject input that begins with 7.
    parser.headerRead = 1;
    int32_t i = 0;
    double d = 0;
    GString s;
    ASSERT_TRUE(parser.readInt32(i));
    ASSERT_TRUE(parser.readDouble(d));
    ASSERT_TRUE(parser.readString(s));
    EXPECT_EQ(i, 7);
    EXPECT_EQ(d, 2.5);
    EXPECT_EQ(s, GString(L"caf\u00e9 \U0001D11E"));
    // The in-place read is entered at the first digit, so blanks are skipped and the position is
    // tested beforehand. It then takes three numbers as one element, 1 2 3, and leaves the 4 for
    // the ordinary reader.
    ASSERT_TRUE(parser.skipSpace());
    ASSERT_TRUE(parser.atPlainNumber());
    int32_t element[3] = {};
    ASSERT_TRUE(parser.readElementInPlace(GvNumberKind::kInt32, 3, element));
    EXPECT_EQ(element[2], 3);
    ASSERT_TRUE(parser.readInt32(i));
    EXPECT_EQ(i, 4);
    wchar_t c = 0;
    ASSERT_TRUE(parser.nextChar(c));
    // Giving back the $ and reading it again must not shift the byte position, because the raw
    // floats are taken from directly behind it.
    parser.ungetChar(c);
    ASSERT_TRUE(parser.nextChar(c));
    EXPECT_EQ(c, L'$');
    float read[2] = {};
    ASSERT_TRUE(parser.readBytes(read, 4, 2));
    EXPECT_EQ(read[1], -2.0f);
    EXPECT_FALSE(parser.nextChar(c));
    EXPECT_TRUE(parser.atEnd());
    EXPECT_EQ(parser.ok, 1);
}

TEST(GvLexerTest, TinyStreamBuffersGiveTheSameText)
{
    // Steps back across refills of the stream's buffer: CR LF pairs, invalid UTF-8 and given-back bytes.
    const std::string bytes = kHeader + "A\r\nB\r\"x\xC3\xA9\r\n\xE9\xE8z\" 12\r\n\"\xE9\"";
    for (int32_t capacity = 1; capacity <= 6; ++capacity) {
        SCOPED_TRACE(capacity);
        GStreamOnByteArray memory(bytes.data(), uint32_t(bytes.size()));
        auto* buffered = new GBufferedInputStream(&memory, capacity);
        GvByteReader reader(buffered);
        // The reader keeps its own reference to the stream, so the one from creation is given up
        // here and the stream goes away with the reader.
        buffered->Release();
        GvTextParser parser;
        parser.setInputReader(&reader);
        GAtom word;
        GString text;
        int32_t number = 0;
        ASSERT_TRUE(parser.readIdentifier(word));
        EXPECT_STREQ(word.text(), L"A");
        ASSERT_TRUE(parser.readIdentifier(word));
        EXPECT_STREQ(word.text(), L"B");
        ASSERT_TRUE(parser.readString(text));
        EXPECT_STREQ(text.text(), L"x\u00e9\n\u00e9\u00e8z");
        ASSERT_TRUE(parser.readInt32(number));
        EXPECT_EQ(number, 12);
        ASSERT_TRUE(parser.readString(text));
        EXPECT_STREQ(text.text(), L"\u00e9");
        EXPECT_EQ(parser.line, 6);
        EXPECT_FALSE(parser.readIdentifier(word));
        EXPECT_TRUE(parser.atEnd());
    }
}

// Reads tokens until the end the way the statement reader would; false when something could not be read.
bool tokenizeAll(GvTextParser& parser, int32_t limit)
{
    // The limit bounds the loop whatever the input holds; running into it counts as failure, just
    // like a token that cannot be read.
    for (int32_t i = 0; i < limit; ++i) {
        wchar_t c = 0;
        if (!parser.nextChar(c))
            return parser.ok != 0;
        if (c == L'{' || c == L'}' || c == L'[' || c == L']' || c == L'.')
            continue;
        // nextChar has already taken the first character of the token. It is needed to choose the
        // reader, and the chosen reader has to see it again.
        parser.ungetChar(c);
        GString text;
        GAtom word;
        double number = 0;
        if (c == L'"') {
            if (!parser.readString(text))
                return false;
        } else if ((c >= L'0' && c <= L'9') || c == L'-' || c == L'+') {
            if (!parser.readDouble(number))
                return false;
            // Hexadecimal colours read as a 0 followed by a word.
            parser.readIdentifier(word);
        } else if (!parser.readIdentifier(word)) {
            return false;
        }
    }
    return false;
}

TEST(GvLexerTest, TruncatedAndRandomInputDoesNotCrash)
{
    std::ifstream in(std::string(TELVORA_TEST_DATA) + "/vrml/lexer-sample.wrl", std::ios::binary);
    ASSERT_TRUE(in);
    const std::string sample((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(sample.size(), 100u);
    {
        Lexer whole(sample);
        EXPECT_TRUE(tokenizeAll(whole.parser, 100000));
        EXPECT_TRUE(whole.reporter.errors().empty());
    }
    // The samples are cut at every seventh byte, inside strings, numbers and comments alike. The
    // result of tokenizeAll is ignored, because a cut file may rightly fail; the reads just have
    // to return.
    for (size_t cut = 0; cut < sample.size(); cut += 7) {
        Lexer lexer(sample.substr(0, cut));
        tokenizeAll(lexer.parser, 100000);
    }

    std::mt19937 random(20240611);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> size(0, 600);
    for (int round = 0; round < 300; ++round) {
        // Odd rounds begin with a valid header so that the random bytes reach the token readers.
        // Even rounds start with random bytes and mostly exercise the header check.
        std::string bytes = round % 2 ? kHeader : std::string();
        const int n = size(random);
        for (int i = 0; i < n; ++i)
            bytes.push_back(static_cast<char>(byte(random)));
        Lexer lexer(bytes);
        lexer.parser.reportMessages = uint8_t(round % 3 != 0);
        tokenizeAll(lexer.parser, 100000);
        // By now the parser has usually failed or reached its end. The typed readers are called
        // once more in that state, where they must return as well.
        int32_t i = 0;
        uint32_t u = 0;
        float f = 0;
        GString s;
        GAtom a;
        lexer.parser.readInt32(i);
        lexer.parser.readUInt32(u);
        lexer.parser.readFloat(f);
        lexer.parser.readString(s);
        lexer.parser.readName(a);
    }
}

TEST(GvLexerTest, CorpusWorldsTokenizeToTheEnd)
{
    REQUIRE_CORPUS();
    const std::filesystem::path corpus = testsupport::corpusFolder();
    const char* worlds[] = {
        "openvrml/models/bounce.wrl",
        "openvrml/tests/vrml97/good/line-number.wrl",
        "openvrml/tests/vrml97/good/proto-containment-2-deep.wrl",
        "openvrml/tests/x3dv/good/core+core2.x3dv",
        "openvrml/models/warbird.wrl",
        "openvrml/models/snoman.wrl",
        "xj3d/parsetest/cad/FoldingTrailer.x3dv",
        "xj3d/parsetest/sensors/time_pauser.x3dv",
        "xj3d/parsetest/geometry/text/text_horizontal.x3dv",
    };
    int read = 0;
    for (const char* name : worlds) {
        SCOPED_TRACE(name);
        std::ifstream in(corpus / name, std::ios::binary);
        if (!in)
            continue;
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // A file that does not start with # has no plain header line, for example because it is
        // compressed, and is passed over.
        if (bytes.empty() || bytes[0] != '#')
            continue;
        Lexer lexer(bytes);
        EXPECT_TRUE(lexer.parser.readHeader());
        EXPECT_GE(lexer.parser.version, 2.0f);
        EXPECT_TRUE(tokenizeAll(lexer.parser, 1000000));
        EXPECT_TRUE(lexer.parser.atEnd());
        EXPECT_TRUE(lexer.reporter.errors().empty()) << (lexer.reporter.errors().empty()
                                                            ? std::string()
                                                            : stringToUtf8(lexer.reporter.errors()[0].c_str()));
        ++read;
    }
    // Missing and unsuitable files are skipped without a failure, so without this check a corpus
    // lacking every listed world would pass.
    EXPECT_GT(read, 0);
}

}  // namespace

namespace {

// Names from a world are refused, with a located message, once the process-wide atom table is at its bound.
TEST(GvLexerTest, NamesPastTheAtomBoundAreRefused)
{
    GAtomTable& atoms = globalAtomTable();
    Lexer lexer(kHeader + "existingName\nnoSuchNameYet1 noSuchNameYet2");
    ASSERT_TRUE(lexer.parser.readHeader());
    GAtom known(L"existingName");
    // The header has been read and existingName entered before the count is taken, so the new
    // bound leaves room for exactly one more name: noSuchNameYet1 fits and noSuchNameYet2 does
    // not.
    atoms.setLimits(atoms.entryCount() + 1, GAtomTable::kDefaultTextUnitLimit);
    GAtom word;
    EXPECT_TRUE(lexer.parser.readIdentifier(word));
    EXPECT_EQ(word, known);
    EXPECT_TRUE(lexer.parser.readIdentifier(word));
    EXPECT_STREQ(word.text(), L"noSuchNameYet1");
    EXPECT_FALSE(lexer.parser.readIdentifier(word));
    // The table belongs to the whole process, so the bounds must be put back for the tests that
    // follow. The checks since they were lowered are EXPECTs, not ASSERTs: a failing ASSERT would
    // leave the function before this line.
    atoms.setLimits(GAtomTable::kDefaultEntryLimit, GAtomTable::kDefaultTextUnitLimit);
    // atomFind looks a name up without entering it, so null proves that the refused name left
    // nothing in the table.
    EXPECT_EQ(atomFind(L"noSuchNameYet2"), nullptr);
    EXPECT_TRUE(lexer.reporter.saw(L"line   3")) << lexer.reporter.all();
    EXPECT_TRUE(lexer.reporter.saw(L"Too many distinct names in this process; \"noSuchNameYet2\" not read"))
        << lexer.reporter.all();
}

}  // namespace

namespace {

// A list field read from bytes through a stream buffer of the given capacity: what came out, where the
// parser stands and what it reported. With before, the list first holds those values, so the read reuses
// storage that is not zero.
// Bytes (which must outlive it) read through a stream buffer of the given capacity.
struct BufferedBytes {
    BufferedBytes(const std::string& bytes, int32_t capacity)
        : memory(bytes.data(), uint32_t(bytes.size())), buffered(new GBufferedInputStream(&memory, capacity)),
          reader(buffered)
    {
        buffered->Release();
    }

    // Each of these takes the one before it, so the order matters. Destruction runs backwards: the
    // reader lets go of the buffered stream while the memory stream beneath it still exists.
    GStreamOnByteArray memory;
    GBufferedInputStream* buffered;
    GvByteReader reader;
};

template <class List>
std::wstring readListOver(const wchar_t* before, const std::string& bytes, int32_t capacity)
{
    BufferedBytes input(bytes, capacity);
    RecordingReporter reporter;
    GvTextParser parser;
    parser.reporter = &reporter;
    parser.sourceName = L"test.wrl";
    parser.setInputReader(&input.reader);
    List list;
    if (before)
        list.fromText(before);
    const bool read = list.readValue(parser);
    GString text;
    list.toText(text);
    GAtom next;
    // The identifier after the list shows where the parser stopped. It is read before the line
    // number is put into the result, so that number is the line of the identifier, not of the
    // closing bracket.
    parser.readIdentifier(next);
    GString out;
    out.format(L"%d [%s] line %d next %s | ", read ? 1 : 0, text.text(), parser.line, next.text());
    return std::wstring(out.text()) + reporter.all();
}

template <class List>
std::wstring readListThrough(const std::string& bytes, int32_t capacity)
{
    return readListOver<List>(nullptr, bytes, capacity);
}

}  // namespace

TEST(GvLexerTest, ListsReadInPlaceAsCharacterByCharacter)
{
    // Capacity 1 leaves no room for in-place parsing; the large buffer parses nearly every number in place
    // and the middle sizes cut numbers, exponents and blanks at every point.
    std::vector<std::string> floatLists = {
        "[ 1 2.5 -3.25e2, +4 .5 -.75 6. 7E+1 8e-2 ] X",
        "[1,2\n,3\r\n4\r5 # comment\n6 /* c */ 7]X",
        "[ 1 2 3 } X",
        "[ 1e40 2 3 ] X",
        "[ 1 2 1e99999 3 ] X",
        "[ 1 12345678901234567890123456789012 3 ] X",
        "[ 1 0.12345678901234567890123456 3 ] X",
        "[ 1 2 \xC3\xA9 3 ] X",
        "[ 1 2\xE9 3 ] X",
        "[ 1 - 2 ] X",
        "[ 1 2e 3 ] X",
        "[ 1 0x10 2 ] X",
        "[ 1 2 3 4 5 6",
    };
    std::vector<std::string> intLists = {
        "[ 0 1 2 -1, 3 4 5 -1 ] X",
        "[ 0x1F 0X2 -0x3 +7 ] X",
        "[ 2147483648 -2147483649 99999999999999999999 ] X",
        "[ 1 1234567890123456789012345678901234567890123456789012345678901 2 ] X",
        "[ 1 2.5 3 ] X",
        "[ 1\r\n2\r3 #c\n4 ] X",
        "[ 1 2 } X",
        "[ 1 2",
    };
    std::vector<std::string> vectorLists = {
        "[ 1 2 3, 4 5 6 7 8 9 ] X",
        "[ 1 2 3, 4 5 ] X",
        "[ 1 2\n3\n4 5 6\n] X",
    };
    // Long enough for the list to grow past the doubling steps, with a bad number near the end.
    std::string longList = "[";
    std::string longIntList = "[";
    // The numbers run from -5000 in steps of 7, every third with .25 in the float list, and every
    // fifth is followed by a comma and a line break: -5000.25, then -4993, -4986 and so on. The
    // 3000 numbers divide evenly into 1000 vectors, so the same text serves the vector list.
    for (int32_t i = 0; i < 3000; ++i) {
        const std::string blank = i % 5 == 0 ? ",\n" : " ";
        longList += std::to_string(i * 7 - 5000) + (i % 3 == 0 ? ".25" : "") + blank;
        longIntList += std::to_string(i * 7 - 5000) + blank;
    }
    floatLists.push_back(longList + "]\nX");
    vectorLists.push_back(longList + "]\nX");
    intLists.push_back(longIntList + "]\nX");
    intLists.push_back(longIntList + "0x \n]\nX");
    // Capacity 1 supplies the reference, and the other capacities have to give the same values,
    // stopping point, line and messages. This proves agreement, not correctness, which is why
    // literal results are checked after the loops.
    auto check = [](const std::string& body, auto read) {
        SCOPED_TRACE(body.substr(0, 80));
        const std::string bytes = kHeader + body;
        const std::wstring expected = read(bytes, 1);
        for (int32_t capacity : {2, 3, 5, 7, 11, 65536})
            EXPECT_EQ(read(bytes, capacity), expected) << capacity;
    };
    for (const std::string& body : floatLists)
        check(body, readListThrough<GvMFFloat>);
    for (const std::string& body : floatLists)
        check(body, readListThrough<GvMFDouble>);
    for (const std::string& body : intLists)
        check(body, readListThrough<GvMFInt32>);
    for (const std::string& body : vectorLists)
        check(body, readListThrough<GvMFVec3f>);

    // And the in-place result itself is right.
    EXPECT_EQ(readListThrough<GvMFFloat>(kHeader + "[ 1 2.5 -3.25e2, +4 .5 ]\nX", 65536),
              L"1 [[1, 2.5, -325, 4, 0.5]] line 3 next X | ");
    // The magnitude 2147483648 does not fit a positive int32_t, so the sign has to be taken into
    // account before the range is checked. This value must come out unclamped.
    EXPECT_EQ(readListThrough<GvMFInt32>(kHeader + "[ 0 1 2 -1,\n 3 -2147483648 ] X", 65536),
              L"1 [[0, 1, 2, -1, 3, -2147483648]] line 3 next X | ");
}

// Short decimals take a quicker conversion in place: every number keeps the bits the standard conversion
// gives, at the edge of that path (15 and 16 digits) and past it.
TEST(GvLexerTest, InPlaceNumbersKeepTheStandardConversionsBits)
{
    // 123456789012345 has 15 digits and 1234567890123456 has 16. 9007199254740993 is 2^53 + 1,
    // which no double can hold, so it has to round as the standard conversion does. The negative
    // zeros test that the sign survives.
    const std::vector<std::string> numbers = {
        "0.1", "0.3", "-0", "-0.0", "+2.5", ".000000000000001", "123456789012345", "1234567890123456",
        "999999999999999.", "0.999999999999999", "9007199254740993", "3.141592653589793", "-74.38291",
        "1e-5", "12.5e3", "0.30000000000000004", "99.99999", "-0.00001",
    };
    std::string body = "[";
    for (const std::string& number : numbers)
        body += " " + number;
    body += " 0 ] X";
    const std::string bytes = kHeader + body;
    BufferedBytes input(bytes, 65536);
    GvTextParser parser;
    parser.setInputReader(&input.reader);
    GvMFDouble doubles;
    ASSERT_TRUE(doubles.readValue(parser));
    ASSERT_EQ(doubles.getCount(), static_cast<int32_t>(numbers.size()) + 1);
    for (size_t i = 0; i < numbers.size(); ++i) {
        const std::string& text = numbers[i];
        double expected = 0;
        // std::from_chars does not accept a leading plus sign, which the parser does, so the sign
        // is stepped over.
        const char* first = text.data() + (text[0] == '+' ? 1 : 0);
        std::from_chars(first, text.data() + text.size(), expected);
        const double read = doubles[static_cast<int32_t>(i)];
        // Comparing bytes tells -0.0 from 0.0, which == would treat as equal.
        EXPECT_EQ(std::memcmp(&read, &expected, sizeof read), 0) << text << " read as " << read;
    }
}

// A failed element stays in the list's count; it holds what was read of it and zeros, never what the
// storage held before, whether its list began in place or character by character.
TEST(GvLexerTest, FailedListElementHoldsNoStaleValue)
{
    // Twelve nines are put into the list first. A 9 in a result would therefore be left over from
    // the old storage.
    const wchar_t* stale = L"[9 9 9 9 9 9 9 9 9 9 9 9]";
    for (int32_t capacity : {1, 65536}) {
        SCOPED_TRACE(capacity);
        // In the float list the x fails the third element, which stays as 0. In the integer list
        // 2.5 yields 2, and the third element fails at the point. In the vector list the second
        // element keeps 4 and 5 and gets 0 for its last part. The substr lengths equal those of
        // the expected texts and cut off the position and messages behind them.
        EXPECT_EQ(readListOver<GvMFFloat>(stale, kHeader + "[ 1 2 x ] X", capacity).substr(0, 16),
                  L"0 [[1, 2, 0]] li");
        EXPECT_EQ(readListOver<GvMFInt32>(stale, kHeader + "[ 1 2.5 3 ] X", capacity).substr(0, 16),
                  L"0 [[1, 2, 0]] li");
        EXPECT_EQ(readListOver<GvMFDouble>(stale, kHeader + "x", capacity).substr(0, 10), L"0 [0] line");
        EXPECT_EQ(readListOver<GvMFVec3f>(stale, kHeader + "[ 1 2 3, 4 5 x ] X", capacity).substr(0, 25),
                  L"0 [[1 2 3, 4 5 0]] line 2");
    }
}

TEST(GvLexerTest, ByteReaderHandsTheStreamBackWhereTheParserStands)
{
    const std::string bytes = kHeader + "Word 12 rest";
    GStreamOnByteArray memory(bytes.data(), uint32_t(bytes.size()));
    auto* buffered = new GBufferedInputStream(&memory, 64);
    GvByteReader reader(buffered);
    buffered->Release();
    GvTextParser parser;
    parser.setInputReader(&reader);
    GAtom word;
    int32_t number = 0;
    ASSERT_TRUE(parser.readIdentifier(word));
    ASSERT_TRUE(parser.readInt32(number));
    EXPECT_EQ(number, 12);
    char rest[16] = {};
    uint32_t got = 0;
    // The 28 bytes of input fit into the 64-byte buffer, so the reader may well be ahead of the
    // parser. stream() has to set the stream back to just after the 2 of 12, and the blank that
    // ended the number is still there to be read.
    reader.stream()->Read(rest, sizeof rest, &got);
    EXPECT_EQ(std::string(rest, got), " rest");
}

TEST(GvLexerTest, InflatingStreamGivenDirectlyReadsAsText)
{
    // Its buffer holds compressed bytes: neither read in place nor stepped back over.
    const std::string compressed = gzipped(kHeader + "Word 12 3.5 [ 1 2 ] end");
    GStreamOnByteArray memory(compressed.data(), uint32_t(compressed.size()));
    // A constructor has no return value, so the result of setting up the decompression comes back
    // through this variable and has to be checked before the stream is used.
    HRESULT hr = S_OK;
    auto* unzip = new GBufferedInputStreamZ(&memory, 16, 0, nullptr, &hr);
    ASSERT_EQ(hr, S_OK);
    GvByteReader reader(unzip);
    unzip->Release();
    GvTextParser parser;
    parser.setInputReader(&reader);
    GAtom word;
    int32_t number = 0;
    float value = 0;
    GvMFInt32 list;
    ASSERT_TRUE(parser.readIdentifier(word));
    EXPECT_STREQ(word.text(), L"Word");
    ASSERT_TRUE(parser.readInt32(number));
    EXPECT_EQ(number, 12);
    ASSERT_TRUE(parser.readFloat(value));
    EXPECT_EQ(value, 3.5f);
    // A list of plain numbers is what the in-place path would take from an ordinary buffered
    // stream. Here it has to be read through the stream, character by character.
    ASSERT_TRUE(list.readValue(parser));
    EXPECT_EQ(list.getCount(), 2);
    ASSERT_TRUE(parser.readIdentifier(word));
    EXPECT_STREQ(word.text(), L"end");
}
