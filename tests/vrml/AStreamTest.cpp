/*
 * Checks the text stream by writing through it into a temporary file and comparing the bytes, and
 * by reading prepared files back through it. The fixture owns the file and a reporter that
 * collects messages; its helper sets the stream up for a syntax, runs the writes and returns the
 * file's bytes once the stream is gone. The io calls move data either way, by the mode the stream
 * was opened in, so the round trip uses the same calls for both. Other tests compare numbers with
 * snprintf and feed written text to the scene parser.
 */
#include "vrml/AStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "io/GReporter.h"

#include "FieldTestSupport.h"

using namespace fieldtest;

namespace {

// Each test gets a fresh folder and reporter. The folder is declared before the path because
// members are initialised in that order and the path is built from the folder.
class AStreamTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(folder_.path().empty()); }

    std::wstring path() const { return path_.wstring(); }

    // Everything written through a write-mode stream set up for the syntax.
    std::string written(int32_t syntax, const std::function<void(AStream&)>& write)
    {
        {
            // The inner block ends the stream's life before the file is read, so output still held
            // back reaches the file first.
            AStream stream(path().c_str(), "w");
            stream.setReporter(&reporter);
            EXPECT_EQ(stream.mode, AStream::kWrite);
            stream.syntax = syntax;
            // The separators are plain stream members that setting the syntax does not fill in, so
            // they are set here; the classic syntax keeps the stream's defaults.
            if (syntax == AStream::kJson) {
                stream.nameValueSeparator = L':';
                stream.memberSeparator = L',';
            } else if (syntax == AStream::kXml || syntax == AStream::kX3dom) {
                stream.nameValueSeparator = L'=';
            }
            write(stream);
        }
        std::ifstream in(path_, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    // Binary mode keeps each \n a single byte, and the stream closes on return, so a reader opened
    // next sees the whole text.
    void writeFile(const std::string& bytes)
    {
        std::ofstream out(path_, std::ios::binary);
        out << bytes;
    }

    RecordingReporter reporter;

private:
    testsupport::TempFolder folder_{"astream"};
    const std::filesystem::path path_{folder_.file("stream.txt")};
};

TEST_F(AStreamTest, ItemsAreSeparatedBySingleBlanks)
{
    EXPECT_EQ(written(AStream::kClassic,
                      [](AStream& s) {
                          s.writeFloat(1.5f);
                          s.writeWord(L"abc");
                          s.writeFloat(2.0f);
                      }),
              "1.5000000 abc 2.0000000");
    // The blank goes between words and numbers only: the comma attaches to the word before it and
    // the 7 follows without one. The two-digit format turns 0.25 into 0.25 rather than 0.2500000,
    // and U+00E9 comes out as two UTF-8 bytes.
    EXPECT_EQ(written(AStream::kClassic,
                      [](AStream& s) {
                          float v = 0.25f;
                          s.ioFloatFormat(v, s.floatFormat(2));
                          s.writeDouble(0.1);
                          s.writeIntOnly(-3);
                          s.writeWord(L"w\u00e9");
                          s.ioChar(L',');
                          s.writeLong(7);
                      }),
              "0.25 0.1 -3 w\xC3\xA9,7");
}

TEST_F(AStreamTest, PendingLineBreakIndentsUnlessIndentationIsOff)
{
    EXPECT_EQ(written(AStream::kClassic,
                      [](AStream& s) {
                          s.writeWord(L"a");
                          s.indentationLevel = 2;
                          // The request writes nothing yet; the break comes out with the next
                          // word, in place of the separating blank. Level 2 gives two tabs, and
                          // the line count has moved from 1 to 2 by then.
                          s.requestNewLine();
                          s.writeWord(L"b");
                          EXPECT_EQ(s.line, 2);
                          // The level is still 2 here, so the missing tabs before c come from this
                          // switch alone.
                          s.noIndentation = 1;
                          s.requestNewLine();
                          s.writeWord(L"c");
                      }),
              "a\n\t\tb\nc");
}

TEST_F(AStreamTest, QuotedTextIsEscapedPerSyntax)
{
    // One text with every case: classic escapes the quote and the backslash, XML only the quote,
    // and JSON the line break and tab as well.
    const wchar_t* text = L"a\"b\\c\nd\t\u00e9";
    auto quoted = [&](AStream& s) {
        s.writeWord(L"x");
        s.writeQuoted(text);
    };
    EXPECT_EQ(written(AStream::kClassic, quoted), "x \"a\\\"b\\\\c\nd\t\xC3\xA9\"");
    EXPECT_EQ(written(AStream::kXml, quoted), "x \"a\\\"b\\c\nd\t\xC3\xA9\"");
    EXPECT_EQ(written(AStream::kJson, quoted), "x \"a\\\"b\\\\c\\nd\\t\xC3\xA9\"");
    EXPECT_EQ(written(AStream::kJson, [](AStream& s) { s.writeQuoted(L"\x01\r"); }), "\"\\u0001\\r\"");
    EXPECT_EQ(written(AStream::kClassic,
                      [](AStream& s) {
                          s.writeQuoted(L"two\nlines");
                          // A raw line break inside quotes counts as a line too, which keeps the
                          // line number in step with the file.
                          EXPECT_EQ(s.line, 2);
                      }),
              "\"two\nlines\"");
}

TEST_F(AStreamTest, CommentsPerSyntax)
{
    auto comment = [](AStream& s) {
        s.commentChar = L'#';
        s.writeComment(L"abc");
        EXPECT_EQ(s.line, 2);
    };
    EXPECT_EQ(written(AStream::kClassic, comment), "#abc\n");
    EXPECT_EQ(written(AStream::kJson, comment), "//abc\n");
    EXPECT_EQ(written(AStream::kXml, comment), "<!-- abc -->\n");
    EXPECT_EQ(written(AStream::kX3dom, comment), "<!-- abc -->\n");
}

TEST_F(AStreamTest, ElementsAndAttributes)
{
    // The same calls give tags in XML and objects in JSON, where the element name becomes the
    // "type" member. The member separator also parts the two objects, and lands after the line
    // break that ends the first.
    auto shape = [](AStream& s) {
        s.beginElementOpen(L"Shape", false);
        s.writeAttribute(L"DEF", L"a b", true);
        s.closeEmptyElement();
        s.beginElement(L"Group", true);
        s.endElement(L"Group", false);
    };
    EXPECT_EQ(written(AStream::kXml, shape), "<Shape DEF=\"a b\"/>\n<Group></Group>");
    EXPECT_EQ(written(AStream::kJson, shape),
              "{\"type\":\"Shape\",\"DEF\":\"a b\"}\n,{\"type\":\"Group\"}");
}

TEST_F(AStreamTest, ValuesRoundTrip)
{
    written(AStream::kClassic, [](AStream& s) {
        int32_t i = -42;
        double d = -1234.5625;
        float f = 3.25f;
        int32_t l = 2147483647;
        int16_t h = -7;
        // Above 2147483647, so it survives only if written and read as unsigned.
        uint32_t u = 4000000000u;
        s.ioInt(i);
        s.ioDouble(d);
        s.ioFloat(f);
        s.ioLong(l);
        s.ioShort(h);
        s.ioULong(u);
        s.ioChar(L'{');
        // The comment ends its line, so the reader has to skip it to reach the string, and it
        // accounts for the line count of 2 at the end.
        s.writeComment(L" between");
        GString text(L"with blanks");
        s.ioString(text);
        GString word(L"bare");
        // Written without quotes, to show that the string reader also takes a bare word.
        s.writeWord(word.text());
    });
    AStream s(path().c_str(), "r");
    s.setReporter(&reporter);
    ASSERT_EQ(s.mode, AStream::kRead);
    int32_t i = 0;
    double d = 0;
    float f = 0;
    int32_t l = 0;
    int16_t h = 0;
    uint32_t u = 0;
    EXPECT_EQ(s.ioInt(i), 1);
    EXPECT_EQ(s.ioDouble(d), 1);
    EXPECT_EQ(s.ioFloat(f), 1);
    EXPECT_EQ(s.ioLong(l), 1);
    EXPECT_EQ(s.ioShort(h), 1);
    EXPECT_EQ(s.ioULong(u), 1);
    EXPECT_EQ(s.ioChar(L'{'), L'{');
    GString text;
    EXPECT_EQ(s.ioString(text), 1);
    GString word;
    s.ioString(word);
    EXPECT_EQ(i, -42);
    EXPECT_EQ(d, -1234.5625);
    EXPECT_EQ(f, 3.25f);
    EXPECT_EQ(l, 2147483647);
    EXPECT_EQ(h, -7);
    EXPECT_EQ(u, 4000000000u);
    EXPECT_STREQ(text.text(), L"with blanks");
    EXPECT_STREQ(word.text(), L"bare");
    EXPECT_EQ(s.line, 2);
    // The peek has to come first: it finds the end of the input, and the flag is checked after it.
    EXPECT_EQ(s.peekChar(), -1);
    EXPECT_EQ(s.atEnd, 1);
    EXPECT_TRUE(reporter.errors().empty());
}

TEST_F(AStreamTest, NumbersWithoutAFiniteValueAreWrittenAsNumbersTheReaderTakes)
{
    const float infinity = std::numeric_limits<float>::infinity();
    const float notANumber = std::numeric_limits<float>::quiet_NaN();
    const float largestFloat = std::numeric_limits<float>::max();
    const double largestDouble = std::numeric_limits<double>::max();
    const std::vector<float> floats = {infinity, -infinity, notANumber, largestFloat, 1e35f};
    const std::vector<double> doubles = {infinity, -infinity, notANumber, largestDouble, -largestDouble};
    const std::string text = written(AStream::kClassic, [&](AStream& s) {
        for (float value : floats)
            s.ioFloatFormat(value, nullptr);
        // The fixed notation of the matrix writer as well.
        for (float value : floats)
            s.ioFloat(value);
        for (double value : doubles)
            s.ioDouble(value);
    });
    EXPECT_EQ(text.find("inf"), std::string::npos) << text;
    EXPECT_EQ(text.find("nan"), std::string::npos) << text;

    // The world reader takes every number back, finite, without a warning: an infinity as the largest value
    // of its sign, NaN as 0.
    const GString wide = stringFromUtf8(text);
    GvTextParser reader;
    reader.setInputString(wide.text());
    reader.reporter = &reporter;
    const std::vector<float> expectedFloats = {largestFloat, -largestFloat, 0.0f, largestFloat, 1e35f};
    // Two passes, because the floats were written twice: first in the general format, then in
    // fixed notation.
    for (int pass = 0; pass < 2; ++pass) {
        for (float expected : expectedFloats) {
            float value = 0;
            ASSERT_TRUE(reader.readFloat(value)) << text;
            // Seven digits come back within a few units of the last place.
            EXPECT_FLOAT_EQ(value, expected) << text;
        }
    }
    for (double sign : {1.0, -1.0, 0.0, 1.0, -1.0}) {
        double value = 0;
        ASSERT_TRUE(reader.readDouble(value)) << text;
        EXPECT_TRUE(std::isfinite(value)) << text;
        // The largest double is about 1.7976931348623157e308. Rounded to 16 digits it would become
        // 1.797693134862316e308, which is beyond the range and would read back as infinity, so the
        // last digit is cut instead. The factor 0.0 stands for NaN.
        EXPECT_EQ(value, sign * 1.797693134862315e308) << text;
    }
    EXPECT_TRUE(reporter.records().empty()) << reporter.all();
}

TEST_F(AStreamTest, NumbersNoFloatHoldsAreReadAsTheLargestWithAWarning)
{
    // 1e39 is above the float limit of about 3.4e38, and -1e400 is beyond any double. The plain
    // 2.5 shows that reading goes on after both.
    writeFile("1e39\n-1e400 2.5");
    AStream s(path().c_str(), "r");
    s.setReporter(&reporter);
    float single = 0;
    double twice = 0;
    float plain = 0;
    EXPECT_EQ(s.ioFloat(single), 1);
    EXPECT_EQ(s.ioDouble(twice), 1);
    EXPECT_EQ(s.ioFloat(plain), 1);
    EXPECT_EQ(single, std::numeric_limits<float>::max());
    EXPECT_EQ(twice, -std::numeric_limits<double>::max());
    EXPECT_EQ(plain, 2.5f);
    const std::vector<std::wstring> warnings = reporter.texts(Level::Warning);
    ASSERT_EQ(warnings.size(), 2u) << reporter.all();
    // Searching backwards from position 0 tests for a prefix. The float warning shows the number
    // reformatted, 1e+39 for 1e39, while the double warning keeps the spelling of the file.
    EXPECT_EQ(warnings[0].rfind(path() + L":1 Warning: number 1e+39 out of range", 0), 0u) << reporter.all();
    EXPECT_EQ(warnings[1].rfind(path() + L":2 Warning: number -1e400 out of range", 0), 0u) << reporter.all();
}

TEST_F(AStreamTest, ReadErrorsAreReportedAndLeaveTheInput)
{
    writeFile("\n}x \"open");
    AStream s(path().c_str(), "r");
    s.setReporter(&reporter);
    EXPECT_EQ(s.ioChar(L'{'), -1);
    ASSERT_EQ(reporter.errors().size(), 1u);
    EXPECT_NE(reporter.errors()[0].find(L":2 Error { expected but } found\n"), std::wstring::npos);
    EXPECT_EQ(s.getChar(), '}');
    int32_t value = 5;
    // A failed integer read leaves both the variable and the x alone and reports nothing, as the
    // later count of two errors shows.
    EXPECT_EQ(s.ioInt(value), 0);
    EXPECT_EQ(value, 5);
    wchar_t word[8];
    EXPECT_EQ(s.ioWord(word, 8), 1);
    EXPECT_STREQ(word, L"x");
    GString text;
    // The input ends before the closing quote: the text so far is still delivered, along with the
    // error.
    s.ioString(text);
    EXPECT_STREQ(text.text(), L"open");
    ASSERT_EQ(reporter.errors().size(), 2u);
    EXPECT_NE(reporter.errors()[1].find(L"Closing string quote expected "), std::wstring::npos);
}

TEST_F(AStreamTest, LongWordsAndNamesAreCut)
{
    writeFile(std::string(400, 'w') + " next " + std::string(200, '9') + " 1");
    const std::wstring longName = path() + std::wstring(300, L'x');
    AStream missing(longName.c_str(), "r");
    EXPECT_EQ(missing.status, -1);
    // The name is cut to leave one unit for the terminator.
    EXPECT_EQ(std::wstring(missing.fileName()).size(), size_t(AStream::kFileNameUnits - 1));

    AStream s(path().c_str(), "r");
    s.setReporter(&reporter);
    wchar_t word[AStream::kTokenUnits];
    EXPECT_EQ(s.readWord(word, AStream::kTokenUnits), 1);
    // The other 144 letters are dropped rather than left as a second word, since the next read
    // gives "next".
    EXPECT_EQ(std::wstring(word), std::wstring(256, L'w'));
    EXPECT_EQ(s.readWord(word, AStream::kTokenUnits), 1);
    EXPECT_STREQ(word, L"next");
    int32_t value = 0;
    // Unlike a word, an overlong number is consumed even though the read fails, so the following
    // call gets the 1.
    EXPECT_EQ(s.readInt(value), 0);
    EXPECT_EQ(s.readInt(value), 1);
    EXPECT_EQ(value, 1);
}

TEST_F(AStreamTest, KeywordBlocksWriteAndRead)
{
    const std::string text = written(AStream::kClassic, [](AStream& s) {
        int32_t width = 5;
        float scale = 0.5f;
        wchar_t name[] = L"Box";
        // While writing, one pass through the block puts out each keyword with its value, so no
        // loop is needed as it is for reading.
        EXPECT_TRUE(s.beginBlock());
        s.namedInt(L"width", width);
        s.namedFloat(L"scale", scale);
        s.namedWord(L"name", name, 4);
        EXPECT_TRUE(s.endBlock());
    });
    // The int writer carries its own leading blank.
    EXPECT_EQ(text, "width  5\n\tscale 0.5000000\n\tname Box\n\t");

    writeFile("Width 5\nSCALE 0.5\ncolor red\n");
    AStream s(path().c_str(), "r");
    s.setReporter(&reporter);
    int32_t width = 0;
    float scale = 0;
    wchar_t name[8] = L"";
    ASSERT_TRUE(s.beginBlock());
    bool more = true;
    // Entries may come in any order, so every pass offers all the names until the block ends.
    // Keywords match regardless of case, a name that never appears keeps its preset value, and an
    // unknown one is reported once.
    while (more) {
        s.namedInt(L"width", width);
        s.namedFloat(L"scale", scale);
        s.namedWord(L"name", name, 8);
        more = s.endBlock();
    }
    EXPECT_EQ(width, 5);
    EXPECT_EQ(scale, 0.5f);
    ASSERT_EQ(reporter.errors().size(), 1u);
    EXPECT_NE(reporter.errors()[0].find(L"Unhandled token color"), std::wstring::npos);
}

TEST_F(AStreamTest, StreamWithoutModeMovesNothing)
{
    writeFile("12 \"s\"");
    AStream s(path().c_str(), "a");
    s.setReporter(&reporter);
    // A mode other than reading or writing leaves the stream idle: calls return their failure
    // values and the file keeps its bytes.
    EXPECT_EQ(s.mode, AStream::kNone);
    int32_t i = 3;
    float f = 1;
    double d = 1;
    wchar_t word[4] = L"w";
    EXPECT_EQ(s.ioInt(i), -1);
    EXPECT_EQ(s.ioFloat(f), -1);
    EXPECT_EQ(s.ioDouble(d), -1);
    EXPECT_EQ(s.ioWord(word, 4), -1);
    EXPECT_EQ(s.ioChar(L'{'), -1);
    EXPECT_EQ(s.writeIntOnly(1), -1);
    GString text(L"t");
    EXPECT_EQ(s.ioString(text), 0);
    EXPECT_FALSE(s.ioName(L"n"));
    s.close();
    std::ifstream in(std::filesystem::path(path()), std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), "12 \"s\"");
    EXPECT_EQ(i, 3);
}

}  // namespace

namespace {

// The buffer must hold the longest result. Fixed notation is used only below 1e31, so it needs at
// most a sign, 31 digits, the point and 7 decimals, 40 characters in all.
std::string printed(const char* format, double value)
{
    char text[128];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

}  // namespace

TEST_F(AStreamTest, NumbersAreWrittenAsPrintfWritesThemInTheCLocale)
{
    std::vector<double> values = {0.0, -0.0, 1.0, -1.0, 0.1, 1e-7, 1.5e-45, 123456.7, 1234567.0, 12345678.0,
                                  9999999.5, 0.00001, 0.0001, 1e30, 9.999999e30, 1e31, 3.4028234e38,
                                  -2.5, 1.0 / 3.0, 2.0 / 3.0, 1e300, 1e-300, 4.9e-324, 0.5, 5e-5,
                                  // Halfway between two seven-digit texts (ties go to the even digit), and the
                                  // edges of decades and binary exponents.
                                  1234567.5, 1234568.5, 8388607.5, -2097151.25, 16777215.0, 1e-6, 9.9999995e-7,
                                  1e14, 99999996e6, 999999.94, 0.099999994, 1e7, 9999999.0, 1e-5, 0.00099999993};
    // The fixed seed gives the same values on every run, so a failure can be repeated.
    std::mt19937 random(33);
    for (int i = 0; i < 2000; ++i) {
        // Random bits taken as a float reach every exponent, tiny denormals included; infinities
        // and NaN are left out because the stream does not write them as printf does.
        const uint32_t bits = random();
        float f = 0;
        std::memcpy(&f, &bits, sizeof f);
        if (std::isfinite(f))
            values.push_back(f);
        // A fraction below 1 scaled by 2 to the power of -100 to 99, then by -20 to 49 for more
        // values of everyday size.
        values.push_back(std::ldexp(double(random()) / 4294967296.0, int(random() % 200) - 100));
        values.push_back(std::ldexp(double(random()) / 4294967296.0, int(random() % 70) - 20));
    }
    std::string expected;
    const std::string text = written(AStream::kClassic, [&](AStream& s) {
        for (double value : values) {
            const double largestFloat = std::numeric_limits<float>::max();
            // Casting a double beyond the float range is undefined, so 1e300 is first brought down
            // to the largest float.
            const float f = static_cast<float>(std::clamp(value, -largestFloat, largestFloat));
            float io = f;
            double d = value;
            s.ioFloatFormat(io, nullptr);
            s.ioFloat(io);
            s.ioDouble(d);
            s.newLine();
            // One line holds the three forms in the order of the calls above: 0.5 gives "0.5
            // 0.5000000 0.5". From 1e31 on, the fixed form gives way to the general one.
            expected += printed("%.7g", f) + " " + printed(std::abs(double(f)) < 1e31 ? "%.7f" : "%.7g", f) + " " +
                        printed("%.16lg", value) + "\n";
        }
        // The smallest int is spelled as a difference because 2147483648 does not fit an int
        // literal.
        for (int32_t value : {0, 1, -1, 42, -2147483647 - 1, 2147483647}) {
            s.writeInt(value);
            s.writeLong(value);
            s.writeULong(static_cast<uint32_t>(value));
            s.writeShort(static_cast<int16_t>(value));
            s.newLine();
            char line[128];
            // The line starts with a blank, which the int writer adds even there. Going through
            // uint32_t keeps -1 at 4294967295 where long has 64 bits; the short keeps the low 16
            // bits, so 2147483647 ends as -1.
            std::snprintf(line, sizeof line, " %d %ld %lu %hd\n", value, static_cast<long>(value),
                          static_cast<unsigned long>(static_cast<uint32_t>(value)), static_cast<short>(value));
            expected += line;
        }
    });
    EXPECT_EQ(text, expected);
}

TEST_F(AStreamTest, OutputReachesTheFileWholeAndOnFlush)
{
    const std::wstring file = path();
    AStream stream(file.c_str(), "w");
    std::string expected;
    // Past several output blocks, with words and raw bytes mixed.
    for (int32_t i = 0; i < 40000; ++i) {
        stream.writeLong(i);
        stream.writeWord(L"w\u00e9");
        // Only the first number has no blank before it; the loop produces 388889 bytes in all.
        expected += (i == 0 ? "" : " ") + std::to_string(i) + " w\xC3\xA9";
    }
    // Raw bytes follow the last word directly, without a separating blank.
    stream.writeBytes("|raw|", 5);
    expected += "|raw|";
    stream.flush();
    auto fileText = [&] {
        std::ifstream in(std::filesystem::path(file), std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    // The stream is still open here, so the flush alone must have brought everything to the file.
    EXPECT_EQ(fileText(), expected);
    // Written after the flush, so this one reaches the file through close.
    stream.putChar('!');
    stream.close();
    EXPECT_EQ(fileText(), expected + "!");
}
