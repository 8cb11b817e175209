#include "nodes/layering/GvLayer3D.h"

#include "nodes/environment/GvBackgroundNode.h"
#include "nodes/environment/GvFog.h"
#include "nodes/layering/GvLayerPlacement.h"
#include "nodes/navigation/GvViewpointNode.h"
#include "traversal/GGvglRenderTraversal.h"
#include "traversal/GRaySelectTraversal.h"
#include "traversal/GRenderState.h"
#include "vrml/GTraversal.h"
#include "vrml/GvBrowserServices.h"

RT_DEFINE_TYPE(GvLayer3D, GvGroup)
GV_DEFINE_FIELD_TABLE(GvLayer3D)

GvLayer3D::GvLayer3D()
{
    setFlag(kStartsSubScene);
    size.setValue(-1.0f, -1.0f);
    size.setDefault(true);
    aspectMode.setValue(L"FIT");
    aspectMode.setDefault(true);
    using E = GvFieldEntry;
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable, kNodeTag, 6, 8, 6, 1);
    addMpeg4GroupingFields(table, children);
    table.addFieldWithCodes(L"size", size, E::kExposedField, 0, 1, 3, 1, 0);
    table.addFieldWithCodes(L"background", background, E::kExposedField, 0, 2, 4, 2, -1);
    table.addFieldWithCodes(L"fog", fog, E::kExposedField, 0, 3, 5, 3, -1);
    table.addFieldWithCodes(L"navigationInfo", navigationInfo, E::kExposedField, 0, 4, 6, 4, -1);
    table.addFieldWithCodes(L"viewpoint", viewpoint, E::kExposedField, 0, 5, 7, 5, -1);
    table.addFieldWithCodes(L"bboxSize", bboxSize, E::kExposedField, 0, -1, -1, -1, -1);
    table.addFieldWithCodes(L"bboxCenter", bboxCenter, E::kExposedField, 0, -1, -1, -1, -1);
    table.addFieldWithCodes(L"metadata", metadata, E::kExposedField, E::kX3dField, -1, -1, -1, -1);
    table.addEventIn(L"addChildrenLayer", GvMFNode::rtTypeInfo, GvFieldTypeId::MFNode,
                     static_cast<GvEventHandler>(&GvLayer3D::addChildrenLayerHandler));
    table.addEventIn(L"removeChildrenLayer", GvMFNode::rtTypeInfo, GvFieldTypeId::MFNode,
                     static_cast<GvEventHandler>(&GvLayer3D::removeChildrenLayerHandler));
    table.addFieldWithCodes(L"childrenLayer", childrenLayer, E::kExposedField, 0, -1, -1, -1, -1);
    table.addFieldWithCodes(L"translation", translation, E::kExposedField, 0, -1, -1, -1, -1);
    table.addFieldWithCodes(L"depth", depth, E::kExposedField, 0, -1, -1, -1, -1);
    table.addFieldWithCodes(L"aspectMode", aspectMode, E::kExposedField, 0, -1, -1, -1, -1);
    table.completeCoding();
}

int32_t GvLayer3D::addChildrenLayerHandler(GvField* value)
{
    const auto* nodes = rtCast<GvMFNode>(value);
    if (nodes == nullptr || nodes->getCount() == 0)
        return 0;
    for (int32_t i = 0; i < nodes->getCount(); ++i) {
        GvNode* node = nodes->get1Value(i);
        if (node != nullptr && childrenLayer.indexOf(node) < 0)
            childrenLayer.append(node);
    }
    childrenLayer.setDefault(false);
    childrenLayer.touch();
    return 1;
}

int32_t GvLayer3D::removeChildrenLayerHandler(GvField* value)
{
    const auto* nodes = rtCast<GvMFNode>(value);
    if (nodes == nullptr || nodes->getCount() == 0)
        return 0;
    childrenLayer.removeNodes(*nodes);
    childrenLayer.touch();
    return 1;
}

int32_t GvLayer3D::fieldChanged(GvField* field)
{
    if (field == &children)
        childrenBox_.setEmpty();
    return GvGroup::fieldChanged(field);
}

int32_t GvLayer3D::childChanged(GvNode* child)
{
    setRedraw();
    return GvGroup::childChanged(child);
}

int32_t GvLayer3D::computeRect(const GRect& parent, bool pixels, GRect& out) const
{
    computeLayerRect(parent, size.getValue(), translation.getValue(), pixels, out);
    return 1;
}

void GvLayer3D::setUpCamera(GTraversal& traversal, const GRect& rect, bool pixels, bool remeasure)
{
    setLayerWindow(camera, rect, false, pixels, layerFitMode(aspectMode.getValue(), GCamera::kFitModeFit));
    camera.nearDistance = 0.1;
    camera.farDistance = 5.0;
    GvNode* place = viewpoint.getValue();
    if (place == nullptr)
        return;
    GvBrowserServices* browser = traversal.browser;
    if ((remeasure || childrenBox_.isEmpty()) && browser != nullptr) {
        childrenBox_.setEmpty();
        for (int32_t i = 0; i < children.getCount(); ++i) {
            BBox box;
            if (GvNode* child = children.get1Value(i); child != nullptr && browser->computeBBox(*child, box, false))
                childrenBox_.extendByBox(box);
        }
    }
    if (auto* node = rtCast<GvViewpointNode>(place->getEffectiveNode(false)))
        node->initCamera(camera, childrenBox_, 0.0f, 0.0f, nullptr);
}

int32_t GvLayer3D::doRender(GTraversal& traversal)
{
    auto* render = rtCast<GglRenderTraversal>(&traversal);
    if (render == nullptr || render->renderState == nullptr)
        return GvGroup::doRender(traversal);
    // A layer among its own childrenLayer ends at the level limit.
    if (traversal.depth >= traversal.maxDepth)
        return kDepthLimit;
    groupFlags();
    baseUrl_.take(traversal);
    if (render->viewCamera == nullptr)
        return 0;
    const bool pixels = cameraInPixels(*render);
    const GRect parent = currentLayerRect(*render);
    GRect rect;
    computeRect(parent, pixels, rect);
    if (const int32_t placed = placeLayer(*render, *this, static_cast<float>(depth.getValue()), rect, baseUrl_.url, kCulled, rect); placed != 0)
        return placed;

    GvLayerPass pass(*render, rect, parent);
    setUpCamera(traversal, rect, pixels, true);
    GvBackgroundNode* backdrop = resolveBackground(background.getValue());
    pass.clear(backdrop, children.getCount() > 0);
    pass.useCamera(camera);
    if (backdrop != nullptr)
        backdrop->renderBackground(*render, false);
    GvNode* fogNode = fog.getValue();
    if (auto* layerFog = rtCast<GvFog>(fogNode != nullptr ? fogNode->getEffectiveNode(false) : nullptr))
        layerFog->apply(*render);
    else
        render->renderState->setFog(false);

    if ((groupFlags() & kHasDirectionalLight) != 0 && hasFlag(kReorderChildren)) {
        children.moveLightsAndSensorsToFront();
        clearFlag(kReorderChildren);
    }
    const int32_t layerPass = render->layerPass;
    // The children, then the layers they deferred, sorted by depth and creation.
    const auto childMark = static_cast<int32_t>(render->layerEntries.size());
    const int32_t queueMark = render->transparentCount();
    render->layerPass = 1;
    const int32_t result = traverseChildren(traversal);
    render->drawTransparentQueue(queueMark);
    render->drawLayers(childMark);
    // Then childrenLayer on top, by depth, then list order.
    const auto layerMark = static_cast<int32_t>(render->layerEntries.size());
    render->layerPass = 1;
    for (int32_t i = 0; i < childrenLayer.getCount(); ++i) {
        if (GvNode* layer = childrenLayer.get1Value(i))
            layer->traverse(traversal);
    }
    render->layerPass = 0;
    render->drawLayers(layerMark);
    render->layerPass = layerPass;
    return result;
}

int32_t GvLayer3D::doRaySelect(GTraversal& traversal)
{
    auto* picker = rtCast<GRaySelectTraversal>(&traversal);
    if (picker == nullptr || picker->noLayerPicking)
        return 0;
    if (traversal.depth >= traversal.maxDepth)
        return kDepthLimit;
    baseUrl_.take(traversal);
    const bool pixels = cameraInPixels(*picker);
    GRect rect;
    computeRect(currentLayerRect(*picker), pixels, rect);
    if (const int32_t placed = placeLayer(*picker, *this, static_cast<float>(depth.getValue()), rect, baseUrl_.url, 0, rect); placed != 0)
        return placed;

    GPathLink link;
    link.node = this;
    link.parent = traversal.pathTop;
    traversal.pathTop = &link;
    if (rect.width > 1 && rect.height > 1)
        setUpCamera(traversal, rect, pixels, false);
    int32_t result = 0;
    {
        GvLayerPick pick(*picker, *this, rect, &camera, background.getValue() != nullptr);
        const auto entryMark = static_cast<int32_t>(picker->layerEntries.size());
        const int32_t layerPass = picker->layerPass;
        picker->layerPass = 0;
        pushSensors(traversal);
        result = traverseChildrenPath(traversal);
        picker->pickLayerEntries(entryMark);
        link.field = &childrenLayer;
        for (int32_t i = 0; i < childrenLayer.getCount() && traversal.stop == 0; ++i) {
            link.index = i;
            if (GvNode* layer = childrenLayer.get1Value(i))
                layer->traverse(traversal);
        }
        picker->layerPass = layerPass;
    }
    traversal.pathTop = link.parent;
    return result;
}

int32_t GvLayer3D::doGeneric(GTraversal& traversal)
{
    ++traversal.depth;
    int32_t result = GvGroup::doGeneric(traversal);
    for (int32_t i = 0; i < childrenLayer.getCount(); ++i) {
        if (GvNode* layer = childrenLayer.get1Value(i))
            result = layer->traverse(traversal);
    }
    traversal.popAttributes();
    return result;
}

int32_t GvLayer3D::doPath(GTraversal& traversal)
{
    ++traversal.depth;
    int32_t result = traverseChildrenPath(traversal);
    GPathLink link;
    link.node = this;
    link.parent = traversal.pathTop;
    link.field = &childrenLayer;
    traversal.pathTop = &link;
    for (int32_t i = 0; i < childrenLayer.getCount() && traversal.stop == 0; ++i) {
        link.index = i;
        if (GvNode* layer = childrenLayer.get1Value(i))
            result = layer->traverse(traversal);
    }
    traversal.pathTop = link.parent;
    traversal.popAttributes();
    return result;
}

int32_t GvLayer3D::doBBox(GTraversal&)
{
    return 0;
}

bool GvLayer3D::getPickRay(float x, float y, Point3<float>& from, Point3<float>& to)
{
    layerPickRay(camera, size.getValue(), translation.getValue(), x, y, from, to);
    return true;
}
