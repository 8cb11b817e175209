/*
 * Draws, picks and bounds a sphere centred on the local origin, with its size taken from one
 * radius field. Drawing uses a shell of flat faces built to the traversal's tessellation, while
 * picking, box and containment work from the radius itself and need no shell. A pick therefore
 * meets the true sphere, which can lie slightly off the drawn faces.
 */
#include "nodes/geometry3d/GvSphere.h"

#include <cmath>

#include "geometry/GPrimitiveShells.h"
#include "nodes/geometry3d/GvPrimitiveHooks.h"
#include "traversal/GRaySelectTraversal.h"
#include "vrml/GvFieldTable.h"

RT_DEFINE_TYPE(GvSphere, GvGeometryNode)
GV_DEFINE_FIELD_TABLE(GvSphere)

namespace {

// The smallest ray parameter within [near, far] at which start + t direction lies on the sphere of radius r
// around the origin; -1 when there is none.
float raySphere(const Point3<float>& start, const Point3<float>& direction, float r, float near, float far)
{
    // Putting the ray into x² + y² + z² = r² gives a t² + 2 b t + c = 0. With start (0, 0, 5),
    // direction (0, 0, -1) and r 1, a is 1, b -5 and c 24, so the roots are 4 and 6. The direction
    // need not have unit length.
    const double a = direction.dot(direction);
    if (a == 0.0)
        return -1.0f;
    const double b = start.dot(direction);
    const double c = static_cast<double>(start.dot(start)) - static_cast<double>(r) * r;
    const double discriminant = b * b - a * c;
    if (discriminant < 0.0)
        return -1.0f;
    const double root = std::sqrt(discriminant);
    // Since a is positive the smaller root comes first. From inside the sphere that root is
    // negative, and with near at 0 the exit point is answered.
    for (const double t : {(-b - root) / a, (-b + root) / a}) {
        if (t >= near && t <= far)
            return static_cast<float>(t);
    }
    return -1.0f;
}

}  // namespace

GvSphere::GvSphere()
{
    radius.setValue(1.0f);
    radius.setDefault(true);
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable, kNodeTag, 1);
    GvPrimitiveHooks::addCodedField(table, L"radius", radius, 0, 11, 0.0f);
    GvPrimitiveHooks::addBaseEntries(table, *this);
    table.completeCoding();
}

int32_t GvSphere::buildShell(GTraversal& traversal)
{
    const GPrimitiveShells::SphereSegments segments =
        GPrimitiveShells::sphereSegmentsFor(traversal.primitiveTessellation);
    return GvPrimitiveHooks::installShell(
        *this, GPrimitiveShells::makeSphereShell(segments.columns, segments.rows, radius.getValue()));
}

int32_t GvSphere::doRender(GTraversal& traversal)
{
    return GvPrimitiveHooks::render(*this, traversal, 0);
}

int32_t GvSphere::doGeometry(GTraversal& traversal)
{
    return GvPrimitiveHooks::traverseGeometry(*this, traversal);
}

int32_t GvSphere::doRaySelect(GTraversal& traversal)
{
    auto* picker = rtCast<GRaySelectTraversal>(&traversal);
    if (picker == nullptr)
        return 0;
    GPathLink link;
    link.node = this;
    link.parent = traversal.pathTop;
    // The link lives on this stack frame, so pathTop must be put back before returning.
    traversal.pathTop = &link;
    Point3<float> start;
    Point3<float> direction;
    picker->localRay(start, direction);
    const float t = raySphere(start, direction, radius.getValue(), picker->rayNear, picker->rayFar);
    int32_t result = 0;
    if (t >= 0.0f) {
        GRayHit hit = picker->hitAt(this, t);
        // The sphere's normal is its point over the radius.
        const float r = radius.getValue();
        if (picker->detailedHits && r > 0.0f) {
            hit.faceNormal = hit.localPoint * (1.0f / r);
            hit.normal = hit.faceNormal;
        }
        picker->addHit(hit);
        result = 1;
    }
    traversal.pathTop = link.parent;
    return result;
}

int32_t GvSphere::doBBox(GTraversal& traversal)
{
    BBox box;
    getBBox(box);
    return GvPrimitiveHooks::addBox(traversal, box);
}

bool GvSphere::getBBox(BBox& box)
{
    const float r = radius.getValue();
    box.minimum = {-r, -r, -r};
    box.maximum = {r, r, r};
    return true;
}

bool GvSphere::isOutside(const Point3<float>& point)
{
    // A point on the surface is not outside: (3, 4, 0) with radius 5 gives false.
    return std::sqrt(point.dot(point)) > radius.getValue();
}

bool GvSphere::isSolid()
{
    return solid.getValue() != 0;
}

bool GvSphere::isPrimitiveShell()
{
    return true;
}
