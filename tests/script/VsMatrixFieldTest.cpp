/*
 * Exercises the script-side matrix object, mostly by running small script bodies and comparing the
 * returned text. runMatrix compiles and calls a body, numbers splits the text into values, and
 * expectNear compares them within a tolerance. Results that print exactly are compared as strings
 * instead. The last test leaves out the script and writes an element straight through a VsField,
 * to see the state left on the field behind it.
 */
#include <gtest/gtest.h>

#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "ScriptTestSupport.h"
#include "script/VsMatrixField.h"
#include "vrml/GvRotationFields.h"

namespace {

using testsupport::ScriptFixture;
using testsupport::textOf;

// The body becomes function f, which is why expected messages end in "in function f()". Each call
// builds its own ScriptFixture, so no variables carry over, and a passed errors vector is
// overwritten, not appended to. Pass echo as true for the "Bad assignment" messages checked below.
std::wstring runMatrix(const std::wstring& body, std::vector<std::wstring>* errors = nullptr, bool echo = false)
{
    ScriptFixture s(L"function f() { " + body + L" }");
    EXPECT_TRUE(s.compiled) << s.reporter.all();
    s.reporter.setEchoErrorsAsStatus(echo);
    std::wstring result = textOf(s.call(L"f"));
    if (errors != nullptr) *errors = s.errors();
    return result;
}

// Reading stops at the first token that is not a number, so a result such as "undefined" gives a
// short or empty list, which the size check in expectNear then reports.
std::vector<double> numbers(const std::wstring& text)
{
    std::wistringstream in(text);
    std::vector<double> out;
    double v = 0;
    while (in >> v) out.push_back(v);
    return out;
}

// The size is asserted first because the loop indexes expected by got's length. A failed ASSERT
// leaves just this helper; the calling test goes on with its next line.
void expectNear(const std::wstring& text, const std::vector<double>& expected, double tolerance = 1e-5)
{
    const std::vector<double> got = numbers(text);
    ASSERT_EQ(got.size(), expected.size()) << std::string(text.begin(), text.end());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], expected[i], tolerance) << i;
}

// The 16 elements of the matrix m as "e0 e1 ... e15".
const wchar_t* kElements = L"var e = ''; for (var i = 0; i < 16; i++) e += m[i] + ' '; return e;";

// With centre (1, 0, 0), the point (2, 0, 0) becomes (1, 0, 0), scales to (2, 0, 0), turns to (0,
// 2, 0) and ends at (2, 4, 3). With the scale orientation, (1, 1, 0) becomes (0, 1, 0), scales to
// (0, 2, 0), turns to (-2, 0, 0) and ends at (0, 2, 3).
TEST(VsMatrixField, SetTransform)
{
    expectNear(runMatrix(std::wstring(L"var m = new SFMatrix(); m.setTransform(new SFVec3f(1, 2, 3)); ") + kElements),
               {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1});
    // A point moves by -center, is scaled, rotated and moved by center + translation.
    expectNear(runMatrix(L"var m = new SFMatrix(); m.setTransform(new SFVec3f(1, 2, 3), new SFRotation(0, 0, 1, Math.PI / 2), "
                   L"new SFVec3f(2, 1, 1), new SFRotation(0, 0, 1, 0), new SFVec3f(1, 0, 0)); "
                   L"return m.multVecMatrix(new SFVec3f(2, 0, 0));"),
               {2, 4, 3});
    // The scale orientation turns the scale's axes: x scaled by 2 in a frame turned a quarter about Z scales y.
    expectNear(runMatrix(L"var m = new SFMatrix(); m.setTransform(new SFVec3f(1, 2, 3), new SFRotation(0, 0, 1, Math.PI / 2), "
                   L"new SFVec3f(2, 1, 1), new SFRotation(0, 0, 1, Math.PI / 2), new SFVec3f(1, 0, 0)); "
                   L"return m.multVecMatrix(new SFVec3f(2, 0, 0)) + ' ' + m.multVecMatrix(new SFVec3f(1, 1, 0));"),
               {2, 3, 3, 0, 2, 3});
}

TEST(VsMatrixField, SetView)
{
    // The default view is not the identity: x and z are both negated, a half turn about Y, because
    // the world is viewed down -Z while view space has +Z ahead.
    expectNear(runMatrix(std::wstring(L"var m = new SFMatrix(); m.setView(); ") + kElements),
               {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1});
    // The eye moves to the origin of the view.
    expectNear(runMatrix(L"var m = new SFMatrix(); m.setView(new SFVec3f(1, 2, 3)); return m.multVecMatrix(new SFVec3f(1, 2, 3));"),
               {0, 0, 0});
    // Looking down -X: the view's forward axis (+Z in view space) is world -X.
    expectNear(runMatrix(L"var m = new SFMatrix(); m.setView(new SFVec3f(), new SFRotation(0, 1, 0, Math.PI / 2)); "
                   L"return m.multVecMatrix(new SFVec3f(-1, 0, 0));"),
               {0, 0, 1});
}

// The arguments are filled in the order translation, rotation, scale. In the SFVec3f case u is
// bound to the same object before the call, so reading u shows that the object itself was changed
// and not replaced in t.
TEST(VsMatrixField, GetTransformStoresIntoTheNamedVariables)
{
    const std::wstring setUp = L"var m = new SFMatrix(); m.setTransform(new SFVec3f(1, 2, 3), "
                                L"new SFRotation(0, 1, 0, 0.5), new SFVec3f(2, 3, 4)); ";
    expectNear(runMatrix(setUp + L"var t; var r; var s; m.getTransform(t, r, s); return t + ' ' + r + ' ' + s;"),
               {1, 2, 3, 0, 1, 0, 0.5, 2, 3, 4});
    // One argument fills it alone.
    EXPECT_EQ(runMatrix(setUp + L"var t; var r = 7; m.getTransform(t); return t + ' ' + r;"), L"1 2 3 7");
    // A variable holding an SFVec3f takes the value through its own assignment.
    EXPECT_EQ(runMatrix(setUp + L"var t = new SFVec3f(); var u = t; m.getTransform(t); return u;"), L"1 2 3");
    // An argument that names no variable is skipped.
    EXPECT_EQ(runMatrix(setUp + L"var s; m.getTransform(5, 6, s); return s;"), L"2 3 4");
}

TEST(VsMatrixField, Products)
{
    // Points are row vectors: a x b applies a first.
    const std::wstring setUp = L"var a = new SFMatrix(); a.setTransform(new SFVec3f(1, 0, 0)); "
                               L"var b = new SFMatrix(); b.setTransform(new SFVec3f(), new SFRotation(), new SFVec3f(2, 2, 2)); ";
    // The origin is moved to (1, 0, 0) by a and then doubled by b. With multLeft below, b comes
    // first and leaves the origin in place, so the result is a's translation alone.
    EXPECT_EQ(runMatrix(setUp + L"return a.multRight(b).multVecMatrix(new SFVec3f());"), L"2 0 0");
    EXPECT_EQ(runMatrix(setUp + L"return a.multLeft(b).multVecMatrix(new SFVec3f());"), L"1 0 0");
    // The translation counts here too: (1, 1, 1) moves to (2, 1, 1) and is then doubled.
    EXPECT_EQ(runMatrix(setUp + L"return a.multRight(b).multMatrixVec(new SFVec3f(1, 1, 1));"), L"4 2 2");
    // Without a matrix argument the identity is used.
    EXPECT_EQ(runMatrix(setUp + L"return a.multLeft() == a;"), L"1");
    EXPECT_EQ(runMatrix(setUp + L"var m = new SFMatrix(); m.setTransform(new SFVec3f(1, 2, 3), new SFRotation(1, 1, 0, 0.7), "
                          L"new SFVec3f(2, 3, 4)); return m.multRight(m.inverse()).multVecMatrix(new SFVec3f(5, 6, 7));"),
              L"5 6 7");
    // Elements are numbered row by row, four to a row, so index 1 (row 0, column 1) lands at 4 and
    // index 12 at 3. The final m[1] shows that transpose returns a new matrix and leaves m as it
    // was.
    EXPECT_EQ(runMatrix(L"var m = new SFMatrix(); m[1] = 5; m[12] = 3; var t = m.transpose(); return t[4] + ' ' + t[3] + ' ' + m[1];"),
              L"5 3 5");
}

TEST(VsMatrixField, ElementsAndConstructors)
{
    std::vector<std::wstring> errors;
    // Reading past the last element, 15, gives undefined without an error, whereas the non-numeric
    // write below is reported and leaves the element at its old value.
    EXPECT_EQ(runMatrix(L"var m = new SFMatrix(); return m[16];", &errors), L"undefined");
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(runMatrix(L"var m = new SFMatrix(); m[3] = 'a'; return m[3];", &errors, true), L"0");
    EXPECT_EQ(errors, std::vector<std::wstring>{L"VsSFMatrix:Bad assignment in function f()\n"});
    // Numbers fill the elements from index 0, and those not given keep their identity values.
    EXPECT_EQ(runMatrix(std::wstring(L"var m = new SFMatrix(1, 2); ") + kElements),
              L"1 2 0 0 0 1 0 0 0 0 1 0 0 0 0 1 ");
    EXPECT_EQ(runMatrix(std::wstring(L"var m = new SFMatrix(new SFVec3f(1, 2, 3), new SFVec3f(4, 5, 6), new SFVec3f(7, 8, 9), "
                               L"new SFVec3f(10, 11, 12)); ") + kElements),
              L"1 2 3 0 4 5 6 0 7 8 9 0 10 11 12 1 ");
    // The bad second argument is reported, yet construction continues: row 1 keeps its identity
    // values 0 1 0 0, the later vectors still fill their own rows, and the fifth argument goes
    // into element 15.
    EXPECT_EQ(runMatrix(std::wstring(L"var m = new SFMatrix(new SFVec3f(1, 2, 3), 5, new SFVec3f(7, 8, 9), "
                               L"new SFVec3f(10, 11, 12), 2); ") + kElements,
                  &errors, true),
              L"1 2 3 0 0 1 0 0 7 8 9 0 10 11 12 2 ");
    EXPECT_EQ(errors, std::vector<std::wstring>{L"VsSFMatrix::Bad assignment in function f()\n"});
    EXPECT_EQ(runMatrix(L"return new SFMatrix(new SFMatrix(2, 3)) == new SFMatrix(2, 3);"), L"1");
    EXPECT_EQ(runMatrix(L"return new SFMatrix(2, 3) == new SFMatrix(2, 4);"), L"0");
    EXPECT_EQ(runMatrix(L"return new SFMatrix().x;", &errors), L"undefined");
    EXPECT_EQ(errors, std::vector<std::wstring>{L"script error: Unimplemented property x in function f()\n"});
}

TEST(VsMatrixField, ElementWritesMakeTheMatrixGeneralAndSend)
{
    testsupport::RecordingReporter reporter;
    testsupport::ReportingContext reporting(&reporter);
    VsContext& context = reporting.context;
    GvSFMatrix field;
    // The field is declared before holder, so it is destroyed after the wrapper that points at it.
    VsExprRef holder(VsField::create(GvFieldTypeId::SFMatrix, false, &field, true));
    VsValue out;
    // Index 5 is row 1, column 1. The write must also update the matrix's kind and the field's
    // changed and default flags, not just the number.
    static_cast<VsField*>(holder.get())->setElement(out, VsValue(2.0), 5, context);
    EXPECT_EQ(field.getValue().m[1][1], 2.0f);
    EXPECT_EQ(field.getValue().kind, Matrix::kGeneral);
    EXPECT_TRUE(field.isChanged());
    EXPECT_FALSE(field.isDefault());
}

}  // namespace
