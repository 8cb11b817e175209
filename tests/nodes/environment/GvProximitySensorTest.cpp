#include "nodes/environment/GvProximitySensor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/GPicker.h"
#include "core/GPlayer.h"
#include "core/GPlayerHandle.h"
#include "nodes/environment/GvProximitySensor2D.h"
#include "nodes/environment/GvVisibilitySensor.h"
#include "nodes/grouping/GvSwitch.h"
#include "nodes/grouping/GvTransform.h"
#include "nodes/keydevicesensor/EventLog.h"
#include "traversal/GCamera.h"
#include "traversal/GglRenderTraversal.h"
#include "traversal/RecordingRenderState.h"

namespace {

using keysensortest::EventLog;
using Lines = std::vector<std::string>;

// Frames of one browser: a render traversal with a camera at (0, 0, 5) looking at the origin, and the
// browser's end-of-frame walk over its active sensor lists.
class SensorFrames : public ::testing::Test {
protected:
    void SetUp() override
    {
        traversal.initStacks();
        lookFrom({0.0f, 0.0f, 5.0f});
    }
    void TearDown() override { player->shutdown(); }

    void lookFrom(const Point3<float>& eye)
    {
        camera.setEyeTargetUp(eye, {0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, GCamera::kFitModeFit, 0.8);
        camera.nearDistance = 0.01;
        camera.farDistance = 1000.0;
        traversal.setViewContext(&camera);
        traversal.setViewFrustum(&camera, 0);
    }

    // One frame at time t: node rendered (when given), then the end-of-frame walk. The render answer.
    int32_t frame(double t, GvNode* node)
    {
        player->setTime(t);
        int32_t answer = 0;
        if (node != nullptr) {
            ++traversal.depth;
            answer = node->traverse(traversal);
            traversal.popAttributes();
        }
        player->picker().endFrameSensors();
        return answer;
    }

    template <class Sensor>
    Sensor& sensorOfTheWorld(GvNodeHandle& holder)
    {
        auto* sensor = new Sensor;
        holder.set(sensor);
        sensor->setBrowser(player.get());
        return *sensor;
    }

    GPlayerHandle player = GPlayer::create();
    RecordingRenderState renderState;
    GglRenderTraversal traversal{&renderState};
    GCamera camera;
};

TEST_F(SensorFrames, ProximityEntersOnTheBoundaryReportsWhereTheViewerLooksAndExits)
{
    GvNodeHandle held;
    auto& sensor = sensorOfTheWorld<GvProximitySensor>(held);
    sensor.size.setValue(10.0f, 10.0f, 10.0f);
    EventLog log;
    log.watch(sensor, {L"isActive", L"enterTime", L"position", L"orientation", L"exitTime"});

    // The eye at z = 5 lies exactly on the box's face.
    EXPECT_EQ(frame(1.0, &sensor), 1);
    EXPECT_EQ(log.take(), (Lines{"isActive=TRUE", "enterTime=1", "position=0 0 5", "orientation=0 0 1 0"}));

    // Standing still sends nothing; moving sends the position only.
    frame(2.0, &sensor);
    EXPECT_TRUE(log.take().empty());
    lookFrom({0.0f, 0.0f, 4.0f});
    frame(3.0, &sensor);
    EXPECT_EQ(log.take(), (Lines{"position=0 0 4"}));

    lookFrom({0.0f, 0.0f, 5.5f});
    frame(4.0, &sensor);
    EXPECT_EQ(log.take(), (Lines{"exitTime=4", "isActive=FALSE"}));
    EXPECT_EQ(player->picker().activeProximitySensors().getCount(), 0);
}

TEST_F(SensorFrames, ProximityInLocalCoordinatesAndUnboundedBoxes)
{
    // Under a Transform the viewer is measured in the sensor's own coordinates.
    GvNodeHandle groupHeld(new GvTransform);
    auto& group = static_cast<GvTransform&>(*groupHeld);
    group.translation.setValue(0.0f, 0.0f, 100.0f);
    GvNodeHandle held;
    auto& sensor = sensorOfTheWorld<GvProximitySensor>(held);
    sensor.size.setValue(1.0f, 1.0f, 1.0f);
    group.children.append(&sensor);
    frame(1.0, &group);
    EXPECT_FALSE(sensor.isActive.getValue());
    lookFrom({0.0f, 0.0f, 100.25f});
    frame(2.0, &group);
    EXPECT_TRUE(sensor.isActive.getValue());
    EXPECT_FLOAT_EQ(sensor.position.getValue().z, 0.25f);

    // 1e30 on every axis is inside wherever the viewer is, for as long as it is enabled.
    sensor.size.setValue(1e30f, 1e30f, 1e30f);
    lookFrom({1e20f, -1e20f, 3e20f});
    frame(3.0, &group);
    EXPECT_TRUE(sensor.isActive.getValue());
    EXPECT_EQ(sensor.unbounded, 1);
    sensor.enabled.setValue(false);
    frame(4.0, &group);
    EXPECT_FALSE(sensor.isActive.getValue());
    EXPECT_EQ(sensor.unbounded, -1);

    // A zero size never activates; without proximity tests nothing does.
    sensor.enabled.setValue(true);
    sensor.size.setValue(0.0f, 0.0f, 0.0f);
    frame(5.0, &group);
    EXPECT_FALSE(sensor.isActive.getValue());
    sensor.size.setValue(1e30f, 1e30f, 1e30f);
    traversal.updateProximitySensors = false;
    frame(6.0, &group);
    EXPECT_FALSE(sensor.isActive.getValue());
}

TEST_F(SensorFrames, AProximitySensorInAnUnselectedChoiceExitsAtTheFirstFrame)
{
    GvNodeHandle switchHeld(new GvSwitch);
    auto& choice = static_cast<GvSwitch&>(*switchHeld);
    GvNodeHandle held;
    auto& sensor = sensorOfTheWorld<GvProximitySensor>(held);
    sensor.size.setValue(20.0f, 20.0f, 20.0f);
    choice.choice.append(&sensor);
    choice.whichChoice.setValue(0);
    frame(1.0, &choice);
    ASSERT_TRUE(sensor.isActive.getValue());
    choice.whichChoice.setValue(-1);
    frame(2.0, &choice);
    EXPECT_FALSE(sensor.isActive.getValue());
    EXPECT_DOUBLE_EQ(sensor.exitTime.getValue(), 2.0);
}

TEST_F(SensorFrames, TheTwoDimensionalProximitySensorSendsNothing)
{
    GvNodeHandle held;
    auto& sensor = sensorOfTheWorld<GvProximitySensor2D>(held);
    sensor.size.setValue(100.0f, 100.0f);
    EventLog log;
    log.watch(sensor, {L"isActive", L"enterTime", L"position", L"orientation", L"exitTime"});
    frame(1.0, &sensor);
    frame(2.0, &sensor);
    EXPECT_TRUE(log.take().empty());
    EXPECT_DOUBLE_EQ(sensor.enterTime.getValue(), -1.0);
}

TEST_F(SensorFrames, VisibilityFollowsTheFrustumAndTheVisibilityLimit)
{
    GvNodeHandle held;
    auto& sensor = sensorOfTheWorld<GvVisibilitySensor>(held);
    sensor.size.setValue(1.0f, 1.0f, 1.0f);
    EventLog log;
    log.watch(sensor, {L"isActive", L"enterTime", L"exitTime"});

    // In view, 5 away: beyond a limit of 4 it is not seen; 0 means no limit.
    sensor.visibilityLimit.setValue(4.0f);
    EXPECT_EQ(frame(1.0, &sensor), -4);
    EXPECT_TRUE(log.take().empty());
    sensor.visibilityLimit.setValue(0.0f);
    EXPECT_EQ(frame(2.0, &sensor), 1);
    EXPECT_EQ(log.take(), (Lines{"isActive=TRUE", "enterTime=2"}));

    // Behind the viewer: culled, and the frame ends it.
    sensor.center.setValue(0.0f, 0.0f, 20.0f);
    EXPECT_EQ(frame(3.0, &sensor), -4);
    EXPECT_EQ(log.take(), (Lines{"exitTime=3", "isActive=FALSE"}));

    // Disabled or untested: 0, nothing sent.
    sensor.center.setValue(0.0f, 0.0f, 0.0f);
    traversal.updateVisibilitySensors = false;
    EXPECT_EQ(frame(4.0, &sensor), 0);
    traversal.updateVisibilitySensors = true;
    sensor.enabled.setValue(false);
    EXPECT_EQ(frame(5.0, &sensor), 0);
    EXPECT_TRUE(log.take().empty());
}

}  // namespace
