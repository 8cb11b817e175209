/*
 * Checks when a GLoadInlinesTraversal starts the load of an Inline node and when it walks the
 * node's content. A test node passes itself to loadInline, which then calls back into the node to
 * lock it, start the load and visit the children. The node counts these calls, and the tests
 * compare the counts with the result of the pass. The load level for Inlines has to be set before
 * a pass, otherwise nothing is started.
 */
#include "traversal/GLoadInlinesTraversal.h"

#include <gtest/gtest.h>

#include <vector>

#include "TraversalTestNodes.h"
#include "io/GFile.h"
#include "io/GUrl.h"
#include "support/RecordingBrowserServices.h"
#include "traversal/GvLoadableInline.h"
#include "vrml/GvScene.h"

namespace {

// An Inline as the node family will build it: its content is its children, walked one Inline level
// deeper once loaded. A load either completes at once or leaves the file in a given state.
class TestInlineNode : public GvGroup, public GvLoadableInline {
    RT_DECLARE_TYPE(TestInlineNode);

    int32_t doEvents(GTraversal& traversal) override
    {
        // Only a loading traversal gets the node passed back to it through loadInline. For any
        // other kind the cast yields null and the answer is -1.
        auto* loader = rtCast<GLoadInlinesTraversal>(&traversal);
        return loader != nullptr ? loader->loadInline(*this) : -1;
    }

    bool inlineBusy() const override { return busy; }
    void lockInline() override { ++locks; }
    void unlockInline() override { ++unlocks; }
    bool hasInlineBaseUrl() const override { return base.isSet(); }
    void adoptBaseUrl(const GBaseUrl& given) override { base = given; }
    int32_t contentLoadState() const override { return state; }
    void registerInline(GLoadInlinesTraversal& traversal) override
    {
        ++registrations;
        // Keeps the browser the traversal had at that moment, so a test can see which one reached
        // a nested Inline.
        registeredWith = traversal.browser;
    }
    int32_t startInlineLoad(GLoadInlinesTraversal&) override
    {
        ++starts;
        // The content state and the returned file state are separate. With loadsAtOnce off, the
        // content stays unloaded and the loader has only the file state to judge by.
        if (loadsAtOnce)
            state = kContentLoaded;
        return fileState;
    }
    int32_t visitInlineContent(GLoadInlinesTraversal& traversal) override
    {
        // Raised before the children and lowered after them, so each child sees a level one higher
        // than its parent and the counter ends where it began.
        ++traversal.inlineLevel;
        int32_t result = 0;
        for (int32_t i = 0; i < children.getCount(); ++i) {
            // Null children are skipped and a bad result does not stop the loop. The last child's
            // result is returned, so in a chain of single children the deepest one's answer
            // travels up to the root.
            if (GvNode* child = children.get1Value(i))
                result = child->traverse(traversal);
        }
        --traversal.inlineLevel;
        return result;
    }

    bool busy = false;
    bool loadsAtOnce = true;
    int32_t fileState = kLoadStateLoaded;
    int32_t state = 0;
    GBaseUrl base;
    int locks = 0;
    int unlocks = 0;
    int registrations = 0;
    GvBrowserServices* registeredWith = nullptr;
    int starts = 0;
};

RT_DEFINE_TYPE(TestInlineNode, GvGroup)

GLoadInlinesTraversal& prepared(GLoadInlinesTraversal& loader)
{
    // Level 2 is what lets Inlines load at all. The traversal is returned so that the call can
    // stand inside the traverse expression.
    loader.loadLevel[kLoadInlines] = 2;
    loader.initStacks();
    return loader;
}

TEST(GLoadInlinesTraversalTest, InlinesDeeperThan32AreNotLoaded)
{
    // 34 Inlines, each the content of the one before: levels 0 to 33.
    std::vector<TestInlineNode*> chain;
    GvNodeHandle root(new TestInlineNode);
    chain.push_back(static_cast<TestInlineNode*>(root.get()));
    for (int i = 1; i < 34; ++i) {
        auto* next = new TestInlineNode;
        chain.back()->children.append(next);
        chain.push_back(next);
    }
    GLoadInlinesTraversal loader;
    // The node at level 33 is one past the limit of 32. Its -2 comes back through the 33 Inlines
    // above it.
    EXPECT_EQ(root->traverse(prepared(loader)), -2);
    for (int i = 0; i <= 32; ++i)
        EXPECT_EQ(chain[static_cast<size_t>(i)]->starts, 1) << i;
    EXPECT_EQ(chain[33]->starts, 0);
    EXPECT_EQ(chain[33]->state, 0);
    EXPECT_EQ(loader.inlineLevel, 0);
    // Once loaded, the content is walked whatever the level.
    chain[33]->state = GvLoadableInline::kContentLoaded;
    // A fresh pass finds all 34 Inlines loaded. Nothing has to be started, so the limit does not
    // apply and the result is 0.
    GLoadInlinesTraversal again;
    EXPECT_EQ(root->traverse(prepared(again)), 0);
}

TEST(GLoadInlinesTraversalTest, StopAtPendingEndsInlineLoadsForThePass)
{
    struct Case {
        int32_t stopAtPending;
        int32_t firstFileState;
        int32_t firstResult;
        int secondStarts;
    };
    const Case cases[] = {
        {1, kLoadStateRequested, -10, 0},  // still fetching: the pass stops requesting
        {1, kLoadStateQueued, -10, 0},
        {0, kLoadStateRequested, -2, 1},   // without the switch every Inline is requested
        {1, kLoadStateFailed, -2, 1},      // a failed file is not pending
    };
    for (const Case& c : cases) {
        GvNodeHandle rootHold(new TestGroupNode);
        auto& root = static_cast<TestGroupNode&>(*rootHold);
        auto* first = new TestInlineNode;
        // Leaves the content unloaded, so that the file state of the case decides the outcome.
        first->loadsAtOnce = false;
        first->fileState = c.firstFileState;
        auto* second = new TestInlineNode;
        root.children.append(first);
        root.children.append(second);
        GLoadInlinesTraversal loader;
        loader.stopAtPending = c.stopAtPending;
        prepared(loader);
        EXPECT_EQ(first->traverse(loader), c.firstResult) << c.firstFileState;
        // The second Inline could load at once. Whether it is started depends only on what the
        // first one did to the traversal.
        second->traverse(loader);
        EXPECT_EQ(second->starts, c.secondStarts) << c.firstFileState;
        // A pending file ends the requests by setting the traversal's own Inline level to 0, which
        // holds for every Inline met later in the pass.
        EXPECT_EQ(loader.loadLevel[kLoadInlines], c.firstResult == -10 ? 0 : 2);
    }
}

TEST(GLoadInlinesTraversalTest, LevelsBusyInlinesAndBaseUrls)
{
    RecordingBrowserServices browser;
    browser.worldBaseUrl = GBaseUrl(L"http://host/world/");
    GvNodeHandle hold(new TestInlineNode);
    auto& node = static_cast<TestInlineNode&>(*hold);

    GLoadInlinesTraversal off;  // Inline loading below level 2: nothing starts
    off.loadLevel[kLoadInlines] = 1;
    off.initStacks();
    EXPECT_EQ(node.traverse(off), -2);
    EXPECT_EQ(node.starts, 0);

    // A busy node answers -1 and is not locked again, so a load under way is left alone.
    node.busy = true;
    GLoadInlinesTraversal busy;
    EXPECT_EQ(node.traverse(prepared(busy)), -1);
    EXPECT_EQ(node.locks, 1);  // the first pass only
    node.busy = false;

    GLoadInlinesTraversal loader;
    loader.browser = &browser;
    loader.copyBaseUrls = 1;
    // Switches off registration only. The load itself and the copying of the browser's base
    // address still take place.
    loader.registerNodes = false;
    EXPECT_EQ(node.traverse(prepared(loader)), 0);
    EXPECT_EQ(node.base.base, GString(L"http://host/world/"));
    EXPECT_EQ(node.registrations, 0);
    // Each lock taken during these passes has been released again, including the one from the pass
    // that started nothing.
    EXPECT_EQ(node.locks, node.unlocks);

    // An Inline with a base of its own keeps it.
    node.base = GBaseUrl(L"http://other/");
    // Back to unloaded, so the next pass goes through the whole load again and has a chance to
    // replace the address.
    node.state = 0;
    GLoadInlinesTraversal second;
    second.browser = &browser;
    second.copyBaseUrls = 1;
    EXPECT_EQ(node.traverse(prepared(second)), 0);
    EXPECT_EQ(node.base.base, GString(L"http://other/"));
    // This pass left registerNodes at its default, so the node is registered now, for the first
    // time.
    EXPECT_EQ(node.registrations, 1);
}

TEST(GLoadInlinesTraversalTest, ContentJustReadStartsItsNestedInlinesOverTheScenesBrowser)
{
    RecordingBrowserServices browser;
    GvNodeHandle sceneHold(new GvScene);
    auto& scene = static_cast<GvScene&>(*sceneHold);
    scene.setBrowser(&browser);
    auto* outer = new TestInlineNode;
    auto* nested = new TestInlineNode;
    outer->children.append(nested);
    scene.children.append(outer);
    // A null entry among the scene's children must be passed over without trouble.
    scene.children.append(nullptr);
    // No traversal is set up here: the call has to provide its own and take the browser from the
    // scene. The nested Inline is reached only because the outer one loads at once and has its
    // content walked in the same pass.
    GLoadInlinesTraversal::loadNestedInlines(scene);
    for (const TestInlineNode* node : {outer, nested}) {
        EXPECT_EQ(node->starts, 1);
        EXPECT_EQ(node->registeredWith, &browser);
    }
}

TEST(GLoadInlinesTraversalTest, SetLoadLevelsByFamily)
{
    GLoadInlinesTraversal loader;
    // Family bits can be combined in one call. The families left out keep their level of 0.
    loader.setLoadLevels(loadFamilyBit(kLoadInlines) | loadFamilyBit(kLoadScripts), 2);
    EXPECT_EQ(loader.loadLevel[kLoadInlines], 2);
    EXPECT_EQ(loader.loadLevel[kLoadScripts], 2);
    EXPECT_EQ(loader.loadLevel[kLoadPrototypes], 0);
    EXPECT_EQ(loader.loadLevel[kLoadShells], 0);
}

}  // namespace
