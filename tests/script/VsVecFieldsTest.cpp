#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ScriptTestSupport.h"
#include "script/VsFieldWrappers.h"
#include "script/VsMemberNames.h"
#include "script/VsVecFields.h"
#include "vrml/GvConnection.h"
#include "vrml/GvRotationFields.h"
#include "vrml/GvVectorFields.h"

namespace {

using testsupport::Level;
using testsupport::ScriptFixture;
using testsupport::textOf;

// What f() returns, as text, with the messages it reported.
struct ScriptRun {
    std::wstring result;
    std::vector<std::wstring> errors;
};

ScriptRun runScript(const std::wstring& body, bool echo = false)
{
    ScriptFixture s(L"function f() { " + body + L" }");
    EXPECT_TRUE(s.compiled) << s.reporter.all();
    s.reporter.setEchoErrorsAsStatus(echo);
    ScriptRun run{textOf(s.call(L"f")), s.errors()};
    return run;
}

std::wstring run(const std::wstring& body) { return runScript(body).result; }

// A new wrapper of the type owning a field with the components.
VsExprRef makeVector(int32_t typeId, const std::vector<double>& values)
{
    double components[4] = {};
    for (size_t i = 0; i < values.size() && i < 4; ++i) components[i] = values[i];
    return VsExprRef(VsComponentField::make(typeId, components));
}

VsComponentField* wrapperOf(const VsExprRef& ref) { return static_cast<VsComponentField*>(ref.get()); }

// Counts the write-back notices a wrapper gives itself.
class CountingVec3f final : public VsSFVec3f {
public:
    explicit CountingVec3f(GvField* field) : VsSFVec3f(field, true) {}
    int changes = 0;

protected:
    void fieldChanged(VsContext&) override { ++changes; }
};

TEST(VsVecFields, AssignmentConvertsBetweenVectorTypes)
{
    namespace Id = GvFieldTypeId;
    const float third = 1.0f * (1.0f / 3.0f);
    struct Case {
        int32_t into;
        int32_t from;
        std::vector<double> source;
        std::vector<double> expected;
    } cases[] = {
        {Id::SFVec3f, Id::SFVec4f, {2, 4, 6, 2}, {1, 2, 3}},
        {Id::SFVec3f, Id::SFVec4f, {2, 4, 6, 0}, {2, 4, 6}},
        {Id::SFVec3f, Id::SFVec4f, {1, 2, 3, 3}, {third, 2.0f * (1.0f / 3.0f), 3.0f * (1.0f / 3.0f)}},
        {Id::SFVec3d, Id::SFVec4f, {1, 2, 3, 3}, {third, 2.0f * (1.0f / 3.0f), 3.0f * (1.0f / 3.0f)}},
        {Id::SFVec4f, Id::SFColor, {0.5, 0.25, 1}, {0.5, 0.25, 1, 1}},
        {Id::SFVec4f, Id::SFVec2f, {1, 2}, {1, 2, 0, 1}},
        {Id::SFVec3d, Id::SFVec2f, {1, 2}, {1, 2, 0}},
        {Id::SFVec3f, Id::SFVec3d, {0.1, 2, 3}, {0.1f, 2, 3}},
        {Id::SFVec4f, Id::SFVec3d, {0.1, 2, 3}, {0.1f, 2, 3, 1}},
        {Id::SFVec3d, Id::SFVec3d, {0.1, 2, 3}, {0.1, 2, 3}},
    };
    testsupport::RecordingReporter reporter;
    testsupport::ReportingContext reporting(&reporter);
    VsContext& context = reporting.context;
    for (const Case& c : cases) {
        VsExprRef target = makeVector(c.into, {});
        VsExprRef source = makeVector(c.from, c.source);
        GvField* field = wrapperOf(target)->field(context);
        field->setDefault(true);
        field->clearChanged();
        VsValue out;
        wrapperOf(target)->assign(out, VsValue(source.get()), context);
        EXPECT_EQ(out.object(), source.get());
        double got[4];
        ASSERT_TRUE(wrapperOf(target)->components(context, got));
        for (size_t i = 0; i < c.expected.size(); ++i) EXPECT_EQ(got[i], c.expected[i]) << c.into << "<-" << c.from << " " << i;
        EXPECT_FALSE(field->isDefault());
        EXPECT_TRUE(field->isChanged()) << "the conversion sends the field";
    }
    EXPECT_TRUE(reporter.errors().empty()) << reporter.all();
}

TEST(VsVecFields, AssignmentRefusesWhatDoesNotConvert)
{
    namespace Id = GvFieldTypeId;
    testsupport::RecordingReporter reporter;
    testsupport::ReportingContext reporting(&reporter);
    VsContext& context = reporting.context;
    // Two-component vectors and colours take only their own type; a rotation is no vector.
    const std::pair<int32_t, int32_t> refused[] = {
        {Id::SFVec2f, Id::SFVec3f}, {Id::SFColor, Id::SFVec3f}, {Id::SFVec3f, Id::SFRotation}};
    for (const auto& [into, from] : refused) {
        VsExprRef target(VsField::create(into));
        VsExprRef source(VsField::create(from));
        VsValue out;
        static_cast<VsField*>(target.get())->assign(out, VsValue(source.get()), context);
        EXPECT_EQ(out.tag(), VsTag::Undefined);
    }
    EXPECT_EQ(reporter.count(Level::Error, L"script error: Variable Assigment, type mismatch in "), 3u);

    // Read-only: refused before any conversion.
    VsExprRef target(VsField::create(Id::SFVec3f, true));
    VsExprRef source = makeVector(Id::SFVec4f, {1, 2, 3, 1});
    VsValue out;
    wrapperOf(target)->assign(out, VsValue(source.get()), context);
    double got[4];
    wrapperOf(target)->components(context, got);
    EXPECT_EQ(got[0], 0.0);
    EXPECT_TRUE(reporter.saw(Level::Error, L"script error: can not assign to readonly variable in "));

    // Strings are parsed by the field.
    VsValue parsed;
    VsExprRef text = makeVector(Id::SFVec3f, {});
    wrapperOf(text)->assign(parsed, testsupport::text(L"4 5 6"), context);
    wrapperOf(text)->components(context, got);
    EXPECT_EQ(got[2], 6.0);
}

TEST(VsVecFields, ComponentsByIndexAndMember)
{
    EXPECT_EQ(run(L"var v = new SFVec3f(7); return v;"), L"7 0 0");
    EXPECT_EQ(run(L"var v = new SFVec3f(1, 2, 3); v.y = 5; v[2] = 9; return v;"), L"1 5 9");
    EXPECT_EQ(run(L"var v = new SFVec4f(1, 2, 3, 4); return v.w + v[0];"), L"5");
    EXPECT_EQ(run(L"var v = new SFVec2d(0.1, 2); return v.x;"), L"0.1");

    const ScriptRun w = runScript(L"var v = new SFVec3f(1, 2, 3); return v.w;");
    EXPECT_EQ(w.result, L"undefined");
    EXPECT_EQ(w.errors, std::vector<std::wstring>{L"script error: Unimplemented property w in function f()\n"});

    const ScriptRun outside = runScript(L"var v = new SFVec3f(1, 2, 3); return v[3];");
    EXPECT_EQ(outside.result, L"undefined");
    EXPECT_TRUE(outside.errors.empty());

    // A component that is not a number is refused, and reported only while the reporter echoes.
    const ScriptRun quiet = runScript(L"var v = new SFVec3f(1, 2, 3); v.x = 'a'; return v;");
    EXPECT_EQ(quiet.result, L"1 2 3");
    EXPECT_TRUE(quiet.errors.empty());
    const ScriptRun echoed = runScript(L"var v = new SFVec3f(1, 2, 3); v.x = 'a'; v[5] = 1;", true);
    EXPECT_EQ(echoed.errors, (std::vector<std::wstring>{L"SFVec3f:Bad assignment in function f()\n",
                                                        L"SFVec3f:Bad assignment in function f()\n"}));
}

TEST(VsVecFields, ComponentWritesSendTheFieldAndNoticeOncePerWrite)
{
    testsupport::RecordingReporter reporter;
    testsupport::ReportingContext reporting(&reporter);
    VsContext& context = reporting.context;
    GvSFVec3f field;
    VsExprRef holder(new CountingVec3f(&field));
    auto* wrapper = static_cast<CountingVec3f*>(holder.get());
    VsValue out;
    wrapper->setMember(out, vsMemberNames().x, VsValue(2.0), context);
    EXPECT_EQ(field.getValue().x, 2.0f);
    EXPECT_TRUE(field.isChanged());
    EXPECT_FALSE(field.isDefault());
    wrapper->setElement(out, VsValue(3.0), 2, context);
    EXPECT_EQ(wrapper->changes, 2);
    // Refused writes notice nothing.
    wrapper->setElement(out, VsValue(3.0), 3, context);
    wrapper->setMember(out, vsMemberNames().y, testsupport::text(L"a"), context);
    EXPECT_EQ(wrapper->changes, 2);
    // A converted assignment notices once.
    VsExprRef source = makeVector(GvFieldTypeId::SFVec4f, {2, 4, 6, 2});
    wrapper->assign(out, VsValue(source.get()), context);
    EXPECT_EQ(wrapper->changes, 3);
    EXPECT_EQ(field.getValue().z, 3.0f);
}

TEST(VsVecFields, Arithmetic)
{
    struct Case {
        const wchar_t* body;
        const wchar_t* result;
    } cases[] = {
        {L"return new SFVec3f(0, 0, 0).normalize();", L"0 0 0"},
        {L"return new SFVec3f(3, 4, 0).normalize();", L"0.6 0.8 0"},
        {L"return new SFVec3f(1, 2, 3).divide(0);", L"0 0 0"},
        {L"return new SFVec3f(2, 4, 6).divide(2);", L"1 2 3"},
        {L"return new SFVec2f(3, 4).length();", L"5"},
        {L"return new SFVec3d(2, 3, 6).length();", L"7"},
        {L"return new SFVec2f(1, 2).add(new SFVec2f(3, 4));", L"4 6"},
        {L"return new SFVec3f(1, 2, 3).subtract(new SFVec3f(1, 1, 1));", L"0 1 2"},
        {L"return new SFVec4f(1, 2, 3, 4).dot(new SFVec4f(1, 1, 1, 1));", L"10"},
        {L"return new SFVec3f(1, 0, 0).cross(new SFVec3f(0, 1, 0));", L"0 0 1"},
        {L"return new SFVec3d(0, 1, 0).cross(new SFVec3d(1, 0, 0));", L"0 0 -1"},
        {L"return new SFVec3f(1, -2, 3).negate();", L"-1 2 -3"},
        {L"return new SFVec4f(1, 2, 3, 4).multiply(2);", L"2 4 6 8"},
        // SFVec4f takes the first vector of any number; the others take exactly one.
        {L"return new SFVec4f(1, 2, 3, 4).add(new SFVec4f(1, 1, 1, 1), 7);", L"2 3 4 5"},
        {L"return new SFVec3f(1, 2, 3).add(new SFVec3f(1, 1, 1), new SFVec3f());", L"undefined"},
        {L"return new SFVec3f(1, 2, 3).length(1);", L"undefined"},
        {L"return new SFVec2f(1, 2).cross(new SFVec2f(1, 2));", L"undefined"},
        // Single precision factors: SFVec2d multiplies its doubles by the float nearest 0.1.
        {L"return new SFVec2d(1, 1).multiply(0.1).x;", L"0.1000000014901161"},
        {L"return new SFVec3d(1, 1, 1).multiply(0.1).x;", L"0.1"},
        {L"return new SFVec3d(1, 1, 1).divide(10).x;", L"0.1"},
        {L"return new SFVec2d(1, 1).divide(10).x;", L"0.1000000014901161"},
        {L"return new SFVec3f(0.5, 0.5, 0.5).turbulence(0.5);", L"0"},
        {L"return new SFVec3f(1, 2, 3).noise();", L"0"},
        {L"return new SFVec3f(1, 2, 3) == new SFVec3f(1, 2, 3);", L"1"},
        {L"return new SFVec3f(1, 2, 3) == new SFVec3f(1, 2, 4);", L"0"},
        // Methods leave the vector unchanged.
        {L"var v = new SFVec3f(1, 2, 3); var w = v.negate(); w.x = 9; return v;", L"1 2 3"},
    };
    for (const Case& c : cases) EXPECT_EQ(run(c.body), c.result) << c.body;

    // The float nearest 0.1 differs from the double, so the SFVec2d case above really used it.
    EXPECT_NE(static_cast<double>(0.1f), 0.1);
    // Noise away from the lattice is not constant, and turbulence sums it over the octaves.
    EXPECT_NE(run(L"return new SFVec3f(0.3, 0.6, 0.2).noise();"), run(L"return new SFVec3f(0.7, 0.1, 0.4).noise();"));
    EXPECT_NE(run(L"return new SFVec4f(0.3, 0.6, 0.2, 1).turbulence();"), L"0");
}

TEST(VsVecFields, BadArgumentsReportWhileEchoing)
{
    const ScriptRun three = runScript(L"return new SFVec3f(1, 2, 3).add(5);", true);
    EXPECT_EQ(three.result, L"undefined");
    EXPECT_EQ(three.errors, (std::vector<std::wstring>{
                                L"script error: bad argument value 0, SFVec3f expected in function f() \n",
                                L"SFVec3f:Bad Argument for function add . (Num Args = 1) in function f()\n"}));
    const ScriptRun two = runScript(L"return new SFVec2d(1, 2).multiply('x');", true);
    EXPECT_EQ(two.errors, (std::vector<std::wstring>{L"script error: bad argument value 0, Number expected in function f() \n",
                                                     L"SFVec2d:Bad Argument for function multiply in function f()\n"}));
    // A start frequency that does not convert is reported by its conversion and the default 4 used.
    const ScriptRun turbulence = runScript(L"var v = new SFVec3f(0.3, 0.6, 0.2); return v.turbulence('x') == v.turbulence(4);", true);
    EXPECT_EQ(turbulence.result, L"1");
    EXPECT_EQ(turbulence.errors,
              std::vector<std::wstring>{L"script error: bad argument value 0, Number expected in function f() \n"});
}

}  // namespace

namespace {

// Counts the times the field it hangs on fires its connections (its routes).
class FiringCounter : public GvConnectionBase {
public:
    explicit FiringCounter(int32_t* fired) : fired_(fired) {}
    int32_t fire(GvField*) override
    {
        ++*fired_;
        return 0;
    }

private:
    int32_t* fired_;
};

std::wstring fieldText(const GvField& field)
{
    GString out;
    field.toText(out);
    return out.text() != nullptr ? out.text() : L"";
}

// Element references of vector, colour and rotation lists take the component writes and methods of the
// typed wrappers and write the element back into the list, firing its routes once per operation.
TEST(VsVecFields, ListElementsWriteBackThroughTheTypedWrappers)
{
    struct Case {
        const wchar_t* body;
        GvMField* list;
        const wchar_t* after;
        int32_t fires;
    };
    GvMFVec3f vectors;
    const Point3<float> points[] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
    vectors.setValues(3, points);
    GvMFRotation rotations;
    const Rotation turns[] = {{0, 1, 0, 1}};
    rotations.setValues(1, turns);
    GvMFColor colours;
    colours.setCount(2, true);
    GvMFVec2d flat;
    flat.setCount(1, true);
    const Case cases[] = {
        {L"m[2].x = 5;", &vectors, L"[1 2 3, 4 5 6, 5 8 9]", 1},
        {L"m[1][2] = 0;", &vectors, L"[1 2 3, 4 5 0, 5 8 9]", 1},
        {L"m[1].x = 'a'; m[1][3] = 1;", &vectors, L"[1 2 3, 4 5 0, 5 8 9]", 0},
        {L"m[0].angle = 2;", &rotations, L"0 1 0 2", 1},
        {L"m[0].setEulerDeg(90, 0, 0); m[0].x = 0;", &rotations, L"0 0 1 1.5708", 2},
        {L"m[1].setHSV(0, 1, 1);", &colours, L"[0 0 0, 1 0 0]", 1},
        {L"m[0].g = 0.5;", &colours, L"[0 0.5 0, 1 0 0]", 1},
        {L"m[0].y = 0.1;", &flat, L"0 0.1", 1},
    };
    for (const Case& c : cases) {
        int32_t fired = 0;
        c.list->addConnection(new FiringCounter(&fired));
        ScriptFixture s(std::wstring(L"function f(m) { ") + c.body + L" }");
        ASSERT_TRUE(s.compiled) << s.reporter.all();
        s.call(L"f", {VsValue(VsField::create(c.list->getTypeId(), false, c.list, true))});
        EXPECT_EQ(fieldText(*c.list), c.after) << c.body << "\n" << s.reporter.all();
        EXPECT_EQ(fired, c.fires) << c.body;
        c.list->removeAllConnections();
    }
    // A copy of an element is no reference: changing it leaves the list alone.
    int32_t fired = 0;
    vectors.addConnection(new FiringCounter(&fired));
    ScriptFixture s(L"function f(m) { var v = m[2]; v.x = 9; v = m[1].negate(); return v; }");
    ASSERT_TRUE(s.compiled);
    EXPECT_EQ(textOf(s.call(L"f", {VsValue(VsField::create(GvFieldTypeId::MFVec3f, false, &vectors, true))})),
              L"-4 -5 -0");
    EXPECT_EQ(fieldText(vectors), L"[1 2 3, 4 5 0, 5 8 9]");
    EXPECT_EQ(fired, 0);
}

}  // namespace
