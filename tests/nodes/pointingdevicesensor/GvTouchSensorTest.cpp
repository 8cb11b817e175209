#include "nodes/pointingdevicesensor/GvTouchSensor.h"

#include <gtest/gtest.h>

#include "nodes/grouping/GvTransform.h"
#include "nodes/pointingdevicesensor/GvPlaneSensor.h"
#include "nodes/time/GvTimeSensor.h"
#include "vrml/GvFieldTable.h"
#include "vrml/GvObserverConnection.h"
#include "vrml/GvRouteConnection.h"

namespace {

void ignore(void*, GvField*, double) {}

// The hover pick skips hit details for a TouchSensor that nobody listens to on its hit outputs or
// "isActive"; a route or an observer on any of them asks for the details.
TEST(GvTouchSensorTest, NeedsHitInfoOnlyWhenAHitOutputOrIsActiveIsConnected)
{
    struct Case {
        const wchar_t* output;  // null: nothing connected
        const wchar_t* input;   // the routed input; null: an observer
        bool needs;
    };
    const Case cases[] = {
        {nullptr, nullptr, false},
        {L"touchTime", L"startTime", false},
        {L"isOver", nullptr, false},
        {L"hitPoint", L"set_translation", true},
        {L"hitNormal", nullptr, true},
        {L"hitTexCoord", nullptr, true},
        {L"isActive", L"set_enabled", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output != nullptr ? testing::PrintToString(std::wstring(c.output)) : "none");
        GvNodeHandle held(new GvTouchSensor);
        auto& sensor = static_cast<GvTouchSensor&>(*held);
        // Routes go to a Transform's translation or a TimeSensor's inputs.
        const bool toTransform = c.input != nullptr && std::wstring(c.input) == L"set_translation";
        GvNodeHandle target(toTransform ? static_cast<GvNode*>(new GvTransform) : new GvTimeSensor);
        if (c.output != nullptr) {
            const int32_t index = sensor.getFieldTable()->findEventOut(c.output, false);
            ASSERT_GE(index, 0);
            if (c.input == nullptr) {
                auto* connection = new GvCCallbackConnection;
                connection->callback = &ignore;
                sensor.getField(index)->addConnection(connection);
            } else {
                ASSERT_TRUE(addRoute(&sensor, index, target.get(),
                                     target->getFieldTable()->findEventIn(c.input, false), false));
            }
        }
        EXPECT_EQ(sensor.needsHitInfo(), c.needs);
    }
    // The other pointing sensors always want the details.
    GvNodeHandle plane(new GvPlaneSensor);
    EXPECT_TRUE(static_cast<GvPlaneSensor&>(*plane).needsHitInfo());
}

}  // namespace
