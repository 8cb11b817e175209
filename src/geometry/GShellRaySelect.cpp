/*
 * Answers pick and collision queries against a single shell. The entry point chooses by shell kind
 * and pick mode between a box test, an area pick, an avatar test and an exact ray test. Exact
 * tests use the shell's collision model for faces and a walk over the segments for polylines; each
 * candidate hit starts as a copy of a prepared record, which carries the matrices, and goes to the
 * traversal, which decides whether to keep it. Texture coordinates can be left out of a hit and
 * filled in later from its stored corners and weights. Cylinder intersection and classification
 * against a plane volume stand on their own.
 */
#include "geometry/GShellRaySelect.h"

#include <cmath>
#include <limits>

#include "base/GStopCheck.h"
#include "base/PlaneSet.h"
#include "geometry/GShell.h"
#include "geometry/GShellAvatarCollision.h"
#include "geometry/GShellCollision.h"
#include "geometry/GShellI.h"
#include "geometry/opcode/RayCollider.h"
#include "geometry/opcode/TreeCollider.h"
#include "traversal/GCamera.h"
#include "traversal/GRaySelectTraversal.h"

namespace {

// Squared-distance factor of the polyline tolerance: a segment is picked when its squared distance from
// the ray is below this share of the squared viewing distance.
constexpr float kLineTolerance = 5e-5f;

// The weight u belongs to b, v to c, and a takes the rest. With u = v = 0.25 and corners (0, 0,
// 0), (4, 0, 0), (0, 4, 0) the result is (1, 1, 0).
Point3<float> weighted(const Point3<float>& a, const Point3<float>& b, const Point3<float>& c, float u, float v)
{
    const float w = 1.0f - u - v;
    return {a.x * w + b.x * u + c.x * v, a.y * w + b.y * u + c.y * v, a.z * w + b.z * u + c.z * v};
}

// A zero vector comes back unchanged instead of being divided by zero, so degenerate triangles
// have a zero normal.
Point3<float> unit(const Point3<float>& p)
{
    const float length = std::sqrt(p.dot(p));
    return length > 0.0f ? Point3<float>{p.x / length, p.y / length, p.z / length} : p;
}

// Whether the hit's corners index per-vertex data of count entries, which only plain shells index by the
// model's vertices.
bool cornersWithin(const GShell& shell, const GRayHit& hit, int32_t count)
{
    // An indexed shell's model gives coordinate indexes, from which the tuple, and so its normal,
    // colour or texture index, cannot be told. Such hits keep the caller's fallback values.
    if (rtCast<GShellI>(&shell) != nullptr)
        return false;
    // Entry 0 of hitInfo is the triangle number; the corners are in entries 1 to 3.
    for (int k = 1; k <= 3; ++k) {
        if (hit.hitInfo[k] < 0 || hit.hitInfo[k] >= count)
            return false;
    }
    return true;
}

// Each texture-coordinate set at the hit's weights; a set without data gives the local point.
void addTexCoords(GShell& shell, GRayHit& hit)
{
    // Capped at the number of sets a hit has room for; further sets of the shell are left out.
    const int32_t sets = std::min<int32_t>(static_cast<int32_t>(shell.texCoordSetCount), GRayHit::kMaxTexCoordSets);
    hit.texCoordSetCount = sets;
    hit.texCoordsPending = false;
    const auto corner = [&](int k) { return hit.hitInfo[k + 1]; };
    for (int32_t set = 0; set < sets; ++set) {
        const PointArray& coordinates = shell.getTexCoords(set, false);
        hit.texCoords[set] = cornersWithin(shell, hit, coordinates.getCount())
                                 ? weighted(coordinates[corner(0)], coordinates[corner(1)], coordinates[corner(2)],
                                            hit.barycentric[0], hit.barycentric[1])
                                 : hit.localPoint;
    }
}

// The hit's normal, colour, texture coordinates (unless the traversal defers them) and vertex indexes from
// the shell's per-vertex data.
void addTriangleDetails(GShell& shell, const GRaySelectTraversal& traversal, const uint32_t corner[3],
                        const Point3<float>& faceNormal, GRayHit& hit)
{
    const float u = hit.barycentric[0];
    const float v = hit.barycentric[1];
    // Fallbacks come first and are replaced below where the shell has data for the three corners.
    // A colour with -1 in x is outside the colour range and so shows that none was found.
    hit.faceNormal = faceNormal;
    hit.normal = faceNormal;
    hit.colour = {-1.0f, 0.0f, 0.0f};
    // The corners must be stored before the checks below, which read them back from the hit.
    for (int k = 0; k < 3; ++k)
        hit.hitInfo[k + 1] = static_cast<int32_t>(corner[k]);
    const auto within = [&](int32_t count) { return cornersWithin(shell, hit, count); };
    if (within(shell.normals.getCount())) {
        hit.normal = unit(weighted(shell.normals[corner[0]], shell.normals[corner[1]], shell.normals[corner[2]], u, v));
    }
    if (within(shell.colors.getCount())) {
        hit.colour = weighted(shell.colors[corner[0]], shell.colors[corner[1]], shell.colors[corner[2]], u, v);
    } else if (within(shell.colorsRGBA.getCount())) {
        // Alpha is dropped, since a hit's colour has three components.
        const auto rgb = [&](int k) {
            const Point4<float>& c = shell.colorsRGBA[corner[k]];
            return Point3<float>{c.x, c.y, c.z};
        };
        hit.colour = weighted(rgb(0), rgb(1), rgb(2), u, v);
    }
    if (traversal.deferTexCoords) {
        // The corners and weights already in the hit are enough for completeHitTexCoords to do
        // this later.
        hit.texCoordSetCount = 0;
        hit.texCoordsPending = true;
    } else {
        addTexCoords(shell, hit);
    }
}

// Returns how many hits the traversal accepted. The ray must be in the shell's own coordinates, as
// the model is, and each hit's world point is found through the matrix in record.
int32_t intersectTriangles(GShell& shell, GRaySelectTraversal& traversal, const Point3<float>& start,
                           const Point3<float>& direction, GRayHit& record)
{
    if (shell.faces.isEmpty())
        return 0;
    // A pending bit means the model no longer matches the shell, so it is built again. The build
    // can be stopped, which is why the model is checked once more afterwards.
    if (!shell.collisionModel || (shell.pending & GShell::kPendingCollision) != 0)
        shell.buildCollisionModel(traversal.stopRequest());
    if (!shell.collisionModel || shell.collisionModel->model.empty())
        return 0;
    const Opcode::Model& model = shell.collisionModel->model;
    // Facing is judged here rather than by the collider, so that clockwise shells cull their own back.
    Opcode::RayCollider collider;
    collider.setMaxDistance(traversal.rayFar);
    collider.setStopRequest(traversal.stopRequest());
    if (!collider.collide(start, direction, model))
        return 0;
    int32_t found = 0;
    for (const Opcode::CollisionFace& face : collider.faces()) {
        // The collider was given the far limit only, so the near one has to be applied here.
        if (face.distance < traversal.rayNear || face.distance > traversal.rayFar)
            continue;
        Point3<float> p0;
        Point3<float> p1;
        Point3<float> p2;
        model.vertices(face.faceId, p0, p1, p2);
        const Point3<float> normal = unit((p1 - p0).cross(p2 - p0));
        // Positive when the front faces the ray's origin. A triangle (0, 0, 0), (1, 0, 0), (0, 1,
        // 0) has the normal (0, 0, 1); a ray along (0, 0, -1) gives 1, or -1 when the shell is
        // clockwise, and a solid shell then drops it.
        const float facing = traversal.clockwise != 0 ? normal.dot(direction) : -normal.dot(direction);
        // Written as a negated comparison so that edge-on triangles, degenerate ones with a zero
        // normal and NaN values are dropped for solid shells too.
        if (traversal.solid != 0 && !(facing > 0.0f))
            continue;
        GRayHit hit = record;
        hit.node = &shell;
        hit.distance = face.distance;
        hit.hitInfo[0] = static_cast<int32_t>(face.faceId);
        hit.barycentric[0] = face.u;
        hit.barycentric[1] = face.v;
        hit.localPoint = weighted(p0, p1, p2, face.u, face.v);
        hit.matrix.transformPoint(hit.localPoint, hit.point);
        if (traversal.detailedHits) {
            // The model keeps three indexes per triangle in one run, so triangle 5 starts at entry
            // 15.
            const uint32_t* corner = model.triangles() + size_t(face.faceId) * 3;
            addTriangleDetails(shell, traversal, corner, traversal.clockwise != 0 ? -normal : normal, hit);
        }
        if (traversal.addHit(hit))
            ++found;
    }
    return found;
}

// Null for an index outside the shell; an indexed shell's index is a tuple number and is resolved
// to its position.
const Point3<float>* polylinePoint(const GShell& shell, const GShellI* indexed, int32_t i)
{
    if (indexed != nullptr)
        return indexed->tuplePosition(i);
    return i >= 0 && i < shell.vertices.getCount() ? shell.vertices.at(i) : nullptr;
}

// Finds, for each segment, the closest approach between the ray's line and the segment's line, and
// makes a hit where the gap is small compared with the viewing distance. Returns the number of
// hits the traversal accepted.
int32_t intersectSegments(GShell& shell, GRaySelectTraversal& traversal, const Point3<float>& start,
                          const Point3<float>& direction, GRayHit& record)
{
    const auto* indexed = rtCast<GShellI>(&shell);
    const GCamera* camera = traversal.viewCamera;
    const bool perspective = camera == nullptr || !camera->orthographic;
    // Used as the viewing distance in orthographic views, where the distance from the eye does not
    // change the size on screen.
    const float extent = camera != nullptr ? static_cast<float>(std::max(camera->windowWidth, camera->windowHeight)) : 1.0f;
    const Point3<float> eye = traversal.localEyePoint();
    const float a = direction.dot(direction);
    const int32_t* list = shell.faces.data();
    const int32_t length = shell.faces.getCount();
    int32_t found = 0;
    int32_t polyline = 0;
    GStopCheck check(traversal.stopRequest());
    for (int32_t at = 0; at < length; ++polyline) {
        // The list 3, 5, 6, 7, 2, 8, 9 holds polyline 0 with segments 5-6 and 6-7, and polyline 1
        // with segment 8-9. The sign of a count is ignored.
        const int32_t count = list[at] < 0 ? -list[at] : list[at];
        ++at;
        // A count running past the list ends the walk; indexes come from outside.
        if (count > length - at || check.step(uint32_t(count) + 1))
            break;
        // Counts of 0 and 1 have no segment, but still advance the polyline number.
        for (int32_t k = 0; k + 1 < count; ++k) {
            const Point3<float>* p = polylinePoint(shell, indexed, list[at + k]);
            const Point3<float>* q = polylinePoint(shell, indexed, list[at + k + 1]);
            if (p == nullptr || q == nullptr)
                continue;
            const Point3<float> edge = *q - *p;
            const float segment = std::sqrt(edge.dot(edge));
            // Repeated points have no direction, and dividing by their length would fail.
            if (!(segment > 0.0f))
                continue;
            const Point3<float> along = edge * (1.0f / segment);
            // Closest points of the ray's line and the segment's line.
            const Point3<float> w = start - *p;
            const float b = direction.dot(along);
            const float d = direction.dot(w);
            const float e = along.dot(w);
            const float denominator = a - b * b;
            // Nearly parallel lines have no well-defined closest point. The bound is scaled by a,
            // so the length of the ray's direction does not affect it.
            if (!(std::fabs(denominator) > 1e-12f * a))
                continue;
            // A ray from (0, 0, 5) along (0, 0, -1) and a segment from (-1, 0, 0) to (1, 0, 0)
            // give a = 1, b = 0, d = -5 and e = 1, hence t = 5 and s = 1, the middle of the
            // segment.
            const float t = (b * e - d) / denominator;
            const float s = (a * e - b * d) / denominator;
            // A closest point beyond an end is dropped rather than moved to that end, so the
            // tolerance does not extend a segment lengthwise.
            if (s < 0.0f || s > segment || t < traversal.rayNear || t > traversal.rayFar)
                continue;
            const Point3<float> onRay = start + direction * t;
            const Point3<float> gap = onRay - (*p + along * s);
            const Point3<float> toEye = onRay - eye;
            // At a viewing distance of 10 the squared limit is 100 * 5e-5 = 0.005, so gaps up to
            // about 0.07 count; at a distance of 20 it is twice that.
            const float scale = perspective ? toEye.dot(toEye) : extent * extent;
            if (!(gap.dot(gap) < scale * kLineTolerance))
                continue;
            GRayHit hit = record;
            hit.node = &shell;
            hit.distance = t;
            // Line hits store the polyline number and the two face-list entries of the segment,
            // unlike triangle hits, which store three corners.
            hit.hitInfo[0] = polyline;
            hit.hitInfo[1] = list[at + k];
            hit.hitInfo[2] = list[at + k + 1];
            hit.localPoint = onRay;
            hit.matrix.transformPoint(onRay, hit.point);
            if (traversal.addHit(hit))
                ++found;
        }
        // Moves past the indexes to the next count.
        at += count;
    }
    return found;
}

// Builds the model when it is absent or out of date, and answers false if none results, for
// instance because the build was stopped.
bool hasModel(GShell& shell, const std::atomic<bool>* stop)
{
    if (shell.faces.isEmpty())
        return false;
    if (!shell.collisionModel || (shell.pending & GShell::kPendingCollision) != 0)
        shell.buildCollisionModel(stop);
    return shell.collisionModel && !shell.collisionModel->model.empty();
}

// Area picks: a shell whose world box lies inside the selection planes is hit whole; one across them is hit
// with the normal of a face that touches the selection's shell (zero when none does).
int32_t pickArea(GShell& shell, GRaySelectTraversal& traversal)
{
    const Matrix* matrix = traversal.getMatrix();
    BBox world;
    // Without a matrix the shell's own coordinates are taken as world coordinates.
    if (matrix != nullptr)
        world.setTransformed(shell.boundingBox(), *matrix);
    else
        world = shell.boundingBox();
    if (world.isEmpty() || (traversal.volume != nullptr && traversal.volume->isDisjoint(world)))
        return 0;
    bool crossing = false;
    if (!traversal.volumePlanes.empty() && boxOutsidePlanes(world, traversal.volumePlanes, crossing))
        return 0;
    GRayHit hit;
    hit.node = &shell;
    if (matrix != nullptr) {
        hit.matrix = *matrix;
        if (const Matrix* inverse = traversal.getInverseMatrix())
            hit.inverse = *inverse;
    }
    auto* selection = rtCast<GShell>(traversal.selectionShell);
    const std::atomic<bool>* stop = traversal.stopRequest();
    // The selection's shell is tested against the picked one through matrix, so the two models
    // need not share coordinates.
    if (crossing && selection != nullptr && hasModel(*selection, stop) && hasModel(shell, stop)) {
        Opcode::TreeCollider collider;
        collider.setStopRequest(stop);
        if (collider.collide(selection->collisionModel->model, nullptr, shell.collisionModel->model, matrix) &&
            collider.contactFound()) {
            // The first contact is enough. The picked shell's model was passed second, so its
            // triangle is id1.
            const Opcode::CollisionPair& pair = collider.pairs().front();
            Point3<float> p0;
            Point3<float> p1;
            Point3<float> p2;
            shell.collisionModel->model.vertices(pair.id1, p0, p1, p2);
            hit.faceNormal = unit((p1 - p0).cross(p2 - p0));
            hit.normal = hit.faceNormal;
            hit.hitInfo[0] = static_cast<int32_t>(pair.id1);
            // The triangle's centre stands for the contact, whose exact place is not computed.
            hit.localPoint = (p0 + p1 + p2) * (1.0f / 3.0f);
            hit.matrix.transformPoint(hit.localPoint, hit.point);
        }
    }
    traversal.addHit(hit);
    return 1;
}

}  // namespace

// Expects start and direction in the shell's coordinates and a record that already has its
// matrices. Returns the number of accepted hits, which can be more than one per shell.
int32_t intersectShellRay(GShell& shell, GRaySelectTraversal& traversal, const Point3<float>& start,
                          const Point3<float>& direction, GRayHit& record)
{
    if (shell.isPolylineShell())
        return intersectSegments(shell, traversal, start, direction, record);
    return intersectTriangles(shell, traversal, start, direction, record);
}

// The order of the cases matters: point sets are settled by their box before anything else, lines
// leave before the modes that need faces, and the area mode is taken out before the open-ended
// comparison for the volume modes. What remains is a plain pick, by box or by exact ray.
int32_t raySelectShell(GShell& shell, GRaySelectTraversal& traversal)
{
    const BBox& box = shell.boundingBox();
    // Point sets are selected by their box like any shell.
    if (shell.isPointsShell() && traversal.pickMode == GRaySelectTraversal::kPickArea)
        return pickArea(shell, traversal);
    if (shell.isPointsShell())
        return traversal.pickMode == GRaySelectTraversal::kPickCollision ? 0 : (traversal.pickBox(&shell, box) ? 1 : 0);
    const bool lines = shell.isPolylineShell();
    // Lines do not collide.
    if (lines && traversal.pickMode > GRaySelectTraversal::kPickPlain)
        return 0;
    if (traversal.pickMode == GRaySelectTraversal::kPickArea)
        return pickArea(shell, traversal);
    // Avatar collision against shells is not answered by rays but by a test of the avatar's shell.
    if (traversal.pickMode >= GRaySelectTraversal::kPickVolume)
        return traversal.avatar != nullptr ? collideShellWithAvatar(shell, traversal) : 0;
    // Zero precision settles for the box and makes no test against the geometry.
    if (traversal.precision == 0)
        return traversal.pickBox(&shell, box) ? 1 : 0;
    Point3<float> start;
    Point3<float> direction;
    GRayHit record;
    if (lines) {
        // No box test is made for lines: a ray can pass just outside a line's box, which may be
        // completely flat, and still be within the tolerance.
        traversal.localRay(start, direction);
        if (const Matrix* matrix = traversal.getMatrix())
            record.matrix = *matrix;
        if (const Matrix* inverse = traversal.getInverseMatrix())
            record.inverse = *inverse;
    } else if (!traversal.pickBoxInto(&shell, box, start, direction, record)) {
        return 0;
    }
    return intersectShellRay(shell, traversal, start, direction, record) > 0 ? 1 : 0;
}

// The cylinder has no ends, and axisDirection must have unit length. On success t0 and t1 are the
// entry and exit in multiples of direction, and they may be negative for points behind start;
// after a miss they may be unset.
bool rayCylinderIntersect(const Point3<float>& start, const Point3<float>& direction, const Point3<float>& axisPoint,
                          const Point3<float>& axisDirection, float radius, float& t0, float& t1)
{
    const Point3<float> fromAxis = start - axisPoint;
    const Point3<float> n = direction.cross(axisDirection);
    const float length = std::sqrt(n.dot(n));
    // A ray parallel to the axis is either inside for its whole length or outside for all of it,
    // so its distance from the axis decides.
    if (length == 0.0f) {
        t0 = -std::numeric_limits<float>::max();
        t1 = std::numeric_limits<float>::max();
        const Point3<float> across = fromAxis - axisDirection * fromAxis.dot(axisDirection);
        return across.dot(across) <= radius * radius;
    }
    const Point3<float> nUnit = n * (1.0f / length);
    // The shortest distance between the ray's line and the axis.
    const float distance = std::fabs(fromAxis.dot(nUnit));
    if (distance > radius)
        return false;
    const Point3<float> o = unit(nUnit.cross(axisDirection));
    // The closest approach lies at t, and the two crossings lie at equal steps s around it. From
    // (-5, 0, 0) along (1, 0, 0), with the z axis as the cylinder's axis and radius 2, t = 5 and s
    // = 2, so t0 = 3 and t1 = 7.
    const float t = -(fromAxis.cross(axisDirection).dot(nUnit)) / length;
    const float s = std::fabs(std::sqrt(radius * radius - distance * distance) / direction.dot(o));
    t0 = t - s;
    t1 = t + s;
    return true;
}

// Returns 2 for outside, 1 for inside and 3 for a shell with a face that cuts the volume. The face
// argument is written only in the last case, with the outer face's number. Cheap tests on the box
// and the positions come before the walk over the faces.
int32_t classifyShellVolume(GShell& shell, const PlaneSet& volume, int32_t& face)
{
    constexpr int32_t kOutside = 2;
    constexpr int32_t kInside = 1;
    constexpr int32_t kCut = 3;
    bool crossing = false;
    const BBox& box = shell.boundingBox();
    if (box.isEmpty() || shell.faces.isEmpty() ||
        boxOutsidePlanes(box, std::span<const Plane>(volume.planes.data(), size_t(volume.planes.getCount())), crossing))
        return kOutside;
    Array<int32_t> masks;
    const int32_t side = volume.classifyPoints(shell.vertices, masks);
    if (side == kSideFront)
        return kOutside;
    if (side == kSideBehind)
        return kInside;
    // Face indexes of an indexed shell number its tuples, which lead to the positions the masks are of.
    const auto* indexed = rtCast<GShellI>(&shell);
    const auto maskOf = [&](int32_t v) -> int32_t {
        int32_t position = v;
        if (indexed != nullptr)
            position = v >= 0 && v < indexed->tuples.getCount() ? indexed->tuples[v].vertex : -1;
        // A stray index gives -1, which has all bits set and so leaves the combined mask as it
        // was.
        return position >= 0 && position < masks.getCount() ? masks[position] : -1;
    };
    const PointArray& normals = shell.getFaceNormals();
    const int32_t* list = shell.faces.data();
    const int32_t length = shell.faces.getCount();
    // Face normals are numbered by outer face, so holes do not advance this.
    int32_t outer = -1;
    for (int32_t at = 0; at < length;) {
        const bool hole = list[at] < 0;
        const int32_t count = hole ? -list[at] : list[at];
        ++at;
        if (count > length - at)
            break;
        if (!hole)
            ++outer;
        // Starts with all bits set and keeps those the corners share: masks 1 and 3 leave 1. A
        // face with a shared bit is passed over, as is one without corners, which keeps -1.
        int32_t common = -1;
        for (int32_t k = 0; k < count; ++k)
            common &= maskOf(list[at + k]);
        const Point3<float>* first = count > 0 ? polylinePoint(shell, indexed, list[at]) : nullptr;
        if (!hole && common == 0 && first != nullptr && outer < normals.getCount() && volume.points.getCount() > 0) {
            const Point3<float>& n = normals[outer];
            // The plane runs through the first corner: with normal (0, 0, 1) and corner (1, 2, 3)
            // its constant is -3.
            const Plane plane{n, -n.dot(*first)};
            // The face counts as cutting when the volume's own points lie on both sides of its
            // plane.
            if (pointsPlaneSide(volume.points.getCount(), volume.points.data(), plane) == kSideCrossing) {
                face = outer;
                return kCut;
            }
        }
        at += count;
    }
    return kOutside;
}

// Reads the shell as it is now, so the corners stored in the hit must still name the same
// vertices. Calling it again does nothing, because the flag is cleared even when the node is not a
// shell.
void completeHitTexCoords(GRayHit& hit)
{
    if (!hit.texCoordsPending)
        return;
    if (auto* shell = rtCast<GShell>(hit.node))
        addTexCoords(*shell, hit);
    hit.texCoordsPending = false;
}
