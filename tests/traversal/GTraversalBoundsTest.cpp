#include "vrml/GTraversal.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "RecordingRenderState.h"
#include "core/EngineClasses.h"
#include "io/GMemoryStreams.h"
#include "support/RecordingBrowserServices.h"
#include "support/RecordingReporter.h"
#include "traversal/GGvBBoxTraversal.h"
#include "traversal/GGvSceneInfoTraversal.h"
#include "traversal/GGvglRenderTraversal.h"
#include "traversal/GRaySelectTraversal.h"
#include "traversal/GvSceneInfo.h"
#include "vrml/GvByteReader.h"
#include "vrml/GvNodeFactory.h"
#include "vrml/GvScene.h"
#include "vrml/GvTextParser.h"

namespace {

using testsupport::Level;
using testsupport::RecordingReporter;

// Sixty levels of a Group that uses the level below twice: 2^60 paths to the node at the bottom.
std::string doublingWorld(const std::string& bottom)
{
    std::string text = "#VRML V2.0 utf8\nDEF G0 " + bottom + "\n";
    for (int i = 1; i <= 60; ++i) {
        const std::string below = "USE G" + std::to_string(i - 1);
        text += "DEF G" + std::to_string(i) + " Group { children [ " + below + " " + below + " ] }\n";
    }
    return text;
}

const std::string kBoxShape = "Shape { geometry Box { } }";

class GTraversalBoundsTest : public ::testing::Test {
protected:
    GTraversalBoundsTest()
    {
        if (defaultNodeFactory.load() == nullptr)
            createEngineFactories(engineClassTables());
        browser.reporter = &reporter;
    }

    GvScene* read(const std::string& text)
    {
        GStreamOnByteArray stream(text.data(), static_cast<uint32_t>(text.size()));
        GvByteReader byteReader(&stream);
        GvTextParser parser;
        parser.reporter = &reporter;
        parser.setInputReader(&byteReader);
        auto* world = new GvScene;
        held_.set(world);
        world->setBrowser(&browser);
        EXPECT_EQ(world->readScene(parser), 0);
        return world;
    }

    RecordingReporter reporter;
    RecordingBrowserServices browser;
    GvSceneInfo info;
    RecordingRenderState state;

private:
    GvNodeHandle held_;
};

// Every walk along paths, whatever its kind, halts once it has visited its bound of shape instances.
TEST_F(GTraversalBoundsTest, EveryWalkOfAMultiplyingUseGraphHaltsAtItsShapeBound)
{
    GvScene* world = read(doublingWorld(kBoxShape));
    const struct {
        const char* name;
        std::function<std::unique_ptr<GTraversal>()> make;
    } kinds[] = {
        {"bbox", [] { return std::make_unique<GGvBBoxTraversal>(); }},
        {"scene info", [this] { return std::make_unique<GGvSceneInfoTraversal>(&info); }},
        {"pick", [] {
             auto pick = std::make_unique<GRaySelectTraversal>();
             pick->setRay({0, 0, 10}, {0, 0, -10});
             return pick;
         }},
        {"render", [this] { return std::make_unique<GGvglRenderTraversal>(&state); }},
    };
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.name);
        browser.passBounds.clear();
        std::unique_ptr<GTraversal> traversal = kind.make();
        traversal->browser = &browser;
        traversal->maxShapeInstances = 500;
        traversal->initStacks();
        world->traverse(*traversal);
        EXPECT_TRUE(traversal->halted());
        EXPECT_EQ(traversal->shapeInstances(), 501u);
        ASSERT_EQ(browser.passBounds.size(), 1u);
        EXPECT_EQ(browser.passBounds[0], L"more than 500 shape instances: the rest is not drawn");

        // The next pass counts afresh: a world within the bound is walked whole.
        traversal->reset();
        EXPECT_FALSE(traversal->halted());
        EXPECT_EQ(traversal->shapeInstances(), 0u);
        world->children.get1Value(2)->traverse(*traversal);
        EXPECT_FALSE(traversal->halted());
        EXPECT_EQ(traversal->shapeInstances(), 4u);
    }
}

// A graph of empty groups has no shape to count: its group visits stop the walk, at sixteen a shape.
TEST_F(GTraversalBoundsTest, AUseGraphOfEmptyGroupsHaltsAtItsVisitBound)
{
    GvScene* world = read(doublingWorld("Group { }"));
    GGvBBoxTraversal traversal;
    traversal.browser = &browser;
    traversal.maxShapeInstances = 1000;
    traversal.initStacks();
    world->traverse(traversal);
    EXPECT_TRUE(traversal.halted());
    EXPECT_EQ(traversal.shapeInstances(), 0u);
    EXPECT_LE(traversal.nodeVisits(), 16000u + GTraversal::kVisitCheckInterval);
    ASSERT_EQ(browser.passBounds.size(), 1u);
    EXPECT_EQ(browser.passBounds[0], L"more than 16000 node visits: the rest is not drawn");
}

// Without a browser the walk reports through its own reporter.
TEST_F(GTraversalBoundsTest, AWalkWithoutBrowserReportsItsBoundItself)
{
    GvScene* world = read(doublingWorld(kBoxShape));
    GGvBBoxTraversal traversal;
    traversal.setReporter(&reporter);
    traversal.maxShapeInstances = 10;
    traversal.initStacks();
    world->traverse(traversal);
    EXPECT_TRUE(traversal.halted());
    EXPECT_EQ(reporter.texts(Level::Error).size(), 1u);
    EXPECT_TRUE(reporter.texts(Level::Error)[0].find(L"more than 10 shape instances") != std::wstring::npos);
}

// A session that ends stops a walk that would otherwise never end: the stop request is looked at every few
// thousand visits, from whichever thread sets it, and the walk ends without a message.
TEST_F(GTraversalBoundsTest, TheStopRequestEndsAWalkThatWouldNotEnd)
{
    GvScene* world = read(doublingWorld(kBoxShape));
    GGvSceneInfoTraversal traversal(&info);
    traversal.browser = &browser;
    traversal.maxShapeInstances = UINT32_MAX;
    traversal.initStacks();
    // Set from another thread, before or while the walk runs: a walk that never looked would not end.
    std::thread stopper([this] { browser.scriptStop.store(true); });
    world->traverse(traversal);
    stopper.join();
    EXPECT_TRUE(traversal.halted());
    EXPECT_TRUE(browser.passBounds.empty());
}

}  // namespace
