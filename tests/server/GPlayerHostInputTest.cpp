#include "server/GPlayerHost.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/GPicker.h"
#include "core/GPlayerHandle.h"
#include "navigation/CDefaultEventHandler.h"
#include "navigation/CNavigation.h"
#include "vrml/GvBrowserViewServices.h"

// A session's chain holds the device, the multi-sensor and the default navigation handler, and a left drag through it
// marks the browser as navigating until the release; the chain is emptied when the session lets the browser
// go.
TEST(GPlayerHostInput, SessionChainDrivesNavigationFromPointerDrags)
{
    GPlayerHost host;
    host.attach(nullptr);
    CEventDispatcher& d = host.dispatcher();
    ASSERT_EQ(d.entries.size(), 3u);
    EXPECT_EQ(d.entries[0].priority, 1);
    EXPECT_EQ(d.entries[0].mask, 0xBFFFFFFFu);
    EXPECT_EQ(d.entries[1].priority, 2);
    EXPECT_EQ(d.entries[1].mask, 0x8080B1Fu);
    EXPECT_EQ(d.entries[2].priority, 4);
    EXPECT_EQ(d.entries[2].mask, 0x2A0BFFu);
    GPlayer& player = *host.player();
    ASSERT_EQ(player.navigation().mode, CNavigation::kModeWalk);

    d.onButtonDown(0x1, Point3<float>{50, 50, 0});
    EXPECT_EQ(d.onMouseMove(0x1, Point3<float>{50, 55, 0}), 0);
    EXPECT_EQ(player.isNavigating.getValue(), 0);
    EXPECT_EQ(d.onMouseMove(0x1, Point3<float>{50, 61, 0}), 1);
    EXPECT_NE(player.isNavigating.getValue(), 0);
    EXPECT_TRUE(player.navigation().pickSuppressed);
    // A walk drag 50 pixels from the press point feeds the navigation's motion channels.
    EXPECT_EQ(d.onMouseMove(0x1, Point3<float>{50, 0, 0}), 1);
    const auto moving = [&] {
        for (const CNavigation::MotionSlot& slot : player.navigation().motionSlots()) {
            if (std::any_of(slot.speed.begin(), slot.speed.end(), [](float v) { return v != 0.0f; }))
                return true;
        }
        return false;
    };
    EXPECT_TRUE(moving());
    EXPECT_EQ(d.onButtonUp(0x1, Point3<float>{50, 0, 0}), 1);
    EXPECT_EQ(player.isNavigating.getValue(), 0);
    EXPECT_FALSE(player.navigation().pickSuppressed);

    const GPlayerHandle kept(host.player());
    host.release();
    EXPECT_TRUE(kept->eventDispatcher().entries.empty());
    EXPECT_EQ(kept->eventDispatcher().player, nullptr);
    EXPECT_EQ(kept->picker().sensorHandler(), nullptr);
}

// A session keeps its own cursor: a world's cursor calls are answered though the page is not told.
TEST(GPlayerHostInput, SessionKeepsItsCursor)
{
    GPlayerHost host;
    host.attach(nullptr);
    ASSERT_NE(host.cursor(), nullptr);
    GvBrowserViewServices* view = host.player()->getViewServices();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->setCursor(9));
    EXPECT_EQ(host.cursor()->shownCursor(), 9);
    EXPECT_TRUE(view->setCursorMode(GString(L"fly")));
    EXPECT_EQ(host.cursor()->shownCursor(), 8);
    host.release();
}
