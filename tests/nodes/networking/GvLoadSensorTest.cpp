#include "nodes/networking/GvLoadSensor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nodes/grouping/GvGroup.h"
#include "nodes/keydevicesensor/EventLog.h"
#include "nodes/shaders/GvShaderPart.h"
#include "nodes/texturing/GvImageTexture.h"
#include "support/RecordingBrowserServices.h"
#include "support/WorldPlayer.h"
#include "traversal/GLoadInlinesTraversal.h"
#include "traversal/GglRenderTraversal.h"
#include "traversal/GvSceneInfo.h"
#include "traversal/RecordingRenderState.h"

namespace {

using keysensortest::EventLog;
using Lines = std::vector<std::string>;

struct LoadSensorTest : ::testing::Test {
    LoadSensorTest()
    {
        held.set(&sensor);
        sensor.setBrowser(&browser);
        browser.time = 3.0;
        log.watch(sensor, {L"isActive", L"isLoaded", L"loadTime", L"progress"});
        render.initStacks();
    }

    // A load pass over node, as the browser's loading walk runs it.
    static int32_t loadPass(GvNode& node)
    {
        GLoadInlinesTraversal traversal;
        traversal.setLoadLevels(loadFamilyBit(kLoadImageTextures), 2);
        return traversal.run(node);
    }
    int32_t renderPass() { return sensor.traverse(render); }

    GvImageTexture* texture(const wchar_t* url)
    {
        auto* made = new GvImageTexture;
        if (url != nullptr)
            made->url.setValue(GString(url));
        sensor.watchList.append(made);
        return made;
    }

    RecordingBrowserServices browser;
    GvLoadSensor& sensor = *new GvLoadSensor;
    GvNodeHandle held;
    EventLog log;
    RecordingRenderState renderState;
    GglRenderTraversal render{&renderState};
};

TEST_F(LoadSensorTest, AnEmptyWatchListCompletesAtTheFirstEvaluationOnly)
{
    EXPECT_EQ(renderPass(), 1);
    EXPECT_EQ(log.take(), (Lines{"progress=1", "isLoaded=TRUE", "isActive=FALSE", "loadTime=3"}));
    renderPass();
    EXPECT_TRUE(log.take().empty());
}

TEST_F(LoadSensorTest, ProgressCountsLoadedNodesAndAFailureEndsTheActivity)
{
    GvImageTexture* nothing = texture(nullptr);
    texture(L"file:///no/such/folder/missing.png");
    // The texture without a URL has nothing to load; the other has not started.
    loadPass(*nothing);
    renderPass();
    EXPECT_EQ(log.take(), (Lines{"isActive=TRUE", "progress=0.5"}));

    // The load pass starts the second one, which fails: progress, then the end of the activity.
    EXPECT_EQ(loadPass(sensor), 1);
    EXPECT_EQ(log.take(), (Lines{"progress=0.5", "isActive=FALSE"}));
    EXPECT_FALSE(sensor.isLoaded.getValue());

    // A new list starts over with progress 0 and completes again.
    sensor.watchList.removeAll();
    sensor.watchList.touch();
    EXPECT_EQ(log.take(), (Lines{"progress=0"}));
    renderPass();
    EXPECT_EQ(log.take(), (Lines{"progress=1", "isLoaded=TRUE", "isActive=FALSE", "loadTime=3"}));
}

// A shader node is watched by its own load state: waiting before its source is asked for, failed once every
// entry failed.
TEST_F(LoadSensorTest, ShaderNodesAreWatchedUntilTheirSourceLoadsOrFails)
{
    auto* part = new GvShaderPart;
    part->url.setValue(GString(L"file:///no/such/folder/missing.glsl"));
    sensor.watchList.append(part);
    log.take();
    renderPass();
    EXPECT_EQ(log.take(), (Lines{"isActive=TRUE", "progress=0"}));
    EXPECT_EQ(part->loadSource(render), -1);
    renderPass();
    EXPECT_EQ(log.take(), (Lines{"progress=0", "isActive=FALSE"}));
    EXPECT_FALSE(sensor.isLoaded.getValue());
}

TEST_F(LoadSensorTest, ADisabledSensorNeitherEvaluatesNorPassesTheWatchList)
{
    GvImageTexture* waiting = texture(nullptr);
    sensor.enabled.setValue(false);
    log.take();
    EXPECT_EQ(loadPass(sensor), 0);
    EXPECT_EQ(renderPass(), 0);
    EXPECT_EQ(waiting->loadState(), GvImageTexture::kStateNotStarted);
    EXPECT_TRUE(log.take().empty());
}

// A watched group that holds the sensor would pass the walk round without end.
TEST_F(LoadSensorTest, AWatchedGroupAroundTheSensorEnds)
{
    GvNodeHandle groupHeld(new GvGroup);
    auto& group = static_cast<GvGroup&>(*groupHeld);
    group.children.append(&sensor);
    group.children.append(&sensor);
    sensor.watchList.append(&group);
    sensor.watchList.append(&group);
    log.take();
    EXPECT_EQ(loadPass(group), 1);
    EXPECT_TRUE(sensor.isLoaded.getValue());
    // The sensor's list is back out of the group's reach, so the group can go.
    sensor.watchList.removeAll();
}

using LoadSensorWorld = testsupport::WorldPlayer;

// Sensors inside groups and in a used copy are filed once each.
TEST_F(LoadSensorWorld, LoadSensorsAreFiledInTheSceneInfosList)
{
    ASSERT_TRUE(load("#VRML V2.0 utf8\n"
                     "DEF L LoadSensor { }\n"
                     "Transform { children [ DEF M LoadSensor { } USE L ] }\n"
                     "DEF T TimeSensor { }\n"));
    const GvSceneInfo* info = player->getSceneInfo(false);
    ASSERT_NE(info, nullptr);
    ASSERT_EQ(info->loadSensors.getCount(), 2);
    EXPECT_EQ(info->loadSensors.get1Value(0), named(L"L"));
    EXPECT_EQ(info->loadSensors.get1Value(1), named(L"M"));
    EXPECT_EQ(info->timeSensors.getCount(), 1);
}

}  // namespace
