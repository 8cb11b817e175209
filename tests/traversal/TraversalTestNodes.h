#pragma once

// Stand-ins for the grouping and geometry nodes of the node families, following their traversal contracts
// with the operations the traversals offer: a group that walks its children on path walks and measures
// itself (or gives its declared box), a transform that also pushes its matrix, and a box of fixed extent.

#include "base/BBox.h"
#include "base/Matrix.h"
#include "nodes/grouping/GvGroup.h"
#include "traversal/GBBoxTraversal.h"
#include "traversal/GGeometryTraversal.h"
#include "vrml/GvNode.h"

class TestGroupNode : public GvGroup {
    RT_DECLARE_TYPE(TestGroupNode);

    int32_t doPath(GTraversal& traversal) override
    {
        ++traversal.depth;
        if (auto* geometry = rtCast<GGeometryTraversal>(&traversal))
            pushOwnMatrix(*geometry);
        const int32_t result = traverseChildrenPath(traversal);
        traversal.popAttributes();
        return result;
    }

    // Load passes walk every child; the last child's answer.
    int32_t doEvents(GTraversal& traversal) override
    {
        int32_t result = 0;
        for (int32_t i = 0; i < children.getCount(); ++i) {
            if (GvNode* child = children.get1Value(i))
                result = child->traverse(traversal);
        }
        return result;
    }

    int32_t doBBox(GTraversal& traversal) override
    {
        auto* boxes = rtCast<GBBoxTraversal>(&traversal);
        if (boxes == nullptr)
            return -1;
        const Point3<float>& size = bboxSize.getValue();
        if (boxes->useDeclaredBoxes && size.x >= 0.0f) {
            boxes->addCenterSizeBox(bboxCenter.getValue(), size);
            return 1;
        }
        if (boxes->depth >= boxes->maxDepth)
            return -1;
        ++boxes->depth;
        pushOwnMatrix(*boxes);
        boxes->pushBBoxElement();
        int32_t result = 0;
        for (int32_t i = 0; i < children.getCount(); ++i) {
            if (GvNode* child = children.get1Value(i))
                result = child->traverse(traversal);
        }
        if (hasMatrix)
            boxes->mergeBBoxIntoParentTransformed(matrix, false);
        else
            boxes->mergeBBoxIntoParent(false);
        boxes->popAttributes();
        return result;
    }

    // A transform when set.
    bool hasMatrix = false;
    Matrix matrix;

private:
    void pushOwnMatrix(GGeometryTraversal& traversal)
    {
        if (hasMatrix)
            traversal.pushMatrix(matrix);
    }
};

class TestBoxNode : public GvNode {
    RT_DECLARE_TYPE(TestBoxNode);

    int32_t doBBox(GTraversal& traversal) override
    {
        if (auto* boxes = rtCast<GBBoxTraversal>(&traversal))
            boxes->addBox(box, false);
        return 0;
    }

    BBox box;
};

inline BBox boxOf(float x0, float y0, float z0, float x1, float y1, float z1)
{
    BBox box;
    box.minimum = Point3<float>{x0, y0, z0};
    box.maximum = Point3<float>{x1, y1, z1};
    return box;
}
