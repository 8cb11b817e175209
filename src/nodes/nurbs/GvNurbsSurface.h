#pragma once

// The NurbsSurface node: a rational B-spline patch handed to a NURBS shell, which evaluates and
// triangulates it. Moving control points, changing weights or the tessellation update the shell in place;
// any other field change drops it and validates the fields again.

#include <cstdint>

#include "nodes/geometry/GvGeometryNode.h"
#include "nodes/nurbs/GvNurbsSurfaceHooks.h"
#include "vrml/GvNumericFields.h"
#include "vrml/GvVectorFields.h"

class GNurbsShell;

class GvNurbsSurface : public GvGeometryNode {
    RT_DECLARE_TYPE(GvNurbsSurface);
    GV_DECLARE_FIELD_TABLE();

    GvNurbsSurface();

    using GvGeometryNode::getShell;
    // Builds the shell when there is none, applies the pending updates; null for an invalid surface.
    GNurbsShell* getShell(GTraversal& traversal);

    int32_t buildShell(GTraversal& traversal) override;
    int32_t doRender(GTraversal& traversal) override;
    int32_t doRaySelect(GTraversal& traversal) override;
    int32_t doGeometry(GTraversal& traversal) override;
    int32_t doBBox(GTraversal& traversal) override;
    bool getBBox(BBox& box) override;
    int32_t fieldChanged(GvField* field) override;
    bool isCcw() override;

    const GvNurbsSurfaceState& state() const { return state_; }

    GvSFInt32 uDimension;
    GvSFInt32 vDimension;
    GvMFVec3f controlPoint;
    GvMFFloat weight;
    GvSFNode texCoord;
    GvSFInt32 uOrder;
    GvSFInt32 vOrder;
    GvMFFloat uKnot;
    GvMFFloat vKnot;
    GvSFInt32 uTessellation;
    GvSFInt32 vTessellation;
    GvSFBool ccw;

private:
    GvNurbsSurfaceHooks::Surface<float> surface() const;

    GvNurbsSurfaceState state_;
};
