#include "nodes/pointingdevicesensor/GvRayHitSensor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nodes/geometry3d/GvBox.h"
#include "nodes/keydevicesensor/EventLog.h"
#include "nodes/shape/GvShape.h"
#include "support/RecordingBrowserServices.h"

namespace {

using keysensortest::EventLog;
using Lines = std::vector<std::string>;

// The ray is cast when it changes: one point does nothing, a hit sends the outputs, isActive and touchTime in
// that order, and a later miss sends nothing.
TEST(GvRayHitSensorTest, CastsWhenTheRayChangesAndReportsOnlyHits)
{
    GvNodeHandle held(new GvRayHitSensor);
    auto& sensor = static_cast<GvRayHitSensor&>(*held);
    RecordingBrowserServices browser;
    browser.time = 4.0;
    sensor.setBrowser(&browser);
    auto* shape = new GvShape;
    shape->geometry.setValue(new GvBox);
    sensor.children.append(shape);
    EventLog log;
    log.watch(sensor, {L"hitNormal", L"hitColor", L"hitTexCoord", L"hitMultiTexCoord", L"hitPoint", L"isActive",
                       L"touchTime"});

    const float onePoint[] = {0.0f, 0.0f, 10.0f};
    sensor.ray.setValue(3, onePoint);
    EXPECT_TRUE(log.take().empty());

    const float hitting[] = {0.0f, 0.0f, 10.0f, 0.0f, 0.0f, 9.0f};
    sensor.ray.setValue(6, hitting);
    const Lines events = log.take();
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events[events.size() - 3], "hitPoint=0 0 1");
    EXPECT_EQ(events[events.size() - 2], "isActive=TRUE");
    EXPECT_EQ(events.back(), "touchTime=4");
    EXPECT_EQ(events.front(), "hitNormal=0 0 1");

    // Beside the box: no event, isActive stays.
    const float missing[] = {5.0f, 0.0f, 10.0f, 5.0f, 0.0f, 9.0f};
    sensor.ray.setValue(6, missing);
    EXPECT_TRUE(log.take().empty());
    EXPECT_TRUE(sensor.isActive.getValue());

    // Disabling ends the activity.
    sensor.enabled.setValue(false);
    EXPECT_EQ(log.take(), (Lines{"isActive=FALSE"}));
}

}  // namespace
