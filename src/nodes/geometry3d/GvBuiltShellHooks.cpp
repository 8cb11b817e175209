#include "nodes/geometry3d/GvBuiltShellHooks.h"

#include "geometry/GShell.h"
#include "nodes/geometry/GvGeometryNode.h"
#include "nodes/geometry3d/GvFaceHelpers.h"
#include "traversal/GRenderState.h"
#include "traversal/GglRenderTraversal.h"
#include "traversal/GvAppearanceApply.h"
#include "vrml/GTraversal.h"

namespace GvBuiltShellHooks {

void setCullingState(GTraversal& traversal, bool solid, bool ccw)
{
    traversal.solid = solid ? 1 : 0;
    traversal.clockwise = ccw ? 0 : 1;
}

int32_t render(GvGeometryNode& node, GTraversal& traversal, bool ccw, bool cullFaces, int32_t invisibleResult)
{
    GShell* shell = node.getShell();
    if (shell == nullptr)
        return -1;
    auto* render = rtCast<GglRenderTraversal>(&traversal);
    if (render == nullptr || render->renderState == nullptr)
        return 0;
    if (!render->isShellVisible(shell->boundingBox()) || isShellOccluded(*shell, *render))
        return -4;
    const bool solid = node.solid.getValue() != 0;
    if ((render->applyAppearance(shell, !solid) & GvAppearanceApply::kInvisible) != 0)
        return invisibleResult;
    if (node.queueIfTransparent(*render, *shell))
        return GvGeometryNode::kQueuedTransparent;
    if (cullFaces) {
        setCullingState(traversal, solid, ccw);
        render->renderState->setCulling(solid && render->solidCulling, !ccw);
    }
    int32_t result = 0;
    if (node.faceColorShapes.getCount() > 0) {
        for (int32_t i = 0; i < node.faceColorShapes.getCount(); ++i)
            if (GvNode* shape = node.faceColorShapes.get1Value(i))
                result = shape->doRender(traversal);
        return result;
    }
    return shell->render(*render, *render->renderState);
}

}  // namespace GvBuiltShellHooks
