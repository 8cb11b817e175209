#include "geometry/opcode/RayCollider.h"

#include "base/GStopCheck.h"

#include "geometry/opcode/Model.h"
#include "geometry/opcode/TriangleTests.h"

#include <algorithm>
#include <cmath>

namespace Opcode {

namespace {

// Slab test, widened a little so that rounding never drops a hit the triangle test would find. On a meet,
// near is where the ray enters the box.
bool rayMeetsBox(const Point3<float>& o, const Point3<float>& d, const Point3<float>& inv, const BBox& box,
                 float maxT, float& near)
{
    near = 0.0f;
    float far = maxT;
    for (int a = 0; a < 3; ++a) {
        const float slack = 1e-5f * (box.maximum[a] - box.minimum[a] + std::fabs(box.maximum[a]) +
                                     std::fabs(box.minimum[a])) + 1e-30f;
        const float lo = box.minimum[a] - slack;
        const float hi = box.maximum[a] + slack;
        if (d[a] == 0.0f) {
            if (!(o[a] >= lo && o[a] <= hi))
                return false;
            continue;
        }
        float t0 = (lo - o[a]) * inv[a];
        float t1 = (hi - o[a]) * inv[a];
        if (t0 > t1)
            std::swap(t0, t1);
        near = std::max(near, t0 - 1e-5f * std::fabs(t0));
        far = std::min(far, t1 + 1e-5f * std::fabs(t1));
        if (!(near <= far))
            return false;
    }
    return true;
}

}  // namespace

bool RayCollider::collide(const Ray& ray, const Model& model, const Matrix* world)
{
    return collide(ray.origin, ray.direction, model, world);
}

bool RayCollider::collide(const Point3<float>& origin, const Point3<float>& direction, const Model& model,
                          const Matrix* world)
{
    faces_.clear();
    nodesVisited_ = 0;
    if (model.empty())
        return false;
    Point3<float> o = origin;
    Point3<float> d = direction;
    if (world != nullptr) {
        if (!inverse_.setInverse(*world))
            return false;
        // The local direction is the image of the world one, unnormalised, so that t stays the world t.
        Point3<float> end;
        inverse_.transformPoint(origin + direction, end);
        inverse_.transformPoint(origin, o);
        d = end - o;
    }
    Point3<float> inv{0.0f, 0.0f, 0.0f};
    for (int a = 0; a < 3; ++a)
        inv[a] = d[a] != 0.0f ? 1.0f / d[a] : 0.0f;
    float maxT = maxDistance_;
    const auto nodes = model.nodes();
    float near = 0.0f;
    if (!rayMeetsBox(o, d, inv, nodes[0].box, maxT, near))
        return true;
    GStopCheck check(stop_);
    stack_.clear();
    stack_.push_back(0);
    while (!stack_.empty()) {
        const TreeNode& node = nodes[stack_.back()];
        stack_.pop_back();
        ++nodesVisited_;
        if (check.step()) {
            faces_.clear();
            return false;
        }
        if (!node.leaf) {
            // Children are tested before they are stacked, the nearer one popped first, so that a
            // closest-hit query shrinks its range early.
            float near0 = 0.0f, near1 = 0.0f;
            const bool hit0 = rayMeetsBox(o, d, inv, nodes[node.data].box, maxT, near0);
            const bool hit1 = rayMeetsBox(o, d, inv, nodes[node.data + 1].box, maxT, near1);
            if (hit0 && hit1) {
                const bool firstNearer = near0 <= near1;
                stack_.push_back(firstNearer ? node.data + 1 : node.data);
                stack_.push_back(firstNearer ? node.data : node.data + 1);
            } else if (hit0 || hit1) {
                stack_.push_back(hit0 ? node.data : node.data + 1);
            }
            continue;
        }
        Point3<float> p0, p1, p2;
        model.vertices(node.data, p0, p1, p2);
        float t, u, v;
        if (!rayTriangle(o, d, p0, p1, p2, culling_, t, u, v) || t > maxT)
            continue;
        if (closestHit_) {
            faces_.clear();
            maxT = t;
        }
        faces_.push_back({node.data, t, u, v});
        if (firstContact_)
            break;
    }
    return true;
}

}  // namespace Opcode
