#include "traversal/GRenderTraversal.h"

#include "traversal/GRenderState.h"
#include "vrml/GvNode.h"

RT_DEFINE_TYPE(GRenderTraversal, GGeometryTraversal)

GRenderTraversal::GRenderTraversal()
{
    visitGeometry = true;
    viewCulling = true;
    saveRenderOps = false;
}

int32_t GRenderTraversal::visit(GNode& node)
{
    return node.doGeneric(*this);
}

void GRenderTraversal::initStacks()
{
    createStacks();
}

void GRenderTraversal::loadModelMatrix(GRenderState& renderState)
{
    if (matrixLoaded)
        return;
    if (const Matrix* matrix = getMatrix())
        renderState.setWorldMatrix(*matrix);
    else
        renderState.loadIdentityWorld();
    matrixLoaded = true;
}
