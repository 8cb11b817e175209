#pragma once

// The Shape node: one appearance with one geometry. Traversals hand the appearance to the traversal first
// and the geometry second, with the Shape as the current shape meanwhile.

#include <cstdint>

#include "vrml/GvAbstractNodes.h"
#include "vrml/GvNodeFields.h"

class GvShape : public GvChildNode, public GvBoundedObject {
    RT_DECLARE_TYPE(GvShape);
    GV_DECLARE_FIELD_TABLE();

    GvShape();

    int32_t doRender(GTraversal& traversal) override;
    int32_t doBBox(GTraversal& traversal) override;
    // A path entry for the Shape, then the appearance (one attribute level down) and the geometry.
    int32_t doPath(GTraversal& traversal) override;
    // One level up for the parts: what the appearance or geometry pushed is popped on return.
    int32_t doGeometry(GTraversal& traversal) override;
    // The geometry under a path entry of the Shape, so that hits name the Shape on their path.
    int32_t doRaySelect(GTraversal& traversal) override;
    int32_t doGeneric(GTraversal& traversal) override;
    int32_t fieldChanged(GvField* field) override;
    int32_t childChanged(GvNode* child) override;
    // The declared box (bboxSize positive in any axis), else the geometry's box.
    bool getBBox(BBox& box) override;
    // An appearance or geometry goes to its field; a material, texture or texture transform to the
    // appearance, made first when the field is empty.
    bool addChild(GvNode* child) override;
    bool markDefaultFields() override;
    // Whether bboxSize declares a box: positive in any axis.
    bool hasDeclaredBox() const;

    GvSFNode appearance;
    GvSFNode geometry;

protected:
    // Makes the appearance (or the traversal's default one) the current appearance when the traversal
    // applies appearances.
    void renderAppearance(GTraversal& traversal);

private:
    // Appearance (or none) then geometry, with this node as the current shape; the geometry's result.
    int32_t visitParts(GTraversal& traversal, bool withAppearance);
};
