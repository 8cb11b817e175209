#pragma once

// The CoordinateDeformer node: a group that, each time it is drawn, carries the points of its input
// Coordinate nodes through a trivariate rational B-spline lattice into its output Coordinate nodes.

#include <cstdint>

#include "nodes/grouping/GvGroup.h"
#include "vrml/GvNumericFields.h"
#include "vrml/GvScalarFields.h"
#include "vrml/GvVectorFields.h"

class GReporter;

class GvCoordinateDeformer : public GvGroup {
    RT_DECLARE_TYPE(GvCoordinateDeformer);
    GV_DECLARE_FIELD_TABLE();

    GvCoordinateDeformer();

    int32_t doRender(GTraversal& traversal) override;
    int32_t fieldChanged(GvField* field) override;

    // Deforms every input and output pair; nothing for an invalid lattice.
    void deform();

    GvSFInt32 uDimension;
    GvSFInt32 vDimension;
    GvSFInt32 wDimension;
    GvMFFloat uKnot;
    GvMFFloat vKnot;
    GvMFFloat wKnot;
    GvSFInt32 uOrder;
    GvSFInt32 vOrder;
    GvSFInt32 wOrder;
    GvMFVec3f controlPoint;
    GvMFFloat weight;
    GvMFNode inputCoord;
    GvMFNode inputTransform;
    GvMFNode outputCoord;

private:
    bool validate(GReporter* reporter);
    // The lattice image of point; false when it lies outside the lattice's parameter box.
    bool mapPoint(const Point3<float>& point, Point3<float>& out) const;

    bool validated_ = false;
    bool invalid_ = false;
};
