#include "nodes/grouping/GvViewerFrameGroup.h"

#include "nodes/grouping/GvLocalMatrixWalk.h"
#include "vrml/GTraversal.h"

int32_t GvViewerFrameGroup::copyMatrix(Matrix& out)
{
    out = matrix_;
    return 1;
}

bool GvViewerFrameGroup::getMatrix(Matrix& matrix)
{
    matrix = matrix_;
    return true;
}

bool GvViewerFrameGroup::checkDynamic(PointerHashMap& visited)
{
    setFlag(kDynamic);
    GvGroup::checkDynamic(visited);
    return true;
}

int32_t GvViewerFrameGroup::doRaySelect(GTraversal& traversal)
{
    return pickWithMatrix(traversal, computeMatrix(traversal));
}

int32_t GvViewerFrameGroup::doPath(GTraversal& traversal)
{
    return gvWalkPath(*this, traversal, computeMatrix(traversal));
}

int32_t GvViewerFrameGroup::doRender(GTraversal& traversal)
{
    return renderWithMatrix(traversal, computeMatrix(traversal));
}

int32_t GvViewerFrameGroup::bboxWithMatrix(GTraversal& traversal, bool changing)
{
    const bool declared = (groupFlags() & kHasDeclaredBox) != 0;
    const int32_t result = gvWalkBBox(*this, traversal, computeMatrix(traversal), declared, changing);
    clearFlag(kInvalid);
    return result < 0 ? result : 1;
}

int32_t GvViewerFrameGroup::doGeometry(GTraversal& traversal)
{
    return gvWalkWithLocalMatrix(*this, traversal, computeMatrix(traversal));
}

int32_t GvViewerFrameGroup::doGeneric(GTraversal& traversal)
{
    return gvWalkWithLocalMatrix(*this, traversal, computeMatrix(traversal));
}
