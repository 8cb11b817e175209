/*
 * Loads small scenes, sends events to the event-utility nodes as field text and compares the
 * events their outputs send, in order. Outputs have to be watched before the inputs go in, or
 * their events are missed. The last two tests build GvNodeSequencer directly and walk it with
 * unload and path traversals, one of them using a probe node that counts how it is reached.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nodes/eventutilities/GvIntegerSequencer.h"
#include "nodes/eventutilities/GvNodeSequencer.h"
#include "nodes/eventutilities/GvTimeTrigger.h"
#include "nodes/grouping/GvGroup.h"
#include "support/EventRecorder.h"
#include "support/WorldPlayer.h"
#include "traversal/GPathTraversal.h"
#include "traversal/GUnloadTraversal.h"
#include "vrml/GTraversal.h"
#include "vrml/GvBoolEnumFields.h"

namespace {

using Events = std::vector<std::wstring>;

class EventUtilities : public testsupport::WorldPlayer {
protected:
    // Sends each (field, value) to the node and answers the events its watched outputs sent.
    Events sendAll(const wchar_t* node, const std::vector<std::pair<const wchar_t*, const wchar_t*>>& inputs)
    {
        // Earlier events are dropped but the watches stay, so one test can call this repeatedly.
        recorder_.events().clear();
        for (const auto& [field, value] : inputs)
            send(node, field, value);
        return recorder_.events();
    }
    // Returns void because gtest's fatal assertions can only be used in functions that do.
    void watch(const wchar_t* node, std::initializer_list<const wchar_t*> fields)
    {
        GvNode* target = named(node);
        ASSERT_NE(target, nullptr);
        for (const wchar_t* field : fields)
            recorder_.watch(*target, field);
    }
    EventRecorder recorder_;
};

// Counts the hooks a traversal reaches it through.
class VisitProbe : public GvNode {
    RT_DECLARE_TYPE(VisitProbe);

    int32_t doAction(GTraversal&) override { return ++actions; }
    int32_t doRender(GTraversal&) override { return ++renders; }
    int32_t doPath(GTraversal& traversal) override
    {
        // Records the slot the walk came through; a walk with no path entry leaves no record but
        // still gets the answer 1.
        if (traversal.pathTop != nullptr)
            pathIndexes.push_back(traversal.pathTop->index);
        return 1;
    }
    int32_t actions = 0;
    int32_t renders = 0;
    std::vector<int32_t> pathIndexes;
};

RT_DEFINE_TYPE(VisitProbe, GvNode)

}  // namespace

TEST_F(EventUtilities, TriggersAndFiltersAnswerEachInputAtOnce)
{
    ASSERT_TRUE(load("DEF F BooleanFilter {}\nDEF T BooleanToggle {}\nDEF I IntegerTrigger {}\n"
                     "DEF B BooleanTrigger {}\n"));
    watch(L"F", {L"inputTrue", L"inputFalse", L"inputNegate"});
    watch(L"T", {L"toggle"});
    watch(L"I", {L"triggerValue"});
    watch(L"B", {L"triggerTrue"});
    // Each input gives two events: FALSE sends inputFalse and then inputNegate=TRUE, TRUE sends
    // inputTrue and then inputNegate=FALSE.
    EXPECT_EQ(sendAll(L"F", {{L"set_boolean", L"FALSE"}, {L"set_boolean", L"TRUE"}, {L"set_boolean", L"FALSE"}}),
              (Events{L"inputFalse=FALSE", L"inputNegate=TRUE", L"inputTrue=TRUE", L"inputNegate=FALSE",
                      L"inputFalse=FALSE", L"inputNegate=TRUE"}));
    // Only TRUE flips the toggle, so three inputs give two events.
    EXPECT_EQ(sendAll(L"T", {{L"set_boolean", L"TRUE"}, {L"set_boolean", L"FALSE"}, {L"set_boolean", L"TRUE"}}),
              (Events{L"toggle=TRUE", L"toggle=FALSE"}));
    // The default key, for FALSE as for TRUE, each time.
    EXPECT_EQ(sendAll(L"I", {{L"set_boolean", L"FALSE"}, {L"set_boolean", L"TRUE"}}),
              (Events{L"triggerValue=-1", L"triggerValue=-1"}));
    // Writing integerKey sends no triggerValue by itself; the one event comes from the boolean
    // that follows.
    EXPECT_EQ(sendAll(L"I", {{L"integerKey", L"7"}, {L"set_boolean", L"FALSE"}}), (Events{L"triggerValue=7"}));
    EXPECT_EQ(sendAll(L"B", {{L"set_triggerTime", L"5"}, {L"set_triggerTime", L"6"}}),
              (Events{L"triggerTrue=TRUE", L"triggerTrue=TRUE"}));
}

TEST_F(EventUtilities, TimeTriggerSendsTheBrowserTime)
{
    ASSERT_TRUE(load("DEF TT TimeTrigger {}\n"));
    EXPECT_EQ(out(L"TT", L"triggerTime"), L"-1");
    player->setTime(12.5);
    // FALSE triggers as well: the output goes from -1 to the player's 12.5.
    send(L"TT", L"set_boolean", L"FALSE");
    EXPECT_EQ(out(L"TT", L"triggerTime"), L"12.5");

    // Outside a browser the time is 0.
    GvNodeHandle held(new GvTimeTrigger);
    auto& alone = static_cast<GvTimeTrigger&>(*held);
    // Starting at -1 lets the later 0 prove that setBoolean wrote the field.
    EXPECT_EQ(alone.triggerTime.getValue(), -1.0);
    GvSFBool input;
    input.setValue(true);
    alone.setBoolean(&input);
    EXPECT_EQ(alone.triggerTime.getValue(), 0.0);
}

TEST_F(EventUtilities, SequencersHoldEachValueFromItsKeyOn)
{
    ASSERT_TRUE(load("DEF K IntegerSequencer { key [ 0 0.5 1 ] keyValue [ 1 2 3 ] }\n"
                     "DEF N IntegerSequencer { keyValue [ 1 2 3 ] }\n"
                     "DEF S IntegerSequencer { key [ 0 0.2 0.4 0.6 1 ] keyValue [ 1 2 ] }\n"
                     "DEF E IntegerSequencer { key [ 0 1 ] }\n"
                     "DEF B BooleanSequencer { keyValue [ TRUE TRUE FALSE ] }\n"));
    struct Case {
        const wchar_t* node;
        std::vector<const wchar_t*> fractions;
        Events expected;
    };
    // K still gives 1 at 0.49, changes to 2 exactly at key 0.5, and clamps -1 to its first value.
    // N has no keys and answers these fractions as if they were 0, 0.5 and 1. S has more keys than
    // values, so 0.7, past key 0.6, repeats the last value 2. E has no values and sends nothing.
    const Case cases[] = {
        {L"K", {L"0.49", L"0.5", L"0.99", L"1", L"-1"},
         {L"value=1", L"value=2", L"value=2", L"value=3", L"value=1"}},
        {L"N", {L"0.4", L"0.5", L"1"}, {L"value=1", L"value=2", L"value=3"}},
        {L"S", {L"0.1", L"0.3", L"0.7", L"1"}, {L"value=1", L"value=2", L"value=2", L"value=2"}},
        {L"E", {L"0.5"}, {}},
        // A value equal to the last one is sent again.
        {L"B", {L"0", L"0.4", L"1"}, {L"value=TRUE", L"value=TRUE", L"value=FALSE"}},
    };
    for (const Case& c : cases) {
        EventRecorder recorder;
        GvNode* node = named(c.node);
        ASSERT_NE(node, nullptr);
        recorder.watch(*node, L"value");
        for (const wchar_t* f : c.fractions)
            send(c.node, L"set_fraction", f);
        send(c.node, L"next", L"TRUE");
        send(c.node, L"previous", L"TRUE");
        EXPECT_EQ(recorder.events(), c.expected) << std::wstring(c.node).size();
    }
}

// The visit-all walks (unloading, path walks that search everything) reach the "keyValue" nodes; the
// render walk and walks without the flag do not.
TEST(GvNodeSequencerTest, KeyValueNodesBelongToTheWalksThatVisitEverything)
{
    GvNodeHandle held(new GvNodeSequencer);
    auto& sequencer = static_cast<GvNodeSequencer&>(*held);
    auto* probe = new VisitProbe;
    // The same probe sits on both sides of a null. The walks must step over the null yet keep the
    // slot numbers, giving indexes 0 and 2, and must visit the probe once per slot, giving 2
    // actions.
    sequencer.keyValue.append(probe);
    sequencer.keyValue.append(nullptr);
    sequencer.keyValue.append(probe);

    GUnloadTraversal unload;
    unload.initStacks();
    sequencer.traverse(unload);
    EXPECT_EQ(probe->actions, 2);

    GPathTraversal paths;
    paths.initStacks();
    paths.searchAll = true;
    EXPECT_EQ(sequencer.doRender(paths), 0);
    EXPECT_EQ(probe->renders, 0);
    EXPECT_EQ(sequencer.doPath(paths), 1);
    EXPECT_EQ(probe->pathIndexes, (std::vector<int32_t>{0, 2}));
    paths.searchAll = false;
    EXPECT_EQ(sequencer.doGeneric(paths), 0);
    EXPECT_EQ(sequencer.doPath(paths), 0);
    EXPECT_EQ(probe->pathIndexes.size(), 2u);
}

// A sequencer holding its own Group ends at the walk's depth limit.
TEST(GvNodeSequencerTest, ASequencerHoldingItsOwnGroupEndsAtTheDepthLimit)
{
    GvNodeHandle group(new GvGroup);
    auto* sequencer = new GvNodeSequencer;
    static_cast<GvGroup&>(*group).children.append(sequencer);
    // Closes the loop: the group holds the sequencer and the sequencer holds the group. Without a
    // depth limit the walks below would not end.
    sequencer->keyValue.append(group.get());
    GUnloadTraversal unload;
    unload.initStacks();
    group->traverse(unload);
    // Depth back at 0 shows that each level entered was left again, also where the limit cut the
    // walk short.
    EXPECT_EQ(unload.depth, 0);
    GPathTraversal paths;
    paths.initStacks();
    paths.searchAll = true;
    sequencer->doPath(paths);
    EXPECT_EQ(paths.depth, 0);
    // The path entries must be unwound too, leaving no top entry behind.
    EXPECT_EQ(paths.pathTop, nullptr);
    // The loop of references is broken for the nodes to go.
    sequencer->keyValue.removeAll();
}
