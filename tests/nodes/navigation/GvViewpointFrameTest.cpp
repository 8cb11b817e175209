/*
 * Renders a small world off screen and checks that the bound viewpoint decides both the camera and
 * the picture. A square sits at the origin, one viewpoint faces it and the other stands far to the
 * side. The centre pixel therefore tells which viewpoint drew the frame.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "geometry/GShell.h"
#include "nodes/geometry/GvGeometryNode.h"
#include "nodes/navigation/GvViewpoint.h"
#include "nodes/shape/GvShape.h"
#include "support/WorldPlayer.h"
#include "traversal/GRenderState.h"

namespace {

constexpr int32_t kWidth = 32;
constexpr int32_t kHeight = 32;

// A browser on an off-screen OpenGL device that clears to a colour no shape here draws.
class GvViewpointFrame : public testsupport::WorldPlayer {
protected:
    void SetUp() override { ASSERT_TRUE(attachDevice(kWidth, kHeight)); }

    void renderFrame()
    {
        player->getRenderState()->setClearColor({0.0f, 0.0f, 1.0f, 1.0f});
        ASSERT_TRUE(frames());
    }
};

// A shape whose geometry is a square of side 2 around the origin in the z = 0 plane.
GvNode* squareShape(GvNodeHandle& shellHold)
{
    // The corners run from -1 to 1, so the square covers the view axis of a camera at x = 0.
    const Point3<float> points[] = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
    // A face is its corner count followed by that many point indices: 4, then 0 to 3, five entries
    // in all.
    const int32_t faces[] = {4, 0, 1, 2, 3};
    // The caller's handle takes the shell, which keeps it alive for as long as the test needs it.
    shellHold.set(new GShell(4, points, 5, faces));
    auto* geometry = new GvGeometryNode;
    geometry->setShell(static_cast<GShell*>(shellHold.get()));
    auto* shape = new GvShape;
    shape->geometry.setValue(geometry);
    return shape;
}

}  // namespace

TEST_F(GvViewpointFrame, AWorldRendersFromItsFirstViewpointAndSetBindMovesTheCamera)
{
    auto* first = new GvViewpoint;
    first->position.setValue(0.0f, 0.0f, 5.0f);
    auto* second = new GvViewpoint;
    // At x = 50 the square, which ends at x = 1, is far out of the middle of the view.
    second->position.setValue(50.0f, 0.0f, 5.0f);
    const GvNodeHandle held[] = {GvNodeHandle(first), GvNodeHandle(second)};
    GvNodeHandle shell;
    auto* world = new GvScene;
    world->children.append(squareShape(shell));
    world->children.append(first);
    world->children.append(second);
    ASSERT_EQ(player->replaceWorld(world, nullptr, true, true), 0);

    renderFrame();
    EXPECT_EQ(player->getCamera().eye.x, 0.0f);
    EXPECT_EQ(player->getCamera().eye.z, 5.0f);
    // The blue clear colour as a packed pixel: full alpha in the top byte and full blue in the
    // lowest.
    const uint32_t clear = 0xFF0000FFu;
    EXPECT_NE(centre(), clear);

    ASSERT_TRUE(player->setBind(second, true));
    renderFrame();
    EXPECT_EQ(player->getCamera().eye.x, 50.0f);
    // The position the player reports must follow the binding as well as the camera.
    EXPECT_EQ(player->viewpointPosition.getValue().x, 50.0f);
    EXPECT_EQ(centre(), clear);

    // Unbinding gives the first viewpoint and its picture back.
    ASSERT_TRUE(player->setBind(second, false));
    // The camera is checked after another frame, once the restored binding has been rendered.
    renderFrame();
    EXPECT_EQ(player->getCamera().eye.x, 0.0f);
    EXPECT_NE(centre(), clear);
}
