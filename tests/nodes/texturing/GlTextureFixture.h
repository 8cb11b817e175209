#pragma once
// An off-screen OpenGL render state with a render traversal over it, for texture nodes that make real
// device textures; the nodes report to a recording reporter through recording browser services.

#include <gtest/gtest.h>

#include <memory>

#include "io/GFile.h"
#include "device/opengl/GOpenglDeviceWGL.h"
#include "device/opengl/GglRenderState.h"
#include "support/RecordingBrowserServices.h"
#include "support/RecordingReporter.h"
#include "traversal/GGvglRenderTraversal.h"
#include "vrml/GvNode.h"

class GlTextureFixture : public ::testing::Test {
protected:
    GlTextureFixture()
    {
        if (device->getRenderState() == nullptr || device->setupContext(16, 16, false, true, 0, 24, 0, 0, 0, 0, true) <= 0)
            return;
        device->makeCurrent();
        state = device->getRenderState();
        state->backBufferWidth = 16;
        state->backBufferHeight = 16;
        if (!state->initCapabilities()) {
            state = nullptr;
            return;
        }
        traversal = std::make_unique<GGvglRenderTraversal>(state);
        traversal->loadLevel[kLoadImageTextures] = 2;
        traversal->browser = &browser;
        browser.reporter = &reporter;
    }
    ~GlTextureFixture() override
    {
        nodes.clear();
        traversal.reset();
        if (state != nullptr)
            state->releaseDeviceObjects();
        resetAllowedLocalRoots();
    }

    // A node of the class, attached to the recording browser and kept until the fixture goes.
    template <class T>
    T& make()
    {
        auto* node = new T;
        nodes.emplace_back(node);
        node->setBrowser(&browser);
        return *node;
    }

    std::unique_ptr<GOpenglDeviceWGL> device = std::make_unique<GOpenglDeviceWGL>(nullptr);
    GglRenderState* state = nullptr;
    std::unique_ptr<GGvglRenderTraversal> traversal;
    testsupport::RecordingReporter reporter;
    RecordingBrowserServices browser;
    std::vector<GvNodeHandle> nodes;
};
