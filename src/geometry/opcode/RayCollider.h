#pragma once

// Casts a ray against a model placed in the world by a matrix. Distances are along the world ray in the
// units of its direction; the answer buffers belong to the collider and are reused by every query.

#include "base/BBox.h"
#include "base/GPoint.h"
#include "base/Matrix.h"

#include <atomic>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

namespace Opcode {

class Model;

struct CollisionFace {
    uint32_t faceId;  // triangle index in the model
    float distance;
    float u, v;  // hit point = p0 (1 - u - v) + p1 u + p2 v
};

class RayCollider {
public:
    // Stop at the first triangle found (any, not the nearest).
    void setFirstContact(bool on) { firstContact_ = on; }
    // Keep only the nearest hit.
    void setClosestHit(bool on) { closestHit_ = on; }
    void setCulling(bool on) { culling_ = on; }
    void setMaxDistance(float d) { maxDistance_ = d; }
    // A set stop request ends a query early with no hits and false.
    void setStopRequest(const std::atomic<bool>* stop) { stop_ = stop; }

    // False when the model is empty or the world matrix cannot be inverted; hits are in faces().
    bool collide(const Ray& ray, const Model& model, const Matrix* world = nullptr);
    bool collide(const Point3<float>& origin, const Point3<float>& direction, const Model& model,
                 const Matrix* world = nullptr);

    std::span<const CollisionFace> faces() const { return faces_; }
    uint32_t nodesVisited() const { return nodesVisited_; }

private:
    bool firstContact_ = false;
    bool closestHit_ = false;
    bool culling_ = false;
    float maxDistance_ = std::numeric_limits<float>::max();
    const std::atomic<bool>* stop_ = nullptr;
    uint32_t nodesVisited_ = 0;
    Matrix inverse_;
    std::vector<CollisionFace> faces_;
    std::vector<uint32_t> stack_;
};

}  // namespace Opcode
