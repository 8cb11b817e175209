/*
 * Runs the render and pick walks common to the layers: work out the rectangle, let placeLayer
 * decide whether to go on, set up the camera, then visit the content. Subclasses steer this
 * through hooks for depth, units, camera, fog, further layers and content. The camera member is
 * shared by drawing, picking and getPickRay, so its state is that of the last setup.
 */
#include "nodes/layering/GvLayerGroup.h"

#include "nodes/environment/GvBackgroundNode.h"
#include "nodes/environment/GvFog.h"
#include "traversal/GGvglRenderTraversal.h"
#include "traversal/GRaySelectTraversal.h"
#include "traversal/GRenderState.h"
#include "vrml/GTraversal.h"

GvLayerGroup::GvLayerGroup(const wchar_t* defaultAspectMode)
{
    setFlag(kStartsSubScene);
    // Size and aspect mode get their starting values and still count as defaults.
    size.setValue(-1.0f, -1.0f);
    size.setDefault(true);
    aspectMode.setValue(defaultAspectMode);
    aspectMode.setDefault(true);
}

int32_t GvLayerGroup::computeRect(const GRect& parent, bool pixels, GRect& out) const
{
    computeLayerRect(parent, size.getValue(), translation.getValue(), pixels, out);
    return 1;
}

bool GvLayerGroup::pixelMode(const GGeometryTraversal& traversal) const
{
    return cameraInPixels(traversal);
}

int32_t GvLayerGroup::doRender(GTraversal& traversal)
{
    auto* render = rtCast<GglRenderTraversal>(&traversal);
    // Any traversal that is not a renderer with a render state is treated as for a plain group.
    if (render == nullptr || render->renderState == nullptr)
        return GvGroup::doRender(traversal);
    // A layer that holds itself ends at the level limit.
    if (traversal.depth >= traversal.maxDepth)
        return kDepthLimit;
    groupFlags();
    baseUrl_.take(traversal);
    // A 3D layer draws nothing when the renderer has no view camera.
    if (inDepth() && render->viewCamera == nullptr)
        return 0;
    const bool pixels = pixelMode(*render);
    const GRect parent = currentLayerRect(*render);
    GRect rect;
    computeRect(parent, pixels, rect);
    // A result other than 0 means the layer is not to be drawn now, and it is passed straight up.
    if (const int32_t placed = placeLayer(*render, *this, sortKey(), rect, baseUrl_.url, kCulled, rect); placed != 0)
        return placed;

    // Lives until the return, so the content is drawn within its scope. The order below counts:
    // clearing, camera, background, fog, then content.
    GvLayerPass pass(*render, rect, parent);
    setUpCamera(traversal, rect, pixels, true);
    if (!inDepth())
        pass.noDepth();
    GvBackdrop* backdrop = resolveBackground(background.getValue());
    pass.clear(backdrop, inDepth() && children.getCount() > 0);
    pass.useCamera(camera);
    if (backdrop != nullptr)
        backdrop->renderBackground(*render, false);
    GvNode* fogNode = layerFog();
    // Without a fog node of its own the layer switches fog off, so that fog set earlier does not
    // reach its content.
    if (auto* fog = rtCast<GvFog>(fogNode != nullptr ? fogNode->getEffectiveNode(false) : nullptr))
        fog->apply(*render);
    else
        render->renderState->setFog(false);
    return renderContent(*render);
}

int32_t GvLayerGroup::doRaySelect(GTraversal& traversal)
{
    auto* picker = rtCast<GRaySelectTraversal>(&traversal);
    if (picker == nullptr || picker->noLayerPicking)
        return 0;
    if (traversal.depth >= traversal.maxDepth)
        return kDepthLimit;
    baseUrl_.take(traversal);
    const bool pixels = pixelMode(*picker);
    GRect rect;
    computeRect(currentLayerRect(*picker), pixels, rect);
    // The value handed to placeLayer for the outside case differs: 0 for a 3D layer, kCulled for a
    // flat one.
    const int32_t outside = inDepth() ? 0 : kCulled;
    if (const int32_t placed = placeLayer(*picker, *this, sortKey(), rect, baseUrl_.url, outside, rect); placed != 0)
        return placed;

    GPathLinkScope path(traversal, this);
    // A rectangle one pixel wide or high, or less, gets no new camera setup, and the camera keeps
    // its last state.
    if (rect.width > 1 && rect.height > 1)
        setUpCamera(traversal, rect, pixels, false);
    GvLayerPick pick(*picker, *this, rect, &camera, background.getValue() != nullptr);
    const auto entryMark = static_cast<int32_t>(picker->layerEntries.size());
    const int32_t layerPass = picker->layerPass;
    picker->layerPass = 0;
    pushSensors(traversal);
    const int32_t result = traverseChildrenPath(traversal);
    // Entries filed by the children are picked before the further layers are walked; the mark
    // keeps entries from outside the layer out of it.
    picker->pickLayerEntries(entryMark);
    if (GvMFNode* layers = furtherLayers())
        traverseLinkedNodes(traversal, path.link, *layers);
    picker->layerPass = layerPass;
    return result;
}

int32_t GvLayerGroup::doGeneric(GTraversal& traversal)
{
    // The raised depth is paired with popAttributes below, so an early return between them would
    // leave the traversal unbalanced.
    ++traversal.depth;
    int32_t result = GvGroup::doGeneric(traversal);
    if (GvMFNode* layers = furtherLayers()) {
        for (int32_t i = 0; i < layers->getCount(); ++i) {
            // The last layer visited decides the result, in place of that of the children.
            if (GvNode* layer = layers->get1Value(i))
                result = layer->traverse(traversal);
        }
    }
    traversal.popAttributes();
    return result;
}

int32_t GvLayerGroup::doPath(GTraversal& traversal)
{
    ++traversal.depth;
    int32_t result = traverseChildrenPath(traversal);
    if (GvMFNode* layers = furtherLayers()) {
        // The children are walked before this link opens; it serves the further layers only, which
        // continue from the children's result.
        GPathLinkScope path(traversal, this);
        result = traverseLinkedNodes(traversal, path.link, *layers, result);
    }
    traversal.popAttributes();
    return result;
}

// Adds no box to the traversal: the content lies in a window rectangle, not in the surrounding
// scene.
int32_t GvLayerGroup::doBBox(GTraversal&)
{
    return 0;
}

bool GvLayerGroup::getPickRay(float x, float y, Point3<float>& from, Point3<float>& to)
{
    // Builds the ray from the camera as the last walk left it, so a layer needs a camera setup
    // beforehand.
    layerPickRay(camera, size.getValue(), translation.getValue(), x, y, from, to);
    return true;
}
