#include "nodes/navigation/GvNavigator.h"

#include <gtest/gtest.h>

#include "core/EngineClasses.h"
#include "core/GPlayer.h"
#include "core/GPlayerHandle.h"
#include "navigation/CNavigation.h"
#include "nodes/navigation/GvGeoNavigator.h"
#include "support/RecordingReporter.h"
#include "vrml/GvNameSpace.h"
#include "vrml/GvNavigationServices.h"
#include "vrml/GvNodeFactory.h"
#include "vrml/GvScene.h"

namespace {

int32_t slotsInUse(const GPlayer& player)
{
    int32_t used = 0;
    for (const auto& slot : player.navigation().motionSlots())
        used += slot.used ? 1 : 0;
    return used;
}

// A browser with an empty world of its own.
class GvNavigatorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (defaultNodeFactory.load() == nullptr)
            createEngineFactories(engineClassTables());
        player->setReporter(&log);
        world = new GvScene;
        world->setBrowser(player.get());
        ASSERT_EQ(player->replaceWorld(world, nullptr, true, true), 0);
        before = slotsInUse(*player);
    }
    void TearDown() override { player->shutdown(); }

    testsupport::RecordingReporter log;
    const GPlayerHandle player = GPlayer::create();
    GvScene* world = nullptr;
    int32_t before = 0;
};

}  // namespace

TEST_F(GvNavigatorTest, AReadNavigatorHoldsASlotWhileEnabled)
{

    ASSERT_TRUE(world->addVrmlFromString(L"DEF On Navigator { } DEF Off Navigator { enabled FALSE }", &log, nullptr))
        << log.all();
    auto* on = rtCast<GvNavigator>(world->getNameSpace()->findNode(GAtom(L"On")));
    auto* off = rtCast<GvNavigator>(world->getNameSpace()->findNode(GAtom(L"Off")));
    ASSERT_NE(on, nullptr);
    ASSERT_NE(off, nullptr);
    EXPECT_GE(on->motionSlot(), 0);
    EXPECT_EQ(off->motionSlot(), -1);
    EXPECT_EQ(slotsInUse(*player), before + 1);

    // Disabling gives the slot back; enabling twice takes one slot only.
    on->enabled.setValue(false);
    on->enabled.touch();
    EXPECT_EQ(on->motionSlot(), -1);
    EXPECT_EQ(slotsInUse(*player), before);
    for (int32_t twice = 0; twice < 2; ++twice) {
        off->enabled.setValue(true);
        off->enabled.touch();
    }
    EXPECT_GE(off->motionSlot(), 0);
    EXPECT_EQ(slotsInUse(*player), before + 1);
    // The slot takes named channels as a device's would.
    EXPECT_TRUE(player->getNavigationServices()->setSlotChannels(off->motionSlot(), {GString(L"x")}, {1.0f}));

    // The browser's own navigators are made once and never read: they hold no slot.
    GvNode* made = player->getNavigator();
    ASSERT_NE(rtCast<GvNavigator>(made), nullptr);
    EXPECT_EQ(player->getNavigator(), made);
    EXPECT_EQ(static_cast<GvNavigator*>(made)->motionSlot(), -1);
    EXPECT_STREQ(made->typeName(), L"Navigator");
    GvNode* geo = player->getGeoNavigator();
    EXPECT_NE(rtCast<GvGeoNavigator>(geo), nullptr);
    EXPECT_EQ(player->getGeoNavigator(), geo);
}

// Setting enabled before the end of reading takes no slot; the end of reading applies it. The slot goes back
// when the node is destroyed, and when its world is released.
TEST_F(GvNavigatorTest, TheSlotIsTakenAtTheEndOfReadingAndGivenBackWithTheNodeOrItsWorld)
{

    {
        GvNodeHandle held(new GvNavigator);
        auto& reading = *static_cast<GvNavigator*>(held.get());
        reading.setBrowser(player.get());
        reading.enabled.setValue(false);
        reading.enabled.setValue(true);
        EXPECT_EQ(reading.motionSlot(), -1);
        EXPECT_EQ(slotsInUse(*player), before);
        reading.afterRead();
        EXPECT_GE(reading.motionSlot(), 0);
        EXPECT_EQ(slotsInUse(*player), before + 1);
    }
    EXPECT_EQ(slotsInUse(*player), before) << "destroying the node gives its slot back";

    ASSERT_TRUE(world->addVrmlFromString(L"DEF N Navigator { }", &log, nullptr)) << log.all();
    GvNodeHandle kept(world->getNameSpace()->findNode(GAtom(L"N")));
    ASSERT_NE(rtCast<GvNavigator>(kept.get()), nullptr);
    EXPECT_EQ(slotsInUse(*player), before + 1);
    // The next frame lists the changed world, as a frame does.
    player->getSceneInfo(true);
    // Another world replaces this one: the Navigator, still held here, has given its slot back.
    ASSERT_EQ(player->replaceWorld(new GvScene, nullptr, true, true), 0);
    EXPECT_EQ(static_cast<GvNavigator*>(kept.get())->motionSlot(), -1);
    EXPECT_EQ(slotsInUse(*player), before);
    kept.set(nullptr);
}
