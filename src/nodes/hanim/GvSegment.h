#pragma once

// The Segment node: a body part of a humanoid, a Group of the shapes that draw it, with its mass
// properties and displacers kept but without further effect.

#include <cstdint>

#include "nodes/grouping/GvGroup.h"
#include "vrml/GvNumericFields.h"
#include "vrml/GvStringFields.h"
#include "vrml/GvVectorFields.h"

class GvSegment : public GvGroup {
    RT_DECLARE_TYPE(GvSegment);
    GV_DECLARE_FIELD_TABLE();

    GvSegment();
    ~GvSegment() override;

    // A Displacer goes to displacers, a Coordinate replaces coord, a metadata node becomes the metadata;
    // anything else joins the children.
    bool addChild(GvNode* child) override;

    GvSFVec3f centerOfMass;
    GvSFNode coord;
    GvMFNode displacers;
    GvSFFloat mass;
    GvMFFloat momentsOfInertia;
    GvSFString name;
};
