#include "traversal/GRaySelectTraversal.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "vrml/GvWWWAnchorElement.h"
#include "vrml/GvWWWInlineElement.h"
#include "vrml/GvGroupingNode.h"
#include "vrml/GvNode.h"

RT_DEFINE_TYPE(GRaySelectTraversal, GGeometryTraversal)

void GRayHit::reset()
{
    node = nullptr;
    path.clear();
    distance = 0.0f;
    box.setEmpty();
    std::fill(std::begin(hitInfo), std::end(hitInfo), -1);
    barycentric[0] = barycentric[1] = 0.0f;
    faceNormal = normal = {0.0f, 0.0f, 0.0f};
    colour = {-1.0f, 0.0f, 0.0f};
    texCoordSetCount = 0;
    texCoordsPending = false;
    inlineNode = nullptr;
    sensors.clear();
    layer = anchor = collision = nullptr;
    instanceIndex = -1;
    matrix.setIdentity();
    inverse.setIdentity();
}

bool GRayHit::matrixToNode(const GvNode* target, Matrix& toWorld, Matrix& fromWorld) const
{
    int32_t found = -1;
    for (int32_t i = static_cast<int32_t>(path.size()) - 1; i >= 0 && found < 0; --i) {
        GvNode* entry = path[static_cast<size_t>(i)];
        if (entry == nullptr)
            continue;
        const auto* group = rtCast<GvGroupingNode>(entry);
        if (entry == target || (group != nullptr && group->children.indexOf(target) >= 0))
            found = i;
    }
    if (found < 0)
        return false;
    toWorld.setIdentity();
    Matrix local;
    for (int32_t i = 0; i <= found; ++i) {
        local.setIdentity();
        local.kind = Matrix::kGeneral;
        // Deeper transforms apply first.
        if (GvNode* entry = path[static_cast<size_t>(i)]; entry != nullptr && entry->getMatrix(local))
            toWorld.preMultiply(local);
    }
    if (!fromWorld.setInverse(toWorld))
        fromWorld.setIdentity();
    return true;
}

bool rayHitNearer(const GRayHit& a, const GRayHit& b)
{
    return a.distance < b.distance;
}

GRaySelectTraversal::GRaySelectTraversal()
{
    visitGeometry = true;
}

int32_t GRaySelectTraversal::visit(GNode& node)
{
    return node.doRaySelect(*this);
}

int32_t GRaySelectTraversal::pickLayerEntries(int32_t start)
{
    if (layerEntries.empty())
        return -1;
    const int32_t result = traverseLayerEntries(start);
    clearLayerEntries(start);
    return result;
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

bool GRaySelectTraversal::slabTest(const BBox& box, const Point3<float>& start, const Point3<float>& direction,
                                   double& near, double& far)
{
    constexpr double kParallel = 1e-10;
    for (int axis = 0; axis < 3; ++axis) {
        const double c = direction[axis];
        const double o = start[axis];
        const double lo = box.minimum[axis];
        const double hi = box.maximum[axis];
        if (c < -kParallel || c > kParallel) {
            double t0 = (lo - o) / c;
            double t1 = (hi - o) / c;
            if (t0 > t1)
                std::swap(t0, t1);
            near = std::max(near, t0);
            far = std::min(far, t1);
            if (near > far)
                return false;
        } else if (o < lo - kParallel || o > hi + kParallel) {
            return false;
        }
    }
    return true;
}

bool GRaySelectTraversal::raySphereIntersect(const Point3<float>& start, const Point3<float>& direction, float radius,
                                             const Point3<float>& centre, float& t)
{
    // A ray starting on the surface would report its own start: hits this close are skipped.
    constexpr float kMinimum = 9e-6f;
    const Point3<float> m{centre.x - start.x, centre.y - start.y, centre.z - start.z};
    const float b = direction.dot(m);
    const float disc = b * b - m.dot(m) + radius * radius;
    if (disc < 0.0f)
        return false;
    const float root = std::sqrt(disc);
    t = b - root;
    if (t < kMinimum)
        t = b + root;
    return t >= kMinimum;
}

bool GRaySelectTraversal::rayHitsBBox(const Point3<float>& center, const Point3<float>& size, float* entry)
{
    if (size.x <= 0.0f) {
        if (entry != nullptr)
            *entry = rayNear;
        return true;
    }
    BBox box;
    box.minimum = {center.x - size.x * 0.5f, center.y - size.y * 0.5f, center.z - size.z * 0.5f};
    box.maximum = {center.x + size.x * 0.5f, center.y + size.y * 0.5f, center.z + size.z * 0.5f};
    return rayHitsBox(box, entry);
}

bool GRaySelectTraversal::rayHitsBox(const BBox& box, float* entry)
{
    if (box.isEmpty()) {
        if (entry != nullptr)
            *entry = rayNear;
        return true;
    }
    if (pickMode >= kPickVolume) {
        const Matrix* matrix = getMatrix();
        return volume == nullptr || matrix == nullptr || !volume->isDisjointFromTransformed(*matrix, box);
    }
    Point3<float> start;
    Point3<float> direction;
    localRay(start, direction);
    double near = rayNear;
    double far = rayFar;
    if (!slabTest(box, start, direction, near, far))
        return false;
    if (entry != nullptr)
        *entry = static_cast<float>(near);
    return true;
}

bool GRaySelectTraversal::pickBox(GvNode* node, const BBox& box)
{
    GRayHit hit;
    Point3<float> start;
    Point3<float> direction;
    if (!pickBoxInto(node, box, start, direction, hit))
        return false;
    return addHit(hit);
}

bool GRaySelectTraversal::pickBoxInto(GvNode* node, const BBox& box, Point3<float>& start, Point3<float>& direction,
                                      GRayHit& record)
{
    const Matrix* matrix = getMatrix();
    // A matrix that flattens an axis has no inverse to carry the ray with.
    if (matrix != nullptr && ((*matrix)(0, 0) == 0.0f || (*matrix)(1, 1) == 0.0f || (*matrix)(2, 2) == 0.0f))
        return false;
    localRay(start, direction);
    if (box.isEmpty())
        return false;
    double near = rayNear;
    double far = rayFar;
    if (!slabTest(box, start, direction, near, far))
        return false;
    const float t = static_cast<float>(near);
    record.node = node;
    record.distance = t;
    record.localPoint = {start.x + direction.x * t, start.y + direction.y * t, start.z + direction.z * t};
    record.point = {rayStart.x + rayDirection.x * t, rayStart.y + rayDirection.y * t,
                    rayStart.z + rayDirection.z * t};
    record.box = box;
    if (matrix != nullptr) {
        record.matrix = *matrix;
        if (const Matrix* inverse = getInverseMatrix())
            record.inverse = *inverse;
    }
    return true;
}

GRayHit GRaySelectTraversal::hitAt(GvNode* node, float t)
{
    GRayHit hit;
    hit.node = node;
    // Local and world rays share their parameter: the local ray is the world ray mapped by an affine matrix.
    hit.distance = t;
    hit.point = {rayStart.x + rayDirection.x * t, rayStart.y + rayDirection.y * t, rayStart.z + rayDirection.z * t};
    Point3<float> start;
    Point3<float> direction;
    localRay(start, direction);
    hit.localPoint = {start.x + direction.x * t, start.y + direction.y * t, start.z + direction.z * t};
    if (const Matrix* matrix = getMatrix()) {
        hit.matrix = *matrix;
        if (const Matrix* inverse = getInverseMatrix())
            hit.inverse = *inverse;
    }
    return hit;
}

bool GRaySelectTraversal::addHit(const GRayHit& hit)
{
    if (!nearestOnly) {
        hits.push_back(hit);
        finishHit(hits.back());
        return true;
    }
    if (!hits.empty() && !lastHitWins && !(hit.distance < hits.front().distance))
        return false;
    if (hits.empty())
        hits.push_back(hit);
    else
        hits.front() = hit;
    finishHit(hits.front());
    rayFar = hit.distance;
    return true;
}

void GRaySelectTraversal::finishHit(GRayHit& hit)
{
    hit.path.clear();
    if (recordPath) {
        const GPathLink* link = pathTop;
        // A node on the chain reports the path to its parent.
        if (link != nullptr && link->node == hit.node)
            link = link->parent;
        for (; link != nullptr; link = link->parent)
            hit.path.push_back(link->node);
        std::reverse(hit.path.begin(), hit.path.end());
    }
    hit.sensors.clear();
    if (const GStackableAttribute* top = currentElement(GvWWWAnchorElement::stackIndex());
        top != nullptr && top->isOfType(GvWWWAnchorElement::rtTypeInfo)) {
        // Every element of the innermost level; the base element holds no node and is skipped.
        for (const GStackableAttribute* element = top; element != nullptr && element->depth == top->depth;
             element = element->previous) {
            if (GvNode* node = static_cast<const GvWWWAnchorElement*>(element)->node)
                hit.sensors.push_back(node);
        }
    }
    if (detailedHits) {
        if (const auto* inlineElement =
                rtCast<GvWWWInlineElement>(currentElement(GvWWWInlineElement::stackIndex())))
            hit.inlineNode = inlineElement->node;
    }
}

const GRayHit* GRaySelectTraversal::nearestHit() const
{
    const auto nearest = std::min_element(hits.begin(), hits.end(), rayHitNearer);
    return nearest != hits.end() ? &*nearest : nullptr;
}

GRayHit* GRaySelectTraversal::nearestHit()
{
    return const_cast<GRayHit*>(std::as_const(*this).nearestHit());
}

void GRaySelectTraversal::sortHits()
{
    std::stable_sort(hits.begin(), hits.end(), rayHitNearer);
}
