/*
 * Supplies the 3D variant of the layer: it keeps the childrenLayer list, places the camera from
 * the viewpoint and draws the content in two rounds. The base class walks call setUpCamera before
 * the content, so the camera is set anew for each drawing. The children's box is cached between
 * walks for the picks; a change of children empties it.
 */
#include "nodes/layering/GvLayer3D.h"

#include "nodes/navigation/GvViewpointNode.h"
#include "traversal/GGvglRenderTraversal.h"
#include "vrml/GTraversal.h"
#include "vrml/GvBrowserServices.h"
#include "vrml/GvPath.h"

RT_DEFINE_TYPE(GvLayer3D, GvGroup)
GV_DEFINE_FIELD_TABLE(GvLayer3D)

GvLayer3D::GvLayer3D()
    : GvLayerGroup(L"FIT")
{
    using E = GvFieldEntry;
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable, kNodeTag, 6, 8, 6, 1);
    addMpeg4GroupingFields(table);
    table.addFieldWithCodes(L"size", size, E::kExposedField, 0, 1, 3, 1, 0);
    table.addFieldWithCodes(L"background", background, E::kExposedField, 0, 2, 4, 2, -1);
    table.addFieldWithCodes(L"fog", fog, E::kExposedField, 0, 3, 5, 3, -1);
    table.addFieldWithCodes(L"navigationInfo", navigationInfo, E::kExposedField, 0, 4, 6, 4, -1);
    table.addFieldWithCodes(L"viewpoint", viewpoint, E::kExposedField, 0, 5, 7, 5, -1);
    // Fields with -1 in each column have no code, so they do not count towards the sizes 6, 8, 6
    // and 1 above.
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
        // Null nodes and nodes already listed are skipped: adding A, A and null to an empty list
        // leaves one A.
        if (node != nullptr && childrenLayer.indexOf(node) < 0)
            childrenLayer.append(node);
    }
    // The list is touched even when each node was skipped, so a non-empty event always reports a
    // change.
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
    // The cached box no longer fits the new children. Emptying it makes the next setUpCamera with
    // a viewpoint measure again, even in a pick walk.
    if (field == &children)
        childrenBox_.setEmpty();
    return GvGroup::fieldChanged(field);
}

int32_t GvLayer3D::childChanged(GvNode* child)
{
    setRedraw();
    return GvGroup::childChanged(child);
}

void GvLayer3D::setUpCamera(GTraversal& traversal, const GRect& rect, bool pixels, bool rendering)
{
    setLayerWindow(camera, rect, false, pixels, layerFitMode(aspectMode.getValue(), GCamera::kFitModeFit));
    // Starting depth range, which stands as it is when the layer has no viewpoint.
    camera.nearDistance = 0.1;
    camera.farDistance = 5.0;
    GvNode* place = viewpoint.getValue();
    if (place == nullptr)
        return;
    GvBrowserServices* browser = traversal.browser;
    // A render walk measures each time, since children can move without the list changing; a pick
    // walk reuses the last box unless it is empty. Without a browser nothing is measured and the
    // old box stays.
    if ((rendering || childrenBox_.isEmpty()) && browser != nullptr) {
        childrenBox_.setEmpty();
        for (int32_t i = 0; i < children.getCount(); ++i) {
            BBox box;
            // Null children and those for which no box can be computed leave the total as it is.
            if (GvNode* child = children.get1Value(i); child != nullptr && browser->computeBBox(*child, box, false))
                childrenBox_.extendByBox(box);
        }
    }
    // The field's node is resolved to its effective node first, and one that is no viewpoint
    // leaves the camera as set above.
    auto* node = rtCast<GvViewpointNode>(place->getEffectiveNode(false));
    if (node == nullptr)
        return;
    node->initCamera(camera, childrenBox_, 0.0f, 0.0f, nullptr);
    // Drawn, the camera follows the transforms between the viewpoint and its layer.
    const GvPath* path = rendering && browser != nullptr ? browser->findViewpointPath(*node) : nullptr;
    // The matrix is asked for only when a path was found. It must come after initCamera, as it
    // moves the camera that initCamera has placed.
    if (Matrix matrix; path != nullptr && path->accumulatedMatrix(matrix))
        camera.transform(matrix);
}

int32_t GvLayer3D::renderContent(GglRenderTraversal& render)
{
    const int32_t layerPass = render.layerPass;
    // The children, then the layers they deferred, sorted by depth and creation.
    const auto childMark = static_cast<int32_t>(render.layerEntries.size());
    const int32_t queueMark = render.transparentCount();
    // With layerPass at 1, layers among the children file entries instead of drawing at once,
    // which lets drawLayers sort them.
    render.layerPass = 1;
    const int32_t result = renderChildren(render);
    // The children's transparent shapes come before the deferred layers, so that the layers end up
    // over the whole of the 3D content.
    render.drawTransparentQueue(queueMark);
    render.drawLayers(childMark);
    // Then childrenLayer on top, by depth, then list order.
    const auto layerMark = static_cast<int32_t>(render.layerEntries.size());
    render.layerPass = 1;
    for (int32_t i = 0; i < childrenLayer.getCount(); ++i) {
        // Each layer only files its entry here. The new mark was taken after the first round, so
        // the final drawLayers handles just this list.
        if (GvNode* layer = childrenLayer.get1Value(i))
            layer->traverse(render);
    }
    render.layerPass = 0;
    render.drawLayers(layerMark);
    // Put back for the enclosing walk, which may be in a different pass.
    render.layerPass = layerPass;
    return result;
}
