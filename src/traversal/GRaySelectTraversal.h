#pragma once

// Picking: a ray in world coordinates walked through the scene; nodes test it in their local coordinates
// (through the current matrix) and report hits, nearest first when only the nearest is kept.

#include <cstdint>
#include <vector>

#include "base/BBox.h"
#include "traversal/GGeometryTraversal.h"

class GvNode;

struct GRayHit {
    GvNode* node = nullptr;  // not owned
    // The nodes from the root down to node's parent that the walk went through (not owned).
    std::vector<GvNode*> path;
    // Distance along the world ray, in units of its direction's length.
    float distance = 0.0f;
    Point3<float> point{0.0f, 0.0f, 0.0f};
    GvNode* layer = nullptr;      // not owned
    GvNode* anchor = nullptr;     // not owned
    GvNode* collision = nullptr;  // not owned
    int32_t instanceIndex = -1;
};

class GRaySelectTraversal : public GGeometryTraversal {
    RT_DECLARE_TYPE(GRaySelectTraversal);

    // Pointing devices with sensors.
    static constexpr int32_t kPickPointer = 0;
    // Collision modes answer declared boxes from this mode on.
    static constexpr int32_t kPickDeclaredBoxes = 3;

    GRaySelectTraversal();

    int32_t visit(GNode& node) override;

    // The ray from from towards to; near 0 and far 1 span the two points.
    void setRay(const Point3<float>& from, const Point3<float>& to);
    // The ray in the current local coordinates.
    void localRay(Point3<float>& start, Point3<float>& direction);
    // False when the ray between its near and far parameters cannot meet the local box; on a hit, entry
    // (when given) receives the ray parameter where the ray enters the box (its near parameter when it
    // starts inside).
    bool rayHitsBBox(const Point3<float>& center, const Point3<float>& size, float* entry = nullptr);
    bool rayHitsBox(const BBox& box, float* entry = nullptr);
    // The local ray parameter t as a world hit of node, with the current path chain as its path; only the
    // nearest is kept in nearest-only mode.
    void addHit(GvNode* node, float t);
    void addHit(const GRayHit& hit);

    int32_t pickMode = kPickPointer;
    bool nearestOnly = true;
    bool noLayerPicking = false;
    Point3<float> rayStart{0.0f, 0.0f, 0.0f};
    Point3<float> rayDirection{0.0f, 0.0f, -1.0f};
    float rayNear = 0.0f;
    float rayFar = 1.0f;
    int32_t pointer[2] = {0, 0};
    std::vector<GRayHit> hits;
};
