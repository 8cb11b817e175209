#include "traversal/GRenderTraversal.h"

#include <span>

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

bool GRenderTraversal::isShellVisible(const BBox& box)
{
    if (!viewCulling || frustumPlanes.getCount() == 0)
        return true;
    GMatrixStack* element = getMatrixElement();
    if (element == nullptr)
        return true;
    if ((element->cacheBits & GMatrixStack::kLocalFrustumPlanesValid) == 0)
        cacheLocalFrustumPlanes(*element);
    bool crossing = false;
    const Array<Plane>& planes = element->localFrustumPlanes;
    return !boxOutsidePlanes(box, std::span<const Plane>(planes.data(), static_cast<size_t>(planes.getCount())),
                             crossing);
}
