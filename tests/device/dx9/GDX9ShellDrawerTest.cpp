// Shells drawn through the Direct3D 9 render state's drawShell over the recording device: the records
// each pass lays out, two-sided lit faces, and indexed shells read through their tuples.

#include "device/dx9/Dx9StateOnDevice.h"
#include "geometry/GShellDrawView.h"
#include "geometry/ShellTestSupport.h"
#include "traversal/GCamera.h"
#include "traversal/GGvglRenderTraversal.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class Dx9ShellDrawing : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(s.initialized);
        traversal.initStacks();
        camera.setEyeTargetUp({0, 0, 5}, {0, 0, 0}, {0, 1, 0}, GCamera::kFitModeFit, 0.8);
        camera.updateMatrices();
        traversal.setViewFrustum(&camera, 0);
        s.state->setRenderMode(6);
        s.state->setLightingAllowed(true);
        s.clearLog();
    }

    int32_t draw(GShell& shell)
    {
        GShellDrawView view(shell);
        return s.state->drawShell(traversal, view);
    }

    Dx9StateOnDevice s{D3D9Description{}, 64, 64};
    GCamera camera;
    GGvglRenderTraversal traversal{s.state.get()};
    // Two triangles of a unit square facing +z.
    shelltest::HeldShell square =
        shelltest::makeShell({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {3, 0, 1, 2, 3, 0, 2, 3});
};

TEST_F(Dx9ShellDrawing, PassesLayOutWhatTheyUse)
{
    struct Case {
        const char* name;
        bool lighting;
        Point4<float> color;
        std::string fvf;
    };
    // Lit: positions and normals; unlit: the current colour unless it is white.
    for (const Case& c : {Case{"lit", true, {1, 0, 0, 1}, "fvf=0x12"}, Case{"unlit red", false, {1, 0, 0, 1}, "fvf=0x42"},
                          Case{"unlit white", false, {1, 1, 1, 1}, "fvf=0x2"}}) {
        SCOPED_TRACE(c.name);
        s.state->setFvf(0);
        s.clearLog();
        s.state->setCulling(true, false);
        s.state->setLighting(c.lighting);
        s.state->style(GDrawPass::faces).flags &= ~GRenderModeSettings::kStyleLit;
        s.state->style(GDrawPass::faces).flags |= c.lighting ? GRenderModeSettings::kStyleLit : 0u;
        s.state->setColor(c.color.x, c.color.y, c.color.z, c.color.w);
        EXPECT_EQ(draw(*square), 0);
        ASSERT_FALSE(s.calls("DrawPrimitiveUP").empty());
        EXPECT_EQ(s.calls("DrawPrimitiveUP").size(), 1u);
        EXPECT_NE(s.calls("DrawPrimitiveUP")[0].find("type=4, primitiveCount=2"), std::string::npos);
        ASSERT_FALSE(s.calls("SetFVF").empty());
        EXPECT_EQ(s.calls("SetFVF").back(), c.fvf);
    }
}

TEST_F(Dx9ShellDrawing, LitFacesWithoutCullingDrawBothSides)
{
    s.state->setCulling(false, false);
    s.clearLog();
    EXPECT_EQ(draw(*square), 0);
    const std::vector<std::string> draws = s.calls("DrawPrimitiveUP");
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0], draws[1]);
    // Back faces are culled while the two sides draw; the cull mode comes back afterwards.
    std::vector<std::string> culls;
    for (const std::string& call : s.calls("SetRenderState")) {
        if (call.rfind("state=22,", 0) == 0)
            culls.push_back(call);
    }
    EXPECT_EQ(culls, (std::vector<std::string>{"state=22, value=0x2", "state=22, value=0x1"}));
    EXPECT_EQ(s.state->cullMode(), 1u);
}

TEST_F(Dx9ShellDrawing, EdgesAndBoxesDrawAsLines)
{
    s.state->style(GDrawPass::faces).flags &= ~GRenderModeSettings::kStyleDrawn;
    s.state->style(GDrawPass::edges).flags |= GRenderModeSettings::kStyleDrawn;
    s.state->style(GDrawPass::boundingBoxes).flags |= GRenderModeSettings::kStyleDrawn;
    EXPECT_EQ(draw(*square), 0);
    const std::vector<std::string> draws = s.calls("DrawPrimitiveUP");
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_NE(draws[0].find("type=2, primitiveCount=5"), std::string::npos) << draws[0];
    EXPECT_NE(draws[1].find("type=2, primitiveCount=12"), std::string::npos) << draws[1];
}

}  // namespace
