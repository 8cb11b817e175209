// GroupRenderToTexture and GroupAntiAlias on a recording render state: what they bind, clear and draw,
// and when they ask for a redraw.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "nodes/grouping/GvGroupAntiAlias.h"
#include "nodes/grouping/GvGroupRenderToTexture.h"
#include "nodes/texturing/GvCompositeTexture3D.h"
#include "support/RecordingBrowserServices.h"
#include "traversal/GCamera.h"
#include "traversal/GGvglRenderTraversal.h"
#include "traversal/GRenderMethodAntiAlias.h"
#include "traversal/GTexture.h"
#include "traversal/RecordingRenderState.h"

namespace {

// Counts its renders and keeps the clear colour it saw.
class RenderProbe : public GvNode {
    // Answers a fixed 7, which the tests look for as the result of group.traverse. That shows the
    // group hands on its child's answer.
    RT_DECLARE_TYPE(RenderProbe);

    int32_t doRender(GTraversal& traversal) override
    {
        ++renders;
        // The cast is unchecked, so this probe may be drawn only by a GGvglRenderTraversal that
        // has a render state. The colour is copied here because the group puts the old one back
        // before traverse returns.
        seenClear = static_cast<GGvglRenderTraversal&>(traversal).renderState->clearColor;
        return 7;
    }

    int32_t renders = 0;
    Point4<float> seenClear{};
};

RT_DEFINE_TYPE(RenderProbe, GvNode)

class TargetTexture final : public GTexture {
public:
    // No device stands behind this texture, so its size and flags are filled in by hand. The 64 by
    // 32 size differs from the 320 by 240 view, which lets a test tell the two viewports apart in
    // the call log.
    TargetTexture()
    {
        allocatedWidth = usedWidth = 64;
        allocatedHeight = usedHeight = 32;
        flags &= ~kInvalid;
    }
    void releaseDeviceTexture() override {}
    bool isValid() const override { return true; }
};

class RenderGroups : public ::testing::Test {
protected:
    // Sets up one view for the tests: stacks, browser, viewport, camera and a probe to hang under
    // a group. The recording state is given fixed answers for render target calls, with target as
    // the texture.
    RenderGroups()
    {
        traversal.initStacks();
        traversal.browser = &browser;
        // An output rendered in this frame must show 5.0 as its lastRenderTime, while an untouched
        // one keeps -1.0.
        browser.time = 5.0;
        state.viewport = {0, 0, 320, 240};
        // A colour other than black, so that both the switch to transparent black and the return
        // to this value can be seen.
        state.clearColor = {0.2f, 0.3f, 0.4f, 1.0f};
        state.renderTargetAnswer = 1;
        state.setRenderTargetsAnswer = 1;
        state.renderTargetTexture = &target;
        camera.eye = {0, 0, 5};
        camera.up = {0, 1, 0};
        camera.nearDistance = 0.1;
        camera.farDistance = 10.0;
        traversal.setViewFrustum(&camera, 0);
        probe = new RenderProbe;
        // The handle holds the probe for the whole fixture. A test can therefore drop a group that
        // contained it, append it to the next one and still read its counters.
        probeHandle.set(probe);
    }
    // Compares whole strings, so a call matches only when its arguments are the same too.
    int64_t count(const std::string& call) const { return std::count(state.calls.begin(), state.calls.end(), call); }

    TargetTexture target;
    RecordingBrowserServices browser;
    RecordingRenderState state;
    // Takes the address of state, which is declared above and is therefore built earlier and
    // destroyed later than the traversal.
    GGvglRenderTraversal traversal{&state};
    GCamera camera;
    GvNodeHandle probeHandle;
    RenderProbe* probe = nullptr;
};

TEST_F(RenderGroups, WithoutAnOutputTheViewIsClearedAndTheChildrenDrawnIntoIt)
{
    GvNodeHandle held(new GvGroupRenderToTexture);
    auto& group = static_cast<GvGroupRenderToTexture&>(*held);
    group.children.append(probe);
    group.path.setValue(L"rtt");
    EXPECT_EQ(group.traverse(traversal), 7);
    EXPECT_EQ(probe->renders, 1);
    EXPECT_EQ(state.renderTargetsSet, 0);
    EXPECT_EQ(count("clear 1100"), 1);
    EXPECT_EQ(probe->seenClear.x, 0.0f);
    EXPECT_EQ(probe->seenClear.w, 0.0f) << "transparent black without a background";
    EXPECT_FLOAT_EQ(state.clearColor.x, 0.2f) << "the clear colour comes back";
    // Path and depth are both back at zero, so the walk has closed each level it opened.
    EXPECT_EQ(traversal.renderPath.length(), 0);
    EXPECT_EQ(traversal.depth, 0);
}

TEST_F(RenderGroups, OutputsTakeTheChildrenAndSkipTheirOwnSubScene)
{
    GvNodeHandle held(new GvGroupRenderToTexture);
    auto& group = static_cast<GvGroupRenderToTexture&>(*held);
    auto* output = new GvCompositeTexture3D;
    group.outputTexture.append(output);
    group.children.append(probe);
    output->setBrowser(&browser);
    // A sub-scene of the output's own. Drawing it would need another render target pass, which is
    // what the renderTargetsSet check after apply looks for.
    output->children.append(new RenderProbe);

    // Disabled, the group still draws its children, but straight into the view, so no target is
    // bound.
    group.enabled.setValue(false);
    EXPECT_EQ(group.outputTextureSource(), output) << "answered whether or not the group is enabled";
    group.traverse(traversal);
    EXPECT_EQ(state.renderTargetsSet, 0);
    group.enabled.setValue(true);

    group.traverse(traversal);
    // One render comes from the disabled walk and one from the enabled walk into the output.
    EXPECT_EQ(probe->renders, 2);
    EXPECT_EQ(state.renderTargetsSet, 1);
    EXPECT_EQ(state.renderTargetsRestored, 1);
    EXPECT_EQ(state.targetDescriptions.size(), 1u);
    // 64 by 32 is the used size of target, so the viewport follows the texture and not the view.
    EXPECT_TRUE(state.calls.end() != std::find(state.calls.begin(), state.calls.end(), "setViewport 0 0 64 32"));
    EXPECT_EQ(state.viewport.width, 320) << "the view's viewport comes back";
    // The group's pass counts as the output's own render: it stamps the browser time and clears
    // the request. That is why apply, called next, binds no target.
    EXPECT_DOUBLE_EQ(output->lastRenderTime, 5.0);
    EXPECT_FALSE(output->renderRequested);
    EXPECT_TRUE(target.isFlipped());
    // Applied in the same frame, the output does not render its own children over the group's.
    output->apply(traversal);
    EXPECT_EQ(state.renderTargetsSet, 1);

    // An output that will not render any more skips the pass; the view is left alone.
    output->update.setValue(L"NONE");
    // The log is emptied so that the count below covers just the walk that follows.
    state.calls.clear();
    EXPECT_EQ(group.traverse(traversal), GvGroup::kCulled);
    EXPECT_EQ(probe->renders, 2);
    EXPECT_EQ(count("clear 1100"), 0);
    // The handle is let go while the output still exists. The group that holds the output goes at
    // the end of the scope, and target goes later with the fixture.
    output->handle.release();
}

TEST_F(RenderGroups, OutputsBeyondTheRenderTargetLimitAreNotTaken)
{
    GvNodeHandle held(new GvGroupRenderToTexture);
    auto& group = static_cast<GvGroupRenderToTexture&>(*held);
    auto* first = new GvCompositeTexture3D;
    auto* second = new GvCompositeTexture3D;
    group.outputTexture.append(first);
    group.outputTexture.append(second);
    // One target for two outputs: the first gets it, and the second keeps -1.0, the time of an
    // output that has not been rendered.
    state.maxRenderTargets = 1;
    group.traverse(traversal);
    EXPECT_EQ(state.targetDescriptions.size(), 1u);
    EXPECT_DOUBLE_EQ(second->lastRenderTime, -1.0);
    first->handle.release();
}

// The probe's counter and the list of target descriptions are not reset between the walks, so the
// expected numbers are running totals.
TEST_F(RenderGroups, AntiAliasRendersItsSubPassesAndRebuildsOnANewResolution)
{
    GvNodeHandle held(new GvGroupAntiAlias);
    auto& group = static_cast<GvGroupAntiAlias&>(*held);
    group.setBrowser(&browser);
    group.children.append(probe);
    EXPECT_EQ(group.traverse(traversal), 7);
    ASSERT_NE(group.renderMethod(), nullptr);
    EXPECT_EQ(probe->renders, 4) << "resolution 2 2: four sub-passes";
    EXPECT_EQ(state.targetDescriptions.size(), 4u);
    EXPECT_EQ(traversal.frustumCamera, &camera) << "the scene's camera comes back";

    group.resolution.setValue(3.0f, 3.0f);
    EXPECT_EQ(state.targetDescriptions.size(), 4u) << "rebuilt at the next render, not at once";
    group.traverse(traversal);
    EXPECT_EQ(probe->renders, 4 + 9);
    EXPECT_EQ(state.targetDescriptions.size(), 4u + 9u);
    group.traverse(traversal);
    // The same resolution again draws nine more sub-passes into the existing targets, so the
    // number of descriptions stays at 13.
    EXPECT_EQ(state.targetDescriptions.size(), 4u + 9u);

    // Sixteen sub-passes are more than the method's twelve view targets: the grid narrows to them.
    group.resolution.setValue(4.0f, 4.0f);
    group.traverse(traversal);
    // The second 9 is the repeated walk at 3 by 3, which drew without making targets. The sum is
    // 34 renders against 25 target descriptions.
    EXPECT_EQ(probe->renders, 4 + 9 + 9 + 12);
    EXPECT_EQ(state.targetDescriptions.size(), 4u + 9u + 12u);

    group.releaseResources(&state);
    EXPECT_EQ(group.renderMethod(), nullptr);
}

// The view targets take the formats the parameters name, read once when the method is made; an unknown
// depth format falls back on 24-bit depth.
TEST_F(RenderGroups, AntiAliasTargetsTakeTheParametersFormats)
{
    struct Case {
        const wchar_t* depth;
        int32_t depthFormat;
    };
    for (const Case& c : {Case{L"depthFormat=D16", 80}, Case{L"depthFormat=D99", 77}}) {
        // A new group for each case, because a method that already exists would keep the formats
        // it was made with.
        GvNodeHandle held(new GvGroupAntiAlias);
        auto& group = static_cast<GvGroupAntiAlias&>(*held);
        group.setBrowser(&browser);
        group.children.append(probe);
        const wchar_t* const words[] = {L"format=R32F", c.depth};
        group.parameter.setValues(2, words);
        // Drops the descriptions of the previous case, so back() below belongs to this group.
        state.targetDescriptions.clear();
        group.traverse(traversal);
        ASSERT_FALSE(state.targetDescriptions.empty());
        EXPECT_EQ(state.targetDescriptions.back().colorFormat, 114);
        EXPECT_EQ(state.targetDescriptions.back().depthFormat, c.depthFormat);
    }
}

// The group reaches the counter through setBrowser. Switching off adds nothing, switching on adds
// one, and a resolution change while enabled adds another.
TEST_F(RenderGroups, AntiAliasAsksForARedrawOnlyWhenSwitchedOn)
{
    GvNodeHandle held(new GvGroupAntiAlias);
    auto& group = static_cast<GvGroupAntiAlias&>(*held);
    group.setBrowser(&browser);
    group.children.append(probe);
    group.enabled.setValue(false);
    EXPECT_EQ(browser.redraws, 0);
    group.traverse(traversal);
    EXPECT_EQ(probe->renders, 1);
    EXPECT_EQ(group.renderMethod(), nullptr) << "disabled, it renders as a Group";
    group.enabled.setValue(true);
    EXPECT_EQ(browser.redraws, 1);
    group.resolution.setValue(1.0f, 2.0f);
    EXPECT_EQ(browser.redraws, 2);
}

}  // namespace
