#pragma once

// A ray hit as a node, for scripts and the automation interface: the path to the hit geometry, the hit
// point and normal in world coordinates, the texture coordinate and the distance along the ray.

#include "vrml/GvAbstractNodes.h"
#include "vrml/GvNodeFields.h"
#include "vrml/GvNumericFields.h"
#include "vrml/GvVectorFields.h"

struct GRayHit;

class GvRayHitInfo : public GvNode {
    RT_DECLARE_TYPE(GvRayHitInfo);
    GV_DECLARE_FIELD_TABLE();

    GvRayHitInfo();

    // Fills the node from the nearest hit of a pick at the normalised window point (x, y) by its browser,
    // without sensor handling. False (the node unchanged) without a browser or a hit.
    bool pickAt(float x, float y);
    // The same for the ray from one point through another below root (the world when null).
    bool pickAlong(const Point3<float>& from, const Point3<float>& to, GvNode* root);
    // Fills the node from one hit record of a ray-select traversal.
    void setFromPickRecord(const GRayHit& hit);

    GvMFNode hitPath;
    GvSFVec3f hitPoint;
    GvSFVec3f hitNormal;
    GvSFVec2f hitTexCoord;
    GvSFFloat hitDistance;
};
