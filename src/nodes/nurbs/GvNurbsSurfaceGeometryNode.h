#pragma once

// The abstract base of the X3D NURBS surfaces: it holds the surface fields (control points in a Coordinate
// node, weights and knots in double precision) and the shell handling; the concrete class registers them.

#include <cstdint>

#include "nodes/nurbs/GvNurbsSurfaceHooks.h"
#include "nodes/nurbs/GvParametricGeometryNode.h"
#include "vrml/GvScalarFields.h"

class GNurbsShell;
class GvCoordinate;

class GvNurbsSurfaceGeometryNode : public GvParametricGeometryNode {
    RT_DECLARE_TYPE(GvNurbsSurfaceGeometryNode);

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
    bool isSolid() override;
    bool isCcw() override;

    const GvNurbsSurfaceState& state() const { return state_; }

    GvSFInt32 uDimension;
    GvSFInt32 vDimension;
    GvSFNode controlPoint;
    GvMFDouble weight;
    GvSFNode texCoord;
    GvSFInt32 uOrder;
    GvSFInt32 vOrder;
    GvMFDouble uKnot;
    GvMFDouble vKnot;
    GvSFBool uClosed;
    GvSFBool vClosed;
    GvSFInt32 uTessellation;
    GvSFInt32 vTessellation;
    GvSFBool ccw;

protected:
    GvNurbsSurfaceGeometryNode();

private:
    // The Coordinate of "controlPoint", or null.
    GvCoordinate* coordinate() const;
    GvNurbsSurfaceHooks::Surface<double> surface() const;

    GvNurbsSurfaceState state_;
};
