/*
 * Checks when a clip plane asks the browser for a redraw, by counting requests in a recording
 * browser, and that an enabled plane takes nothing away from a rendered world, by reading pixels
 * of a frame.
 */
#include "nodes/lighting/GvClipPlane.h"

#include <gtest/gtest.h>

#include "support/RecordingBrowserServices.h"
#include "support/WorldPlayer.h"
#include "vrml/GvScene.h"

namespace {

TEST(GvClipPlaneTest, SwitchingAsksForARedrawButADisabledPlaneDoesNot)
{
    RecordingBrowserServices browser;
    GvNodeHandle held(new GvClipPlane);
    auto& clip = *static_cast<GvClipPlane*>(held.get());
    clip.setBrowser(&browser);

    clip.plane.setValue(Point4<float>{1.0f, 0.0f, 0.0f, 0.0f});
    EXPECT_EQ(browser.redraws, 1) << "an enabled plane redraws on any change";
    // Switching off is itself a change that redraws. The plane set after it is not counted, since
    // the node is off by then.
    clip.enabled.setValue(false);
    EXPECT_EQ(browser.redraws, 2);
    clip.plane.setValue(Point4<float>{0.0f, 0.0f, 1.0f, 0.0f});
    EXPECT_EQ(browser.redraws, 2);
    clip.enabled.setValue(true);
    EXPECT_EQ(browser.redraws, 3);
}

class ClipPlaneWorld : public testsupport::WorldPlayer {};

// A plane through the middle facing down clips nothing: both halves of the box still draw.
TEST_F(ClipPlaneWorld, AnEnabledPlaneLeavesAllGeometryVisible)
{
    constexpr int32_t kSide = 32;
    ASSERT_TRUE(attachDevice(kSide, kSide));
    ASSERT_TRUE(load("Viewpoint { position 0 0 10 }\nNavigationInfo { headlight FALSE }\n"
                     "Shape { appearance Appearance { material Material { diffuseColor 0 0 0 emissiveColor 1 0 0 } }"
                     " geometry Box { size 4 4 1 } }\n"));
    auto* clip = new GvClipPlane;
    clip->plane.setValue(Point4<float>{0.0f, -1.0f, 0.0f, 0.0f});
    player->getScene()->children.prepend(clip);
    ASSERT_TRUE(frames());
    // The front face is 9.5 from the eye, where half the image, 16 pixels, spans about 3.9 units.
    // The box's half height of 2 thus covers about 8 pixels, and rows 4 above and below the centre
    // both hit it, one on each side of the plane.
    EXPECT_EQ((pixel(kSide / 2, kSide / 2 - 4) >> 16) & 0xFF, 255u);
    EXPECT_EQ((pixel(kSide / 2, kSide / 2 + 4) >> 16) & 0xFF, 255u);
}

}  // namespace
