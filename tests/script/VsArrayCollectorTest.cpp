/*
 * Checks that Arrays which refer to each other in loops are given back, since releasing references
 * one by one would leave them alive. The first three tests compile a small function in a
 * ScriptFixture, call it and drive the collector by hand through the runtime's gate. The later
 * ones load a world and rely on the end of an event, or on unload, to do the collecting. The order
 * of steps matters: a collect made while its gate is marked as running returns 0, so results are
 * read after the call has ended.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "ScriptTestSupport.h"
#include "script/VsArray.h"
#include "script/VsArrayCollector.h"
#include "script/VsScriptRuntime.h"
#include "script/VsValueArray.h"
#include "support/WorldPlayer.h"
#include "vrml/GvConnection.h"

namespace {

using testsupport::ScriptFixture;
using testsupport::ScriptWorld;
using testsupport::textOf;

TEST(VsArrayCollector, LoopsOfArraysThatNothingElseHoldsAreFreed)
{
    const wchar_t* const loops[] = {
        L"var a = new Array(); a[0] = a;",
        // Other values go with the loop.
        L"var a = new Array(); var b = new Array(); a[0] = b; b[0] = a; b[1] = 'text'; b[2] = new SFVec3f(1, 2, 3);",
        L"var inner = new Array(); var a = new Array(1, new Array(2, inner)); inner[0] = a;",
        // Longer than any machine stack would allow to walk by recursion.
        (L"var head = new Array(); var a = head; "
         L"for (i = 0; i < 200000; i++) { var b = new Array(); a[0] = b; a = b; } a[0] = head;"),
    };
    for (const wchar_t* loop : loops) {
        ScriptFixture s(std::wstring(L"function f() { ") + loop + L" }");
        ASSERT_TRUE(s.compiled) << s.reporter.all();
        VsArrayCollector& arrays = *s.host.arrays;
        VsArrayCollector::Gate& gate = s.host.runtime.arrays;
        s.call(L"f");
        // The number differs by loop: 1 for the Array that holds itself, 2 for the pair, 3 for the
        // nested one and 200001 for the long chain. collect must return exactly this number.
        const int32_t made = arrays.arrayCount();
        EXPECT_GT(made, 0) << loop;
        EXPECT_GT(arrays.candidateCount(), 0) << loop;
        EXPECT_EQ(arrays.collect(gate), made) << loop;
        EXPECT_EQ(arrays.arrayCount(), 0) << loop;
        EXPECT_EQ(arrays.candidateCount(), 0) << loop;
    }
}

TEST(VsArrayCollector, ALoopWithAHolderOutsideItIsKeptWithItsValues)
{
    ScriptFixture s(L"function f() { var a = new Array(); var b = new Array(); a[0] = b; b[0] = a; b[1] = 'kept'; "
                    L"var c = new Array(); c[0] = c; a[1] = c; return a; } "
                    L"function g(a) { var b = a[0]; var c = a[1]; return b[1] + ' ' + c.length; }");
    ASSERT_TRUE(s.compiled) << s.reporter.all();
    VsArrayCollector& arrays = *s.host.arrays;
    VsArrayCollector::Gate& gate = s.host.runtime.arrays;
    // The value stands for a local variable or anything else that holds the Array from outside the loop.
    VsValue held = s.call(L"f");
    // The three are a and b, which hold each other, and c, which holds itself and hangs on a[1].
    // While a is held here, c must stay as well, although its own loop has no direct holder
    // outside.
    ASSERT_EQ(arrays.arrayCount(), 3);
    EXPECT_EQ(arrays.collect(gate), 0);
    EXPECT_EQ(textOf(s.call(L"g", {held})), L"kept 1");
    // Clearing the last outside reference turns the same three Arrays into garbage, so this
    // collect returns 3 where the first returned 0.
    held.clear();
    EXPECT_EQ(arrays.collect(gate), 3);
    EXPECT_EQ(arrays.arrayCount(), 0);
}

TEST(VsArrayCollector, NothingIsCollectedWhileAFunctionRuns)
{
    ScriptFixture s(L"function f() { var a = new Array(); a[0] = a; }");
    ASSERT_TRUE(s.compiled) << s.reporter.all();
    VsArrayCollector& arrays = *s.host.arrays;
    s.call(L"f");
    VsArrayCollector::Gate& gate = s.host.runtime.arrays;
    {
        const VsArrayCollector::RunningScope running(&gate);
        EXPECT_EQ(arrays.collect(gate), 0);
        EXPECT_EQ(arrays.arrayCount(), 1);
    }
    // A function running in another runtime (another session's) holds nothing of this one.
    VsArrayCollector::Gate other;
    // This scope lasts to the end of the test, so the collect below runs with a foreign gate
    // marked. It still frees the Array, because the gate passed to collect is the one that counts.
    const VsArrayCollector::RunningScope elsewhere(&other);
    EXPECT_EQ(arrays.collect(gate), 1);
}

// Records the Script's live Arrays whenever its field sends.
class ArrayCountProbe : public GvConnectionBase {
public:
    // Both references must outlive the connection: fire runs later, in the middle of the Script's
    // event, and writes straight into the caller's variable.
    explicit ArrayCountProbe(const VsArrayCollector& arrays, int32_t& seen) : arrays_(arrays), seen_(seen) {}
    int32_t fire(GvField*) override
    {
        seen_ = arrays_.arrayCount();
        return 0;
    }

private:
    const VsArrayCollector& arrays_;
    int32_t& seen_;
};

TEST_F(ScriptWorld, AScriptCollectsItsArraysAfterTheEventNotDuringIt)
{
    // go makes more loops than the threshold, then sends itself an event: the nested event's end is no
    // place to collect, as go still runs and holds keep.
    ASSERT_TRUE(load(R"(
DEF S Script {
  directOutput TRUE
  field SFNode me USE S
  eventIn SFInt32 go
  eventIn SFInt32 poke
  eventOut SFInt32 mark
  field SFString kept ""
  field SFInt32 poked 0
  url "vrmlscript:
    function poke(v) { poked = v; }
    function go(n) {
      var keep = new Array(); keep[0] = keep; keep[1] = 'kept';
      for (i = 0; i < n; i++) { var c = new Array(); c[0] = c; }
      me.poke = 1;
      mark = 1;
      kept = keep[1];
    }"
}
)"));
    GvScript& node = script(L"S");
    const VsArrayCollector& arrays = node.arrayCollector();
    // No count can be -1, so a probe that did not fire cannot pass for one that saw no Arrays.
    int32_t seen = -1;
    node.getFieldByName(L"mark")->addConnection(new ArrayCountProbe(arrays, seen));
    const int32_t loops = VsArrayCollector::kCandidateThreshold + 10;
    send(L"S", L"go", std::to_wstring(loops).c_str());
    EXPECT_EQ(out(L"S", L"poked"), L"1");
    // One Array for each pass of the loop plus keep. A collection at the end of the nested poke
    // event would show here as a smaller number.
    EXPECT_EQ(seen, loops + 1);
    EXPECT_EQ(out(L"S", L"kept"), L"kept");
    EXPECT_EQ(arrays.arrayCount(), 0);
}

TEST_F(ScriptWorld, AScriptMakingLoopsEveryEventStaysBelowTheThreshold)
{
    ASSERT_TRUE(load(R"(
DEF S Script {
  eventIn SFInt32 go
  url "vrmlscript: function go(n) { for (i = 0; i < n; i++) { var a = new Array(); a[0] = a; a[1] = i; } }"
}
)"));
    const VsArrayCollector& arrays = script(L"S").arrayCollector();
    int32_t most = 0;
    for (int32_t event = 0; event < 400; ++event) {
        send(L"S", L"go", L"2000");
        // The peak is kept too, because the final count alone could be low just after a collection
        // and hide a higher one before it.
        most = std::max(most, arrays.arrayCount());
    }
    EXPECT_LT(arrays.arrayCount(), VsArrayCollector::kCandidateThreshold);
    EXPECT_LT(most, VsArrayCollector::kCandidateThreshold);
}

TEST_F(ScriptWorld, UnloadingAScriptFreesTheLoopsOfItsArrays)
{
    ASSERT_TRUE(load(R"(
DEF S Script {
  eventIn SFInt32 go
  url "vrmlscript: function go(n) { var a = new Array(); var b = new Array(); a[0] = b; b[0] = a; }"
}
)"));
    GvScript& node = script(L"S");
    send(L"S", L"go", L"1");
    EXPECT_EQ(node.arrayCollector().arrayCount(), 2);
    node.unload();
    EXPECT_EQ(node.arrayCollector().arrayCount(), 0);
}

TEST_F(ScriptWorld, AScriptShutDownWhileAFunctionRunsIsCollectedWhenTheFunctionEnds)
{
    // The loop waits below the threshold; the Script is then unloaded while a function runs, as when
    // another Script's function removes it (its collector may then have no other caller).
    ASSERT_TRUE(load(R"(
DEF S Script {
  eventIn SFInt32 go
  url "vrmlscript: function go(n) { var a = new Array(); a[0] = a; }"
}
)"));
    GvScript& node = script(L"S");
    send(L"S", L"go", L"1");
    // This shared pointer keeps the collector alive for the counts below, whatever unload does
    // with the Script's own hold on it.
    const std::shared_ptr<VsArrayCollector> arrays = node.host()->arrayCollector();
    ASSERT_EQ(arrays->arrayCount(), 1);
    {
        const VsArrayCollector::RunningScope running(&node.scriptRuntime()->arrays);
        node.unload();
        EXPECT_EQ(arrays->arrayCount(), 1);
    }
    // Nothing is called between the two counts except the end of the scope, so leaving it is what
    // sets off the collection.
    EXPECT_EQ(arrays->arrayCount(), 0);
}

}  // namespace
