#include <gtest/gtest.h>

#include <string>

#include "core/GWorldClock.h"
#include "support/WorldPlayer.h"
#include "script/GvScriptFieldVar.h"
#include "script/VsContext.h"
#include "script/VsSFNode.h"
#include "script/VsValue.h"
#include "vrml/GvBoolEnumFields.h"

namespace {

using testsupport::ScriptWorld;

VsValue constantText(const wchar_t* text)
{
    VsValue value;
    value.setConstantString(text);
    return value;
}

// Every store is an event, even of the value the field holds already.
TEST(GvScriptStoreValue, StoringTheHeldBoolStillSendsTheEvent)
{
    struct Case {
        bool held;
        VsValue value;
    };
    const Case cases[] = {
        {true, VsValue(1.0)},
        {false, VsValue(0.0)},
        {true, constantText(L"yes")},
        {false, constantText(L"")},
    };
    VsContext context;
    for (const Case& c : cases) {
        GvSFBool flag;
        flag.setValue(c.held);
        flag.setDefault(true);
        flag.clearChanged();
        ASSERT_TRUE(gvScriptStoreValue(flag, c.value, context));
        EXPECT_EQ(flag.getValue() != 0, c.held);
        EXPECT_TRUE(flag.isChanged()) << "held " << c.held;
        EXPECT_FALSE(flag.isDefault());
    }
}

TEST_F(ScriptWorld, AnEventOutAssignedTheValueItHoldsSendsEveryTime)
{
    ASSERT_TRUE(load(R"(
DEF A Script {
  eventIn SFFloat set_x
  eventOut SFBool returnValue
  eventOut SFInt32 level
  url "vrmlscript: function set_x(v) { returnValue = true; returnValue = true; level = 3; }"
}
DEF B Script {
  eventIn SFBool set_flag
  eventIn SFInt32 set_level
  field SFInt32 flags 0
  field SFInt32 levels 0
  url "vrmlscript: function set_flag(v) { flags = flags + 1; } function set_level(v) { levels = levels + 1; }"
}
ROUTE A.returnValue TO B.set_flag
ROUTE A.level TO B.set_level
)"));
    send(L"A", L"set_x", L"1");
    send(L"A", L"set_x", L"1");
    player->worldClock().processEvents();
    EXPECT_EQ(out(L"B", L"flags"), L"4");
    EXPECT_EQ(out(L"B", L"levels"), L"2");
}

TEST_F(ScriptWorld, TheBrowserVariableIsNeitherNullNorFalseWhileItsScriptRuns)
{
    ASSERT_TRUE(load(R"(
DEF S Script {
  eventIn SFFloat go
  field SFNode none NULL
  field MFInt32 seen []
  url "vrmlscript: function go(v) {
    seen = new MFInt32(Browser == null, null == Browser, Browser == undefined, Browser != null,
                       Browser ? 1 : 0, !Browser, none == null, none ? 1 : 0, Browser == Browser);
  }"
}
)"));
    send(L"S", L"go", L"1");
    EXPECT_EQ(out(L"S", L"seen"), L"[0, 0, 0, 1, 1, 0, 1, 0, 1]");

    // Shut down, the Script's Browser variable holds nothing.
    GvScript& node = script(L"S");
    VsExprRef browser(VsSFNode::createBrowser());
    const VsValue value(browser.get());
    VsContext context(node.host());
    EXPECT_FALSE(value.isNull(context));
    EXPECT_TRUE(value.isTrue(context));
    node.unload();
    EXPECT_TRUE(value.isNull(context));
    EXPECT_FALSE(value.isTrue(context));
}

TEST_F(ScriptWorld, ANodeReturnedFromAFunctionTakesMembers)
{
    ASSERT_TRUE(load(R"(
DEF T Transform {}
DEF S Script {
  eventIn SFFloat go
  field SFNode target USE T
  field SFVec3f seen 0 0 0
  url "vrmlscript: function pick() { return target; }
    function go(v) { pick().translation = new SFVec3f(1, 2, 3); seen = pick().translation; pick().scale.x = 4; }"
}
)"));
    send(L"S", L"go", L"1");
    EXPECT_EQ(out(L"S", L"seen"), L"1 2 3");
    EXPECT_EQ(out(L"T", L"scale"), L"4 1 1");
    EXPECT_TRUE(reporter.texts(testsupport::Level::Error).empty());
}

TEST_F(ScriptWorld, AScriptIsQueuedOnceAndLeavesTheQueueEveryWayItEmpties)
{
    ASSERT_TRUE(load(R"(
DEF S Script {
  eventIn SFFloat set_a
  field SFInt32 processed 0
  url "vrmlscript: function set_a(v) {} function eventsProcessed() { processed = processed + 1; }"
}
)"));
    GvScript& node = script(L"S");
    send(L"S", L"set_a", L"1");
    EXPECT_TRUE(node.isQueued());
    send(L"S", L"set_a", L"2");
    player->worldClock().processEvents();
    EXPECT_FALSE(node.isQueued());
    EXPECT_EQ(out(L"S", L"processed"), L"1");

    // Events switched off: the queue is dropped without the call, and the Script can be queued again.
    send(L"S", L"set_a", L"3");
    player->worldClock().suspendEvents(true);
    EXPECT_FALSE(player->worldClock().deliverScriptEvents());
    EXPECT_FALSE(node.isQueued());
    player->worldClock().suspendEvents(false);
    send(L"S", L"set_a", L"4");
    EXPECT_TRUE(node.isQueued());
    player->worldClock().processEvents();
    EXPECT_EQ(out(L"S", L"processed"), L"2");

    // Shut down with the Script queued.
    send(L"S", L"set_a", L"5");
    GvNodeHandle keep(&node);
    player->shutdown();
    EXPECT_FALSE(node.isQueued());
}

TEST_F(ScriptWorld, AScriptThatRequeuesItselfPastThePassLimitIsServedAgainLater)
{
    // Its eventsProcessed sends an event back to itself: it is queued again in every pass until the
    // cascade's pass limit lets it go.
    ASSERT_TRUE(load(R"(
DEF S Script {
  eventIn SFInt32 set_ping
  eventOut SFInt32 ping
  field SFInt32 processed 0
  url "vrmlscript: function set_ping(v) {} function eventsProcessed() { processed = processed + 1; ping = processed; }"
}
ROUTE S.ping TO S.set_ping
)"));
    GvScript& node = script(L"S");
    send(L"S", L"set_ping", L"0");
    player->worldClock().processEvents();
    const std::wstring afterFirst = out(L"S", L"processed");
    EXPECT_NE(afterFirst, L"0");
    EXPECT_NE(afterFirst, L"1");
    EXPECT_FALSE(node.isQueued());
    send(L"S", L"set_ping", L"0");
    player->worldClock().processEvents();
    EXPECT_EQ(out(L"S", L"processed"), std::to_wstring(2 * std::stoi(afterFirst)));
}

}  // namespace
