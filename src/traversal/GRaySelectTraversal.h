#pragma once

// Picking: a ray in world coordinates walked through the scene; nodes test it in their local coordinates
// (through the current matrix) and report hits. Either every hit is kept or only the nearest, in which case
// each accepted hit shortens the ray so that farther geometry is rejected early.

#include <cstdint>
#include <vector>

#include "base/BBox.h"
#include "base/Matrix.h"
#include "traversal/GGeometryTraversal.h"

class GvNode;
struct GAvatarCollision;

struct GRayHit {
    static constexpr int32_t kMaxTexCoordSets = 8;

    GvNode* node = nullptr;  // not owned; for triangle hits the shell
    // With recordPath: the nodes from the root down to the hit, without node itself when node is on the
    // walk's chain (not owned).
    std::vector<GvNode*> path;
    // Ray parameter of the hit along the world ray, in units of its direction's length.
    float distance = 0.0f;
    // The hit in world coordinates.
    Point3<float> point{0.0f, 0.0f, 0.0f};
    Point3<float> localPoint{0.0f, 0.0f, 0.0f};
    // The box that was hit, for box hits.
    BBox box;
    // The triangle (or polyline) index and the indexes of its vertices.
    int32_t hitInfo[4] = {-1, -1, -1, -1};
    // Weights of the second and third vertex of the hit triangle.
    float barycentric[2] = {0.0f, 0.0f};
    Point3<float> faceNormal{0.0f, 0.0f, 0.0f};
    // The interpolated vertex normal, or the face normal without vertex normals.
    Point3<float> normal{0.0f, 0.0f, 0.0f};
    // x is -1 when the shell has no colours.
    Point3<float> colour{-1.0f, 0.0f, 0.0f};
    int32_t texCoordSetCount = 0;
    Point3<float> texCoords[kMaxTexCoordSets] = {};
    // The texture coordinates were left for completeHitTexCoords (the triangle and its weights are kept).
    bool texCoordsPending = false;
    // With detailedHits: the innermost Inline around the hit (not owned).
    GvNode* inlineNode = nullptr;
    // The sensors, Anchors and Collision nodes of the innermost sensor level at the hit (not owned).
    std::vector<GvNode*> sensors;
    GvNode* layer = nullptr;      // not owned
    GvNode* anchor = nullptr;     // not owned
    GvNode* collision = nullptr;  // not owned
    int32_t instanceIndex = -1;
    // Local-to-world matrix of the hit and its inverse.
    Matrix matrix;
    Matrix inverse;

    // Back to the state of a new record, keeping the storage of the lists.
    void reset();
    // The matrix from the space of node (a path entry, or a child of a group on the path) to world space and
    // its inverse, from the own transforms of the path's nodes down to that entry. False when the path does
    // not lead through node.
    bool matrixToNode(const GvNode* node, Matrix& toWorld, Matrix& fromWorld) const;
};

// Nearest first; a strict weak ordering, so equal distances keep their order under a stable sort.
bool rayHitNearer(const GRayHit& a, const GRayHit& b);

class GRaySelectTraversal : public GGeometryTraversal {
    RT_DECLARE_TYPE(GRaySelectTraversal);

    // Pointing devices with sensors.
    static constexpr int32_t kPickPointer = 0;
    static constexpr int32_t kPickPlain = 1;
    static constexpr int32_t kPickCollision = 2;
    // Collision modes answer declared boxes from this mode on.
    static constexpr int32_t kPickDeclaredBoxes = 3;
    // From this mode on boxes and shells disjoint from volume are rejected.
    static constexpr int32_t kPickVolume = 4;
    // Every shell inside or across the selection volume.
    static constexpr int32_t kPickArea = 7;

    GRaySelectTraversal();

    int32_t visit(GNode& node) override;
    // Picks the deferred layer entries from start and drops them; -1 without any.
    int32_t pickLayerEntries(int32_t start) override;

    // The ray from from towards to; near 0 and far 1 span the two points.
    void setRay(const Point3<float>& from, const Point3<float>& to);
    // The ray in the current local coordinates; the local ray keeps the world ray's parameter.
    void localRay(Point3<float>& start, Point3<float>& direction);
    // The slab test of the ray start + t direction against box, with near and far narrowed from their given
    // values; a ray parallel to a slab passes when its start lies within 1e-10 of it.
    static bool slabTest(const BBox& box, const Point3<float>& start, const Point3<float>& direction, double& near,
                         double& far);
    // The first parameter t >= 9e-6 where the ray (unit direction) meets the sphere; false for none.
    static bool raySphereIntersect(const Point3<float>& start, const Point3<float>& direction, float radius,
                                   const Point3<float>& centre, float& t);
    // False when the ray between its near and far parameters cannot meet the local box; on a hit, entry
    // (when given) receives the ray parameter where the ray enters the box (its near parameter when it
    // starts inside). A declared size with x <= 0 (no box) always passes.
    bool rayHitsBBox(const Point3<float>& center, const Point3<float>& size, float* entry = nullptr);
    // The same for a min/max box; an empty box passes.
    bool rayHitsBox(const BBox& box, float* entry = nullptr);
    // Intersects the ray with the local box and adds the entry point as a hit of node.
    bool pickBox(GvNode* node, const BBox& box);
    // The same without adding the hit: record receives node, points, distance, box and the current matrix
    // pair, start and direction the local ray. False for a miss or a matrix with a zero diagonal element.
    bool pickBoxInto(GvNode* node, const BBox& box, Point3<float>& start, Point3<float>& direction,
                     GRayHit& record);
    // The record of the local ray parameter t as a hit of node: points, distance and the current matrices.
    GRayHit hitAt(GvNode* node, float t);
    // The local ray parameter t as a world hit of node. True when the hit was kept.
    bool addHit(GvNode* node, float t) { return addHit(hitAt(node, t)); }
    // Keeps the hit by the mode: every hit, the nearest (an equal one is dropped), or with lastHitWins the
    // latest. True when the hit was kept.
    bool addHit(const GRayHit& hit);
    // The path, sensors and Inline of the hit from the walk's current state.
    void finishHit(GRayHit& hit);
    // The first hit with the smallest distance; null without hits.
    const GRayHit* nearestHit() const;
    GRayHit* nearestHit();
    // Orders the hits nearest first.
    void sortHits();

    int32_t pickMode = kPickPointer;
    bool nearestOnly = true;
    // In nearest-only mode every later hit replaces the kept one (cameras without depth).
    bool lastHitWins = false;
    // Normals, colours, texture coordinates and vertex indexes of triangle hits, and the innermost Inline.
    bool detailedHits = false;
    // With detailedHits: texture coordinates are left until a hit is known to need them.
    bool deferTexCoords = false;
    // Paths are what pickers read first, so they are recorded unless a caller turns them off.
    bool recordPath = true;
    bool sweptSphere = false;
    // 0 picks only the bounding boxes of shells; any other value their triangles.
    int32_t precision = 1;
    // The pick volume of the volume modes (not owned).
    const BBox* volume = nullptr;
    // Area picks: the planes around the selection (normals outward; inside is at most 0 for all) and the
    // selection's shell, whose triangles tell the faces that touch it (not owned).
    std::vector<Plane> volumePlanes;
    GvNode* selectionShell = nullptr;
    bool noLayerPicking = false;
    Point3<float> rayStart{0.0f, 0.0f, 0.0f};
    Point3<float> rayDirection{0.0f, 0.0f, -1.0f};
    float rayNear = 0.0f;
    float rayFar = 1.0f;
    int32_t pointer[2] = {0, 0};
    BBox hitBounds;
    std::vector<GRayHit> hits;
    // The avatar of the collision modes from kPickVolume on; none: shells answer nothing there (not owned).
    GAvatarCollision* avatar = nullptr;
};
