#include "traversal/GRenderMethod.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RecordingRenderState.h"
#include "traversal/GCamera.h"
#include "traversal/GRenderMethodDummy.h"
#include "traversal/GRenderMethodSolidEdges.h"
#include "traversal/GglRenderTraversal.h"

namespace {

// Records each render pass with the state the pass set up.
class PassProbe : public GvNode {
    RT_DECLARE_TYPE(PassProbe);

    int32_t doRender(GTraversal& traversal) override
    {
        GRenderState& state = *static_cast<GglRenderTraversal&>(traversal).renderState;
        passes.push_back({state.style(GDrawPass::faces).flags, state.style(GDrawPass::edges).flags,
                          state.style(GDrawPass::silhouette).flags, state.depthFunc, state.fillMode});
        return static_cast<int32_t>(passes.size());
    }

    struct Pass {
        uint32_t faces;
        uint32_t edges;
        uint32_t silhouette;
        int32_t depthFunc;
        int32_t fillMode;
    };
    std::vector<Pass> passes;
};

RT_DEFINE_TYPE(PassProbe, GvNode)

// A method whose pass count the test sets, logging the frame loop's calls.
class CountingMethod : public GRenderMethod {
public:
    int32_t passCount() override
    {
        log.push_back("count");
        return passes;
    }
    int32_t beginFrame(GglRenderTraversal&) override { return note("beginFrame"); }
    int32_t endFrame(GglRenderTraversal&) override { return note("endFrame"); }
    int32_t beginPass(GglRenderTraversal&, int32_t pass) override { return note("beginPass " + std::to_string(pass)); }
    int32_t endPass(GglRenderTraversal&) override { return note("endPass"); }

    int32_t note(std::string entry)
    {
        log.push_back(std::move(entry));
        return 0;
    }

    int32_t passes = 0;
    std::vector<std::string> log;
};

class GRenderMethodTest : public ::testing::Test {
protected:
    GRenderMethodTest() { traversal.initStacks(); }

    RecordingRenderState state;
    GglRenderTraversal traversal{&state};
    PassProbe scene;
};

TEST_F(GRenderMethodTest, FrameLoopAsksThePassCountAfterEveryPass)
{
    CountingMethod none;
    EXPECT_EQ(none.renderFrame(traversal, scene), 0);
    EXPECT_EQ(none.log, (std::vector<std::string>{"beginFrame", "count", "endFrame"}));
    EXPECT_TRUE(scene.passes.empty());

    CountingMethod two;
    two.passes = 2;
    EXPECT_EQ(two.renderFrame(traversal, scene), 2);
    EXPECT_EQ(two.log, (std::vector<std::string>{"beginFrame", "count", "beginPass 0", "endPass", "count",
                                                  "beginPass 1", "endPass", "count", "endFrame"}));
}

TEST_F(GRenderMethodTest, PlainMethodRendersOnePassAndSetsUpTheCamera)
{
    GRenderMethodDummy method;
    EXPECT_EQ(method.passCount(), 1);
    EXPECT_EQ(method.renderFrame(traversal, scene), 1);
    GCamera camera;
    camera.eye = {0, 0, 5};
    camera.target = {0, 0, 0};
    camera.up = {0, 1, 0};
    camera.farDistance = 10.0;
    EXPECT_EQ(method.setupCamera(traversal, camera), 0);
    EXPECT_EQ(traversal.frustumCamera, &camera);
    EXPECT_EQ(state.calls.back(), "setCamera");
    EXPECT_EQ(method.setViewContext(traversal, &camera), 0);
    EXPECT_EQ(traversal.viewCamera, &camera);
    GString value;
    EXPECT_FALSE(method.getOption(L"any", value));
    EXPECT_TRUE(method.isEnabled(&state));
}

TEST_F(GRenderMethodTest, SolidWithEdgesDrawsFacesThenEdgesAndRestoresTheState)
{
    state.colorWriteMask = 7;
    state.depthFunc = 3;
    state.style(GDrawPass::faces).flags = GRenderModeSettings::kStyleDrawn | GRenderModeSettings::kStyleLit;
    state.style(GDrawPass::edges).flags = GRenderModeSettings::kStyleKeepColors;
    GRenderMethodSolidEdges method;
    EXPECT_EQ(method.renderFrame(traversal, scene), 2);
    ASSERT_EQ(scene.passes.size(), 2u);
    EXPECT_EQ(scene.passes[0].faces & 0x21u, 0x21u);
    EXPECT_EQ(scene.passes[0].edges & 0x1u, 0u);
    EXPECT_EQ(scene.passes[1].faces & 0x1u, 0u);
    EXPECT_EQ(scene.passes[1].edges & 0x21u, 0x1u);
    EXPECT_EQ(scene.passes[1].depthFunc, GRenderMethodSolidEdges::kCompareLessEqual);
    const std::vector<std::string> offsets{"setPolygonOffset 1.000000 1.000000", "enablePolygonOffsetFill 1",
                                           "enablePolygonOffsetFill 0", "setPolygonOffset -2.000000 -1.000000",
                                           "enablePolygonOffsetLine 1"};
    EXPECT_EQ(std::vector<std::string>(state.calls.begin(), state.calls.begin() + 5), offsets);

    EXPECT_EQ(state.colorWriteMask, 7u);
    EXPECT_EQ(state.depthFunc, 3);
    ASSERT_GE(state.calls.size(), 2u);
    EXPECT_EQ(state.calls[state.calls.size() - 2], "enablePolygonOffsetFill 0");
    EXPECT_EQ(state.calls.back(), "enablePolygonOffsetLine 0");
    EXPECT_EQ(state.style(GDrawPass::faces).flags, GRenderModeSettings::kStyleDrawn | GRenderModeSettings::kStyleLit);
    EXPECT_EQ(state.style(GDrawPass::edges).flags, GRenderModeSettings::kStyleKeepColors);
}

TEST_F(GRenderMethodTest, HiddenLineDrawsLinesThenBackgroundFaces)
{
    for (bool silhouette : {false, true}) {
        scene.passes.clear();
        state.depthTest = false;
        state.clearColor = {0.2f, 0.3f, 0.4f, 1.0f};
        GRenderMethodSolidEdges method;
        method.hiddenLine = true;
        method.silhouette = silhouette;
        traversal.setFlag(true);
        method.renderFrame(traversal, scene);
        ASSERT_EQ(scene.passes.size(), 2u);
        const auto& lines = scene.passes[0];
        EXPECT_EQ(lines.fillMode, GRenderState::kFillLines);
        EXPECT_EQ(lines.depthFunc, GRenderMethodSolidEdges::kCompareLessEqual);
        EXPECT_EQ(lines.faces & 0x1u, 0u);
        EXPECT_EQ(lines.edges & 0x1u, silhouette ? 0u : 1u);
        EXPECT_EQ(lines.silhouette & 0x1u, silhouette ? 1u : 0u);
        const auto& faces = scene.passes[1];
        EXPECT_EQ(faces.fillMode, GRenderState::kFillSolid);
        EXPECT_EQ(faces.depthFunc, GRenderState::kCompareLess);
        EXPECT_EQ(faces.faces & 0x1u, 1u);
        EXPECT_EQ(faces.edges & 0x1u, 0u);
        EXPECT_TRUE(state.depthTest);
        EXPECT_FLOAT_EQ(state.currentColor.x, 0.2f);
        EXPECT_FALSE(traversal.renderFlag);
    }
}

}  // namespace
