#include "nodes/grouping/GvScreenOverlay.h"

#include "base/Matrix.h"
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
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    state->getViewport(x, y, width, height);
    GCamera camera;
    camera.setWindow(false, false, false, 0, -1.0, 1.0, -1.0, 1.0);
    camera.pixelWidth = width > 0 ? width : 1;
    camera.pixelHeight = height > 0 ? height : 1;
    camera.updateMatrices();

    GCamera* savedCamera = traversal.frustumCamera;
    const int32_t savedKind = traversal.projectionKind;
    ++traversal.depth;
    traversal.loadMatrix(Matrix());
    state->setCamera(camera, 0);
    traversal.setViewFrustum(&camera, 0);
    state->clear(false, true, false, false);
    const int32_t queueMark = traversal.transparentCount();
    int32_t result = 0;
    for (int32_t i = 0; i < entries.getCount(); ++i) {
        if (GvNode* entry = entries.get1Value(i))
            result = entry->traverse(traversal);
    }
    traversal.drawTransparentQueue(queueMark);
    if (savedCamera != nullptr) {
        state->setCamera(*savedCamera, savedKind);
        traversal.setViewFrustum(savedCamera, savedKind);
    }
    traversal.popRenderAttributes();
    return result;
}
