#pragma once

// The ShapeBBox extension node: a Shape that stands in by the box of its geometry. After reading it keeps
// only the box (the geometry is dropped) and draws that box with its appearance.

#include <cstdint>

#include "nodes/shape/GvShape.h"

class GvShapeBBox : public GvShape {
    RT_DECLARE_TYPE(GvShapeBBox);
    GV_DECLARE_FIELD_TABLE();

    // Node flag: the node has a box to draw.
    static constexpr uint32_t kHasBox = 0x4000;

    GvShapeBBox();

    // With a declared box: the appearance applied, then the box's faces; the geometry is never drawn.
    int32_t doRender(GTraversal& traversal) override;
    // The declared box, else the geometry's.
    int32_t doBBox(GTraversal& traversal) override;
    // Takes the geometry's box as bboxCenter and bboxSize and drops the geometry.
    void afterRead() override;
};
