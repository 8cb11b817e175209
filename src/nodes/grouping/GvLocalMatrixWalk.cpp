#include "nodes/grouping/GvLocalMatrixWalk.h"

#include "base/BBox.h"
#include "base/Matrix.h"
#include "traversal/GBBoxTraversal.h"
#include "vrml/GvGroupingNode.h"

namespace {

int32_t walkChildren(GvGroupingNode& group, GTraversal& traversal)
{
    int32_t result = 0;
    for (int32_t i = 0; i < group.children.getCount() && traversal.stop == 0; ++i) {
        if (GvNode* child = group.children.get1Value(i))
            result = child->traverse(traversal);
    }
    return result;
}

}  // namespace

int32_t gvWalkWithLocalMatrix(GvGroupingNode& group, GTraversal& traversal, const Matrix& local)
{
    if (traversal.depth >= traversal.maxDepth)
        return -1;
    ++traversal.depth;
    if (auto* geometry = rtCast<GGeometryTraversal>(&traversal))
        geometry->pushMatrix(local);
    const int32_t result = walkChildren(group, traversal);
    traversal.popAttributes();
    return result;
}

int32_t gvWalkPath(GvGroupingNode& group, GTraversal& traversal, const Matrix& local)
{
    if (traversal.depth >= traversal.maxDepth)
        return -1;
    GPathLink link;
    link.node = &group;
    link.parent = traversal.pathTop;
    link.field = &group.children;
    traversal.pathTop = &link;
    ++traversal.depth;
    if (auto* geometry = rtCast<GGeometryTraversal>(&traversal))
        geometry->pushMatrix(local);
    int32_t result = 0;
    for (int32_t i = 0; i < group.children.getCount() && traversal.stop == 0; ++i) {
        link.index = i;
        if (GvNode* child = group.children.get1Value(i))
            result = child->traverse(traversal);
    }
    traversal.pathTop = link.parent;
    traversal.popAttributes();
    return result;
}

int32_t gvWalkChildren(GvGroupingNode& group, GTraversal& traversal)
{
    if (traversal.depth >= traversal.maxDepth)
        return -1;
    ++traversal.depth;
    const int32_t result = walkChildren(group, traversal);
    traversal.popAttributes();
    return result;
}

int32_t gvWalkBBox(GvGroupingNode& group, GTraversal& traversal, const Matrix& local, bool useDeclared,
                   bool changing)
{
    auto* boxes = rtCast<GBBoxTraversal>(&traversal);
    if (boxes == nullptr)
        return gvWalkWithLocalMatrix(group, traversal, local);
    if (traversal.depth >= traversal.maxDepth)
        return -1;
    ++traversal.depth;
    boxes->pushBBoxElement();
    boxes->pushMatrix(local);
    int32_t result = 0;
    if (useDeclared && boxes->useDeclaredBoxes && group.bboxSize.getValue().x >= 0.0f)
        boxes->addCenterSizeBox(group.bboxCenter.getValue(), group.bboxSize.getValue());
    else
        result = walkChildren(group, traversal);
    boxes->mergeBBoxIntoParentTransformed(local, changing);
    traversal.popAttributes();
    return result;
}

bool gvDeclaredBoxThrough(const GvGroupingNode& group, const Matrix& local, BBox& box)
{
    const Point3<float>& size = group.bboxSize.getValue();
    const Point3<float>& c = group.bboxCenter.getValue();
    BBox declared;
    declared.extendByPoint(Point3<float>{c.x - size.x / 2, c.y - size.y / 2, c.z - size.z / 2});
    declared.extendByPoint(Point3<float>{c.x + size.x / 2, c.y + size.y / 2, c.z + size.z / 2});
    box.setTransformed(declared, local);
    return true;
}
