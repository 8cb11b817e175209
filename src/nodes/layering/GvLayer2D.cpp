#include "nodes/layering/GvLayer2D.h"

#include "nodes/environment/GvBackgroundNode.h"
#include "nodes/layering/GvLayerPlacement.h"
#include "traversal/GGvglRenderTraversal.h"
#include "traversal/GRaySelectTraversal.h"
#include "traversal/GRenderState.h"
#include "vrml/GTraversal.h"

RT_DEFINE_TYPE(GvLayer2D, GvGroup)
GV_DEFINE_FIELD_TABLE(GvLayer2D)

GvLayer2D::GvLayer2D()
{
    setFlag(kStartsSubScene);
    size.setValue(-1.0f, -1.0f);
    size.setDefault(true);
    aspectMode.setValue(L"FITX");
    aspectMode.setDefault(true);
    using E = GvFieldEntry;
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable, kNodeTag, 4, 6, 4, 1);
    addMpeg4GroupingFields(table, children);
    table.addFieldWithCodes(L"size", size, E::kExposedField, 0, 1, 3, 1, 0);
    table.addFieldWithCodes(L"background", background, E::kExposedField, 0, 2, 4, 2, -1);
    table.addFieldWithCodes(L"viewport", viewport, E::kExposedField, 0, 3, 5, 3, -1);
    table.addFieldWithCodes(L"translation", translation, E::kExposedField, 0, -1, -1, -1, -1);
    table.addFieldWithCodes(L"pixelMetric", pixelMetric, E::kExposedField, 0, -1, -1, -1, -1);
    table.addFieldWithCodes(L"aspectMode", aspectMode, E::kExposedField, 0, -1, -1, -1, -1);
    table.completeCoding();
}

int32_t GvLayer2D::computeRect(const GRect& parent, bool pixels, GRect& out) const
{
    computeLayerRect(parent, size.getValue(), translation.getValue(), pixels, out);
    return 1;
}

bool GvLayer2D::pixelMode(const GTraversal& traversal) const
{
    const auto* geometry = rtCast<GGeometryTraversal>(&traversal);
    return pixelMetric.getValue() != 0 || (geometry != nullptr && cameraInPixels(*geometry));
}

int32_t GvLayer2D::doRender(GTraversal& traversal)
{
    auto* render = rtCast<GglRenderTraversal>(&traversal);
    if (render == nullptr || render->renderState == nullptr)
        return GvGroup::doRender(traversal);
    // A layer that holds itself ends at the level limit.
    if (traversal.depth >= traversal.maxDepth)
        return kDepthLimit;
    groupFlags();
    baseUrl_.take(traversal);
    const bool pixels = pixelMode(traversal);
    const GRect parent = currentLayerRect(*render);
    GRect rect;
    computeRect(parent, pixels, rect);
    if (const int32_t placed = placeLayer(*render, *this, 0.0f, rect, baseUrl_.url, kCulled, rect); placed != 0)
        return placed;

    GvLayerPass pass(*render, rect, parent);
    setLayerWindow(camera, rect, true, pixels, layerFitMode(aspectMode.getValue(), GCamera::kFitModeFitX));
    pass.noDepth();
    GvBackgroundNode* backdrop = resolveBackground(background.getValue());
    pass.clear(backdrop, false);
    pass.useCamera(camera);
    if (backdrop != nullptr)
        backdrop->renderBackground(*render, false);
    render->renderState->setFog(false);

    if ((groupFlags() & kHasDirectionalLight) != 0 && hasFlag(kReorderChildren)) {
        children.moveLightsAndSensorsToFront();
        clearFlag(kReorderChildren);
    }
    // Nested layers draw at once; transparent shapes of the layer are drawn before it ends.
    const auto entryMark = static_cast<int32_t>(render->layerEntries.size());
    const int32_t queueMark = render->transparentCount();
    const int32_t sort = render->sortTransparent;
    const int32_t layerPass = render->layerPass;
    render->sortTransparent = 1;
    render->layerPass = 0;
    const int32_t result = traverseChildren(traversal);
    render->sortTransparent = sort;
    render->drawTransparentQueue(queueMark);
    render->drawLayers(entryMark);
    render->layerPass = layerPass;
    return result;
}

int32_t GvLayer2D::doRaySelect(GTraversal& traversal)
{
    auto* picker = rtCast<GRaySelectTraversal>(&traversal);
    if (picker == nullptr || picker->noLayerPicking)
        return 0;
    if (traversal.depth >= traversal.maxDepth)
        return kDepthLimit;
    baseUrl_.take(traversal);
    const bool pixels = pixelMode(traversal);
    GRect rect;
    computeRect(currentLayerRect(*picker), pixels, rect);
    if (const int32_t placed = placeLayer(*picker, *this, 0.0f, rect, baseUrl_.url, kCulled, rect); placed != 0)
        return placed;

    GPathLink link;
    link.node = this;
    link.parent = traversal.pathTop;
    traversal.pathTop = &link;
    if (rect.width > 1 && rect.height > 1)
        setLayerWindow(camera, rect, true, pixels, layerFitMode(aspectMode.getValue(), GCamera::kFitModeFitX));
    int32_t result = 0;
    {
        GvLayerPick pick(*picker, *this, rect, &camera, background.getValue() != nullptr);
        const auto entryMark = static_cast<int32_t>(picker->layerEntries.size());
        const int32_t layerPass = picker->layerPass;
        picker->layerPass = 0;
        pushSensors(traversal);
        result = traverseChildrenPath(traversal);
        picker->pickLayerEntries(entryMark);
        picker->layerPass = layerPass;
    }
    traversal.pathTop = link.parent;
    return result;
}

int32_t GvLayer2D::doGeneric(GTraversal& traversal)
{
    ++traversal.depth;
    const int32_t result = GvGroup::doGeneric(traversal);
    traversal.popAttributes();
    return result;
}

int32_t GvLayer2D::doPath(GTraversal& traversal)
{
    ++traversal.depth;
    const int32_t result = traverseChildrenPath(traversal);
    traversal.popAttributes();
    return result;
}

int32_t GvLayer2D::doBBox(GTraversal&)
{
    return 0;
}

bool GvLayer2D::getPickRay(float x, float y, Point3<float>& from, Point3<float>& to)
{
    layerPickRay(camera, size.getValue(), translation.getValue(), x, y, from, to);
    return true;
}
