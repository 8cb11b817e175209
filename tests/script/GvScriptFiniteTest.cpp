// A NaN or an infinity written into a field by a script or a page is refused with one message, the field
// keeps its value, and a still world stays still. A Script's own fields that go nowhere may hold any number.

#include <gtest/gtest.h>

#include <string>

#include "support/WorldPlayer.h"

namespace {

using testsupport::Level;

class NonFiniteWrites : public testsupport::ScriptWorld {
protected:
    ::testing::AssertionResult loadWith(const std::string& body)
    {
        return load(R"(
DEF T Transform { children Shape { appearance Appearance { material DEF M Material { } } geometry Box { } } }
DEF S Script {
  directOutput TRUE
  field SFNode t USE T
  eventIn SFFloat go
  eventOut SFVec3f out
  eventOut SFFloat level
  eventOut MFFloat list
  eventOut MFVec3f points
  url "vrmlscript: function go(v) { )" + body + R"( }"
}
ROUTE S.out TO T.set_translation
DEF I ScalarInterpolator { }
ROUTE S.level TO M.set_transparency
ROUTE S.list TO I.set_key
DEF P PositionInterpolator { }
ROUTE S.points TO P.set_keyValue
)");
    }

    size_t refusals() { return reporter.count(Level::Error, L"refuses a value that is not a finite number"); }
};

TEST_F(NonFiniteWrites, AScriptsNonFiniteValueIsRefusedAndTheWorldStaysStill)
{
    ASSERT_TRUE(attachDevice(64, 48));
    const char* const bodies[] = {
        "out = new SFVec3f(0 / 0, 0, 0);",
        "out.x = 1 / 0;",
        "out = 'nan 0 0';",
        "t.translation = new SFVec3f(0, -1 / 0, 0);",
        "level = 0 / 0;",
        "list[0] = 0 / 0;",
        "points[0] = new SFVec3f(1, 2, 3); points[0].y = 1 / 0;",
        "list = new MFFloat(1, 0 / 0);",
        "points = new MFVec3f(new SFVec3f(0, 0 / 0, 0));",
        "t.set_scale = new SFVec3f(1, 1, 1 / 0);",
    };
    for (const char* body : bodies) {
        SCOPED_TRACE(body);
        reporter.clear();
        ASSERT_TRUE(loadWith(body));
        ASSERT_TRUE(frames(2));
        send(L"S", L"go", L"1");
        ASSERT_TRUE(frames(2));
        EXPECT_FALSE(player->isRedrawRequested());
        EXPECT_EQ(refusals(), 1u) << reporter.all();
        EXPECT_EQ(out(L"T", L"translation"), L"0 0 0");
        EXPECT_EQ(out(L"T", L"scale"), L"1 1 1");
        EXPECT_EQ(out(L"M", L"transparency"), L"0");
        EXPECT_EQ(out(L"I", L"key"), L"[]");
        EXPECT_EQ(out(L"P", L"keyValue").find(L"inf"), std::wstring::npos);
    }
}

TEST_F(NonFiniteWrites, APagesNonFiniteValueIsRefused)
{
    ASSERT_TRUE(loadWith(""));
    EXPECT_FALSE(player->sendEventByName(L"T", L"set_translation", L"0 inf 0"));
    EXPECT_FALSE(player->sendEventByName(L"M", L"set_transparency", L"nan"));
    EXPECT_EQ(refusals(), 2u) << reporter.all();
    EXPECT_EQ(out(L"T", L"translation"), L"0 0 0");
    EXPECT_TRUE(player->sendEventByName(L"T", L"set_translation", L"0 1 0"));
    EXPECT_EQ(out(L"T", L"translation"), L"0 1 0");
}

}  // namespace
