/*
 * Checks the wrappers through which scripts reach native fields: number conversion, equality,
 * construction from text, list length, finding a Script node's field, and which types have a
 * wrapper. Behaviour that shows in a script's result is run as script text through runScript or a
 * fixture. Where the native field or its flags matter, the test calls assign, evaluate or
 * setMember itself and passes the context in which the wrapper should act; the result then comes
 * back through the first parameter. FieldHost supplies the nodes for the test in which one wrapper
 * serves two of them.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ScriptTestSupport.h"
#include "script/VsConversions.h"
#include "script/VsFieldWrappers.h"
#include "script/VsMemberNames.h"
#include "vrml/GvNumericFields.h"

namespace {

using testsupport::Level;
using testsupport::ScriptFixture;
using testsupport::textOf;

// What f() returns, as text.
std::wstring runScript(const wchar_t* body)
{
    ScriptFixture s(std::wstring(L"function f() { ") + body + L" }");
    EXPECT_TRUE(s.compiled) << s.reporter.all();
    return textOf(s.call(L"f"));
}

// A Script node whose interface is one field list of the test's.
class FieldHost final : public VsScriptHost {
public:
    VsScriptState scriptState() const override { return VsScriptState::Initialized; }
    VsProgram* scriptProgram() const override { return nullptr; }
    void initializeScript() override {}
    const wchar_t* scriptDefName() const override { return L""; }
    const wchar_t* scriptLocation() const override { return L""; }
    GvBrowserServices* scriptBrowser() const override { return browser; }
    // An index outside the list gives null. The sign is tested first, because a negative index
    // cast to size_t would become a huge position.
    GvField* scriptField(int32_t index) const override
    {
        return index >= 0 && index < static_cast<int32_t>(fields.size()) ? fields[static_cast<size_t>(index)] : nullptr;
    }
    // Borrowed pointers: the host deletes none of them, so the fields must outlive it.
    std::vector<GvField*> fields;
    // Null unless the test sets it. Only the node whose writes are expected to report needs one.
    GvBrowserServices* browser = nullptr;
};

TEST(VsFieldWrappers, ScalarNumberRules)
{
    testsupport::RecordingReporter reporter;
    testsupport::ReportingContext reporting(&reporter);
    VsContext& context = reporting.context;
    // stored is the value read back as a double. SFInt32 cuts toward zero, so -2.9 gives -2.
    // SFFloat rounds to float, so 0.1 comes back as 0.1f widened, while SFDouble keeps it exactly.
    // Null counts as 0 for SFBool, and a numeric text is converted.
    struct Case {
        int32_t typeId;
        VsValue value;
        double stored;
    } cases[] = {
        {GvFieldTypeId::SFInt32, VsValue(2.9), 2.0},
        {GvFieldTypeId::SFInt32, VsValue(-2.9), -2.0},
        {GvFieldTypeId::SFFloat, VsValue(0.1), static_cast<double>(0.1f)},
        {GvFieldTypeId::SFDouble, VsValue(0.1), 0.1},
        {GvFieldTypeId::SFTime, VsValue(3.5), 3.5},
        {GvFieldTypeId::SFBool, VsValue::nullValue(), 0.0},
        {GvFieldTypeId::SFFloat, testsupport::text(L"1.5"), 1.5},
    };
    for (const Case& c : cases) {
        // A new wrapper for each case, so that the default flag checked below can only have been
        // cleared by this assignment.
        VsExprRef holder(VsField::create(c.typeId));
        auto* wrapper = static_cast<VsField*>(holder.get());
        VsValue out;
        wrapper->assign(out, c.value, context);
        EXPECT_FALSE(wrapper->field(context)->isDefault()) << c.typeId;
        VsValue read;
        wrapper->evaluate(read, context);
        ASSERT_EQ(read.tag(), VsTag::Number);
        EXPECT_EQ(read.number(), c.stored) << c.typeId;
    }
    // A fresh SFTime is -1; undefined is no number.
    VsExprRef time(VsField::create(GvFieldTypeId::SFTime));
    VsValue read;
    time.get()->evaluate(read, context);
    EXPECT_EQ(read.number(), -1.0);
    VsValue out;
    static_cast<VsField*>(time.get())->assign(out, VsValue(), context);
    EXPECT_EQ(out.tag(), VsTag::Undefined);
    EXPECT_TRUE(reporter.saw(Level::Error, L"script error: Variable Assigment, bad expression in "));
}

TEST(VsFieldWrappers, EqualityFollowsTheTypeTable)
{
    // SFInt32 wrappers compare fields; SFFloat and SFString wrappers compare values.
    EXPECT_EQ(runScript(L"var a = new SFInt32(3); var b = new SFInt32(3); return a == b;"), L"0");
    // The same wrapper is the same field and so equal to itself, where two fields both holding 3
    // were not.
    EXPECT_EQ(runScript(L"var a = new SFInt32(3); return a == a;"), L"1");
    EXPECT_EQ(runScript(L"var a = new SFFloat(3); var b = new SFFloat(3); return a == b;"), L"1");
    EXPECT_EQ(runScript(L"var a = new SFFloat(3); var b = new SFFloat(4); return a == b;"), L"0");
}

TEST(VsFieldWrappers, ConstructorReportsAnUnreadableString)
{
    ScriptFixture s(L"function f() { var v = new SFFloat('abc'); var w = new SFVec3f('1 2 3'); }");
    ASSERT_TRUE(s.compiled);
    s.call(L"f");
    // The list holds just one message, so the second constructor, whose text is readable, reported
    // nothing.
    EXPECT_EQ(s.errors(), std::vector<std::wstring>{L"script error: init by string 'abc' in function f()\n"});
}

TEST(VsFieldWrappers, ListLengthGrowsWithZerosRefusesNegativeAndHugeCounts)
{
    testsupport::RecordingReporter reporter;
    testsupport::ReportingContext reporting(&reporter);
    VsContext& context = reporting.context;
    GvMFFloat list;
    const float values[] = {1, 2, 3};
    list.setValues(3, values);
    // Filling the list may mark it as changed. Clearing the flag here means that, if it is set
    // later, the resizing did it.
    list.clearChanged();
    // The wrapper works on the local list, so its count, values and flags can be checked directly.
    VsExprRef holder(VsField::create(GvFieldTypeId::MFFloat, false, &list, true));
    auto* wrapper = static_cast<VsField*>(holder.get());
    const GAtom length = vsMemberNames().length;
    VsValue out;
    // Growing from 3 to 5 keeps 1, 2, 3 and appends two zeros.
    wrapper->setMember(out, length, VsValue(5.0), context);
    EXPECT_EQ(out.number(), 5.0);
    ASSERT_EQ(list.getCount(), 5);
    EXPECT_EQ(list.get1Value(2), 3.0f);
    EXPECT_EQ(list.get1Value(3), 0.0f);
    EXPECT_EQ(list.get1Value(4), 0.0f);
    EXPECT_FALSE(list.hasFlag(GvField::kChanged)) << "resizing sends no event";

    // A refused count leaves the list at five elements, and out still reads 5.
    wrapper->setMember(out, length, VsValue(-1.0), context);
    EXPECT_EQ(out.number(), 5.0);
    EXPECT_TRUE(reporter.saw(Level::Error, L"length Assigment, negative index in "));
    // 1e12 does not fit a 32-bit count, so it has to be judged as a double before any narrowing.
    wrapper->setMember(out, length, VsValue(1e12), context);
    EXPECT_EQ(out.number(), 5.0);
    EXPECT_TRUE(reporter.saw(Level::Error, L"elements is too many in "));
    // A fresh value, because out still holds 5. A text is refused in two steps: the length rule
    // reports a bad expression, then the general message says the member cannot be assigned.
    VsValue refused;
    wrapper->setMember(refused, length, testsupport::text(L"x"), context);
    EXPECT_EQ(refused.tag(), VsTag::Undefined);
    EXPECT_TRUE(reporter.saw(Level::Error, L"length Assigment, bad expression in "));
    EXPECT_TRUE(reporter.saw(Level::Error, L"script error: Unimplemented property assign length in "));
    EXPECT_EQ(list.getCount(), 5);
}

TEST(VsFieldWrappers, ScriptFieldWrappersResolveThroughTheRunningNode)
{
    testsupport::RecordingReporter reporter;
    RecordingBrowserServices browser;
    // Messages raised while a script runs in node a travel through its browser services to this
    // reporter.
    browser.reporter = &reporter;
    GvSFFloat first(1.0f);
    GvSFFloat second(2.0f);
    FieldHost a;
    FieldHost b;
    a.browser = &browser;
    a.fields = {&first};
    b.fields = {&second};
    // One wrapper serves both nodes.
    VsExprRef variable(VsField::createForScriptField(GvFieldTypeId::SFFloat, false, 0));
    auto* wrapper = static_cast<VsField*>(variable.get());
    // The context decides the node: the same wrapper writes first through inA and reads second
    // through inB.
    VsContext inA(&a);
    VsContext inB(&b);
    VsValue out;
    wrapper->assign(out, VsValue(5.0), inA);
    EXPECT_EQ(first.getValue(), 5.0f);
    EXPECT_FALSE(first.isDefault());
    // The write in a must not reach the field that b has at the same index.
    EXPECT_EQ(second.getValue(), 2.0f);
    wrapper->evaluate(out, inB);
    EXPECT_EQ(out.number(), 2.0);

    // The variable of an eventIn is read-only.
    VsField* readOnly = VsField::create(GvFieldTypeId::SFInt32, true);
    VsExprRef holder(readOnly);
    VsValue result;
    readOnly->assign(result, VsValue(1.0), inA);
    EXPECT_EQ(result.tag(), VsTag::Undefined);
    auto* generic = VsField::create(GvFieldTypeId::SFVec3f, true);
    VsExprRef genericHolder(generic);
    generic->assign(result, VsValue(1.0), inA);
    EXPECT_EQ(result.tag(), VsTag::Undefined);
    // Both read-only writes give undefined, yet exactly one message is expected: one of the two
    // wrappers refuses silently.
    EXPECT_EQ(reporter.count(Level::Error, L"script error: can not assign to readonly variable in "), 1u)
        << reporter.all();
}

TEST(VsFieldWrappers, TypesWithoutARowHaveNoWrapper)
{
    // A type without a row gives null rather than an empty wrapper, so callers of create must
    // check the pointer.
    for (int32_t id : {GvFieldTypeId::SFEnum, GvFieldTypeId::SFLong, GvFieldTypeId::MFColorRGBA,
                       GvFieldTypeId::SFVec4d, 99})
        EXPECT_EQ(VsField::create(id), nullptr) << id;
    for (const VsWrapperType& row : {*vsWrapperType(GvFieldTypeId::SFPath), *vsWrapperType(GvFieldTypeId::MFVec3d),
                                     *vsWrapperType(kVsDateTypeId), *vsWrapperType(GvFieldTypeId::SFMatrix)}) {
        // Built from the row's id, the wrapper must report the row's own name, which ties the type
        // table and the factory together.
        VsExprRef wrapper(VsField::create(row.typeId));
        ASSERT_NE(wrapper.get(), nullptr) << row.name;
        EXPECT_STREQ(static_cast<VsField*>(wrapper.get())->getTypeName(), row.name);
    }
}

}  // namespace
