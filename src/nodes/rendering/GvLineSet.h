/*
 * Declares a node that turns coordinates into a polyline shell and later patches that shell in
 * place. Changes to color and coord can be applied to the built shell, while a new vertexCount
 * takes the base class path.
 */
#pragma once

// The LineSet node: polylines over consecutive coordinates, their lengths given by vertexCount.

#include <cstdint>

#include "nodes/geometry/GvGeometryNode.h"
#include "vrml/GvScalarFields.h"

class GvLineSet : public GvGeometryNode {
    RT_DECLARE_TYPE(GvLineSet);
    GV_DECLARE_FIELD_TABLE();

    GvLineSet();
    ~GvLineSet() override;

    int32_t buildShell(GTraversal& traversal) override;
    int32_t doRender(GTraversal& traversal) override;
    int32_t doBBox(GTraversal& traversal) override;
    bool getBBox(BBox& box) override;
    int32_t fieldChanged(GvField* field) override;
    int32_t childChanged(GvNode* child) override;
    bool addChild(GvNode* child) override;

    GvSFNode color;
    GvSFNode coord;
    GvMFInt32 vertexCount;

private:
    int32_t updateColors();
};
