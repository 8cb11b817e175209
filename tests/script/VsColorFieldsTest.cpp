/*
 * Runs the script wrappers of SFColor and SFColorRGBA through HSV conversion in both directions,
 * component access and refused writes. Most cases hand a short script body to run() and compare
 * the returned text, so expected values are written the way the script engine prints them. The
 * type mismatch and the read-only colour are built as native wrappers instead, with a recording
 * reporter in the context, because those cases are judged by the message reported.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ScriptTestSupport.h"
#include "script/VsColorFields.h"
#include "script/VsMemberNames.h"
#include "vrml/GvVectorFields.h"

namespace {

using testsupport::Level;
using testsupport::ScriptFixture;
using testsupport::textOf;

// Wraps the body in a function f, calls it once and gives its result as text. Errors are copied
// out only when the caller passes a list, so a case without one is judged by its result alone.
std::wstring run(const std::wstring& body, std::vector<std::wstring>* errors = nullptr)
{
    ScriptFixture s(L"function f() { " + body + L" }");
    EXPECT_TRUE(s.compiled) << s.reporter.all();
    std::wstring result = textOf(s.call(L"f"));
    if (errors != nullptr) *errors = s.errors();
    return result;
}

TEST(VsColorFields, SetHsv)
{
    struct Case {
        const wchar_t* body;
        const wchar_t* result;
    } cases[] = {
        {L"var c = new SFColor(0, 0, 1); c.setHSV(0, 1, 1); return c;", L"1 0 0"},
        // A hue of 1 is the same as 0.
        {L"var c = new SFColor(0, 0, 1); c.setHSV(1, 1, 1); return c;", L"1 0 0"},
        {L"var c = new SFColor(0, 0, 1); c.setHSV(1 / 3, 1, 1); return c;", L"0 1 0"},
        {L"var c = new SFColor(0.5, 0.5, 0.5); c.setHSV(); return c;", L"0 0 0"},
        {L"var c = new SFColor(0, 0, 1); return c.setHSV(0, 1, 1);", L"undefined"},
        // The alpha of an SFColorRGBA becomes 0.
        {L"var c = new SFColorRGBA(0, 0, 0, 0.5); c.setHSV(0, 0, 1); return c;", L"1 1 1 0"},
    };
    for (const Case& c : cases) EXPECT_EQ(run(c.body), c.result) << c.body;
}

TEST(VsColorFields, GetHsv)
{
    EXPECT_EQ(run(L"return new SFColor(0, 0, 0).getHSV();"), L"0 0 0");
    EXPECT_EQ(run(L"var h = new SFColor(0, 0, 1).getHSV(); return h.y + ' ' + h.z;"), L"1 1");
    // Hue runs from 0 to 1, so blue at 240 of 360 degrees is 2/3. That has no exact text, hence
    // the comparison as a number with a tolerance.
    const double hue = std::stod(run(L"return new SFColor(0, 0, 1).getHSV().x;"));
    EXPECT_NEAR(hue, 2.0 / 3.0, 1e-6);
    // The alpha plays no part.
    EXPECT_EQ(run(L"return new SFColorRGBA(1, 0, 0, 0.25).getHSV();"), L"0 1 1");
    // getHSV and setHSV round-trip.
    EXPECT_EQ(run(L"var c = new SFColor(0.2, 0.4, 0.8); var h = c.getHSV(); var d = new SFColor(); "
                  L"d.setHSV(h.x, h.y, h.z); return d;"),
              L"0.2 0.4 0.8");
}

TEST(VsColorFields, Components)
{
    // 0.25 + 0.75 + 1 gives 2, which also shows that a write through g is read back through index
    // 1.
    EXPECT_EQ(run(L"var c = new SFColor(0.25, 0.5, 1); c.g = 0.75; return c.r + c[1] + c.b;"), L"2");
    EXPECT_EQ(run(L"var c = new SFColorRGBA(1, 0, 0, 0.5); c[3] = 0.25; return c[3];"), L"0.25");

    std::vector<std::wstring> errors;
    // Alpha is reached by index 3, as above; the name a gives undefined and exactly one error.
    EXPECT_EQ(run(L"var c = new SFColorRGBA(1, 0, 0, 0.5); return c.a;", &errors), L"undefined");
    EXPECT_EQ(errors, std::vector<std::wstring>{L"script error: Unimplemented property a in function f()\n"});

    // Assignment is the generic rule: an SFVec3f is no colour.
    testsupport::RecordingReporter reporter;
    testsupport::ReportingContext reporting(&reporter);
    VsContext& context = reporting.context;
    VsExprRef colour(VsField::create(GvFieldTypeId::SFColor));
    VsExprRef vector(VsField::create(GvFieldTypeId::SFVec3f));
    VsValue out;
    static_cast<VsField*>(colour.get())->assign(out, VsValue(vector.get()), context);
    EXPECT_TRUE(reporter.saw(Level::Error, L"script error: Variable Assigment, type mismatch in "));
}

TEST(VsColorFields, SetHsvOnAReadOnlyColourIsRefused)
{
    testsupport::RecordingReporter reporter;
    testsupport::ReportingContext reporting(&reporter);
    VsContext& context = reporting.context;
    GvSFColor field;
    field.setValue(0.0f, 0.0f, 1.0f);
    // The wrapper is read-only and works on the local field, so the field can be inspected after
    // the call.
    VsExprRef holder(VsField::create(GvFieldTypeId::SFColor, true, &field, true));
    VsExprList arguments;
    VsValue out;
    static_cast<VsField*>(holder.get())->callMethod(out, GAtom(L"setHSV"), arguments, context);
    EXPECT_EQ(out.tag(), VsTag::Undefined);
    // Without arguments setHSV would make the colour 0 0 0, so a z that is still 1 proves the
    // write was stopped.
    EXPECT_EQ(field.getValue().z, 1.0f);
    EXPECT_TRUE(reporter.saw(Level::Error, L"script error: can not assign to readonly variable in "));
}

}  // namespace
