#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/GWorldClock.h"
#include "support/WorldPlayer.h"
#include "vrml/GvBrowserViewServices.h"
#include "vrml/GvMemoryBudget.h"
#include "vrml/GvScene.h"

namespace {

using testsupport::Level;
using testsupport::ScriptWorld;

// A Script that counts its events, to show that the others of a world go on.
const std::string kCounter = R"(
DEF Counter Script {
  eventIn SFFloat go
  field SFInt32 calls 0
  url "vrmlscript: function go(v) { calls = calls + 1; }"
}
)";

// A browser configured with a script time limit of one second (room for the sanitizers on a busy machine)
// and strings of at most a megabyte.
class ScriptLimits : public ScriptWorld {
protected:
    void SetUp() override
    {
        ScriptWorld::SetUp();
        setTimeLimit(1);
    }

    void setTimeLimit(int seconds)
    {
        const std::filesystem::path file = std::filesystem::path(::testing::TempDir()) / "script-limit.properties";
        std::ofstream(file) << "Script.timeLimit = " << seconds << "\nScript.stringLimit = 1000000\n";
        player->loadConfiguration(file.wstring().c_str());
        std::filesystem::remove(file);
        ASSERT_DOUBLE_EQ(player->getViewServices()->scriptTimeLimitSeconds(), seconds);
    }

    size_t stopLines() { return reporter.count(Level::Error, L"Script stopped after 1 s in function "); }
};

TEST_F(ScriptLimits, LoopsInInitializeAndInAnEventHandlerStopTheirScriptOnly)
{
    ASSERT_TRUE(load(R"(
DEF Spin Script {
  url "vrmlscript: function initialize() { while (true) {} }"
}
DEF Later Script {
  eventIn SFFloat go
  field SFInt32 calls 0
  url "vrmlscript: function go(v) { calls = calls + 1; for (i = 0; i < 1; i = i) {} }"
}
)" + kCounter,
                     L"world.wrl"));
    EXPECT_FALSE(script(L"Spin").initialize());
    EXPECT_EQ(stopLines(), 1u) << reporter.all();
    EXPECT_TRUE(anyText(reporter.texts(Level::Error), L"initialize() in Script"));
    EXPECT_EQ(script(L"Spin").state(), VsScriptState::Failed);

    send(L"Later", L"go", L"1");
    send(L"Counter", L"go", L"1");
    player->worldClock().processEvents();
    EXPECT_EQ(stopLines(), 2u) << reporter.all();
    EXPECT_EQ(script(L"Later").state(), VsScriptState::Failed);

    // A stopped Script ignores its later events; the others go on.
    send(L"Later", L"go", L"1");
    send(L"Counter", L"go", L"1");
    player->worldClock().processEvents();
    EXPECT_EQ(stopLines(), 2u);
    EXPECT_EQ(out(L"Later", L"calls"), L"1");
    EXPECT_EQ(out(L"Counter", L"calls"), L"2");
}

TEST_F(ScriptLimits, StringDoublingEndsTheCallWithALocatedOutOfMemoryError)
{
    ASSERT_TRUE(load(R"(
DEF Grow Script {
  url "vrmlscript: function initialize() { s = 'x'; while (true) s = s + s; }"
}
)" + kCounter,
                     L"world.wrl"));
    EXPECT_FALSE(script(L"Grow").initialize());
    ASSERT_EQ(reporter.count(Level::Error, L"script error: out of memory: a string of 262144 characters"), 1u)
        << reporter.all();
    EXPECT_TRUE(anyText(reporter.texts(Level::Error), L"function initialize() in Script"));
    EXPECT_EQ(reporter.count(Level::Error, L"Script stopped"), 0u);
    EXPECT_EQ(script(L"Grow").state(), VsScriptState::Failed);
    send(L"Counter", L"go", L"1");
    player->worldClock().processEvents();
    EXPECT_EQ(out(L"Counter", L"calls"), L"1");
}

// Arrays, MF values and strings a script grows or copies are charged to the world's budget (here 64 KB left): past it
// the call ends with a located error, and values that go give their charge back. Each pass grows by 16 KB
// or doubles, so the budget ends the loop long before the time limit or the string limit does.
TEST_F(ScriptLimits, ListsGrowOnlyWithinTheWorldsMemoryBudget)
{
    struct Case {
        const char* name;
        const char* body;
        const wchar_t* refused;
        // When set, the passes a loop that counts them in ids[0] makes stay below it.
        int passesBelow = 0;
    };
    const Case cases[] = {
        {"Array elements", "a = new Array(); while (true) a[a.length + 1023] = 1;", L"a list of"},
        {"MF lengths kept in an Array",
         "keep = new Array(); i = 0; while (true) { m = new MFFloat(); m.length = 4000; keep[i] = m; i = i + 1; }",
         L"a list of"},
        {"a Script field", "while (true) ids[ids.length + 4095] = 1;", L"a list of"},
        {"string values kept in an Array",
         "s = 'abcdefgh'; for (i = 0; i < 9; i = i + 1) s = s + s; m = new MFString(s); a = new Array(); i = 0; "
         "while (true) { a[i] = m[0]; i = i + 1; ids[0] = i; }",
         L"a ", 4},
        {"a doubling string", "s = 'x'; while (true) s = s + s;", L"a string of"},
        {"MFString elements",
         "s = 'abcdefgh'; for (i = 0; i < 9; i = i + 1) s = s + s; m = new MFString(); i = 0; "
         "while (true) { m[i] = s; i = i + 1; }",
         L"a string of 4096 characters"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reporter.clear();
        ASSERT_TRUE(load(std::string(R"(
DEF Grow Script {
  field MFInt32 ids []
  url "vrmlscript: function initialize() { )") + c.body + R"( }"
}
)" + kCounter,
                         L"world.wrl"));
        const std::shared_ptr<GvMemoryBudget> budget = player->getScene()->memoryBudget();
        budget->setLimit(budget->charged() + (int64_t{64} << 10));
        EXPECT_FALSE(script(L"Grow").initialize());
        EXPECT_EQ(reporter.count(Level::Error, std::wstring(L"script error: out of memory: ") + c.refused), 1u)
            << reporter.all();
        EXPECT_TRUE(anyText(reporter.texts(Level::Error), L"passes the world's memory limit of"));
        EXPECT_TRUE(anyText(reporter.texts(Level::Error), L"function initialize() in Script"));
        EXPECT_EQ(script(L"Grow").state(), VsScriptState::Failed);
        // Each copy of a 16 KB string counts, not only the Array's slot for it.
        if (c.passesBelow > 0) {
            EXPECT_LT(std::stoi(out(L"Grow", L"ids")), c.passesBelow);
        }
        send(L"Counter", L"go", L"1");
        player->worldClock().processEvents();
        EXPECT_EQ(out(L"Counter", L"calls"), L"1");
    }
}

// An error a loop makes on every pass is reported once, and its count as the call ends; an error every call
// makes is reported once for all of them (its count follows every ten seconds).
TEST_F(ScriptLimits, AnErrorRepeatedInALoopOrInEveryCallIsReportedOnceWithItsCount)
{
    ASSERT_TRUE(load(R"(
DEF Grow Script {
  eventIn SFFloat go
  url "vrmlscript: function go(v) { a = new Array(); for (i = 0; i < 1000; i = i + 1) x = a[-1 - i];
                                      b = a[-7]; }"
}
DEF Each Script {
  eventIn SFFloat go
  url "vrmlscript: function go(v) { a = new Array(); x = a[-5]; }"
}
DEF Endless Script {
  url "vrmlscript: function initialize() { a = new Array(); i = 0; while (true) { a[4194304 + i] = 1; i = i + 1; } }"
}
)",
                     L"world.wrl"));
    // The finite loops must end on their own however busy the machine: only the last one meets the limit.
    setTimeLimit(3600);
    send(L"Grow", L"go", L"1");
    player->worldClock().processEvents();
    const std::vector<std::wstring> errors = reporter.texts(Level::Error);
    ASSERT_EQ(errors.size(), 2u) << reporter.all();
    EXPECT_NE(errors[0].find(L"Arrary subscript -1 out of range in function go() in Script Grow"), std::wstring::npos)
        << reporter.all();
    EXPECT_NE(errors[1].find(L"Arrary subscript -1 out of range in function go() in Script Grow"), std::wstring::npos);
    EXPECT_NE(errors[1].find(L" (repeated 1000 times)"), std::wstring::npos) << errors[1];

    reporter.clear();
    for (int i = 0; i < 5; ++i) {
        send(L"Each", L"go", L"1");
        player->worldClock().processEvents();
    }
    EXPECT_EQ(reporter.count(Level::Error, L"Arrary subscript -5 out of range in function go() in Script Each"), 1u)
        << reporter.all();

    // A loop that only the time limit ends: the first line, the stop and the count.
    setTimeLimit(1);
    reporter.clear();
    EXPECT_FALSE(script(L"Endless").initialize());
    EXPECT_EQ(reporter.count(Level::Error, L"script error:Bad index 4194304 in function initialize()"), 2u)
        << reporter.all();
    EXPECT_EQ(stopLines(), 1u);
    EXPECT_EQ(reporter.texts(Level::Error).size(), 3u) << reporter.all();
}

TEST_F(ScriptLimits, ListsThatGoGiveTheirChargeBack)
{
    ASSERT_TRUE(load(R"(
DEF Temp Script {
  eventIn SFFloat go
  field SFInt32 calls 0
  url "vrmlscript: function go(v) { m = new MFFloat(); m.length = 2000; a = new Array(); a[500] = 1;
                                      var s = 'ab'; for (k = 0; k < 12; k = k + 1) s = s + s;
                                      calls = calls + 1; }"
}
)",
                     L"world.wrl"));
    const std::shared_ptr<GvMemoryBudget> budget = player->getScene()->memoryBudget();
    const int64_t before = budget->charged();
    budget->setLimit(before + (int64_t{64} << 10));
    for (int i = 0; i < 10; ++i) {
        send(L"Temp", L"go", L"1");
        player->worldClock().processEvents();
    }
    EXPECT_EQ(out(L"Temp", L"calls"), L"10") << reporter.all();
    EXPECT_EQ(reporter.count(Level::Error, L"out of memory"), 0u) << reporter.all();
    // What is left is the last call's list and Array (16 KB), which the Script keeps; the string (32 KB) went.
    EXPECT_LT(budget->charged() - before, int64_t{32} << 10);
}

}  // namespace
