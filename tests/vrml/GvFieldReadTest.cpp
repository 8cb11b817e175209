#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vrml/GvField.h"
#include "vrml/GvNodeBase.h"
#include "vrml/GvNumericFields.h"
#include "vrml/GvTextParser.h"
#include "vrml/GvTimeFields.h"

#include "FieldTestSupport.h"

using namespace fieldtest;

namespace {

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
        parser.vrml2 = vrml2 ? 1 : 0;
        parser.reporter = &log;
        parser.sourceName = L"test.wrl";
    }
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
    EXPECT_TRUE(input.log.saw(Level::Error, L"Expected ',' or ']' but got '2' while reading value 1"))
        << input.log.all();
}

TEST(GvFieldReadTest, BraceInsteadOfBracketIsAnErrorInEitherMode)
{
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
    EXPECT_EQ(list.getCapacity(), 1000);
    EXPECT_EQ(list.get1Value(999), 999.0f);
}

TEST(GvFieldReadTest, BinaryRunAddsItsFloats)
{
    ByteInput input("[ " + binaryRun(1, 3, floatBytes({1.5f, -2.0f, 3.25f})) + " ]");
    GvMFFloat list;
    EXPECT_TRUE(list.readValue(input.parser)) << input.log.all();
    EXPECT_EQ(valuesOf(list), (std::vector<float>{1.5f, -2.0f, 3.25f}));
    EXPECT_TRUE(input.log.errors().empty()) << input.log.all();
}

TEST(GvFieldReadTest, BinaryRunBetweenTextValues)
{
    ByteInput input("[ 0.5, " + binaryRun('1', 2, floatBytes({7.0f, 8.0f})) + ", 9 ]");
    GvMFFloat list;
    EXPECT_TRUE(list.readValue(input.parser)) << input.log.all();
    EXPECT_EQ(valuesOf(list), (std::vector<float>{0.5f, 7.0f, 8.0f, 9.0f}));
    EXPECT_EQ(list.getCapacity(), 4);
}

TEST(GvFieldReadTest, BinaryRunLongerThanTheDataFails)
{
    ByteInput input("[ " + binaryRun(1, 3, floatBytes({1.0f, 2.0f})));
    ListNode node;
    GvMFFloat list;
    list.setContainer(&node);
    EXPECT_FALSE(list.readValue(input.parser));
    EXPECT_TRUE(input.log.saw(Level::Error, L"ElevationGrid::Couldn't read binary value of MFFloat field height"))
        << input.log.all();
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
    EXPECT_LE(list.getCapacity(), 64 * 1024);
}

TEST(GvFieldReadTest, NegativeBinaryCountFails)
{
    ByteInput input("[ " + binaryRun(1, -1, floatBytes({1.0f})) + " ]");
    GvMFFloat list;
    EXPECT_FALSE(list.readValue(input.parser));
    EXPECT_TRUE(input.log.saw(Level::Error, L"::Couldn't read binary value of MFFloat field ")) << input.log.all();
    EXPECT_EQ(list.getCount(), 0);
}

TEST(GvFieldReadTest, BinaryCountPastTheListLimitFails)
{
    ByteInput input("[ 1 " + binaryRun(1, 0x7FFFFFFF, floatBytes({1.0f})) + " ]");
    GvMFFloat list;
    EXPECT_FALSE(list.readValue(input.parser));
    EXPECT_TRUE(input.log.saw(Level::Error, L"::Couldn't read binary value of MFFloat field ")) << input.log.all();
    EXPECT_EQ(valuesOf(list), (std::vector<float>{1.0f}));
}

TEST(GvFieldReadTest, BinaryRunOfEmptyCountReadsNothing)
{
    ByteInput input("[ " + binaryRun(1, 0, "") + " ]");
    GvMFFloat list;
    EXPECT_TRUE(list.readValue(input.parser)) << input.log.all();
    EXPECT_EQ(list.getCount(), 0);
}

TEST(GvFieldReadTest, BinaryRunInTheWrongFormatIsRefused)
{
    ByteInput input("[ " + binaryRun(3, 1, floatBytes({1.0f, 2.0f, 3.0f})) + " ]");
    GvMFFloat list;
    EXPECT_FALSE(list.readValue(input.parser));
    EXPECT_TRUE(input.log.saw(Level::Error, L"::binary values in wrong format for MFFloat field.")) << input.log.all();
}

TEST(GvFieldReadTest, BinaryRunOverAStringFails)
{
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
    EXPECT_FALSE(list.readValues(input.parser, L')'));
    EXPECT_EQ(valuesOf(list), (std::vector<float>{1.0f, 2.0f}));
    EXPECT_TRUE(input.log.saw(Level::Error, L"::Couldn't read value 3 of field")) << input.log.all();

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

    StringInput end(L"   ");
    GvSFFloat other;
    EXPECT_FALSE(other.readFieldValue(end.parser, L"transparency"));
    EXPECT_TRUE(end.log.errors().empty());
}

TEST(GvFieldReadTest, IsOutsideAProtoIsReportedAndTheBodyGoesOn)
{
    StringInput input(L"IS myHeight");
    GvSFFloat field;
    EXPECT_TRUE(field.readFieldValue(input.parser, L"height"));
    EXPECT_TRUE(input.log.saw(Level::Error, L"height IS myHeight only allowed in PROTO definition")) << input.log.all();
}

TEST(GvFieldReadTest, WordsThatAreNotIsAreReadAsTheValue)
{
    StringInput input(L"INF");
    GvSFFloat field;
    EXPECT_FALSE(field.readFieldValue(input.parser, L"height"));
    EXPECT_TRUE(input.log.saw(Level::Error, L"Couldn't read value for field \"height\"")) << input.log.all();
}

TEST(GvFieldReadTest, EqualsBindingToAnUnknownNodeFails)
{
    StringInput input(L"= T.translation");
    GvSFFloat field;
    EXPECT_FALSE(field.readFieldValue(input.parser, L"value"));
    EXPECT_TRUE(input.log.saw(Level::Error, L"Couldn't read = field connection for field \"value\""))
        << input.log.all();
}

TEST(GvFieldReadTest, SingleTimeValueReadsADouble)
{
    StringInput input(L"1234567890.5");
    GvSFTime time;
    EXPECT_TRUE(time.readValue(input.parser));
    EXPECT_EQ(time.getValue(), 1234567890.5);
}

}  // namespace
