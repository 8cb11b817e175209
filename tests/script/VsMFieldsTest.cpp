/*
 * Checks how scripts read and change multi-valued fields: element access and growth, write-back
 * from element references, list methods, vertex transforms, bounding boxes and node paths. Most
 * tests compile a small script, pass it native lists through wrap() and then compare the list's
 * text, the number of events fired and the errors reported. The wrappers borrow their lists, so a
 * script's write shows up directly in the test's own variable. Event counters are set back to zero
 * once a list is filled, so that they count just the operation under test.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "ScriptTestSupport.h"
#include "base/BBox.h"
#include "nodes/grouping/GvGroup.h"
#include "nodes/grouping/GvTransform.h"
#include "script/VsElementProxy.h"
#include "script/VsMFields.h"
#include "script/VsMemberNames.h"
#include "vrml/GvBoolEnumFields.h"
#include "vrml/GvNode.h"
#include "vrml/GvNodeFields.h"
#include "vrml/GvNumericFields.h"
#include "vrml/GvRotationFields.h"
#include "vrml/GvSFPath.h"
#include "vrml/GvScalarFields.h"
#include "vrml/GvStringFields.h"
#include "vrml/GvVectorFields.h"

namespace {

using testsupport::Level;
using testsupport::ScriptFixture;
using testsupport::text;
using testsupport::textOf;

// Counts the times the field it hangs on fires its connections (its routes).
class CountingConnection : public GvConnectionBase {
public:
    // The counter belongs to the caller and must stay alive as long as the field can fire.
    explicit CountingConnection(int32_t* fired) : fired_(fired) {}
    int32_t fire(GvField*) override
    {
        ++*fired_;
        return 0;
    }

private:
    int32_t* fired_;
};

// A script value holding a borrowed wrapper of the field.
VsValue wrap(GvField& field, bool readOnly = false)
{
    // The last argument marks the field as borrowed, so the wrapper leaves it to the test. Where a
    // test passes false instead, the wrapper takes the field over.
    return VsValue(VsField::create(field.getTypeId(), readOnly, &field, true));
}

// A list of one element prints without brackets, as in 5, while longer ones print as [x, y]. A
// null text becomes an empty string.
std::wstring textOfField(const GvField& field)
{
    GString out;
    field.toText(out);
    return out.text() != nullptr ? out.text() : L"";
}

// Bundles a list with its event counter. The counter is already zero when the constructor body
// hands out its address, since member initializers run first.
template <class List>
struct Watched {
    Watched() { list.addConnection(new CountingConnection(&fired)); }
    List list;
    int32_t fired = 0;
};

TEST(VsMFields, ElementWriteGrowsTheListFirstAndFiresOnce)
{
    Watched<GvMFInt32> m;
    const int32_t start[] = {7, 8};
    m.list.setValue(2, start);
    m.fired = 0;
    // Writing index 5 of a two-element list makes it six long, with zeros at 2 to 4. Growing and
    // storing together must send a single event.
    ScriptFixture s(L"function f(m) { m[5] = 1; return m.length; } function g(m) { return m[7]; }");
    ASSERT_TRUE(s.compiled);
    EXPECT_EQ(textOf(s.call(L"f", {wrap(m.list)})), L"6");
    EXPECT_EQ(textOfField(m.list), L"[7, 8, 0, 0, 0, 1]");
    EXPECT_EQ(m.fired, 1);
    EXPECT_FALSE(m.list.isDefault());

    // Reading does not grow the list: index 7 of six elements gives undefined and an error that
    // names the calling function.
    EXPECT_EQ(s.call(L"g", {wrap(m.list)}).tag(), VsTag::Undefined);
    EXPECT_EQ(s.errors(), std::vector<std::wstring>{L"script error:Bad index 7 in function g()\n"});
}

TEST(VsMFields, ElementWriteRefusesABadIndexAndAReadOnlyList)
{
    testsupport::RecordingReporter reporter;
    testsupport::ReportingContext reporting(&reporter);
    VsContext& context = reporting.context;
    Watched<GvMFFloat> m;
    VsValue wrapper = wrap(m.list);
    VsValue out;
    // The growth cap is itself a refused index, and INT_MAX checks that a huge index is turned
    // away before the list is resized.
    for (int32_t index : {-1, kVsMaxGrowCount, INT_MAX}) {
        wrapper.wrapper()->setElement(out, VsValue(1.0), index, context);
        EXPECT_EQ(out.tag(), VsTag::Undefined);
        // The text after the number pins the whole index, so a longer number that begins with the
        // same digits would not match.
        EXPECT_EQ(reporter.count(Level::Error, L"script error:Bad index " + std::to_wstring(index) + L" in "), 1u)
            << index;
    }
    VsValue readOnly = wrap(m.list, true);
    readOnly.wrapper()->setElement(out, VsValue(1.0), 3, context);
    EXPECT_EQ(out.tag(), VsTag::Undefined);
    EXPECT_EQ(m.list.getCount(), 0);
    EXPECT_EQ(m.fired, 0);
    // Three errors for three bad indices: the write to the read-only list is dropped without a
    // message.
    EXPECT_EQ(reporter.errors().size(), 3u) << reporter.all();
}

// What each list takes as an element: the list's text afterwards (the list grows first, so a refused
// value leaves a zero element) and the message, if any.
TEST(VsMFields, ElementWriteConvertsByTheListsType)
{
    // Each value is assigned to m[1] of a fresh list. A row ends in one of three ways: converted,
    // refused with a message, or refused silently, as when an SFFloat goes into an MFInt32 and
    // leaves 0.
    struct Case {
        int32_t typeId;
        const wchar_t* value;
        // The text of element 1 alone, which is what the loop compares.
        const wchar_t* list;
        // Null means that the script must report no error at all.
        const wchar_t* message;
    } cases[] = {
        {GvFieldTypeId::MFInt32, L"2.9", L"2", nullptr},
        {GvFieldTypeId::MFInt32, L"-2.9", L"-2", nullptr},
        {GvFieldTypeId::MFInt32, L"new SFInt32(4)", L"4", nullptr},
        {GvFieldTypeId::MFInt32, L"new SFFloat(4)", L"0", nullptr},
        {GvFieldTypeId::MFInt32, L"'4'", L"0", L"Unimplemented array assign in function f()"},
        {GvFieldTypeId::MFBool, L"2", L"TRUE", nullptr},
        {GvFieldTypeId::MFBool, L"new SFBool(1)", L"TRUE", nullptr},
        {GvFieldTypeId::MFBool, L"new SFInt32(1)", L"FALSE", L"Unimplemented array assign in function f()"},
        {GvFieldTypeId::MFFloat, L"0.5", L"0.5", nullptr},
        {GvFieldTypeId::MFFloat, L"new SFDouble(1)", L"0", L"Unimplemented array assign in function f()"},
        {GvFieldTypeId::MFDouble, L"new SFTime(2.5)", L"2.5", nullptr},
        {GvFieldTypeId::MFTime, L"new SFFloat(0.5)", L"0.5", nullptr},
        {GvFieldTypeId::MFString, L"1.5", L"1.5", nullptr},
        {GvFieldTypeId::MFString, L"new SFVec3f('1 2 3')", L"1 2 3", nullptr},
        {GvFieldTypeId::MFVec2f, L"new SFVec3f('1 2 3')", L"1 2", nullptr},
        {GvFieldTypeId::MFVec2f, L"new SFRotation()", L"0 0", nullptr},
        {GvFieldTypeId::MFVec2d, L"new SFVec3d('1 2 3')", L"1 2", nullptr},
        {GvFieldTypeId::MFVec3f, L"new SFColor('0.5 0 1')", L"0.5 0 1", nullptr},
        {GvFieldTypeId::MFVec3f, L"new SFRotation()", L"0 0 0",
         L"script error:Bad types can not assign from  type 8 in function f()"},
        {GvFieldTypeId::MFVec3f, L"1", L"0 0 0", L"Unimplemented array assign in function f()"},
        {GvFieldTypeId::MFVec3d, L"new SFVec3f('1 2 3')", L"0 0 0",
         L"script error:Bad types can not assign from  type 8 in function f()"},
        {GvFieldTypeId::MFVec4f, L"new SFVec4f('1 2 3 4')", L"1 2 3 4", nullptr},
        {GvFieldTypeId::MFColor, L"new SFVec3f('1 0 0')", L"1 0 0", nullptr},
        {GvFieldTypeId::MFColor, L"new SFRotation()", L"0 0 0", nullptr},
        {GvFieldTypeId::MFRotation, L"new SFRotation('0 1 0 1')", L"0 1 0 1", nullptr},
        {GvFieldTypeId::MFNode, L"null", L"NULL", nullptr},
        {GvFieldTypeId::MFNode, L"new SFVec3f()", L"NULL", nullptr},
        {GvFieldTypeId::MFNode, L"1", L"NULL", L"Unimplemented array assign in function f()"},
    };
    for (const Case& c : cases) {
        ScriptFixture s(std::wstring(L"function f(m) { m[1] = ") + c.value + L"; }", L"f");
        ASSERT_TRUE(s.compiled) << c.value;
        GvField* list = VsField::createFreshField(c.typeId);
        // The wrapper owns the new list here, so holder has to live until the last check that
        // reads it.
        VsExprRef holder(VsField::create(c.typeId, false, list, false));
        s.call(L"f", {VsValue(holder.get())});
        auto* mf = static_cast<GvMField*>(list);
        // Writing index 1 gives two elements even where the value is refused, because growth comes
        // before conversion.
        ASSERT_EQ(mf->getCount(), 2) << c.value;
        GString element;
        mf->elementToText(element, 1);
        EXPECT_EQ(std::wstring(element.text()), c.list) << c.typeId << " " << c.value;
        if (c.message == nullptr) {
            EXPECT_TRUE(s.errors().empty()) << c.value << ": " << s.reporter.all();
        } else {
            // The expected text may be just a part of the message, so some rows leave out its
            // beginning.
            EXPECT_TRUE(s.reporter.saw(Level::Error, c.message)) << c.value << ": " << s.reporter.all();
        }
    }
}

TEST(VsMFields, ElementReadGivesCopiesOfTheElements)
{
    testsupport::RecordingReporter reporter;
    testsupport::ReportingContext reporting(&reporter);
    VsContext& context = reporting.context;
    GvMFVec3f points;
    points.fromText(L"[1 2 3, 4 5 6]");
    GvMFString texts;
    texts.fromText(L"[\"a\" \"b\"]");
    VsValue element;
    // The wrapper made by wrap() is gone after this statement, while the element it produced stays
    // usable.
    wrap(points).wrapper()->getElement(element, 1, context);
    ASSERT_NE(element.wrapper(), nullptr);
    EXPECT_EQ(element.wrapper()->getTypeId(), GvFieldTypeId::SFVec3f);
    VsValue ignored;
    // Overwrites the element that was read. The list must keep 4 5 6, which shows that the element
    // is a copy.
    element.wrapper()->assign(ignored, text(L"7 7 7"), context);
    EXPECT_EQ(textOfField(points), L"[1 2 3, 4 5 6]");

    // A string element outlives a change of its list.
    VsValue first;
    wrap(texts).wrapper()->getElement(first, 0, context);
    // Empties the list while first still holds its string.
    texts.fromText(L"[]");
    EXPECT_EQ(textOf(first), L"a");
    EXPECT_TRUE(reporter.errors().empty()) << reporter.all();
}

TEST(VsMFields, WholeStringListAssignment)
{
    ScriptFixture s(L"function f(m, n) { m = n; } function g(m) { m = 5; }");
    ASSERT_TRUE(s.compiled);
    // Through the variable of a Script's field: arguments of a call are plain values.
    testsupport::RecordingReporter& reporter = s.reporter;
    VsContext context;
    Watched<GvMFString> m;
    GvMFString n;
    n.fromText(L"[\"x\" \"y\"]");
    VsValue wrapper = wrap(m.list);
    VsValue out;
    // Assigning a list replaces the whole content with that of the other list.
    wrapper.wrapper()->assign(out, wrap(n), context);
    EXPECT_EQ(textOfField(m.list), L"[x, y]");
    // A single number turns the list into one string element, and the assignment's own result is
    // still the number 5.
    wrapper.wrapper()->assign(out, VsValue(5.0), context);
    EXPECT_EQ(textOfField(m.list), L"5");
    EXPECT_EQ(out.number(), 5.0);
    // One event for each of the two assignments, however many strings they store.
    EXPECT_EQ(m.fired, 2);
    wrap(m.list, true).wrapper()->assign(out, VsValue(6.0), context);
    EXPECT_EQ(textOfField(m.list), L"5");
    EXPECT_TRUE(reporter.errors().empty()) << reporter.all();
}

TEST(VsMFields, ElementReferencesWriteBackIntoTheList)
{
    Watched<GvMFInt32> numbers;
    const int32_t start[] = {1, 2};
    numbers.list.setValue(2, start);
    Watched<GvMFString> texts;
    texts.list.fromText(L"[\"abc\"]");
    numbers.fired = 0;
    texts.fired = 0;
    // Both statements read an element, change it and store it back. The inner index of t[0][1]
    // picks a character, so the changed string has to travel back into the list: abc becomes aXc.
    ScriptFixture s(L"function f(n, t) { n[1]++; t[0][1] = 'X'; return n[1]; }");
    ASSERT_TRUE(s.compiled);
    EXPECT_EQ(textOf(s.call(L"f", {wrap(numbers.list), wrap(texts.list)})), L"3");
    EXPECT_EQ(textOfField(texts.list), L"aXc");
    // The increment reads as well as writes, but it counts as one change.
    EXPECT_EQ(numbers.fired, 1);
    EXPECT_EQ(texts.fired, 1);
    EXPECT_TRUE(s.errors().empty()) << s.reporter.all();
}

TEST(VsMFields, MemberWritesOfAnElementReachTheListOnlyThroughTheList)
{
    Watched<GvMFVec3f> m;
    m.list.fromText(L"[0 0 0, 1 1 1, 2 2 2]");
    m.fired = 0;
    // Keeping m[2] in a variable makes a copy, so v.x = 5 never reaches the list. Writing m[2].x
    // directly goes through a reference that stores back, and m[4].y first grows the list from
    // three to five elements.
    ScriptFixture s(L"function copy(m) { var v = m[2]; v.x = 5; return v.x; }"
                    L"function member(m) { m[2].x = 5; m[4].y = 7; }");
    ASSERT_TRUE(s.compiled);
    EXPECT_EQ(textOf(s.call(L"copy", {wrap(m.list)})), L"5");
    EXPECT_EQ(textOfField(m.list), L"[0 0 0, 1 1 1, 2 2 2]");
    EXPECT_EQ(m.fired, 0);
    s.call(L"member", {wrap(m.list)});
    EXPECT_EQ(textOfField(m.list), L"[0 0 0, 1 1 1, 5 2 2, 0 0 0, 0 7 0]");
    // Two member writes send two events. The growth for m[4] adds none of its own.
    EXPECT_EQ(m.fired, 2);
    // The variable of an eventIn: nothing changes.
    s.call(L"member", {wrap(m.list, true)});
    EXPECT_EQ(textOfField(m.list), L"[0 0 0, 1 1 1, 5 2 2, 0 0 0, 0 7 0]");
    EXPECT_EQ(m.fired, 2);
    // This covers the read-only call too, so member writes there are dropped without a message.
    EXPECT_TRUE(s.errors().empty()) << s.reporter.all();
}

// Member, element and in-place method writes through the element references of each list type.
TEST(VsMFields, EveryTypedElementReferenceWritesBack)
{
    namespace Id = GvFieldTypeId;
    // Each row runs one statement on a list filled from start and expects exactly one event. The
    // rotation row begins empty: m[0].angle = 2 creates an element with the fresh axis 0 0 1 and
    // then sets its angle. setHSV(0, 1, 1) is pure red, hence 1 0 0.
    struct Case {
        int32_t type;
        const wchar_t* start;
        const wchar_t* statement;
        const wchar_t* list;
    } cases[] = {
        {Id::MFVec2f, L"[1 2]", L"m[0][1] = 3", L"1 3"},
        {Id::MFVec2d, L"[1 2]", L"m[0].x = 4", L"4 2"},
        {Id::MFVec3d, L"[1 2 3]", L"m[0].z = 9", L"1 2 9"},
        {Id::MFVec4f, L"[1 2 3 4]", L"m[0].w = 8", L"1 2 3 8"},
        {Id::MFColor, L"[0 0 0]", L"m[0].setHSV(0, 1, 1)", L"1 0 0"},
        {Id::MFColor, L"[0 0 0]", L"m[0].g = 0.5", L"0 0.5 0"},
        {Id::MFRotation, L"[]", L"m[0].angle = 2", L"0 0 1 2"},
        {Id::MFString, L"[\"abc\"]", L"m[0][2] = 'Z'", L"abZ"},
    };
    for (const Case& c : cases) {
        ScriptFixture s(std::wstring(L"function f(m) { ") + c.statement + L"; }");
        ASSERT_TRUE(s.compiled) << c.statement;
        GvField* list = VsField::createFreshField(c.type);
        ASSERT_NE(list, nullptr) << c.type;
        int32_t fired = 0;
        list->addConnection(new CountingConnection(&fired));
        list->fromText(c.start);
        // Filling the list above must not count, so the counter restarts just before the script
        // runs.
        fired = 0;
        VsExprRef holder(VsField::create(list->getTypeId(), false, list, false));
        s.call(L"f", {VsValue(holder.get())});
        EXPECT_EQ(textOfField(*list), c.list) << c.type << " " << c.statement;
        // A count of 2 would mean that an operation stored its element twice.
        EXPECT_EQ(fired, 1) << c.type << " " << c.statement;
        EXPECT_TRUE(s.errors().empty()) << c.statement << ": " << s.reporter.all();
    }
}

TEST(VsMFields, NodeElementsReachTheirNodesFields)
{
    GvNodeHandle node(new GvTransform);
    Watched<GvMFNode> m;
    m.list.append(node.get());
    m.fired = 0;
    // The first statement changes a component of the node's field and the second replaces a whole
    // field. Both go through the list element to the node that it refers to.
    ScriptFixture s(L"function f(m) { m[0].translation.x = 1; m[0].scale = new SFVec3f(2, 2, 2); }");
    ASSERT_TRUE(s.compiled);
    s.call(L"f", {wrap(m.list)});
    auto* transform = static_cast<GvTransform*>(node.get());
    EXPECT_EQ(transform->translation.getValue().x, 1.0f);
    EXPECT_EQ(transform->scale.getValue().y, 2.0f);
    // The list must still refer to the same node, not to a changed copy of it.
    EXPECT_EQ(m.list.get1Value(0), node.get());
    EXPECT_EQ(m.fired, 0) << "the list itself did not change";
    EXPECT_TRUE(s.errors().empty()) << s.reporter.all();
}

// A vector wrapper whose member writes store through its element write, as the vector wrappers do.
class ComponentWrapper : public VsTypedField {
public:
    // The type is fixed to SFVec3f, so the casts in the write methods rely on being given such a
    // field.
    ComponentWrapper(GvField* field, bool borrowed) : VsTypedField(GvFieldTypeId::SFVec3f, field, borrowed) {}
    // Works on a copy of the vector, stores it back and then announces the change. The copy's
    // components are addressed as consecutive floats starting at x, so index 1 is y.
    void setElement(VsValue& out, const VsValue& value, int32_t index, VsContext& context) override
    {
        auto* vector = static_cast<GvSFVec3f*>(field(context));
        Point3<float> p = vector->getValue();
        (&p.x)[index] = static_cast<float>(value.number());
        vector->setValue(p);
        fieldChanged(context);
        // The result of an assignment expression is the assigned value.
        out.assign(value);
    }
    void setMember(VsValue& out, GAtom name, const VsValue& value, VsContext& context) override
    {
        // One overridden write calls another here. A proxy that stored back at both levels would
        // send two events for one member write, which the counts in the next test would reveal.
        if (name == vsMemberNames().x) setElement(out, value, 0, context);
    }
};

TEST(VsMFields, ATypedProxyWritesBackOncePerOperation)
{
    testsupport::RecordingReporter reporter;
    testsupport::ReportingContext reporting(&reporter);
    reporter.setEchoErrorsAsStatus(true);
    VsContext& context = reporting.context;
    Watched<GvMFVec3f> m;
    m.list.fromText(L"[1 2 3]");
    m.fired = 0;
    VsExprRef list(VsField::create(GvFieldTypeId::MFVec3f, false, &m.list, true));
    auto* mf = static_cast<VsMField*>(list.get());
    // Builds a proxy on a temporary field that holds the element's value. The final false hands
    // the temporary to the proxy.
    const auto proxyAt = [&](int32_t index) {
        auto* temporary = static_cast<GvMField&>(m.list).getElementField(index);
        // There is no element to copy past the end, so the proxy starts from a new vector. The
        // list itself grows later, when something is written.
        if (temporary == nullptr) temporary = new GvSFVec3f();
        return VsExprRef(new VsElementProxy<ComponentWrapper>(mf, index, temporary, false));
    };
    VsValue out;
    VsExprRef first = proxyAt(0);
    // Called through the base class, as a caller that knows nothing of the proxy type would do.
    // Only x changes, so 1 2 3 becomes 5 2 3.
    static_cast<VsVar*>(first.get())->setMember(out, vsMemberNames().x, VsValue(5.0), context);
    EXPECT_EQ(textOfField(m.list), L"5 2 3");
    EXPECT_EQ(m.fired, 1);

    // Past the end the list grows, the element starting from the type's fresh value.
    VsExprRef third = proxyAt(2);
    // The list has one element at this point. Writing y of index 2 adds a zero element at 1 and
    // stores 0 9 0 at 2, all as one event.
    static_cast<VsVar*>(third.get())->setElement(out, VsValue(9.0), 1, context);
    EXPECT_EQ(textOfField(m.list), L"[5 2 3, 0 0 0, 0 9 0]");
    EXPECT_EQ(m.fired, 2);

    // Whole assignment through the generic rule writes back too.
    static_cast<VsVar*>(first.get())->assign(out, text(L"4 4 4"), context);
    EXPECT_EQ(textOfField(m.list), L"[4 4 4, 0 0 0, 0 9 0]");
    EXPECT_EQ(m.fired, 3);

    // Beyond the growth cap: refused.
    VsExprRef far(new VsElementProxy<ComponentWrapper>(mf, kVsMaxGrowCount, new GvSFVec3f(), false));
    static_cast<VsVar*>(far.get())->setElement(out, VsValue(1.0), 0, context);
    EXPECT_TRUE(reporter.saw(Level::Error, L"script error:Bad index " + std::to_wstring(kVsMaxGrowCount)));
    // The refused write must not have grown the list on the way.
    EXPECT_EQ(m.list.getCount(), 3);

    // A read-only proxy refuses the write-back with the read-only message.
    auto* readOnly = new VsElementProxy<ComponentWrapper>(mf, 0, new GvSFVec3f(), false);
    // The raw pointer is kept for the calls below, while the holder takes care of the object's
    // lifetime.
    VsExprRef readOnlyHolder(readOnly);
    // The flag sits on the proxy alone; the list wrapper behind it stays writable, so the refusal
    // has to come from the proxy.
    readOnly->setReadOnly(true);
    readOnly->setElement(out, VsValue(1.0), 0, context);
    EXPECT_EQ(textOfField(m.list), L"[4 4 4, 0 0 0, 0 9 0]");
    EXPECT_TRUE(reporter.saw(Level::Error, L"script error: can not assign to readonly variable"));
    EXPECT_EQ(m.fired, 3);
}

TEST(VsMFields, ElementReferencesOfAReadOnlyListLeaveItAlone)
{
    Watched<GvMFString> texts;
    texts.list.fromText(L"[\"abc\"]");
    texts.fired = 0;
    ScriptFixture s(L"function f(t) { t[0][1] = 'X'; }", L"f");
    ASSERT_TRUE(s.compiled);
    s.call(L"f", {wrap(texts.list, true)});
    EXPECT_EQ(textOfField(texts.list), L"abc");
    EXPECT_EQ(texts.fired, 0);
    // Changing a character of a string element reports the refusal, unlike the member writes on a
    // read-only vector list above, which stay silent.
    EXPECT_TRUE(s.reporter.saw(Level::Error, L"can not assign to readonly variable")) << s.reporter.all();
}

TEST(VsMFields, GenericElementReferenceMethodsAnswerForTheWholeList)
{
    GvMFFloat m;
    m.fromText(L"[1 2]");
    // For a float list m[0] has no methods of its own type, so toString and getType describe the
    // list: [1, 2] and MFFloat rather than 1 and SFFloat.
    ScriptFixture s(L"function f(m) { return m[0].toString() + ' ' + m[0].getType(); }");
    ASSERT_TRUE(s.compiled);
    EXPECT_EQ(textOf(s.call(L"f", {wrap(m)})), L"[1, 2] MFFloat");
}

TEST(VsMFields, Int32ListMethods)
{
    Watched<GvMFInt32> m;
    const int32_t start[] = {4, 5, 4};
    m.list.setValue(3, start);
    // Clears the flag set by filling the list, so that isChanged() below reflects the script
    // methods alone.
    m.list.clearChanged();
    m.fired = 0;
    // find gives the index of the first match, so 4 is found at 0 although it also stands at 2,
    // and -1 when there is no match or the list is empty.
    ScriptFixture s(L"function f(m, n) { return m.add(5) + ',' + m.find(4) + ',' + m.find(9) + ',' + n.find(1); }"
                    L"function add(m) { return m.add(9); } function remove(m) { return m.remove(4); }"
                    L"function none(m) { return m.remove(8); } function bad(m) { return m.add('x'); }");
    ASSERT_TRUE(s.compiled);
    GvMFInt32 empty;
    EXPECT_EQ(textOf(s.call(L"f", {wrap(m.list), wrap(empty)})), L"1,0,-1,-1");
    EXPECT_FALSE(m.list.isChanged()) << "adding a present value changes nothing";
    // The result is 1 although 9 lands at index 3, so it is not the position of the new element.
    EXPECT_EQ(textOf(s.call(L"add", {wrap(m.list)})), L"1");
    EXPECT_EQ(textOfField(m.list), L"[4, 5, 4, 9]");
    EXPECT_TRUE(m.list.isChanged());
    // Removes just the first match: 4, 5, 4, 9 becomes 5, 4, 9. The result is 1 here and 0 when
    // nothing matched.
    EXPECT_EQ(textOf(s.call(L"remove", {wrap(m.list)})), L"1");
    EXPECT_EQ(textOfField(m.list), L"[5, 4, 9]");
    EXPECT_EQ(textOf(s.call(L"none", {wrap(m.list)})), L"0");
    // The methods mark the list as changed but leave its connections alone, unlike element writes,
    // which fire.
    EXPECT_EQ(m.fired, 0) << "the methods send no event";
    EXPECT_EQ(s.call(L"bad", {wrap(m.list)}).tag(), VsTag::Undefined);
    EXPECT_TRUE(s.reporter.saw(Level::Error, L"MFInt32: Bad Argument for function add in function bad()"))
        << s.reporter.all();
}

TEST(VsMFields, NodeListMethods)
{
    GvNodeHandle a(new GvGroup);
    GvNodeHandle b(new GvTransform);
    // The second node stays unnamed, so getNamedNodes has one name to give.
    a.get()->setName(L"First");
    GvMFNode m;
    m.append(a.get());
    m.append(b.get());
    // A null entry in the list checks that the searches below cope with it.
    m.append(nullptr);
    ScriptFixture s(L"function names(m) { return m.getNamedNodes(); }"
                    L"function byName(m, t) { return m.findByType(t); }"
                    L"function element(m, i) { return m[i]; }"
                    L"function find(m, n) { return m.find(n); }"
                    L"function remove(m, n) { return m.remove(n); }"
                    L"function bad(m) { return m.find(3); }");
    ASSERT_TRUE(s.compiled);
    EXPECT_EQ(textOf(s.call(L"names", {wrap(m)})), L"First");
    VsContext context;
    // Looked up by DEF name, as findByName does.
    EXPECT_EQ(s.call(L"byName", {wrap(m), text(L"First")}).getNode(context), a.get());
    EXPECT_EQ(s.call(L"byName", {wrap(m), text(L"NoSuchNameAnywhere")}).tag(), VsTag::Undefined);
    EXPECT_EQ(s.call(L"byName", {wrap(m), text(L"")}).tag(), VsTag::Undefined);

    // An element read from the list serves as the argument of find and remove, which must
    // recognize the node behind it.
    VsValue second = s.call(L"element", {wrap(m), VsValue(1.0)});
    ASSERT_NE(second.wrapper(), nullptr);
    EXPECT_EQ(second.getNode(context), b.get());
    EXPECT_EQ(textOf(s.call(L"find", {wrap(m), second})), L"1");
    // The result 1 reports success, and the count drops from three to two.
    EXPECT_EQ(textOf(s.call(L"remove", {wrap(m), second})), L"1");
    EXPECT_EQ(m.getCount(), 2);
    EXPECT_TRUE(m.isChanged());
    EXPECT_EQ(s.call(L"bad", {wrap(m)}).tag(), VsTag::Undefined);
    EXPECT_TRUE(s.reporter.saw(Level::Error, L"MFNode:Bad Argument for function find in function bad()")) << s.reporter.all();
}

TEST(VsMFields, VertexTransformMovesTheRangesPoints)
{
    // The arguments are the points, the ranges, and then translation, rotation, scale, scale
    // orientation and center. Trailing ones may be left out, as f does.
    ScriptFixture s(L"function f(out, p, r, t) { out.setByVertexTransform(p, r, t); }"
                    L"function g(out, p, r, t, rot, sc, so, c) { out.setByVertexTransform(p, r, t, rot, sc, so, c); }"
                    L"function w(out, p, r, i, wt, t) { out.setByVertexTransformWeighted(p, r, i, wt, t); }"
                    L"function pop(out, p, r, t) { out.setByVertexTransformPop(p, r, t); }",
                    L"f");
    ASSERT_TRUE(s.compiled);
    GvMFVec3f points;
    points.fromText(L"[0 0 0, 1 0 0, 2 0 0]");
    GvMFVec3f translation;
    translation.fromText(L"[0 1 0, 0 0 5]");
    GvMFInt32 ranges;

    // One triple (0, 0, 2) and one translation: the first two points move, the third is copied as it was.
    Watched<GvMFVec3f> out;
    // A triple holds a level, a first point and an end that is not included.
    ranges.fromText(L"[0 0 2]");
    s.call(L"f", {wrap(out.list), wrap(points), wrap(ranges), wrap(translation)});
    EXPECT_EQ(textOfField(out.list), L"[0 1 0, 1 1 0, 2 0 0]");
    // One event for the whole operation, not one for each point moved.
    EXPECT_EQ(out.fired, 1);

    // No ranges: the output stays as it was and sends nothing.
    Watched<GvMFVec3f> untouched;
    ranges.fromText(L"[]");
    s.call(L"f", {wrap(untouched.list), wrap(points), wrap(ranges), wrap(translation)});
    EXPECT_EQ(untouched.list.getCount(), 0);
    EXPECT_EQ(untouched.fired, 0);

    // A child level applies its own transform first, then its parent's.
    GvMFVec3f fresh;
    ranges.fromText(L"[0 0 1, 1 1 3]");
    s.call(L"f", {wrap(fresh), wrap(points), wrap(ranges), wrap(translation)});
    // Point 1 belongs to level 1: it moves by 0 0 5 and then by its parent's 0 1 0, from 1 0 0 to
    // 1 1 5. Point 0 gets just the level 0 move.
    EXPECT_EQ(textOfField(fresh), L"[0 1 0, 1 1 5, 2 1 5]");

    // Rotation, scale and center: a quarter turn about z around the center 1 0 0, after scaling by 2.
    GvMFVec3f turned;
    GvMFRotation rotation;
    rotation.fromText(L"[0 0 1 1.5707963]");
    GvMFVec3f scale;
    scale.fromText(L"[2 2 2]");
    GvMFRotation orientation;
    orientation.fromText(L"[0 0 1 0]");
    GvMFVec3f center;
    center.fromText(L"[1 0 0]");
    // An empty list stands for a transform part that is not used, here the translation.
    GvMFVec3f none;
    ranges.fromText(L"[0 2 3]");
    // Point 2 0 0 is 1 0 0 relative to the center. Scaling makes it 2 0 0, the quarter turn 0 2 0,
    // and adding the center back gives 1 2 0. The other two points lie outside the range and are
    // copied.
    s.call(L"g", {wrap(turned), wrap(points), wrap(ranges), wrap(none), wrap(rotation), wrap(scale),
                  wrap(orientation), wrap(center)});
    GvMFVec3f expected;
    expected.fromText(L"[0 0 0, 1 0 0, 1 2 0]");
    // The angle is a rounded quarter turn, so the results are compared with a tolerance.
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(turned[i].x, expected[i].x, 1e-5) << i;
        EXPECT_NEAR(turned[i].y, expected[i].y, 1e-5) << i;
        EXPECT_NEAR(turned[i].z, expected[i].z, 1e-5) << i;
    }

    // Weighted: the output starts at zero and sums the weighted moves of the listed vertices.
    GvMFVec3f weighted;
    GvMFInt32 indices;
    indices.fromText(L"[1 1 2]");
    GvMFFloat weights;
    weights.fromText(L"[0.5 0.5 1]");
    // The ranges here select entries of the index and weight lists, not points directly.
    ranges.fromText(L"[0 0 1, 1 1 3]");
    s.call(L"w", {wrap(weighted), wrap(points), wrap(ranges), wrap(indices), wrap(weights), wrap(translation)});
    // Vertex 1 is listed twice with weight 0.5: half of 1 1 0 from level 0 plus half of 1 1 5 from
    // level 1 gives 1 1 2.5. Vertex 0 is not listed and stays zero.
    EXPECT_EQ(textOfField(weighted), L"[0 0 0, 1 1 2.5, 2 1 5]");
    // One list as both points and output: the points are read before the output is cleared.
    GvMFVec3f same;
    same.fromText(L"[0 0 0, 1 0 0, 2 0 0]");
    s.call(L"w", {wrap(same), wrap(same), wrap(ranges), wrap(indices), wrap(weights), wrap(translation)});
    EXPECT_EQ(textOfField(same), L"[0 0 0, 1 1 2.5, 2 1 5]");

    // Pop: entries push levels (k, first, end); a negative entry pops.
    GvMFVec3f popped;
    // After the pop the level for point 1 stands alone, giving 1 0 5. The next entry pushes the
    // same translation on top of it, so point 2 moves by 5 twice and ends at 2 0 10.
    ranges.fromText(L"[0 0 1, -1, 1 1 2, 1 2 3]");
    s.call(L"pop", {wrap(popped), wrap(points), wrap(ranges), wrap(translation)});
    EXPECT_EQ(textOfField(popped), L"[0 1 0, 1 0 5, 2 0 10]");
    EXPECT_TRUE(s.errors().empty()) << s.reporter.all();
}

TEST(VsMFields, VertexTransformRefusesRangesOutsideItsLists)
{
    // Positions count from zero, so the second r stands at 5, where a rotation list is expected.
    // The ranges themselves are still judged, and their refusal reports all seven arguments.
    ScriptFixture s(L"function f(out, p, r, t) { return out.setByVertexTransform(p, r, t, t, t, r, t); }"
                    L"function w(out, p, r, i, wt) { out.setByVertexTransformWeighted(p, r, i, wt); }"
                    L"function pop(out, p, r) { out.setByVertexTransformPop(p, r); }"
                    L"function missing(out, p) { out.setByVertexTransform(p); }",
                    L"f");
    ASSERT_TRUE(s.compiled);
    GvMFVec3f points;
    points.fromText(L"[0 0 0, 1 0 0]");
    GvMFVec3f translation;
    translation.fromText(L"[0 1 0]");
    GvMFInt32 ranges;
    const std::wstring refused =
        L"MFVec3f:Bad Argument for function setByVertexTransform . (Num Args = 7) in function f()";
    // In turn: an end beyond the two points, a negative first point, a negative level, an
    // incomplete triple, a level far too high, and a valid triple followed by a bad one. The last
    // row shows that no event goes out for the part that was valid.
    for (const wchar_t* bad : {L"[0 0 3]", L"[0 -1 1]", L"[-1 0 1]", L"[0 0]", L"[5000 0 1]", L"[0 0 1, 0 1 9]"}) {
        Watched<GvMFVec3f> out;
        ranges.fromText(bad);
        // Messages pile up across calls, so they are cleared to tie each check to its own row.
        // Those of the last row are kept for the check after the loop.
        s.reporter.clear();
        s.call(L"f", {wrap(out.list), wrap(points), wrap(ranges), wrap(translation)});
        EXPECT_TRUE(s.reporter.saw(Level::Error, refused)) << bad << ": " << s.reporter.all();
        EXPECT_EQ(out.fired, 0) << bad;
    }
    // The wrong argument type at 5 is reported and then left out.
    EXPECT_TRUE(s.reporter.saw(Level::Error, L"script error: bad argument value 5, MFRotation expected in function f()"));

    // An output shorter than the range is refused as well.
    GvMFVec3f shortOutput;
    // Empty outputs in these tests are sized to fit, but one that already has elements is not
    // enlarged. One element is too few for a range ending at 2, and its content must survive.
    shortOutput.fromText(L"[9 9 9]");
    ranges.fromText(L"[0 0 2]");
    s.reporter.clear();
    s.call(L"f", {wrap(shortOutput), wrap(points), wrap(ranges), wrap(translation)});
    EXPECT_TRUE(s.reporter.saw(Level::Error, refused));
    EXPECT_EQ(textOfField(shortOutput), L"9 9 9");

    // Weighted: a negative vertex index, a range beyond the indices and too few weights are refused; an index
    // at or beyond the points ends the walk.
    GvMFFloat weights;
    weights.fromText(L"[1 1]");
    GvMFInt32 indices;
    // There are two points and two weights in each row. In the fourth row three indices exceed the
    // two weights, which is refused even though the range uses just the first.
    struct WeightedCase {
        const wchar_t* ranges;
        const wchar_t* indices;
        bool refused;
    } weightedCases[] = {
        {L"[0 0 2]", L"[0 -1]", true},
        {L"[0 0 3]", L"[0 1]", true},
        {L"[0 -1 1]", L"[0 1]", true},
        {L"[0 0 1]", L"[0 1 1]", true},
        {L"[0 0 2]", L"[7 1]", false},
    };
    for (const WeightedCase& c : weightedCases) {
        GvMFVec3f out;
        ranges.fromText(c.ranges);
        indices.fromText(c.indices);
        s.reporter.clear();
        s.call(L"w", {wrap(out), wrap(points), wrap(ranges), wrap(indices), wrap(weights)});
        EXPECT_EQ(s.reporter.saw(Level::Error, L"MFVec3f:Bad Argument for function setByVertexTransformWeighted"),
                  c.refused)
            << c.ranges << " " << c.indices << ": " << s.reporter.all();
        if (!c.refused) {
            // Index 7 stops the walk before the valid index 1 is reached, so the output has its
            // full size but nothing was added to it.
            EXPECT_EQ(textOfField(out), L"[0 0 0, 0 0 0]");
        }
    }

    // Pop: an entry running past the list, or a range beyond the points.
    for (const wchar_t* bad : {L"[0 0]", L"[0 0 1, -1, 0 1 3]", L"[0 -2 1]"}) {
        // A new output for each row keeps one refusal from affecting the next.
        GvMFVec3f out;
        ranges.fromText(bad);
        s.reporter.clear();
        s.call(L"pop", {wrap(out), wrap(points), wrap(ranges)});
        EXPECT_TRUE(s.reporter.saw(Level::Error, L"MFVec3f:Bad Argument for function setByVertexTransformPop . "
                                                 L"(Num Args = 2) in function pop()"))
            << bad << ": " << s.reporter.all();
    }

    s.reporter.clear();
    GvMFVec3f out;
    // Without ranges the call is refused, and the message gives the number of arguments received.
    s.call(L"missing", {wrap(out), wrap(points)});
    EXPECT_TRUE(s.reporter.saw(Level::Error, L"(Num Args = 1) in function missing()")) << s.reporter.all();
}

TEST(VsMFields, BoundingBoxOfThePoints)
{
    ScriptFixture s(L"function f(m) { return m.getBBox(); } function g(m) { return m.getBBox(1); }");
    ASSERT_TRUE(s.compiled);
    GvMFVec3f empty;
    VsValue none = s.call(L"f", {wrap(empty)});
    ASSERT_EQ(none.tag(), VsTag::Number);
    // No points means no box: the script gets the number 0 instead of a box object.
    EXPECT_EQ(none.number(), 0.0);
    GvMFVec3f points;
    points.fromText(L"[1 5 -2, -3 0 4]");
    VsValue box = s.call(L"f", {wrap(points)});
    // Smallest and largest values are taken for each axis separately: x runs from -3 to 1, y from
    // 0 to 5 and z from -2 to 4. Neither corner is one of the points.
    EXPECT_EQ(textOf(box), L"[-3 0 -2, 1 5 4]");
    VsContext context;
    // The returned box must count as set, not as a field still at its default.
    EXPECT_FALSE(box.wrapper()->field(context)->isDefault());
    // getBBox takes no arguments, so passing one is refused with undefined.
    EXPECT_EQ(s.call(L"g", {wrap(points)}).tag(), VsTag::Undefined);
    EXPECT_TRUE(s.reporter.saw(Level::Error, L"MFVec3f:Bad Argument for function getBBox . (Num Args = 1) in function g()"));
}

TEST(VsMFields, PathWrapper)
{
    GvNodeHandle group(new GvGroup);
    GvNodeHandle transform(new GvTransform);
    static_cast<GvTransform*>(transform.get())->translation.setValue(1.0f, 2.0f, 3.0f);
    GvMFNode nodes;
    nodes.append(group.get());
    nodes.append(transform.get());
    // A path is built either from one node list or from several single nodes. Reading p[5] of a
    // two-node path gives NULL and no error, unlike the bad index error of a list.
    ScriptFixture s(L"function f(n) { var p = new SFPath(n); var e = p[1]; return p.length + ',' + e.getType() + ',' + p[5]; }"
                    L"function m(n) { return new SFPath(n).getGlobalMatrix(); }"
                    L"function e() { return new SFPath().getGlobalMatrix(); }"
                    L"function set(n, g) { var p = new SFPath(n); p[0] = null; p[4] = g; return p[0] + ',' + p.length; }"
                    L"function several(g, t) { var p = new SFPath(g, t); return p.length; }"
                    L"function other(n) { return new SFPath(n).other(); }");
    ASSERT_TRUE(s.compiled);
    // An element is a node value: getType names its node type.
    EXPECT_EQ(textOf(s.call(L"f", {wrap(nodes)})), L"2,Transform,NULL");
    VsValue matrix = s.call(L"m", {wrap(nodes)});
    ASSERT_NE(matrix.wrapper(), nullptr);
    VsContext context;
    const Matrix& global = static_cast<GvSFMatrix*>(matrix.wrapper()->field(context))->getValue();
    // The translation sits in the last row of the matrix. The group adds nothing, so the
    // transform's 1 2 3 appears unchanged.
    EXPECT_EQ(global.m[3][0], 1.0f);
    EXPECT_EQ(global.m[3][1], 2.0f);
    EXPECT_EQ(global.m[3][2], 3.0f);
    // A path without nodes has no matrix to give, so the result is null.
    EXPECT_EQ(s.call(L"e").tag(), VsTag::Null);
    GvSFNode first;
    first.setValue(group.get(), false);
    // Index 0 exists and takes the null, which keeps its place in the path. Index 4 is past the
    // end, and the length stays 2 because a path does not grow on writing.
    EXPECT_EQ(textOf(s.call(L"set", {wrap(nodes), wrap(first)})), L"NULL,2");
    GvSFNode second;
    second.setValue(transform.get(), false);
    EXPECT_EQ(textOf(s.call(L"several", {wrap(first), wrap(second)})), L"2");
    EXPECT_EQ(s.call(L"other", {wrap(nodes)}).tag(), VsTag::Undefined);
    // Covers the call of the unknown method as well: it gives undefined without an error.
    EXPECT_TRUE(s.errors().empty()) << s.reporter.all();
}

}  // namespace
