#pragma once

// The IndexedLineSet node: open polylines through indexed coordinates, coloured per vertex or per polyline.
// Colour and coordinate changes are applied to the built shell where they fit it.

#include <cstdint>

#include "nodes/geometry/GvGeometryNode.h"
#include "vrml/GvScalarFields.h"

class GvIndexedLineSet : public GvGeometryNode {
    RT_DECLARE_TYPE(GvIndexedLineSet);
    GV_DECLARE_FIELD_TABLE();

    static constexpr int32_t kNodeTag = 49;

    GvIndexedLineSet();
    ~GvIndexedLineSet() override;

    int32_t buildShell(GTraversal& traversal) override;
    int32_t doRender(GTraversal& traversal) override;
    int32_t doBBox(GTraversal& traversal) override;
    bool getBBox(BBox& box) override;
    int32_t fieldChanged(GvField* field) override;
    int32_t childChanged(GvNode* child) override;
    bool addChild(GvNode* child) override;


    GvSFNode color;
    GvSFNode coord;
    GvMFInt32 colorIndex;
    GvSFBool colorPerVertex;
    GvMFInt32 coordIndex;

private:
    // In-place updates; 1 when the shell is current (or there is none), 0 when it was dropped or left.
    int32_t updateColors();
    int32_t updateCoordinates();

    // The last build coloured per polyline.
    bool perPolyline_ = false;
};
