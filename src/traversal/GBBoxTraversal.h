#pragma once

// Computes the world bounding box of a subtree. Geometry nodes add their local boxes, which reach the world
// box through the current matrix; grouping nodes that want a box of their own push a GBBoxStack element,
// collect their children into it and merge it into the element of their parent.

#include <cstdint>

#include "base/BBox.h"
#include "base/GPoint.h"
#include "traversal/GGeometryTraversal.h"

class GBBoxStack;

class GBBoxTraversal : public GGeometryTraversal {
    RT_DECLARE_TYPE(GBBoxTraversal);

    GBBoxTraversal();

    // Nodes answer through their bounding-box hook (GNode::doBBox).
    int32_t visit(GNode& node) override;
    // The matrix kinds and a base box element.
    void initStacks() override;

    // Extends the current element by a local box and the world box by its transformed corners (by the box
    // itself without a matrix kind). An empty box is ignored.
    void addBox(const BBox& box, bool changing);
    // center ± size / 2; nothing for a negative size.x (no declared box).
    void addCenterSizeBox(const Point3<float>& center, const Point3<float>& size);
    // An empty element of the box kind, pushed at the current depth; null while the kind is not registered.
    GBBoxStack* pushBBoxElement();
    // The current element's box extends the element it hides.
    void mergeBBoxIntoParent(bool changing);
    // The same with the box brought through matrix first; an empty box is not merged, though the flag
    // still reaches the parent. The merged (transformed) box.
    BBox mergeBBoxIntoParentTransformed(const Matrix& matrix, bool changing);
    GBBoxStack* currentBBoxElement() const;

    BBox worldBox;
    // Grouping nodes with a declared box add it instead of visiting their children.
    bool useDeclaredBoxes = false;
    // Light nodes add the volume they light.
    bool includeLights = true;
};
