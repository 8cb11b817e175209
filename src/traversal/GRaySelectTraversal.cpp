#include "traversal/GRaySelectTraversal.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "vrml/GvNode.h"

RT_DEFINE_TYPE(GRaySelectTraversal, GGeometryTraversal)

GRaySelectTraversal::GRaySelectTraversal()
{
    visitGeometry = true;
}

int32_t GRaySelectTraversal::visit(GNode& node)
{
    return node.doRaySelect(*this);
}

void GRaySelectTraversal::setRay(const Point3<float>& from, const Point3<float>& to)
{
    rayStart = from;
    rayDirection = {to.x - from.x, to.y - from.y, to.z - from.z};
    rayNear = 0.0f;
    rayFar = 1.0f;
}

void GRaySelectTraversal::localRay(Point3<float>& start, Point3<float>& direction)
{
    const Matrix* inverse = getInverseMatrix();
    if (inverse == nullptr) {
        start = rayStart;
        direction = rayDirection;
        return;
    }
    inverse->transformPoint(rayStart, start);
    inverse->transformVector(rayDirection, direction);
}

bool GRaySelectTraversal::rayHitsBBox(const Point3<float>& center, const Point3<float>& size, float* entry)
{
    BBox box;
    box.minimum = {center.x - size.x * 0.5f, center.y - size.y * 0.5f, center.z - size.z * 0.5f};
    box.maximum = {center.x + size.x * 0.5f, center.y + size.y * 0.5f, center.z + size.z * 0.5f};
    return rayHitsBox(box, entry);
}

bool GRaySelectTraversal::rayHitsBox(const BBox& box, float* entry)
{
    if (box.isEmpty())
        return false;
    Point3<float> start;
    Point3<float> direction;
    localRay(start, direction);
    // Slab test; an axis the ray runs parallel to only needs the start inside its slab.
    float low = rayNear;
    float high = rayFar;
    const float s[3] = {start.x, start.y, start.z};
    const float d[3] = {direction.x, direction.y, direction.z};
    const float lo[3] = {box.minimum.x, box.minimum.y, box.minimum.z};
    const float hi[3] = {box.maximum.x, box.maximum.y, box.maximum.z};
    for (int axis = 0; axis < 3; ++axis) {
        if (d[axis] == 0.0f) {
            if (s[axis] < lo[axis] || s[axis] > hi[axis])
                return false;
            continue;
        }
        float t0 = (lo[axis] - s[axis]) / d[axis];
        float t1 = (hi[axis] - s[axis]) / d[axis];
        if (t0 > t1)
            std::swap(t0, t1);
        low = std::max(low, t0);
        high = std::min(high, t1);
        if (low > high)
            return false;
    }
    if (entry != nullptr)
        *entry = low;
    return true;
}

void GRaySelectTraversal::addHit(GvNode* node, float t)
{
    GRayHit hit;
    hit.node = node;
    // Local and world rays share their parameter: the local ray is the world ray mapped by an affine matrix.
    hit.distance = t;
    hit.point = {rayStart.x + rayDirection.x * t, rayStart.y + rayDirection.y * t, rayStart.z + rayDirection.z * t};
    const GPathLink* link = pathTop;
    // The node's own entry is not part of its path.
    if (link != nullptr && link->node == node)
        link = link->parent;
    for (; link != nullptr; link = link->parent)
        hit.path.push_back(link->node);
    std::reverse(hit.path.begin(), hit.path.end());
    addHit(hit);
}

void GRaySelectTraversal::addHit(const GRayHit& hit)
{
    if (!nearestOnly) {
        hits.push_back(hit);
        return;
    }
    if (hits.empty())
        hits.push_back(hit);
    else if (hit.distance < hits.front().distance)
        hits.front() = hit;
}
