/*
 * Builds a fresh player and world for each test and leaves them ready for picking. The order in
 * SetUp matters: the context is created and made current before its capabilities are read, the
 * device is handed to the player before the world is loaded, and the camera is placed before a
 * frame is rendered without presenting it. TearDown shuts the player down.
 */
#pragma once

// A browser on an off-screen OpenGL device looking down -z from z = 10 at a unit Box in a Transform with a
// TouchSensor beside the Box's Shape: the world the picking records are filled from.

#include <gtest/gtest.h>

#include <memory>

#include "core/GPlayer.h"
#include "nodes/geometry3d/GvBox.h"
#include "nodes/grouping/GvTransform.h"
#include "nodes/pointingdevicesensor/GvTouchSensor.h"
#include "nodes/shape/GvShape.h"
#include "out/video/GOpenglDeviceWGL.h"
#include "out/video/GglRenderState.h"
#include "traversal/GCamera.h"
#include "vrml/GvScene.h"

namespace picktest {

constexpr int32_t kWidth = 64;
constexpr int32_t kHeight = 48;

struct PickWorld : ::testing::Test {
    void SetUp() override
    {
        auto made = std::make_unique<GOpenglDeviceWGL>(nullptr);
        GglRenderState* state = made->getRenderState();
        // A failed ASSERT leaves SetUp at once; GoogleTest then skips the test body but still
        // calls TearDown.
        ASSERT_NE(state, nullptr);
        ASSERT_GT(made->setupContext(kWidth, kHeight, false, true, 0, 24, 0, 0, 0, 0, true), 0);
        made->makeCurrent();
        state->backBufferWidth = kWidth;
        state->backBufferHeight = kHeight;
        ASSERT_TRUE(state->initCapabilities());
        // Ownership of the device moves to the player here, so made is null afterwards.
        player->adoptDevice(std::move(made));
        player->setWindowSize(kWidth, kHeight);

        shape = new GvShape;
        shape->geometry.setValue(new GvBox);
        group = new GvTransform;
        sensor = new GvTouchSensor;
        group->children.append(sensor);
        group->children.append(shape);
        world = new GvScene;
        world->addChild(group);
        ASSERT_EQ(player->replaceWorld(world, nullptr, true, false), 0);
        player->getNavigationCamera().setEyeTargetUp({0.0f, 0.0f, 10.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f},
                                                     GCamera::kFitModeFit, 0.8);
        ASSERT_TRUE(player->renderFrame(RECT{0, 0, kWidth, kHeight}, GPlayer::kFrameNoPresent));
    }
    void TearDown() override { player->shutdown(); }

    GPlayerHandle player = GPlayer::create();
    // These plain pointers are null until SetUp assigns them and hold no reference of their own,
    // so they must not be used after the world is released.
    GvScene* world = nullptr;
    GvTransform* group = nullptr;
    GvShape* shape = nullptr;
    GvTouchSensor* sensor = nullptr;
};

}  // namespace picktest
