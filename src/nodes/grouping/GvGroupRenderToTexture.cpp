#include "nodes/grouping/GvGroupRenderToTexture.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "nodes/environment/GvBackgroundNode.h"
#include "nodes/grouping/GvScreenOverlay.h"
#include "nodes/texturing/GvCompositeTexture3D.h"
#include "traversal/GRenderState.h"
#include "traversal/GTexture.h"
#include "traversal/GTextureHandle.h"
#include "traversal/GglRenderTraversal.h"
#include "vrml/GvBrowserServices.h"

RT_DEFINE_TYPE(GvGroupRenderToTexture, GvGroup)
GV_DEFINE_FIELD_TABLE(GvGroupRenderToTexture)

namespace {

GvCompositeTexture3D* compositeTarget(GvNode* node)
{
    return rtCast<GvCompositeTexture3D>(node != nullptr ? node->getEffectiveNode(false) : nullptr);
}

// A target made again after a viewport change, or when it has no device texture yet.
void prepareTarget(GvCompositeTexture3D& target, GglRenderTraversal& traversal, bool viewportChanged)
{
    if (viewportChanged)
        target.recreateRequested = true;
    target.loadWhenNeeded(traversal);
}

void markRendered(GvCompositeTexture3D& target, double now)
{
    target.renderRequested = false;
    target.lastRenderTime = now;
}

}  // namespace

GvGroupRenderToTexture::GvGroupRenderToTexture()
{
    enabled.setValue(true);
    enabled.setDefault(true);
    constexpr int32_t kExposed = GvFieldEntry::kExposedField;
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    addBoxFields(table);
    table.addField(L"enabled", enabled, kExposed);
    table.addField(L"path", path, kExposed);
    table.addField(L"outputTexture", outputTexture, kExposed);
    table.addField(L"outputDepthTexture", outputDepthTexture, kExposed);
    addChildrenEvents(table);
    table.addField(L"children", children, kExposed);
    table.addField(L"outputChildren", outputChildren, kExposed);
    table.addField(L"background", background, kExposed);
}

GvTexture* GvGroupRenderToTexture::outputTextureSource()
{
    GvNode* first = outputTexture.getCount() > 0 ? outputTexture.get1Value(0) : nullptr;
    return rtCast<GvTexture>(first != nullptr ? first->getEffectiveNode(false) : nullptr);
}

int32_t GvGroupRenderToTexture::doRender(GTraversal& traversal)
{
    auto* render = rtCast<GglRenderTraversal>(&traversal);
    if (!enabled.getValue() || render == nullptr || render->renderState == nullptr)
        return GvGroup::doRender(traversal);
    if (traversal.depth >= traversal.maxDepth)
        return kDepthLimit;
    groupFlags();
    const int32_t result = renderPass(*render);
    if (outputChildren.getCount() == 0)
        return result;
    return drawScreenOverlay(*render, outputChildren);
}

int32_t GvGroupRenderToTexture::renderPass(GglRenderTraversal& traversal)
{
    GRenderState& state = *traversal.renderState;
    GRenderRect viewport;
    state.getViewport(viewport.x, viewport.y, viewport.width, viewport.height);
    const bool viewportChanged = viewport != lastViewport_;
    GvBrowserServices* browser = traversal.browser != nullptr ? traversal.browser : getBrowser();
    const double now = browser != nullptr ? browser->getTime() : 0.0;

    GvCompositeTexture3D* depthTarget = compositeTarget(outputDepthTexture.getValue());
    if (depthTarget != nullptr)
        prepareTarget(*depthTarget, traversal, viewportChanged);

    std::array<GvCompositeTexture3D*, kMaxOutputs> targets{};
    std::array<GTextureHandle, kMaxOutputs> held;
    const int32_t limit = std::min({outputTexture.getCount(), kMaxOutputs, state.renderTargetLimit()});
    int32_t taken = 0;
    for (; taken < limit; ++taken) {
        GvCompositeTexture3D* target = compositeTarget(outputTexture.get1Value(taken));
        if (target == nullptr)
            continue;
        if (std::wstring_view(target->update.getValue().text()) == L"NONE")
            return kCulled;
        prepareTarget(*target, traversal, viewportChanged);
        // Its own sub-scene does not draw over the group's rendering in this frame.
        markRendered(*target, now);
        held[static_cast<size_t>(taken)] = target->handle;
        if (GTexture* texture = target->handle.texture())
            texture->flags |= GTexture::kUpsideDown;
        targets[static_cast<size_t>(taken)] = target;
    }
    lastViewport_ = viewport;

    GRenderTargets bound;
    GvCompositeTexture3D* first = targets[0];
    if (first != nullptr) {
        bound.target = &first->handle;
        for (int32_t i = 1; i < taken; ++i) {
            if (targets[static_cast<size_t>(i)] != nullptr)
                bound.moreTargets[bound.moreTargetCount++] = &targets[static_cast<size_t>(i)]->handle;
        }
        if (depthTarget != nullptr)
            bound.depthTarget = &depthTarget->handle;
        if (state.setRenderTargets(bound) <= 0)
            return kCulled;
        int32_t width = viewport.width;
        int32_t height = viewport.height;
        first->handle.getTextureSize(width, height);
        state.setViewport(0, 0, width, height);
    }

    const GString savedPath = traversal.renderPath;
    if (!path.getValue().isEmpty())
        traversal.setRenderPath(path.getValue());
    ++traversal.depth;
    traversal.loadMatrix(Matrix());
    const Point4<float> savedClear = state.clearColor;
    auto* backdrop = rtCast<GvBackgroundNode>(background.getValue() != nullptr
                                                   ? background.getValue()->getEffectiveNode(false)
                                                   : nullptr);
    if (backdrop != nullptr)
        backdrop->renderBackground(traversal, true);
    else
        state.setClearColor({0.0f, 0.0f, 0.0f, 0.0f});
    state.clear(true, true, false, false);
    if (backdrop != nullptr)
        backdrop->renderBackground(traversal, false);
    const int32_t queueMark = traversal.transparentCount();
    const auto layerMark = static_cast<int32_t>(traversal.layerEntries.size());
    const int32_t result = renderChildren(traversal);
    traversal.drawTransparentQueue(queueMark);
    traversal.drawLayers(layerMark);
    state.setClearColor(savedClear);
    traversal.popRenderAttributes();

    if (first != nullptr) {
        state.restoreRenderTargets(bound);
        for (GvCompositeTexture3D* target : targets) {
            if (target != nullptr)
                markRendered(*target, now);
        }
        if (depthTarget != nullptr)
            markRendered(*depthTarget, now);
    }
    state.setViewport(viewport.x, viewport.y, viewport.width, viewport.height);
    traversal.setRenderPath(savedPath);
    return result;
}
