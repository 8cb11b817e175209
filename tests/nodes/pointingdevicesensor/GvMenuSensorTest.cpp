/*
 * Tests how a GvMenuSensor loads its icons during a walk, using a traversal whose load results are
 * scripted instead of read from files. Each walk goes through menu.traverse, which checks the icon
 * lists, asks the traversal for the icons and then visits the children. The tests read the outcome
 * from the requested URLs, the reported errors, the icon states and the child's visit count.
 */
#include "nodes/pointingdevicesensor/GvMenuSensor.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "support/RecordingReporter.h"
#include "vrml/GTraversal.h"

namespace {

using testsupport::Level;
using testsupport::RecordingReporter;

// A walk whose file loads answer scripted states and record the URLs asked for.
class ScriptedLoads : public GTraversal {
public:
    // Takes one scripted state per request, in order. Once the script runs out it answers 9, the
    // state the tests use for a load that finishes at once.
    int32_t loadFileReference(GFileRef&, const wchar_t* url, const wchar_t*, uint32_t, int64_t, int32_t,
                              GString*) override
    {
        requested.emplace_back(url);
        if (answers.empty())
            return 9;
        const int32_t state = answers.front();
        answers.pop_front();
        return state;
    }

    std::deque<int32_t> answers;
    std::vector<std::wstring> requested;
};

// Counts the walks that reach it.
class CountingChild : public GvNode {
public:
    int32_t doGeneric(GTraversal&) override { return ++visits; }
    int32_t visits = 0;
};

struct MenuSensorTest : ::testing::Test {
    MenuSensorTest()
    {
        // The handle keeps the menu alive for the whole test, while the reference gives typed
        // access to it.
        held.set(&menu);
        menu.children.append(child);
        walk.setReporter(&reporter);
        walk.initStacks();
    }

    GvMenuSensor& menu = *new GvMenuSensor;
    GvNodeHandle held;
    CountingChild* child = new CountingChild;
    // Declared before the walk, so it is destroyed after it and the walk's reporter pointer stays
    // valid throughout.
    RecordingReporter reporter;
    ScriptedLoads walk;
};

TEST_F(MenuSensorTest, MismatchedIconsAndTypesAreReportedAndTheChildrenSkipped)
{
    const wchar_t* const urls[] = {L"a.png", L"b.png"};
    const wchar_t* const types[] = {L"ICON"};
    // Two URLs against one type: the walk must stop before any request, which is why both the
    // visit count and the request list stay empty.
    menu.iconUrls.setValues(2, urls);
    menu.types.setValues(1, types);
    EXPECT_EQ(menu.traverse(walk), 0);
    EXPECT_EQ(child->visits, 0);
    EXPECT_FALSE(menu.iconsPending());
    EXPECT_EQ(reporter.texts(Level::Error),
              std::vector<std::wstring>{L"iconUrls element length doesn't match types element length\n"});
    EXPECT_TRUE(walk.requested.empty());
}

TEST_F(MenuSensorTest, IconsLoadOneAtATimeAsWrittenAndAFailureMovesOn)
{
    const wchar_t* const urls[] = {L"Icons/A.png", L"", L"gone.png", L"c.png"};
    const wchar_t* const types[] = {L"ICON", L"ICON", L"ICON", L"ICON"};
    menu.iconUrls.setValues(4, urls);
    menu.types.setValues(4, types);
    // A loads at once, gone.png fails, c.png is still on its way.
    walk.answers = {9, 2, 8};
    EXPECT_EQ(menu.traverse(walk), 1);
    EXPECT_EQ(child->visits, 1);
    EXPECT_EQ(walk.requested, (std::vector<std::wstring>{L"Icons/A.png", L"gone.png", L"c.png"}));
    EXPECT_EQ(reporter.texts(Level::Error), std::vector<std::wstring>{L"Can not load icon with url gone.png\n"});
    // Four URLs give three icons, because the empty one is skipped without a request and uses up
    // no answer: 9 goes to A.png, 2 to gone.png and 8 to c.png.
    ASSERT_EQ(menu.icons().size(), 3u);
    EXPECT_EQ(menu.icons()[0].state, GvMenuSensor::kIconLoaded);
    EXPECT_EQ(menu.icons()[1].state, GvMenuSensor::kIconFailed);
    EXPECT_EQ(menu.icons()[2].state, GvMenuSensor::kIconLoading);
    EXPECT_EQ(walk.pendingLoads, 1);
    EXPECT_TRUE(menu.iconsPending());

    // The next walk asks for nothing new.
    menu.traverse(walk);
    // The script is empty by now, yet a repeated request would still be recorded, so an unchanged
    // count proves that neither the failed nor the loading icon was asked for again.
    EXPECT_EQ(walk.requested.size(), 3u);
    EXPECT_EQ(child->visits, 2);
}

}  // namespace
