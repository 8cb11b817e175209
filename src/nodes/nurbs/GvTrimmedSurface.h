#pragma once

// The TrimmedSurface node: a NurbsSurface cut by trimming contours in its parameter plane. The contours'
// curves are checked and evaluated into polylines; the trimmed shell keeps the surface's triangles inside
// them.

#include <cstdint>

#include "nodes/geometry/GvGeometryNode.h"
#include "nodes/nurbs/GvNurbsSurfaceHooks.h"

class GvNurbsSurface;

class GvTrimmedSurface : public GvGeometryNode {
    RT_DECLARE_TYPE(GvTrimmedSurface);
    GV_DECLARE_FIELD_TABLE();

    // The most contour points kept over all contours.
    static constexpr int32_t kMaxContourPoints = 65536;

    GvTrimmedSurface();

    int32_t buildShell(GTraversal& traversal) override;
    int32_t doRender(GTraversal& traversal) override;
    int32_t doRaySelect(GTraversal& traversal) override;
    int32_t doGeometry(GTraversal& traversal) override;
    int32_t doBBox(GTraversal& traversal) override;
    int32_t fieldChanged(GvField* field) override;
    int32_t childChanged(GvNode* child) override;

    int32_t addTrimmingContour(GvField* value);
    int32_t removeTrimmingContour(GvField* value);

    const GvNurbsSurfaceState& state() const { return state_; }

    GvMFNode trimmingContour;
    GvSFNode surface;

private:
    GvNurbsSurface* surfaceNode() const;
    bool ccwOfSurface() const;

    bool built_ = false;
    float groupScale_ = 1.0f;
    GvNurbsSurfaceState state_;
};
