/*
 * Draws a list of nodes over the current viewport through a camera of its own. A GvLayerPass holds
 * the changed view state for the length of the function, so the entries and their transparent
 * shapes must be drawn before it goes out of scope.
 */
#include "nodes/grouping/GvScreenOverlay.h"

#include "base/GRect.h"
#include "nodes/navigation/GvLayerPlacement.h"
#include "traversal/GCamera.h"
#include "traversal/GRenderState.h"
#include "traversal/GglRenderTraversal.h"
#include "vrml/GvNode.h"
#include "vrml/GvNodeFields.h"

int32_t drawScreenOverlay(GglRenderTraversal& traversal, GvMFNode& entries)
{
    GRenderState* state = traversal.renderState;
    if (state == nullptr)
        return 0;
    GRenderRect viewport;
    state->getViewport(viewport.x, viewport.y, viewport.width, viewport.height);
    // The pass takes the rectangle in frame coordinates, which differ from the viewport's in a tile.
    const GRect rect{viewport.x + traversal.tileOriginX(), viewport.y + traversal.tileOriginY(), viewport.width,
                     viewport.height};
    GvLayerPass pass(traversal, rect, currentLayerRect(traversal));
    GCamera camera;
    camera.setWindow(false, false, false, 0, -1.0, 1.0, -1.0, 1.0);
    // An empty viewport still gives the camera a size of at least 1 by 1 pixel.
    camera.pixelWidth = viewport.width > 0 ? viewport.width : 1;
    camera.pixelHeight = viewport.height > 0 ? viewport.height : 1;
    pass.useCamera(camera);
    pass.clear(nullptr, true);
    // Marks where the overlay's own transparent shapes begin in the queue, so that those the scene
    // queued earlier are not drawn with the overlay's camera.
    const int32_t queueMark = traversal.transparentCount();
    int32_t result = 0;
    for (int32_t i = 0; i < entries.getCount(); ++i) {
        if (GvNode* entry = entries.get1Value(i))
            result = entry->traverse(traversal);
    }
    traversal.drawTransparentQueue(queueMark);
    return result;
}
