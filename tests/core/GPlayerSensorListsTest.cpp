#include <gtest/gtest.h>

#include "core/GPicker.h"
#include "core/GPlayer.h"
#include "core/GPlayerHandle.h"
#include "nodes/environment/GvProximitySensor.h"
#include "nodes/environment/GvVisibilitySensor.h"

namespace {

struct GPlayerSensorLists : ::testing::Test {
    void TearDown() override { player->shutdown(); }

    // A sensor of the browser, held by the test as the world would hold it.
    template <class Sensor>
    Sensor& sensorOfTheWorld(GvNodeHandle& holder)
    {
        auto* sensor = new Sensor;
        holder.set(sensor);
        sensor->setBrowser(player.get());
        return *sensor;
    }

    GPlayerHandle player = GPlayer::create();
};

// A sensor that turns active joins the list; while each frame confirms it, it stays; the first frame that
// does not ends it at that frame's time.
TEST_F(GPlayerSensorLists, AVisibilitySensorEndsInTheFirstFrameThatDoesNotConfirmIt)
{
    GvNodeHandle held;
    auto& sensor = sensorOfTheWorld<GvVisibilitySensor>(held);
    player->setTime(1.0);
    EXPECT_TRUE(sensor.markFrame(true));
    EXPECT_FALSE(sensor.markFrame(true));
    ASSERT_EQ(player->activeVisibilitySensors.getCount(), 1);
    player->picker().endFrameSensors();
    EXPECT_TRUE(sensor.isActive.getValue());
    EXPECT_EQ(player->activeVisibilitySensors.getCount(), 1);

    player->setTime(2.0);
    sensor.markFrame(true);
    player->picker().endFrameSensors();
    EXPECT_TRUE(sensor.isActive.getValue());

    // Reached but not visible ends it as well as not reached at all.
    for (const bool reached : {true, false}) {
        GvNodeHandle again;
        auto& other = sensorOfTheWorld<GvVisibilitySensor>(again);
        other.markFrame(true);
        sensor.markFrame(true);
        player->picker().endFrameSensors();
        player->setTime(reached ? 7.0 : 8.0);
        if (reached)
            other.markFrame(false);
        sensor.markFrame(true);
        player->picker().endFrameSensors();
        EXPECT_FALSE(other.isActive.getValue()) << reached;
        EXPECT_DOUBLE_EQ(other.exitTime.getValue(), player->getTime()) << reached;
    }
    player->setTime(9.0);
    player->picker().endFrameSensors();
    EXPECT_FALSE(sensor.isActive.getValue());
    EXPECT_DOUBLE_EQ(sensor.exitTime.getValue(), 9.0);
    EXPECT_EQ(player->activeVisibilitySensors.getCount(), 0);
}

TEST_F(GPlayerSensorLists, InactiveMembersGoQuietlyAndListOnlyMembersEnd)
{
    GvNodeHandle held;
    auto& inactive = sensorOfTheWorld<GvVisibilitySensor>(held);
    player->activeVisibilitySensors.append(&inactive);
    player->setTime(3.0);
    player->picker().endVisibilitySensors();
    EXPECT_EQ(player->activeVisibilitySensors.getCount(), 0);
    EXPECT_DOUBLE_EQ(inactive.exitTime.getValue(), -1.0);

    // A proximity sensor whose only holder is the list ends (and goes) even in a frame that reached it.
    auto* orphan = new GvProximitySensor;
    orphan->setBrowser(player.get());
    {
        GvNodeHandle briefly(orphan);
        orphan->markFrame(true);
    }
    ASSERT_EQ(player->picker().activeProximitySensors().getCount(), 1);
    player->picker().endProximitySensors();
    EXPECT_EQ(player->picker().activeProximitySensors().getCount(), 0);
}

}  // namespace
