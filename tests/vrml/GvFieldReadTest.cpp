/*
 * Checks how VRML field values are read from text and from binary runs: list syntax, separators,
 * error messages, IS and = bindings, memory limits and numbers out of range. A test builds an
 * input that joins a parser to a recording log, reads a field from it, then compares the return
 * value, the stored elements and the logged messages. StringInput feeds wide text straight to the
 * parser, ByteInput feeds bytes, which the binary runs are built on, and GzipWorld reads a
 * complete compressed world into a scene. The log has to be attached before the read, and a memory
 * limit set before it too, because both act while the value is being parsed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "io/GBufferedInputStream.h"
#include "io/GStreamOpen.h"
#include "vrml/GvField.h"
#include "vrml/GvNodeBase.h"
#include "vrml/GvNumericFields.h"
#include "vrml/GvScalarFields.h"
#include "vrml/GvScene.h"
#include "vrml/GvStringFields.h"
#include "vrml/GvTextParser.h"
#include "vrml/GvTimeFields.h"
#include "vrml/GvVectorFields.h"

#include "FieldTestSupport.h"

using namespace fieldtest;

namespace {

// Stands in for a real container so that error messages have a node type and a field name to
// print. The reference calls return constants and count nothing, since the tests keep the node on
// the stack and its lifetime is the scope of the test.
class ListNode : public GvNodeBase {
public:
    int32_t fieldChanged(GvField*) override { return 0; }
    uint32_t automationAddRef() override { return 1; }
    uint32_t automationRelease() override { return 0; }
    const wchar_t* containerTypeName() const override { return L"ElevationGrid"; }
    const wchar_t* fieldNameOf(const GvField*) const override { return L"height"; }
};

// A parser over a string, with the error log as its reporter.
struct StringInput {
    explicit StringInput(const wchar_t* text, bool vrml2 = true)
    {
        parser.setInputString(text);
        // The flag is set by hand because no header is read on this path. It decides whether
        // blanks alone may separate the values of a list.
        parser.vrml2 = vrml2 ? 1 : 0;
        parser.reporter = &log;
        parser.sourceName = L"test.wrl";
    }
    // Declared ahead of the parser, so it is destroyed after it: the parser keeps a pointer to
    // this log as its reporter.
    RecordingReporter log;
    GvTextParser parser;
};

std::vector<float> valuesOf(const GvMFFloat& list)
{
    return std::vector<float>(list.getValues(), list.getValues() + list.getCount());
}

TEST(GvFieldReadTest, EmptyBracketsGiveAnEmptyList)
{
    StringInput input(L"[  \n ]");
    // Built with 3 instead of empty, so that a count of 0 afterwards has to come from the read and
    // not from a fresh list.
    GvMFFloat list(3);
    EXPECT_TRUE(list.readValue(input.parser));
    EXPECT_EQ(list.getCount(), 0);
}

TEST(GvFieldReadTest, TrailingCommaBeforeTheBracketIsAllowed)
{
    StringInput input(L"[1.5, 2.5,]");
    GvMFFloat list;
    EXPECT_TRUE(list.readValue(input.parser));
    EXPECT_EQ(valuesOf(list), (std::vector<float>{1.5f, 2.5f}));
}

TEST(GvFieldReadTest, OneValueWithoutBracketsGivesOneElement)
{
    StringInput input(L"  7 8");
    GvMFFloat list;
    EXPECT_TRUE(list.readValue(input.parser));
    // Without an opening bracket the read ends after one value, so the 8 does not become a second
    // element.
    EXPECT_EQ(valuesOf(list), (std::vector<float>{7.0f}));
}

TEST(GvFieldReadTest, Vrml2SeparatesValuesByBlanks)
{
    StringInput input(L"[1 2 3]");
    GvMFFloat list;
    EXPECT_TRUE(list.readValue(input.parser));
    EXPECT_EQ(valuesOf(list), (std::vector<float>{1.0f, 2.0f, 3.0f}));
}

TEST(GvFieldReadTest, WithoutVrml2BlankSeparatedValuesAreAnError)
{
    StringInput input(L"[1 2 3]", false);
    GvMFFloat list;
    EXPECT_FALSE(list.readValue(input.parser));
    // One value has been taken when the 2 turns up where a separator is required, hence "value 1"
    // in the message.
    EXPECT_TRUE(input.log.saw(Level::Error, L"Expected ',' or ']' but got '2' while reading value 1"))
        << input.log.all();
}

TEST(GvFieldReadTest, BraceInsteadOfBracketIsAnErrorInEitherMode)
{
    // Blank separation in VRML 2 must not loosen the check on the closing character: a brace is
    // refused with the same message whether or not blanks may separate values.
    for (bool vrml2 : {true, false}) {
        StringInput input(L"[1 }", vrml2);
        GvMFFloat list;
        EXPECT_FALSE(list.readValue(input.parser));
        EXPECT_TRUE(input.log.saw(Level::Error, L"Expected ',' or ']' but got '}' while reading value 1"))
            << input.log.all();
    }
}

TEST(GvFieldReadTest, FailingElementIsReportedOneBased)
{
    StringInput input(L"[1 2 x]");
    GvMFFloat list;
    EXPECT_FALSE(list.readValue(input.parser));
    // The 1 and the 2 are read, so x sits at index 2 and is reported as value 3.
    EXPECT_TRUE(input.log.saw(Level::Error, L"::Couldn't read value 3 of field ")) << input.log.all();
    // The elements before the error stay; the count includes the failed slot.
    EXPECT_EQ(list.getCount(), 3);
}

TEST(GvFieldReadTest, FailingElementNamesTheContainer)
{
    StringInput input(L"[1, x]");
    ListNode node;
    GvMFFloat list;
    list.setContainer(&node);
    EXPECT_FALSE(list.readValue(input.parser));
    // The type name and the field name in front of and behind the text come from ListNode. Lists
    // without a container are matched from the "::" on.
    EXPECT_TRUE(input.log.saw(Level::Error, L"ElevationGrid::Couldn't read value 2 of MFFloat field height"))
        << input.log.all();
}

TEST(GvFieldReadTest, CapacityIsTrimmedAfterABracketedList)
{
    std::wstring text = L"[";
    for (int i = 0; i < 1000; ++i)
        text += std::to_wstring(i) + L" ";
    text += L"]";
    StringInput input(text.c_str());
    GvMFFloat list;
    EXPECT_TRUE(list.readValue(input.parser));
    EXPECT_EQ(list.getCount(), 1000);
    // Capacity must equal the count exactly, so spare room taken while the list grew is given back
    // once the bracket closes.
    EXPECT_EQ(list.getCapacity(), 1000);
    EXPECT_EQ(list.get1Value(999), 999.0f);
}

TEST(GvFieldReadTest, BinaryRunAddsItsFloats)
{
    // The arguments of binaryRun are the format, the element count and the payload. Here three
    // floats, 12 bytes, match the count of 3.
    ByteInput input("[ " + binaryRun(1, 3, floatBytes({1.5f, -2.0f, 3.25f})) + " ]");
    GvMFFloat list;
    EXPECT_TRUE(list.readValue(input.parser)) << input.log.all();
    EXPECT_EQ(valuesOf(list), (std::vector<float>{1.5f, -2.0f, 3.25f}));
    EXPECT_TRUE(input.log.errors().empty()) << input.log.all();
}

TEST(GvFieldReadTest, BinaryRunBetweenTextValues)
{
    // The format is passed as the character '1' here and as the number 1 elsewhere; the list
    // accepts both. Text values may stand on either side of a run, and the trimmed capacity is 1 +
    // 2 + 1 = 4.
    ByteInput input("[ 0.5, " + binaryRun('1', 2, floatBytes({7.0f, 8.0f})) + ", 9 ]");
    GvMFFloat list;
    EXPECT_TRUE(list.readValue(input.parser)) << input.log.all();
    EXPECT_EQ(valuesOf(list), (std::vector<float>{0.5f, 7.0f, 8.0f, 9.0f}));
    EXPECT_EQ(list.getCapacity(), 4);
}

TEST(GvFieldReadTest, BinaryRunLongerThanTheDataFails)
{
    // The run promises three floats, 12 bytes, but the input ends after 8.
    ByteInput input("[ " + binaryRun(1, 3, floatBytes({1.0f, 2.0f})));
    ListNode node;
    GvMFFloat list;
    list.setContainer(&node);
    EXPECT_FALSE(list.readValue(input.parser));
    EXPECT_TRUE(input.log.saw(Level::Error, L"ElevationGrid::Couldn't read binary value of MFFloat field height"))
        << input.log.all();
    // A run is taken whole or not at all: the two floats that did arrive are not kept.
    EXPECT_EQ(list.getCount(), 0);
}

TEST(GvFieldReadTest, HugeBinaryCountFailsWithoutAllocatingForIt)
{
    // Claims two billion floats (8 GB) and brings eight bytes.
    ByteInput input("[ " + binaryRun(1, 0x7FFFFFFF, floatBytes({1.0f, 2.0f})) + " ]");
    GvMFFloat list;
    EXPECT_FALSE(list.readValue(input.parser));
    EXPECT_TRUE(input.log.saw(Level::Error, L"::Couldn't read binary value of MFFloat field ")) << input.log.all();
    EXPECT_EQ(list.getCount(), 0);
    // The bound is in elements, 64 * 1024 floats or 256 KB. It leaves room for reading in pieces
    // but not for sizing the buffer from the claimed count.
    EXPECT_LE(list.getCapacity(), 64 * 1024);
}

TEST(GvFieldReadTest, NegativeBinaryCountFails)
{
    // Converted to an unsigned size, -1 would become enormous, so the count has to be refused
    // before it is used, even though four bytes of data follow.
    ByteInput input("[ " + binaryRun(1, -1, floatBytes({1.0f})) + " ]");
    GvMFFloat list;
    EXPECT_FALSE(list.readValue(input.parser));
    EXPECT_TRUE(input.log.saw(Level::Error, L"::Couldn't read binary value of MFFloat field ")) << input.log.all();
    EXPECT_EQ(list.getCount(), 0);
}

TEST(GvFieldReadTest, BinaryCountPastTheListLimitFails)
{
    // One element is already stored, so the total would be 1 + 2147483647 = 2147483648, one more
    // than a signed 32-bit count can hold. The check must not overflow while adding, and the
    // element read earlier survives the failure.
    ByteInput input("[ 1 " + binaryRun(1, 0x7FFFFFFF, floatBytes({1.0f})) + " ]");
    GvMFFloat list;
    EXPECT_FALSE(list.readValue(input.parser));
    EXPECT_TRUE(input.log.saw(Level::Error, L"::Couldn't read binary value of MFFloat field ")) << input.log.all();
    EXPECT_EQ(valuesOf(list), (std::vector<float>{1.0f}));
}

TEST(GvFieldReadTest, BinaryRunOfEmptyCountReadsNothing)
{
    // A count of zero is valid, unlike a negative one. The closing bracket right after the run
    // must still be found as text.
    ByteInput input("[ " + binaryRun(1, 0, "") + " ]");
    GvMFFloat list;
    EXPECT_TRUE(list.readValue(input.parser)) << input.log.all();
    EXPECT_EQ(list.getCount(), 0);
}

TEST(GvFieldReadTest, BinaryRunInTheWrongFormatIsRefused)
{
    // The payload is complete, one element of three floats, so the refusal rests on the format
    // alone and not on missing data.
    ByteInput input("[ " + binaryRun(3, 1, floatBytes({1.0f, 2.0f, 3.0f})) + " ]");
    GvMFFloat list;
    EXPECT_FALSE(list.readValue(input.parser));
    EXPECT_TRUE(input.log.saw(Level::Error, L"::binary values in wrong format for MFFloat field.")) << input.log.all();
}

TEST(GvFieldReadTest, BinaryRunOverAStringFails)
{
    // The dollar sign starts a binary run, but the parser was given a wide string and not bytes.
    // The message names the zero-based index at which the run began, whereas failed text values
    // are counted from one.
    StringInput input(L"[ $\x01 ]");
    GvMFFloat list;
    EXPECT_FALSE(list.readValue(input.parser));
    EXPECT_TRUE(input.log.saw(Level::Error, L"::Couldn't read binary coded values beginning at index 0 of field "))
        << input.log.all();
}

TEST(GvFieldReadTest, ReadValuesAppendsToTheEnd)
{
    StringInput input(L"4, 5 6");
    GvMFFloat list;
    const float first[] = {1.0f};
    list.setValues(1, first);
    // The text holds no terminator and -1 is passed in its place, so reading goes on to the end of
    // the input. The element set beforehand stays in front, and commas and blanks may be mixed.
    EXPECT_TRUE(list.readValues(input.parser, -1));
    EXPECT_EQ(valuesOf(list), (std::vector<float>{1.0f, 4.0f, 5.0f, 6.0f}));
    EXPECT_EQ(list.getCapacity(), 4);
}

TEST(GvFieldReadTest, ReadValuesStopsAtTheTerminator)
{
    StringInput input(L"1 2 ) 3");
    GvMFFloat list;
    EXPECT_TRUE(list.readValues(input.parser, L')'));
    EXPECT_EQ(valuesOf(list), (std::vector<float>{1.0f, 2.0f}));
    wchar_t c;
    // The terminator is left in the input for the caller to consume; reading it here proves that
    // readValues did not swallow it.
    ASSERT_TRUE(input.parser.nextChar(c));
    EXPECT_EQ(c, L')');

    StringInput empty(L" )");
    GvMFFloat none;
    EXPECT_TRUE(none.readValues(empty.parser, L')'));
    EXPECT_EQ(none.getCount(), 0);
}

TEST(GvFieldReadTest, ReadValuesDropsAFailedElement)
{
    StringInput input(L"1 2 x");
    GvMFFloat list;
    // Differs from readValue, where the failed slot remains in the count: here the list is cut
    // back to the two good values.
    EXPECT_FALSE(list.readValues(input.parser, L')'));
    EXPECT_EQ(valuesOf(list), (std::vector<float>{1.0f, 2.0f}));
    EXPECT_TRUE(input.log.saw(Level::Error, L"::Couldn't read value 3 of field")) << input.log.all();

    // A closing bracket ends the values as well, even when another terminator was asked for, and
    // this counts as success.
    StringInput closed(L"1 2 ]");
    GvMFFloat other;
    EXPECT_TRUE(other.readValues(closed.parser, L')'));
    EXPECT_EQ(valuesOf(other), (std::vector<float>{1.0f, 2.0f}));
}

TEST(GvFieldReadTest, ReadFieldValueSetsTheValue)
{
    StringInput input(L" 0.25 ");
    GvSFFloat field;
    EXPECT_TRUE(field.readFieldValue(input.parser, L"transparency"));
    EXPECT_EQ(field.getValue(), 0.25f);
    EXPECT_FALSE(field.isDefault());
}

TEST(GvFieldReadTest, ReadFieldValueReportsAnUnreadableValue)
{
    StringInput input(L" foo ");
    GvSFFloat field;
    EXPECT_FALSE(field.readFieldValue(input.parser, L"transparency"));
    EXPECT_TRUE(input.log.saw(Level::Error, L"Couldn't read value for field \"transparency\"")) << input.log.all();

    // Input that ends before a value starts returns false but logs nothing, so a caller cannot
    // rely on an error message for each failure.
    StringInput end(L"   ");
    GvSFFloat other;
    EXPECT_FALSE(other.readFieldValue(end.parser, L"transparency"));
    EXPECT_TRUE(end.log.errors().empty());
}

TEST(GvFieldReadTest, IsOutsideAProtoIsReportedAndTheBodyGoesOn)
{
    StringInput input(L"IS myHeight");
    GvSFFloat field;
    // The misplaced IS is logged as an error, yet the result is true, so the caller can continue
    // with the fields that follow.
    EXPECT_TRUE(field.readFieldValue(input.parser, L"height"));
    EXPECT_TRUE(input.log.saw(Level::Error, L"height IS myHeight only allowed in PROTO definition")) << input.log.all();
}

TEST(GvFieldReadTest, WordsThatAreNotIsAreReadAsTheValue)
{
    // Starts with the same letter as IS, so the reader must look at the whole word before treating
    // it as a binding. It is then tried as a float, which fails with the ordinary message.
    StringInput input(L"INF");
    GvSFFloat field;
    EXPECT_FALSE(field.readFieldValue(input.parser, L"height"));
    EXPECT_TRUE(input.log.saw(Level::Error, L"Couldn't read value for field \"height\"")) << input.log.all();
}

TEST(GvFieldReadTest, EqualsBindingToAnUnknownNodeFails)
{
    // No node named T has been defined in this input, so the connection cannot be made.
    StringInput input(L"= T.translation");
    GvSFFloat field;
    EXPECT_FALSE(field.readFieldValue(input.parser, L"value"));
    EXPECT_TRUE(input.log.saw(Level::Error, L"Couldn't read = field connection for field \"value\""))
        << input.log.all();
}

TEST(GvFieldReadTest, SingleTimeValueReadsADouble)
{
    // A float would lose this value: near 1.2e9 neighbouring floats lie 128 apart, and the nearest
    // is 1234567936. Exact equality therefore shows that the number stayed a double all the way.
    StringInput input(L"1234567890.5");
    GvSFTime time;
    EXPECT_TRUE(time.readValue(input.parser));
    EXPECT_EQ(time.getValue(), 1234567890.5);
}

constexpr int64_t kOneMegabyte = int64_t{1} << 20;

// "count" zeros, blank-separated.
std::string zeros(int count)
{
    std::string text;
    text.reserve(static_cast<size_t>(count) * 2);
    for (int i = 0; i < count; ++i)
        text += "0 ";
    return text;
}

TEST(GvFieldReadMemoryLimit, EveryKindOfValueStopsAtTheLimitWithALocatedMessage)
{
    // Each value needs more than a megabyte once read: 300000 numbers as text and as a binary run, strings
    // in a list, one long string.
    const int count = 300000;
    const std::string longText(count, 'x');
    struct Case {
        const char* name;
        std::string text;
        // A factory and not a field, because each case is read twice, and the second read needs a
        // fresh field with nothing stored.
        std::function<std::unique_ptr<GvField>()> make;
    };
    // The limit is 1048576 bytes. 300000 floats take 1200000, the same zeros as vectors make
    // 100000 elements of 12 bytes, and as doubles they take 2400000. The string list holds 65
    // strings of 4096 characters.
    const Case cases[] = {
        {"text list", "[ " + zeros(count) + "]", [] { return std::make_unique<GvMFFloat>(); }},
        {"binary run", "[ " + binaryRun(1, count, std::string(static_cast<size_t>(count) * 4, '\0')) + " ]",
         [] { return std::make_unique<GvMFFloat>(); }},
        {"vectors", "[ " + zeros(count) + "]", [] { return std::make_unique<GvMFVec3f>(); }},
        {"doubles", "[ " + zeros(count) + "]", [] { return std::make_unique<GvMFDouble>(); }},
        {"strings", "[ \"" + longText.substr(0, 4096) + "\" " + [&] {
             std::string more;
             for (int i = 0; i < 64; ++i)
                 more += "\"" + longText.substr(0, 4096) + "\" ";
             return more;
         }() + "]",
         [] { return std::make_unique<GvMFString>(); }},
        {"one string", "\"" + longText + "\"", [] { return std::make_unique<GvSFString>(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Under the limit the same value reads.
        {
            ByteInput input(c.text);
            const std::unique_ptr<GvField> field = c.make();
            ASSERT_TRUE(field->readValue(input.parser)) << input.log.all();
            EXPECT_TRUE(input.log.errors().empty()) << input.log.all();
            // Proves that the case is big enough: without this, a value that shrank below a
            // megabyte would make the limited read below meaningless.
            EXPECT_GT(input.parser.memoryBudget().charged(), kOneMegabyte);
        }
        ByteInput input(c.text);
        // Set on a new input before reading, since the first parser has used up its text and its
        // budget already carries the charges.
        input.parser.memoryBudget().setLimit(kOneMegabyte);
        const std::unique_ptr<GvField> field = c.make();
        EXPECT_FALSE(field->readValue(input.parser));
        // The failure passes up through several callers, but the limit may be reported once only.
        // It is an ASSERT because the next check takes the first error by index.
        ASSERT_EQ(input.log.count(Level::Error, L"World exceeds the memory limit of 1 MB"), 1u) << input.log.all();
        EXPECT_NE(input.log.errors()[0].find(L"line   2 in test.wrl"), std::wstring::npos) << input.log.all();
        // A charge that would cross the limit is refused without being added, so the total never
        // ends above it.
        EXPECT_LE(input.parser.memoryBudget().charged(), kOneMegabyte);
        // Once past the limit the reader stays refused.
        EXPECT_FALSE(input.parser.chargeMemory(1));
    }
}

// A world read from gzip bytes as a compressed file is: through the decompressing stream opener.
struct GzipWorld {
    GzipWorld(const std::string& body, int64_t limit)
        : packed(gzipped("#VRML V2.0 utf8\n" + body)), source(packed.data(), static_cast<uint32_t>(packed.size()))
    {
        GBufferedInputStream* opened = nullptr;
        uint32_t flags = 0;
        int32_t type = 0;
        EXPECT_EQ(openSourceStream(&source, &opened, &flags, &type), S_OK);
        // Makes sure the opener recognised the compression, so the tests really go through the
        // decompressing stream.
        EXPECT_NE(flags & kStreamFlagGzip, 0u);
        stream.reset(opened);
        reader.setSource(stream.get());
        parser.setInputReader(&reader);
        parser.reporter = &log;
        parser.sourceName = L"big.wrl.gz";
        scene.set(new GvScene);
        // The limit belongs to the scene's budget and must be in place before readScene starts
        // charging. The tests look up the charged total in the same budget.
        world().memoryBudget()->setLimit(limit);
        // The scene is read only if the header was accepted; readScene reports success as 0.
        read = parser.readHeader() && world().readScene(parser) == 0;
    }

    // Dereferences the handle, so it may be called only after the scene has been set. The cast
    // holds because the constructor puts a GvScene there.
    GvScene& world() { return static_cast<GvScene&>(*scene); }

    // The stream is reference counted, so the owning pointer gives up its reference with Release
    // instead of deleting it.
    struct Release {
        void operator()(GBufferedInputStream* stream) const { stream->Release(); }
    };
    // The order of these members matters. The source is built from the address and size of the
    // packed bytes, so those come first, and destruction in reverse order releases the stream
    // before the source it reads from.
    std::string packed;
    GStreamOnByteArray source;
    std::unique_ptr<GBufferedInputStream, Release> stream;
    GvByteReader reader;
    RecordingReporter log;
    GvTextParser parser;
    GvNodeHandle scene;
    bool read = false;
};

TEST(GvFieldReadMemoryLimit, CompressedWorldFailsAtItsReadersLimitAndNoOtherReaderIsTouched)
{
    // A million floats: 4 MB once read, from a few kilobytes of gzip.
    const std::string body = "MetadataFloat { value [\n" + zeros(1 << 20) + "] }\nMetadataString { }\n";
    // Checked before any world is built, as a read that failed for lack of factories would say
    // nothing about the limit.
    ASSERT_TRUE(factoriesReady());
    GzipWorld limited(body, kOneMegabyte);
    // About 2 MB of text shrinks to under 64 KB, far below the limit, so the size of the
    // compressed data could not have triggered the error.
    EXPECT_LT(limited.packed.size(), size_t{64 * 1024});
    EXPECT_FALSE(limited.read);
    ASSERT_EQ(limited.log.count(Level::Error, L"World exceeds the memory limit of 1 MB"), 1u) << limited.log.all();
    EXPECT_NE(limited.log.errors()[0].find(L"line   3 in big.wrl.gz"), std::wstring::npos) << limited.log.all();
    EXPECT_LE(limited.world().memoryBudget()->charged(), kOneMegabyte);

    // Another reader of the same world, at the default limit, reads it whole.
    GzipWorld whole(body, kGvDefaultMemoryLimit);
    // The limited world is still alive at this point, so a budget shared between readers would
    // make this read fail as well.
    EXPECT_TRUE(whole.read) << whole.log.all();
    // The second child is the MetadataString behind the big list, which shows that reading carried
    // on past it.
    ASSERT_EQ(whole.world().children.getCount(), 2);
    EXPECT_EQ(static_cast<GvMFFloat*>(whole.world().children.get1Value(0)->getFieldByName(L"value"))->getCount(),
              1 << 20);
}

TEST(GvFieldReadMemoryLimit, ManySmallNodesStopAtTheLimitToo)
{
    // No single value is large here, so the nodes themselves must be charged. Spread over 100000
    // nodes, the limit leaves about 10 bytes for each, which is why the scene has to stop short of
    // the full number.
    std::string body;
    for (int i = 0; i < 100000; ++i)
        body += "MetadataString { }\n";
    ASSERT_TRUE(factoriesReady());
    GzipWorld limited(body, kOneMegabyte);
    EXPECT_FALSE(limited.read);
    EXPECT_EQ(limited.log.count(Level::Error, L"World exceeds the memory limit of 1 MB"), 1u) << limited.log.all();
    EXPECT_LE(limited.world().memoryBudget()->charged(), kOneMegabyte);
    EXPECT_LT(limited.world().children.getCount(), 100000);
}

TEST(GvFieldReadOutOfRange, NumbersNoFloatHoldsAreTakenAsTheLargestWithAWarning)
{
    using Values = std::function<std::vector<double>(const GvField&)>;
    // Results are widened to double so that one type of expected list serves every case. Each
    // float converts to double exactly, so the values can be compared without a tolerance.
    const Values floats = [](const GvField& field) {
        const auto& list = static_cast<const GvMFFloat&>(field);
        return std::vector<double>(list.getValues(), list.getValues() + list.getCount());
    };
    const Values doubles = [](const GvField& field) {
        const auto& list = static_cast<const GvMFDouble&>(field);
        std::vector<double> values;
        for (int32_t i = 0; i < list.getCount(); ++i)
            values.push_back(list[i]);
        return values;
    };
    const Values single = [](const GvField& field) {
        return std::vector<double>{static_cast<const GvSFFloat&>(field).getValue()};
    };
    const double floatMax = std::numeric_limits<float>::max();
    const double doubleMax = std::numeric_limits<double>::max();
    const float infinity = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        std::string text;
        std::function<std::unique_ptr<GvField>()> make;
        // Must fit the type that make creates, because the accessors cast the field without
        // checking it.
        Values values;
        std::vector<double> expected;
    };
    // The largest float is about 3.4e38, so 1e39 and -3.5e38 are clamped to it with their sign
    // kept, and 1e400 does the same against the largest double, about 1.8e308. Binary infinities
    // are clamped likewise, while a NaN, which has no sign to go by, becomes 0. The ordinary 2.5
    // shows that neighbours are left alone.
    const Case cases[] = {
        {"single float", "-1e39", [] { return std::make_unique<GvSFFloat>(); }, single, {-floatMax}},
        {"text floats", "[ 1e39 -3.5e38 2.5 ]", [] { return std::make_unique<GvMFFloat>(); }, floats,
         {floatMax, -floatMax, 2.5}},
        {"binary floats",
         "[ " + binaryRun(1, 4, floatBytes({infinity, -infinity, std::numeric_limits<float>::quiet_NaN(), 2.5f})) +
             " ]",
         [] { return std::make_unique<GvMFFloat>(); }, floats, {floatMax, -floatMax, 0.0, 2.5}},
        {"text doubles", "[ 1e400 -1e400 2.5 ]", [] { return std::make_unique<GvMFDouble>(); }, doubles,
         {doubleMax, -doubleMax, 2.5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ByteInput input(c.text);
        const std::unique_ptr<GvField> field = c.make();
        ASSERT_TRUE(field->readValue(input.parser)) << input.log.all();
        EXPECT_EQ(c.values(*field), c.expected);
        const std::vector<std::wstring> warnings = input.log.texts(Level::Warning);
        // One warning per value read, not per number: the binary case replaces three elements and
        // still logs once. The read itself succeeds and no error is recorded.
        ASSERT_EQ(warnings.size(), 1u) << input.log.all();
        EXPECT_NE(warnings[0].find(L"line   2 in test.wrl"), std::wstring::npos) << input.log.all();
        EXPECT_TRUE(input.log.errors().empty()) << input.log.all();
    }
}

}  // namespace
