#include "nodes/geometry/GvFaceSetNode.h"

#include "geometry/GBuildShellTraversal.h"
#include "vrml/GTraversal.h"

int32_t GvFaceSetNode::doRaySelect(GTraversal& traversal)
{
    return raySelectFaces(*this, traversal, isSolid(), isCcw());
}

int32_t GvFaceSetNode::doGeometry(GTraversal& traversal)
{
    return geometryOfFaces(*this, traversal, isSolid(), isCcw());
}

int32_t GvFaceSetNode::fieldChanged(GvField* field)
{
    const PropertyFields fields = propertyFields();
    if (field != nullptr) {
        if (field == fields.coord)
            return updateCoordinates();
        if (field == fields.color)
            return updateColors();
        if (field == fields.normal)
            return updateNormals();
        if (field == fields.texCoord)
            return updateTexCoords();
    }
    return GvGeometryNode::fieldChanged(field);
}

int32_t GvFaceSetNode::raySelectFaces(GvGeometryNode& node, GTraversal& traversal, bool solid, bool ccw)
{
    setCullingState(traversal, solid, ccw);
    if (node.getShell() == nullptr)
        node.buildShell(traversal);
    if (node.getShell() == nullptr)
        return 0;
    return node.GvGeometryNode::doRaySelect(traversal);
}

int32_t GvFaceSetNode::geometryOfFaces(GvGeometryNode& node, GTraversal& traversal, bool solid, bool ccw)
{
    if (!traversal.isOfType(GBuildShellTraversal::rtTypeInfo))
        return 0;
    setCullingState(traversal, solid, ccw);
    return node.doBuildShell(traversal);
}

void GvFaceSetNode::setCullingState(GTraversal& traversal, bool solid, bool ccw)
{
    traversal.solid = solid ? 1 : 0;
    traversal.clockwise = ccw ? 0 : 1;
}
