/*
 * Calls the helpers that turn script values into native integers, strings, vectors and lists, and
 * checks the result, what a refusal leaves behind and which message it reports. Apart from the
 * base-62 test, each test sets up its own reporter and context, so message counts start from
 * nothing. The argument helpers share one pattern: they take a list and return a success flag or a
 * field pointer, and a refused value leaves the caller's variable as it was. The list helpers
 * return a new list that the test takes over in a unique_ptr, and a refused value gives an empty
 * list there.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ScriptTestSupport.h"
#include "script/VsConversions.h"
#include "vrml/GvNode.h"
#include "vrml/GvNodeFields.h"
#include "vrml/GvStringFields.h"
#include "vrml/GvNumericFields.h"
#include "vrml/GvVectorFields.h"
#include "script/VsField.h"

namespace {

using testsupport::Level;
using testsupport::ValueExpr;

// The arguments of a script call with one value. A test that needs a longer call appends further
// expressions to list.
struct ArgumentList {
    explicit ArgumentList(const VsValue& value) { list.append(new ValueExpr(value)); }
    VsExprList list;
};

TEST(VsConversions, IntArgTruncatesTowardZeroAndKeepsTheDefaultOnABadValue)
{
    testsupport::RecordingReporter reporter;
    testsupport::ReportingContext reporting(&reporter);
    VsContext& context = reporting.context;
    struct Case {
        VsValue value;
        bool ok;
        int32_t result;
    } cases[] = {
        {VsValue(2.9), true, 2},
        {VsValue(-2.9), true, -2},
        {testsupport::text(L"3"), false, 7},
        {VsValue(), false, 7},
    };
    for (const Case& c : cases) {
        ArgumentList arguments(c.value);
        // 7 plays the caller's default: the two refused cases must leave it in place.
        int32_t out = 7;
        EXPECT_EQ(getIntArg(arguments.list, 0, context, out), c.ok);
        EXPECT_EQ(out, c.result);
    }
    // One message each for the text and the undefined value; the two numbers add none.
    EXPECT_EQ(reporter.count(Level::Error, L"script error: bad argument value 0, integer Number expected in "), 2u)
        << reporter.all();
    // Beyond the list: silent.
    int32_t out = 7;
    EXPECT_FALSE(getIntArg(ArgumentList(VsValue(1.0)).list, 1, context, out));
    // Still the two messages from the loop, so asking for an argument that was not passed reported
    // nothing.
    EXPECT_EQ(reporter.errors().size(), 2u);
}

TEST(VsConversions, StringArgTakesNumbersAsTextAndRefusesNull)
{
    testsupport::RecordingReporter reporter;
    testsupport::ReportingContext reporting(&reporter);
    VsContext& context = reporting.context;
    GString out(L"default");
    EXPECT_TRUE(getStringArg(ArgumentList(VsValue(0.5)).list, 0, context, out));
    EXPECT_STREQ(out.text(), L"0.5");
    EXPECT_FALSE(getStringArg(ArgumentList(VsValue::nullValue()).list, 0, context, out));
    // The text of the earlier successful call is still there: a refusal does not clear the output.
    EXPECT_STREQ(out.text(), L"0.5");
    EXPECT_TRUE(reporter.saw(Level::Error, L"String expected"));
}

TEST(VsConversions, Base62TextIsLeastSignificantFirst)
{
    // The text has eleven digits, padded with zeros on the right. 62 is 0 + 1 * 62 and so starts
    // 01. Eleven digits hold any 64-bit value: 2^64 / 62^10 is just under 22, so the largest value
    // ends in L, the digit for 21.
    EXPECT_STREQ(base62Text(0).text(), L"00000000000");
    EXPECT_STREQ(base62Text(61).text(), L"z0000000000");
    EXPECT_STREQ(base62Text(62).text(), L"01000000000");
    EXPECT_STREQ(base62Text(~uint64_t{0}).text(), L"FYHA61aHgyL");
}

TEST(VsConversions, ValuesIntoLists)
{
    testsupport::RecordingReporter reporter;
    testsupport::ReportingContext reporting(&reporter);
    VsContext& context = reporting.context;
    std::unique_ptr<GvMFNode> nodes(mfNodeFromValue(VsValue::nullValue(), context));
    // Null counts as a node value and gives one null element, while the number below is refused
    // and gives no elements.
    ASSERT_EQ(nodes->getCount(), 1);
    EXPECT_EQ((*nodes)[0], nullptr);
    nodes.reset(mfNodeFromValue(VsValue(1.0), context));
    EXPECT_EQ(nodes->getCount(), 0);
    EXPECT_TRUE(reporter.saw(Level::Error, L"vrmlscript:Bad MFNode expression in "));

    std::unique_ptr<GvMFString> strings(mfStringFromValue(VsValue(2.5), context));
    ASSERT_EQ(strings->getCount(), 1);
    EXPECT_STREQ((*strings)[0].text(), L"2.5");
    VsValue wrapped(static_cast<VsExpr*>(new VsSFString(L"a")));
    strings.reset(mfStringFromValue(wrapped, context));
    // The wrapper counts as one string, just like a plain value, so the list gets a single
    // element.
    ASSERT_EQ(strings->getCount(), 1);
    EXPECT_STREQ((*strings)[0].text(), L"a");
}

TEST(VsConversions, FieldArgumentsCheckTheWrapperType)
{
    testsupport::RecordingReporter reporter;
    testsupport::ReportingContext reporting(&reporter);
    VsContext& context = reporting.context;
    GvSFVec3d exact;
    exact.setValue(Point3<double>{0.1, 2.0, -3.0});
    VsValue vector(static_cast<VsExpr*>(VsField::create(GvFieldTypeId::SFVec3d, false, &exact, true)));
    float out[3] = {9, 9, 9};
    EXPECT_TRUE(getVec3Arg(ArgumentList(vector).list, 0, context, out));
    // The double 0.1 is narrowed to float on the way out, so it must equal 0.1f and not 0.1.
    EXPECT_EQ(out[0], 0.1f);
    EXPECT_EQ(out[2], -3.0f);
    VsValue held;
    // Unlike getVec3Arg, which took this same SFVec3d, the typed helpers accept only their own
    // field type.
    EXPECT_EQ(getSFVec3fArg(ArgumentList(vector).list, context, held), nullptr);
    EXPECT_TRUE(reporter.saw(Level::Error, L"script error: bad argument value 0, SFVec3f expected in "));
    // Two arguments where only one is taken: silent.
    ArgumentList two(vector);
    two.list.append(new ValueExpr(vector));
    const size_t before = reporter.errors().size();
    EXPECT_EQ(getSFVec3dArg(two.list, context, held), nullptr);
    EXPECT_EQ(reporter.errors().size(), before);
    // The pointer is the wrapped field itself, not a copy.
    EXPECT_EQ(getSFVec3dArg(ArgumentList(vector).list, context, held), &exact);
}

TEST(VsConversions, SetElementGrowZeroFillsAndRefusesHugeIndices)
{
    testsupport::RecordingReporter reporter;
    testsupport::ReportingContext reporting(&reporter);
    VsContext& context = reporting.context;
    GvMFFloat list;
    // Writing index 3 of an empty list makes four elements, of which 0 to 2 are filled with zeros.
    EXPECT_TRUE(vsSetElementGrow(list, 3, 7.0f, context));
    ASSERT_EQ(list.getCount(), 4);
    for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(list.get1Value(i), 0.0f) << i;
    EXPECT_EQ(list.get1Value(3), 7.0f);
    EXPECT_FALSE(list.isDefault());
    // That many floats would need about 8 GB. The index must be refused before the list grows, so
    // the count stays 4.
    EXPECT_FALSE(vsSetElementGrow(list, 2000000000, 1.0f, context));
    EXPECT_EQ(list.getCount(), 4);
    EXPECT_TRUE(reporter.saw(Level::Error, L"is too large"));
}

TEST(VsConversions, UrlListsTakeStringsAndRefuseOtherObjects)
{
    testsupport::RecordingReporter reporter;
    testsupport::ReportingContext reporting(&reporter);
    VsContext& context = reporting.context;
    std::unique_ptr<GvMFString> urls(mfUrlFromValue(testsupport::text(L"a.wrl"), context));
    ASSERT_EQ(urls->getCount(), 1);
    EXPECT_STREQ((*urls)[0].text(), L"a.wrl");
    VsValue other(static_cast<VsExpr*>(VsField::create(GvFieldTypeId::SFFloat)));
    urls.reset(mfUrlFromValue(other, context));
    // A refused value still gives a list, only an empty one, so the result can be used without a
    // null check.
    EXPECT_EQ(urls->getCount(), 0);
    EXPECT_TRUE(reporter.saw(Level::Error, L"script error: Bad MFUrl expression in "));
}

}  // namespace
