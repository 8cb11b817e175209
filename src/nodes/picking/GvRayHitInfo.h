#pragma once

// A ray hit as a node, for scripts, routes and the automation interface: the path to the hit geometry and
// what the pick found there. A query fills it once; a query that finds nothing leaves it as it was.

#include <cstdint>

#include "vrml/GvAbstractNodes.h"
#include "vrml/GvNodeFields.h"
#include "vrml/GvRotationFields.h"
#include "vrml/GvScalarFields.h"
#include "vrml/GvVectorFields.h"

class GRaySelectTraversal;
class GvBrowserServices;
struct GRayHit;

class GvRayHitInfo : public GvNodeMetadata {
    RT_DECLARE_TYPE(GvRayHitInfo);
    GV_DECLARE_FIELD_TABLE();

    GvRayHitInfo();

    // Fills every field from a pick record, each sent, in the order hitNormal, hitColor, hitTexCoord,
    // hitMultiTexCoord, hitPoint, hitPointLocal, hitNormalLocal, hitFaceNormalLocal, hitMatrix, hitInfo,
    // hitPath (without a leading scene), indexGI (stored without an event). True.
    bool setFromPickRecord(const GRayHit& hit);
    // The nearest hit of the ray from one point through another below root (the browser's world when
    // null). False, the record unchanged, when nothing is hit; two equal points make no ray and hit nothing.
    bool pickBetween(GvBrowserServices& browser, const Point3<float>& from, const Point3<float>& to, GvNode* root);
    // The nearest hit of the browser's pick ray through a normalised view position (x, y): through the
    // browser's own pick, which drives pointing sensors and anchors, when sensorHandling is set, else by
    // walking the world directly. Filled like setFromPickRecord but with the whole path. False, the record
    // unchanged, when nothing is hit.
    bool pickAt(GvBrowserServices& browser, const Point3<float>& position, bool sensorHandling);

    GvMFNode hitPath;
    GvSFVec3f hitNormal;
    GvSFVec3f hitPoint;
    // Geo coordinates of the hit; no query fills them.
    GvSFVec3d hitPointGDC;
    GvSFVec3d hitPointGCC;
    GvSFColor hitColor;
    GvSFVec2f hitTexCoord;
    // The texture coordinates of every unit at the hit.
    GvMFVec3f hitMultiTexCoord;
    GvSFVec3f hitNormalLocal;
    GvSFVec3f hitPointLocal;
    GvSFVec3f hitFaceNormalLocal;
    GvSFMatrix hitMatrix;
    // The hit's face and vertex indexes, -1 where unknown.
    GvMFInt32 hitInfo;
    // The geometry-instance index, -1 for none.
    GvSFInt32 indexGI{-1};

private:
    void fill(const GRayHit& hit, bool wholePath);
    // A ray-select walk in nearest-hit mode with the browser's camera view, its details on.
    static void prepareNearestPick(GvBrowserServices& browser, GRaySelectTraversal& traversal);
};
