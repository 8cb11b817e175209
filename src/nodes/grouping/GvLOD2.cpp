#include "nodes/grouping/GvLOD2.h"

#include "nodes/grouping/GvInline.h"
#include "traversal/GRenderState.h"
#include "traversal/GRenderTraversal.h"
#include "vrml/GTraversal.h"
#include "vrml/GvBrowserServices.h"
#include "vrml/GvFieldTable.h"

RT_DEFINE_TYPE(GvLOD2, GvLOD)
GV_DEFINE_FIELD_TABLE(GvLOD2)

namespace {

// Blend factors source alpha and one minus source alpha.
constexpr int32_t kBlendSourceAlpha = 5;
constexpr int32_t kBlendInverseSourceAlpha = 6;

}  // namespace

GvLOD2::GvLOD2()
{
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    addLodFields(table, &transition);
}

int32_t GvLOD2::tick(double)
{
    setRedraw();
    return 1;
}

int32_t GvLOD2::renderWithAlpha(float alpha, GvNode& node, GTraversal& traversal)
{
    auto* renderer = rtCast<GRenderTraversal>(&traversal);
    GRenderState* state = renderer != nullptr ? renderer->queryRenderState() : nullptr;
    if (alpha >= 1.0f || state == nullptr)
        return node.traverse(traversal);
    const float savedAlpha = state->globalAlpha();
    const bool savedBlending = state->blending;
    const bool savedDepthWrite = state->depthWrite;
    if (alpha >= 0.0f) {
        state->setGlobalAlpha(savedAlpha * alpha);
        state->setBlending(true);
        state->setBlendFunc(kBlendSourceAlpha, kBlendInverseSourceAlpha);
    }
    const int32_t result = node.traverse(traversal);
    state->setGlobalAlpha(savedAlpha);
    state->setBlending(savedBlending);
    state->setDepthWrite(savedDepthWrite);
    state->setDepthBiasRaw(0.0f, 0.0f);
    return result;
}

int32_t GvLOD2::doRender(GTraversal& traversal)
{
    if (level.getCount() == 0)
        return 0;
    if (traversal.depth >= traversal.maxDepth)
        return -1;
    const int32_t chosen = chooseLevel(traversal);
    GvBrowserServices* browser = traversal.browser != nullptr ? traversal.browser : getBrowser();
    const double now = browser != nullptr ? browser->getTime() : 0.0;
    if (current_ >= 0 && current_ != chosen) {
        transitioning_ = true;
        transitionStart_ = now;
        previous_ = current_;
        towardsFiner_ = current_ > chosen;
    }
    float newAlpha = 1.0f;
    float oldAlpha = 0.0f;
    const double elapsed = now - transitionStart_;
    const double duration = transition.getValue();
    if (transitioning_ && elapsed < duration) {
        if (elapsed < duration * 0.5) {
            newAlpha = static_cast<float>(2.0 * elapsed / duration);
            oldAlpha = 1.0f;
        } else {
            oldAlpha = static_cast<float>(2.0 * (1.0 - elapsed / duration));
        }
    }

    GvNode* node = level.get1Value(chosen);
    GvNode* old = transitioning_ && previous_ >= 0 && previous_ < level.getCount() && previous_ != chosen
                      ? level.get1Value(previous_)
                      : nullptr;
    int32_t result = 0;
    bool complete = false;
    if (node != nullptr) {
        GvInline* inlineNode = gvLodInline(node);
        markShown(traversal, inlineNode);
        if (gvLodIsImageTexture(node->getEffectiveNode(false))) {
            result = node->traverse(traversal);
        } else {
            result = renderWithAlpha(newAlpha, *node, traversal);
            if (inlineNode != nullptr && gvLodNotReady(node, result)) {
                // Until the new level has arrived the old one stays fully on screen.
                if (old != nullptr)
                    result = old->traverse(traversal);
                old = nullptr;
            } else {
                complete = true;
            }
        }
        if (old != nullptr && oldAlpha > 0.0f)
            renderWithAlpha(oldAlpha, *old, traversal);
    }
    if (transitioning_ && elapsed > duration && complete) {
        transitioning_ = false;
        previous_ = chosen;
    }
    keepCoarserInlines(traversal, chosen);
    if (complete)
        lastDrawn_ = chosen;
    current_ = chosen;
    return result;
}
