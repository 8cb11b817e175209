/*
 * Checks SFRotation as scripts see it: constructors, elements, composition, Euler and
 * yaw-pitch-roll angles. run() wraps statements in a function f, compiles and calls it in a fresh
 * fixture and returns the result as text, which expectNear() parses back into numbers and compares
 * within a tolerance; simple values are compared as exact text. The last two tests work without a
 * script and call the field wrapper and the argument reader directly, so that they can look at the
 * stored floats.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "ScriptTestSupport.h"
#include "script/VsConversions.h"
#include "script/VsRotationField.h"
#include "vrml/GvRotationFields.h"

namespace {

using testsupport::Level;
using testsupport::ScriptFixture;
using testsupport::textOf;

std::wstring run(const std::wstring& body, std::vector<std::wstring>* errors = nullptr)
{
    // Each call has its own fixture, so no script state or error carries over to the next check. A
    // failed compile is recorded but does not stop here, because ASSERT cannot be used in a
    // function that returns a value.
    ScriptFixture s(L"function f() { " + body + L" }");
    EXPECT_TRUE(s.compiled) << s.reporter.all();
    std::wstring result = textOf(s.call(L"f"));
    // Taken after the call, so errors raised while the script runs are included, and copied out
    // before the fixture is destroyed.
    if (errors != nullptr) *errors = s.errors();
    return result;
}

// The numbers of a text such as "1 2 3 0.5".
std::vector<double> numbers(const std::wstring& text)
{
    // Reading stops at the first piece that is no number, so a result such as "undefined" gives an
    // empty list.
    std::wistringstream in(text);
    std::vector<double> out;
    double v = 0;
    while (in >> v) out.push_back(v);
    return out;
}

void expectNear(const std::wstring& text, const std::vector<double>& expected, double tolerance = 1e-5)
{
    const std::vector<double> got = numbers(text);
    // A failed ASSERT leaves this helper but not the calling test. It keeps the loop from indexing
    // past the shorter list.
    ASSERT_EQ(got.size(), expected.size()) << std::string(text.begin(), text.end());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], expected[i], tolerance) << i;
}

TEST(VsRotationField, ConstructorForms)
{
    const double quarter = std::numbers::pi / 2.0;
    // Two vectors give the turn that takes the first to the second: from x to y is a quarter turn
    // about z.
    expectNear(run(L"return new SFRotation(new SFVec3f(1, 0, 0), new SFVec3f(0, 1, 0));"), {0, 0, 1, quarter});
    // Lengths do not matter and the two vector types can be mixed: from y to z is a quarter turn
    // about x.
    expectNear(run(L"return new SFRotation(new SFVec3d(0, 2, 0), new SFVec3f(0, 0, 5));"), {1, 0, 0, quarter});
    // Vectors of the same direction leave the axis undetermined, so just the angle is checked.
    EXPECT_EQ(numbers(run(L"return new SFRotation(new SFVec3f(1, 0, 0), new SFVec3f(2, 0, 0));"))[3], 0.0);
    EXPECT_EQ(run(L"return new SFRotation(new SFVec3f(0, 1, 0), 1.5);"), L"0 1 0 1.5");
    // Missing numbers keep the defaults of 0 0 1 0, here z = 1 and angle 0. In the next check a
    // fifth number is ignored.
    EXPECT_EQ(run(L"return new SFRotation(1, 2);"), L"1 2 1 0");
    EXPECT_EQ(run(L"return new SFRotation(1, 2, 3, 4, 5);"), L"1 2 3 4");
    EXPECT_EQ(run(L"return new SFRotation();"), L"0 0 1 0");
    EXPECT_EQ(run(L"return new SFRotation('0 1 0 2');"), L"0 1 0 2");
    // The first argument is evaluated once.
    EXPECT_EQ(run(L"var i = 0; var r = new SFRotation(i++, 2); return i;"), L"1");
    // A vector with something that is no number: the angle stays 0, and the conversion reports.
    std::vector<std::wstring> errors;
    EXPECT_EQ(run(L"return new SFRotation(new SFVec3f(0, 1, 0), 'x');", &errors), L"0 1 0 0");
    // Arguments are numbered from 0 in the message, so value 1 is the second one, 'x'.
    EXPECT_EQ(errors, std::vector<std::wstring>{L"script error: bad argument value 1, Number expected in function f() \n"});
}

TEST(VsRotationField, ElementsAndMembers)
{
    // The angle 2, r[1] = 1 and r.y = 1 add up to 4; r[1] and r.y are the same component.
    EXPECT_EQ(run(L"var r = new SFRotation(0, 1, 0, 2); return r.angle + r[1] + r.y;"), L"4");
    EXPECT_EQ(run(L"var r = new SFRotation(0, 1, 0, 2); r.angle = 3; r[0] = 1; return r;"), L"1 1 0 3");
    EXPECT_EQ(run(L"return new SFRotation(0, 1, 0, 2)[4];"), L"undefined");
    // Refused element writes report nothing, even while echoing.
    ScriptFixture s(L"function f() { var r = new SFRotation(0, 1, 0, 2); r.angle = 'x'; r[4] = 1; return r; }");
    s.reporter.setEchoErrorsAsStatus(true);
    EXPECT_EQ(textOf(s.call(L"f")), L"0 1 0 2");
    EXPECT_TRUE(s.errors().empty()) << s.reporter.all();
}

// The first check depends on the order. With b applied first, x would stay on the X axis and then
// turn to y, giving 0 1 0 instead of 0 0 1.
TEST(VsRotationField, Composition)
{
    // This rotation first, then the argument: x turns to y about Z, then y to z about X.
    expectNear(run(L"var a = new SFRotation(0, 0, 1, Math.PI / 2); var b = new SFRotation(1, 0, 0, Math.PI / 2); "
                   L"return a.multiply(b).multVec(new SFVec3f(1, 0, 0));"),
               {0, 0, 1});
    // Just the angle is compared, since a rotation by 0 has no definite axis.
    expectNear(run(L"var r = new SFRotation(1, 2, 3, 0.7); return r.multiply(r.inverse()).angle;"), {0});
    expectNear(run(L"return new SFRotation(0, 0, 1, Math.PI / 2).multVec(new SFVec3f(1, 0, 0));"), {0, 1, 0});
    expectNear(run(L"return new SFRotation(0, 0, 1, Math.PI / 2).inverse();"), {0, 0, -1, std::numbers::pi / 2.0});
    // Without its second argument slerp goes halfway.
    expectNear(run(L"return new SFRotation(0, 0, 1, 0).slerp(new SFRotation(0, 0, 1, 1));"), {0, 0, 1, 0.5});
    expectNear(run(L"return new SFRotation(0, 0, 1, 0).slerp(new SFRotation(0, 0, 1, 1), 0.25);"), {0, 0, 1, 0.25});
    // A zero axis is the quaternion (0, 0, 0, cos(a/2)): no turn.
    expectNear(run(L"return new SFRotation(0, 0, 0, 1).multiply(new SFRotation(0, 1, 0, 0.5));"), {0, 1, 0, 0.5});
    EXPECT_EQ(run(L"var r = new SFRotation(0, 1, 0, 1); return r.getAxis();"), L"0 1 0");
    EXPECT_EQ(run(L"var r = new SFRotation(0, 1, 0, 1); r.setAxis(new SFVec3f(1, 0, 0)); return r;"), L"1 0 0 1");
}

TEST(VsRotationField, EulerAndYawPitchRoll)
{
    // setEuler(a, b, c) is c about X, then b about Y, then a about Z.
    const std::wstring euler = run(L"var r = new SFRotation(); r.setEuler(0.3, 0.2, 0.1); "
                                   L"return r.multVec(new SFVec3f(1, 2, 3));");
    // The same turns one by one: X by 0.1, Y by 0.2, Z by 0.3. Comparing a turned vector avoids
    // the ambiguity of axis and angle, where negating both gives the same rotation.
    const std::wstring steps = run(L"var r = new SFRotation(1, 0, 0, 0.1).multiply(new SFRotation(0, 1, 0, 0.2))"
                                   L".multiply(new SFRotation(0, 0, 1, 0.3)); return r.multVec(new SFVec3f(1, 2, 3));");
    const std::vector<double> expected = numbers(steps);
    // Two empty lists would compare as equal, so the size is settled first.
    ASSERT_EQ(expected.size(), 3u);
    expectNear(euler, expected);
    const std::wstring degrees = run(L"var r = new SFRotation(); r.setEulerDeg(90, 0, 0); return r;");
    expectNear(degrees, {0, 0, 1, std::numbers::pi / 2.0});

    // setYPR(yaw, pitch, roll) is roll about Z, then pitch about X, then yaw about Y.
    const std::wstring ypr = run(L"var r = new SFRotation(); r.setYPR(0.3, 0.2, 0.1); "
                                 L"return r.multVec(new SFVec3f(1, 2, 3));");
    const std::wstring yprSteps = run(L"var r = new SFRotation(0, 0, 1, 0.1).multiply(new SFRotation(1, 0, 0, 0.2))"
                                      L".multiply(new SFRotation(0, 1, 0, 0.3)); return r.multVec(new SFVec3f(1, 2, 3));");
    expectNear(ypr, numbers(yprSteps));

    // The tolerance is wider than for radians, because the conversion to degrees multiplies an
    // error by about 57.
    expectNear(run(L"var r = new SFRotation(); r.setYPRDeg(90, 0, 0); return r.getYPRDeg();"), {90, 0, 0}, 1e-4);
    expectNear(run(L"var r = new SFRotation(); r.setYPRDeg(30, 20, -10); return r.getYPRDeg();"), {30, 20, -10}, 1e-4);
    expectNear(run(L"var r = new SFRotation(); r.setYPR(0.5, -0.25, 1); return r.getYPR();"), {0.5, -0.25, 1}, 1e-6);
    // Near and at pitch +-90 yaw and roll turn about nearly the same axis; whatever split comes back gives
    // the same rotation.
    for (const wchar_t* angles : {L"40, 90, 10", L"40, -90, 0", L"-170, 90, 30", L"10, 89.99, 5"}) {
        const std::wstring check = std::wstring(L"var r = new SFRotation(); r.setYPRDeg(") + angles +
                                   L"); var g = r.getYPRDeg(); var q = new SFRotation(); q.setYPRDeg(g.x, g.y, g.z); "
                                   L"return r.multVec(new SFVec3f(1, 2, 3)) + ' ' + q.multVec(new SFVec3f(1, 2, 3)) + ' ' + g.y;";
        const std::vector<double> got = numbers(run(check));
        // Three numbers for the vector turned by the original, three for the vector turned by the
        // angles read back, and the pitch.
        ASSERT_EQ(got.size(), 7u) << angles;
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], got[i + 3], 1e-3) << angles;
        // The absolute value covers the row with -90, and 0.02 leaves room for the row with 89.99.
        EXPECT_NEAR(std::abs(got[6]), 90.0, 0.02) << angles;
    }
}

TEST(VsRotationField, SettersAndReadOnly)
{
    testsupport::RecordingReporter reporter;
    testsupport::ReportingContext reporting(&reporter);
    VsContext& context = reporting.context;
    GvSFRotation field;
    // The wrapper works on the local field, so the checks can read results there. The field is
    // declared first and so outlives the holder.
    VsExprRef holder(VsField::create(GvFieldTypeId::SFRotation, true, &field, true));
    auto* wrapper = static_cast<VsField*>(holder.get());
    // The third argument of setEuler is the turn about X, so 0, 0 and a quarter turn must give an
    // axis with x = 1.
    VsExprList arguments;
    arguments.append(new testsupport::ValueExpr(VsValue(0.0)));
    arguments.append(new testsupport::ValueExpr(VsValue(0.0)));
    arguments.append(new testsupport::ValueExpr(VsValue(std::numbers::pi / 2.0)));
    VsValue out;
    // The Euler setters write the field of a read-only wrapper too.
    wrapper->callMethod(out, GAtom(L"setEuler"), arguments, context);
    EXPECT_NEAR(field.getValue().x, 1.0f, 1e-6);
    EXPECT_NEAR(field.getValue().angle, std::numbers::pi / 2.0, 1e-6);
    // A write that bypasses the assignment still has to clear the field's default state.
    EXPECT_FALSE(field.isDefault());
    EXPECT_TRUE(reporter.errors().empty());
    // setAxis goes through the assignment, which refuses.
    VsExprList none;
    wrapper->callMethod(out, GAtom(L"setAxis"), none, context);
    EXPECT_NEAR(field.getValue().x, 1.0f, 1e-6);
    EXPECT_TRUE(reporter.saw(Level::Error, L"script error: can not assign to readonly variable in "));
    // Index 3 is the angle. The element write is refused as well, so the angle does not become 2.
    wrapper->setElement(out, VsValue(2.0), 3, context);
    EXPECT_NE(field.getValue().angle, 2.0f);
}

// The argument is a rotation object, and its floats must arrive bit for bit. A detour through a
// text of six digits would turn 1.23456789 into 1.23457 and fail the exact comparisons.
TEST(VsRotationField, RotationArgumentsKeepFullPrecision)
{
    testsupport::RecordingReporter reporter;
    testsupport::ReportingContext reporting(&reporter);
    VsContext& context = reporting.context;
    VsExprRef rotation(new VsSFRotation(Rotation{0.123456789f, 1.0f, 0.0f, 1.23456789f}));
    VsExprList arguments;
    arguments.append(new testsupport::ValueExpr(VsValue(rotation.get())));
    float out[4] = {};
    ASSERT_TRUE(getRotationArg(arguments, 0, context, out));
    EXPECT_EQ(out[0], 0.123456789f);
    EXPECT_EQ(out[3], 1.23456789f);
}

}  // namespace
