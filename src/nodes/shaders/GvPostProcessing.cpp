/*
 * Runs one screen pass: it draws the children, or without children a full-screen quad, into the
 * output textures, or into the current target when there is no usable first output. doRender()
 * leaves the work to renderPass(), which readies the targets, saves the render state, binds, draws
 * and puts the state back; outputChildren then go on top as a screen overlay. A disabled node
 * renders as a plain group. The targets are bound and released within the lifetime of the
 * GvLayerPass, and the saved state is restored after it.
 */
#include "nodes/shaders/GvPostProcessing.h"

#include <algorithm>
#include <string_view>

#include "base/GRect.h"
#include "nodes/environment/GvBackgroundNode.h"
#include "nodes/grouping/GvScreenOverlay.h"
#include "nodes/navigation/GvLayerPlacement.h"
#include "nodes/shaders/GvShaderNode.h"
#include "nodes/texturing/GvCompositeTexture3D.h"
#include "traversal/GCamera.h"
#include "traversal/GRenderState.h"
#include "traversal/GTexture.h"
#include "traversal/GglRenderTraversal.h"
#include "vrml/GvBrowserServices.h"

RT_DEFINE_TYPE(GvPostProcessing, GvGroup)
GV_DEFINE_FIELD_TABLE(GvPostProcessing)

namespace {

// Answer of a pass given up before drawing, because an output is set not to update or the targets
// could not be bound.
constexpr int32_t kSkipped = -4;

// The cast is made on the effective node, not on the entry itself; an empty entry or a node of
// another type gives null.
template <class T>
T* nodeAt(const GvMFNode& field, int32_t index)
{
    GvNode* node = field.get1Value(index);
    return rtCast<T>(node != nullptr ? node->getEffectiveNode(false) : nullptr);
}

template <class T>
T* nodeIn(const GvSFNode& field)
{
    GvNode* node = field.getValue();
    return rtCast<T>(node != nullptr ? node->getEffectiveNode(false) : nullptr);
}

// The render state's values the pass changes, put back when it ends.
struct PassState {
    // Copies the values when constructed, so it has to be made before the pass sets its own.
    explicit PassState(GRenderState& state)
        : lighting(state.lighting), alphaTest(state.alphaTest), cullFaces(state.cullFaces),
          frontClockwise(state.frontClockwise), fillMode(state.fillMode), scissorTest(state.scissorTest),
          blending(state.blending), textureAlphaTest(state.alphaTestFromTexture), colorWriteMask(state.colorWriteMask)
    {
    }
    void restore(GRenderState& state) const
    {
        state.setLighting(lighting);
        state.setAlphaTest(alphaTest);
        state.setCulling(cullFaces, frontClockwise);
        state.setFillMode(fillMode);
        state.setScissorTest(scissorTest);
        state.setBlending(blending);
        state.setTextureAlphaTest(textureAlphaTest);
        state.setColorWriteMask(colorWriteMask);
    }

    bool lighting;
    bool alphaTest;
    bool cullFaces;
    bool frontClockwise;
    int32_t fillMode;
    bool scissorTest;
    bool blending;
    bool textureAlphaTest;
    uint32_t colorWriteMask;
};

}  // namespace

GvPostProcessing::GvPostProcessing()
{
    enabled.setValue(true);
    constexpr int32_t kExposed = GvFieldEntry::kExposedField;
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    addBoxFields(table);
    table.addField(L"enabled", enabled, kExposed);
    table.addField(L"inputTexture", inputTexture, kExposed);
    table.addField(L"outputTexture", outputTexture, kExposed);
    table.addField(L"outputDepthTexture", outputDepthTexture, kExposed);
    table.addField(L"shaders", shaders, kExposed);
    addChildrenEvents(table);
    table.addField(L"children", children, kExposed);
    table.addField(L"outputChildren", outputChildren, kExposed);
    table.addField(L"background", background, kExposed);
}

// A disabled node passes its input through: whoever asks for the output gets the first input
// texture instead.
GvTexture* GvPostProcessing::outputTextureSource() const
{
    return nodeAt<GvTexture>(enabled.getValue() ? outputTexture : inputTexture, 0);
}

int32_t GvPostProcessing::doRender(GTraversal& traversal)
{
    auto* render = rtCast<GglRenderTraversal>(&traversal);
    if (!enabled.getValue() || render == nullptr || render->renderState == nullptr)
        return GvGroup::doRender(traversal);
    groupFlags();
    const int32_t result = renderPass(*render);
    if (outputChildren.getCount() == 0)
        return result;
    // The overlay is drawn even after a skipped pass, and its answer replaces the pass's.
    return drawScreenOverlay(*render, outputChildren);
}

int32_t GvPostProcessing::renderPass(GglRenderTraversal& traversal)
{
    GRenderState& state = *traversal.renderState;
    GRenderRect viewport;
    state.getViewport(viewport.x, viewport.y, viewport.width, viewport.height);
    const bool viewportChanged = viewport != lastViewport_;

    auto* depthTarget = nodeIn<GvCompositeTexture3D>(outputDepthTexture);
    if (depthTarget != nullptr) {
        // The request is combined with the earlier one, so a recreation already asked for is not
        // lost when the viewport stayed the same.
        depthTarget->recreateRequested = depthTarget->recreateRequested || viewportChanged;
        depthTarget->loadWhenNeeded(traversal);
    }
    // Only as many outputs as one render takes; an output that never renders skips the pass.
    GvCompositeTexture3D* outputs[kMaxOutputs] = {};
    // The smallest of the three counts wins: three output textures on a render state that takes
    // one target give a limit of 1, and the other two are not looked at.
    const int32_t limit = std::min({outputTexture.getCount(), kMaxOutputs, state.renderTargetLimit()});
    for (int32_t i = 0; i < limit; ++i) {
        auto* output = nodeAt<GvCompositeTexture3D>(outputTexture, i);
        if (output == nullptr)
            continue;
        // One such output gives up the whole pass, not just its own slot. The return comes before
        // lastViewport_ is updated, so a viewport change is noticed again on the next render.
        if (std::wstring_view(output->update.getValue().text()) == L"NONE")
            return kSkipped;
        output->recreateRequested = output->recreateRequested || viewportChanged;
        output->loadWhenNeeded(traversal);
        if (!output->handle.isValid())
            continue;
        if (GTexture* texture = output->handle.texture())
            texture->flags |= GTexture::kUpsideDown;
        outputs[i] = output;
    }
    lastViewport_ = viewport;

    GRenderTargets targets;
    int32_t width = viewport.width;
    int32_t height = viewport.height;
    // The first output decides. While its slot is null nothing is bound, even if later slots are
    // filled, and the pass draws into the current target at the viewport's size.
    if (outputs[0] != nullptr) {
        targets.target = &outputs[0]->handle;
        for (int32_t i = 1; i < limit; ++i) {
            // Gaps are closed here: with slots 0 and 2 filled and slot 1 null, slot 2 becomes
            // moreTargets[0].
            if (outputs[i] != nullptr)
                targets.moreTargets[targets.moreTargetCount++] = &outputs[i]->handle;
        }
        if (depthTarget != nullptr)
            targets.depthTarget = &depthTarget->handle;
        // The drawn area follows the used size of the first output's texture, which need not match
        // the viewport.
        if (const GTexture* texture = outputs[0]->handle.texture()) {
            width = texture->usedWidth;
            height = texture->usedHeight;
        }
    }

    const PassState saved(state);
    int32_t result = 0;
    {
        // The pass keeps the frame's viewport and camera from before the targets are bound, and puts them back
        // after they are let go: binding a target may set its own viewport (Direct3D 9 does).
        const GRect rect{traversal.tileOriginX(), traversal.tileOriginY(), width, height};
        GvLayerPass pass(traversal, rect, rect);
        if (outputs[0] != nullptr && state.setRenderTargets(targets) <= 0)
            return kSkipped;
        state.setViewport(0, 0, width, height);
        GCamera camera;
        setScreenPassCamera(camera, rect, true);
        pass.useCamera(camera);
        pass.noDepth();
        // From here to the backdrop the state is set to fixed values, so that blending, culling, a
        // scissor or lighting left by the last shape of the scene does not reach into the pass.
        state.setColorWriteMask(15);
        state.resetTextureMatrix();
        state.setLighting(false);
        state.setFog(false);
        state.setAlphaTest(false);
        state.setColor(1.0f, 1.0f, 1.0f, 1.0f);
        state.setCulling(false, false);
        state.setFillMode(GRenderState::kFillSolid);
        state.setScissorTest(false);
        state.setBlending(false);
        state.setTextureAlphaTest(false);

        GvBackdrop* backdrop = resolveBackground(background.getValue());
        state.setClearColor(Point4<float>{0.0f, 0.0f, 0.0f, 1.0f});
        if (backdrop != nullptr)
            pass.clear(backdrop, false);
        else
            state.clear(true, false, false, false);

        // Entries queued after this mark come from the pass's own children. They are drawn while
        // the targets are still bound, and those the scene queued earlier stay in the queue.
        const int32_t queueMark = traversal.transparentCount();
        if (children.getCount() > 0) {
            result = renderChildren(traversal);
            traversal.drawTransparentQueue(queueMark);
        } else {
            result = drawQuad(traversal);
        }
        if (outputs[0] != nullptr)
            state.restoreRenderTargets(targets);
    }

    if (outputs[0] != nullptr) {
        GvBrowserServices* browser = getBrowser();
        const double now = browser != nullptr ? browser->getTime() : 0.0;
        // Rendered by the pass: the textures do not render their own scenes over it in this frame.
        for (GvCompositeTexture3D* output : outputs) {
            if (output != nullptr) {
                output->renderRequested = false;
                output->lastRenderTime = now;
            }
        }
        if (depthTarget != nullptr) {
            depthTarget->renderRequested = false;
            depthTarget->lastRenderTime = now;
        }
    }
    // Comes after the block has destroyed the GvLayerPass, so these values are the last to be set.
    saved.restore(state);
    state.unbindTexture();
    state.unbindShaders();
    // The scene's next shape applies its state afresh.
    traversal.currentAppearance = nullptr;
    traversal.appearanceApplied = 0;
    traversal.currentMaterial = GTraversal::reapplyMarker();
    traversal.currentTexture = GTraversal::reapplyMarker();
    traversal.currentTextureTransform = GTraversal::reapplyMarker();
    return result;
}

int32_t GvPostProcessing::drawQuad(GglRenderTraversal& traversal)
{
    GRenderState& state = *traversal.renderState;
    // An effect left current by an earlier shape does not draw this quad.
    if (shaders.getCount() == 0)
        state.effects().clearCurrentEffect();
    // The entries are alternatives: the first that answers above 0 draws the quad, and stopping
    // there keeps a later one from replacing it. An answer of 0 or less passes the turn to the
    // next.
    for (int32_t i = 0; i < shaders.getCount(); ++i) {
        auto* shader = nodeAt<GvShaderNode>(shaders, i);
        if (shader != nullptr && shader->apply(traversal) > 0)
            break;
    }
    if (auto* input = nodeAt<GvTexture>(inputTexture, 0)) {
        // Loading is tried again on each draw for as long as the handle is not valid.
        if (!input->isApplied() || !input->handle.isValid())
            input->load(traversal);
        input->apply(traversal);
    }
    // One pixel past each edge with the coordinates continued, so that no back end's pixel-centre rule leaves
    // an edge row uncovered; the pixels inside read what they read on the exact quad.
    int32_t x = 0, y = 0, width = 0, height = 0;
    state.getViewport(x, y, width, height);
    // Clip space is 2 units wide and the texture 1 unit, so a pixel is 2 * du in position and du
    // in coordinates. For a width of 200, du is 0.005: x runs from -1.01 to 1.01 and u from -0.005
    // to 1.005, which keeps u at 0 where x is -1. An empty viewport gives 0 and avoids the
    // division.
    const float du = width > 0 ? 1.0f / float(width) : 0.0f;
    const float dv = height > 0 ? 1.0f / float(height) : 0.0f;
    state.drawTexturedRect(-1.0f - 2.0f * du, -1.0f - 2.0f * dv, 1.0f + 2.0f * du, 1.0f + 2.0f * dv, 0.0f, -du, -dv,
                           1.0f + du, 1.0f + dv);
    return 1;
}
