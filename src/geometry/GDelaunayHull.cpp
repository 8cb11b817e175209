#include "geometry/GDelaunayHull.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace {

constexpr double kSideTolerance = 1e-8;
constexpr uint32_t kJitterSeed = 367;

// The 15-bit linear congruential sequence of the platform C runtime's rand, so that hulls come out as
// they do there; each hull has its own, so no process-wide random state is touched.
class JitterSequence {
public:
    explicit JitterSequence(uint32_t seed) : state_(seed) {}
    // 0 .. 32767.
    int32_t next()
    {
        state_ = state_ * 214013u + 2531011u;
        return int32_t((state_ >> 16) & 0x7FFFu);
    }

private:
    uint32_t state_;
};

struct Point3d {
    double x, y, z;
};

struct Tetrahedron {
    int32_t v[4];  // v[0] -1: dead
    Point3d centre;
    double radius2;
};

struct Face {
    int32_t v[3];
    bool operator==(const Face& o) const { return v[0] == o.v[0] && v[1] == o.v[1] && v[2] == o.v[2]; }
};

Point3d sub(const Point3d& a, const Point3d& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Point3d cross(const Point3d& a, const Point3d& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double dot(const Point3d& a, const Point3d& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

class HullBuilder {
public:
    int build(int32_t count, const Point3<float>* points, int32_t& outTriangleCount, Array<int32_t>& outTriangles);

private:
    int32_t takeSlot();
    void makeTetrahedron(const Face& face, int32_t p);
    bool collectCavity(int32_t p);

    int32_t count_ = 0;
    std::vector<Point3d> points_;  // count_ points, then the four enclosing corners
    std::vector<Tetrahedron> tetrahedra_;
    std::vector<int32_t> freeSlots_;  // next slot at the back
    std::vector<Face> cavity_;
};

int32_t HullBuilder::takeSlot()
{
    if (freeSlots_.empty()) {
        const size_t old = tetrahedra_.size();
        const size_t grown = std::max<size_t>(old * 2, 64);
        tetrahedra_.resize(grown, Tetrahedron{{-1, -1, -1, -1}, {0, 0, 0}, 0});
        for (size_t s = grown; s-- > old;)
            freeSlots_.push_back(int32_t(s));
    }
    const int32_t slot = freeSlots_.back();
    freeSlots_.pop_back();
    return slot;
}

void HullBuilder::makeTetrahedron(const Face& face, int32_t p)
{
    const int32_t slot = takeSlot();
    Tetrahedron& t = tetrahedra_[size_t(slot)];
    t.v[0] = face.v[0];
    t.v[1] = face.v[1];
    t.v[2] = face.v[2];
    t.v[3] = p;
    // The centre c solves (v_k - p) . c = (|v_k|^2 - |p|^2) / 2 for the face's vertices (Cramer's rule).
    const Point3d& pp = points_[size_t(p)];
    Point3d rows[3];
    double rhs[3];
    for (int k = 0; k < 3; ++k) {
        const Point3d& v = points_[size_t(face.v[k])];
        rows[k] = sub(v, pp);
        rhs[k] = (dot(v, v) - dot(pp, pp)) * 0.5;
    }
    const Point3d c12 = cross(rows[1], rows[2]);
    const Point3d c20 = cross(rows[2], rows[0]);
    const Point3d c01 = cross(rows[0], rows[1]);
    const double det = dot(rows[0], c12);
    t.centre = {(rhs[0] * c12.x + rhs[1] * c20.x + rhs[2] * c01.x) / det,
                (rhs[0] * c12.y + rhs[1] * c20.y + rhs[2] * c01.y) / det,
                (rhs[0] * c12.z + rhs[1] * c20.z + rhs[2] * c01.z) / det};
    const Point3d r = sub(pp, t.centre);
    t.radius2 = dot(r, r);
}

// Removes every tetrahedron whose circumsphere holds point p and collects the faces that bound the
// cavity; false when there would be too many.
bool HullBuilder::collectCavity(int32_t p)
{
    static constexpr int kFaceCorners[4][3] = {{1, 2, 3}, {0, 2, 3}, {0, 1, 3}, {0, 1, 2}};
    const Point3d& pp = points_[size_t(p)];
    cavity_.clear();
    for (size_t slot = 0; slot < tetrahedra_.size(); ++slot) {
        Tetrahedron& t = tetrahedra_[slot];
        if (t.v[0] < 0)
            continue;
        double remainder = t.radius2 - (pp.x - t.centre.x) * (pp.x - t.centre.x);
        if (remainder < 0)
            continue;
        remainder -= (pp.y - t.centre.y) * (pp.y - t.centre.y);
        if (remainder < 0)
            continue;
        remainder -= (pp.z - t.centre.z) * (pp.z - t.centre.z);
        if (remainder < 0)
            continue;
        freeSlots_.push_back(int32_t(slot));
        for (const auto& corners : kFaceCorners) {
            const Face face = {{t.v[corners[0]], t.v[corners[1]], t.v[corners[2]]}};
            // A face shared by two removed tetrahedra lies inside the cavity.
            const auto shared = std::find(cavity_.begin(), cavity_.end(), face);
            if (shared != cavity_.end()) {
                *shared = cavity_.back();
                cavity_.pop_back();
            } else {
                if (cavity_.size() >= size_t(kMaxCavityFaces))
                    return false;
                cavity_.push_back(face);
            }
        }
        t.v[0] = -1;
    }
    return true;
}

int HullBuilder::build(int32_t count, const Point3<float>* points, int32_t& outTriangleCount,
                       Array<int32_t>& outTriangles)
{
    count_ = std::max(count, 0);
    points_.resize(size_t(count_) + 4);
    Point3d lo{DBL_MAX, DBL_MAX, DBL_MAX};
    Point3d hi{-DBL_MAX, -DBL_MAX, -DBL_MAX};
    for (int32_t i = 0; i < count_; ++i) {
        const Point3<float>& p = points[i];
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
            return 0;
        points_[size_t(i)] = {p.x, p.y, p.z};
        lo = {std::min(lo.x, double(p.x)), std::min(lo.y, double(p.y)), std::min(lo.z, double(p.z))};
        hi = {std::max(hi.x, double(p.x)), std::max(hi.y, double(p.y)), std::max(hi.z, double(p.z))};
    }
    if (count_ == 0)
        lo = hi = {0, 0, 0};
    const double dx = hi.x - lo.x;
    const double dy = hi.y - lo.y;
    const double dz = hi.z - lo.z;

    const double amplitude = 1e-5 * std::max({dx, dy, dz});
    JitterSequence jitter(kJitterSeed);
    for (int32_t i = 0; i < count_; ++i) {
        Point3d& p = points_[size_t(i)];
        p.x += (0.5 - jitter.next() * 3.0518509475997192e-05) * amplitude;
        p.y += (0.5 - jitter.next() * 3.0518509475997192e-05) * amplitude;
        p.z += (0.5 - jitter.next() * 3.0518509475997192e-05) * amplitude;
    }

    // The enclosing corners come from the box before the jitter.
    points_[size_t(count_) + 0] = {lo.x + 80 * dx, lo.y - 10 * dy, lo.z - 10 * dz};
    points_[size_t(count_) + 1] = {lo.x - 10 * dx, lo.y + 80 * dy, lo.z - 10 * dz};
    points_[size_t(count_) + 2] = {lo.x - 10 * dx, lo.y - 10 * dy, lo.z + 80 * dz};
    points_[size_t(count_) + 3] = {lo.x - 10 * dx, lo.y - 10 * dy, lo.z - 10 * dz};

    const size_t capacity = 6 * size_t(count_) + 36;
    tetrahedra_.assign(capacity, Tetrahedron{{-1, -1, -1, -1}, {0, 0, 0}, 0});
    freeSlots_.clear();
    freeSlots_.reserve(capacity);
    for (size_t s = capacity; s-- > 0;)
        freeSlots_.push_back(int32_t(s));
    cavity_.reserve(kMaxCavityFaces);

    // Every first point lies inside the first tetrahedron's sphere.
    const int32_t first = takeSlot();
    tetrahedra_[size_t(first)] = {{count_, count_ + 1, count_ + 2, count_ + 3}, {0, 0, 0}, double(FLT_MAX)};

    for (int32_t p = 0; p < count_; ++p) {
        if (!collectCavity(p))
            return 0;
        // Tetrahedra of real points only are never kept: the hull needs just those at the corners.
        for (const Face& face : cavity_) {
            if (face.v[0] >= count_)
                makeTetrahedron(face, p);
        }
    }

    // Corners come first and real points follow in increasing order, so a tetrahedron with exactly one
    // corner has a real second point; its other three points are a hull triangle.
    int32_t triangleCount = 0;
    for (const Tetrahedron& t : tetrahedra_) {
        if (t.v[0] >= 0 && t.v[1] < count_)
            ++triangleCount;
    }
    outTriangleCount = triangleCount;
    outTriangles.resize(triangleCount * 3);
    int32_t* out = outTriangles.writableData();
    for (const Tetrahedron& t : tetrahedra_) {
        if (t.v[0] >= 0 && t.v[1] < count_) {
            *out++ = t.v[1];
            *out++ = t.v[2];
            *out++ = t.v[3];
        }
    }
    return 1;
}

// Single-precision products compared in double precision.
float planeValue(const SeparatingPlane& plane, const Point3<float>& p)
{
    return plane.normal.dot(p);
}

}  // namespace

int delaunayHull(int32_t count, const Point3<float>* points, int32_t& outTriangleCount, Array<int32_t>& outTriangles)
{
    HullBuilder builder;
    return builder.build(count, points, outTriangleCount, outTriangles);
}

int hullSide(int32_t triangleCount, const int32_t* triangles, const SeparatingPlane& plane,
             const Point3<float>* points)
{
    int32_t above = 0;
    int32_t below = 0;
    for (int32_t i = 0; i < triangleCount * 3; ++i) {
        const double value = planeValue(plane, points[triangles[i]]);
        if (value > double(plane.d) + kSideTolerance)
            ++above;
        else if (value < double(plane.d) - kSideTolerance)
            ++below;
        if (above && below)
            return 0;
    }
    return above ? 1 : -1;
}

int hullFirstSide(int32_t triangleCount, const int32_t* triangles, const SeparatingPlane& plane,
                  const Point3<float>* points)
{
    for (int32_t i = 0; i < triangleCount * 3; ++i) {
        const double value = planeValue(plane, points[triangles[i]]);
        if (value > double(plane.d) + kSideTolerance)
            return 1;
        if (value < double(plane.d) - kSideTolerance)
            return -1;
    }
    return 0;
}

namespace {

bool isZero(const Point3<float>& n)
{
    return n.x == 0.0f && n.y == 0.0f && n.z == 0.0f;
}

// A face plane of hull `own` that has all of `other` on one side and `own` on the other (or on it).
bool findFacePlane(const Point3<float>* ownPoints, int32_t ownCount, const int32_t* own,
                   const Point3<float>* otherPoints, int32_t otherCount, const int32_t* other,
                   SeparatingPlane& out)
{
    for (int32_t i = 0; i < ownCount; ++i) {
        const Point3<float>& v0 = ownPoints[own[3 * i]];
        const Point3<float>& v1 = ownPoints[own[3 * i + 1]];
        const Point3<float>& v2 = ownPoints[own[3 * i + 2]];
        const Point3<float> n = (v1 - v0).cross(v2 - v0);
        if (isZero(n))
            continue;
        const SeparatingPlane plane{n, n.dot(v0)};
        const int side = hullSide(otherCount, other, plane, otherPoints);
        if (side != 0 && side * hullFirstSide(ownCount, own, plane, ownPoints) < 1) {
            out = plane;
            return true;
        }
    }
    return false;
}

void collectEdges(int32_t triangleCount, const int32_t* triangles, HullEdgeList& list)
{
    for (int32_t i = 0; i < triangleCount; ++i) {
        const int32_t* t = triangles + 3 * i;
        addUniqueEdge(list, t[0], t[1]);
        addUniqueEdge(list, t[0], t[2]);
        addUniqueEdge(list, t[1], t[2]);
    }
}

}  // namespace

int findSeparatingPlane(const Point3<float>* pointsA, int32_t triangleCountA, const int32_t* trianglesA,
                        const Point3<float>* pointsB, int32_t triangleCountB, const int32_t* trianglesB,
                        SeparatingPlane& out)
{
    if (findFacePlane(pointsA, triangleCountA, trianglesA, pointsB, triangleCountB, trianglesB, out))
        return 1;
    if (findFacePlane(pointsB, triangleCountB, trianglesB, pointsA, triangleCountA, trianglesA, out))
        return 1;

    HullEdgeList edgesA;
    HullEdgeList edgesB;
    collectEdges(triangleCountA, trianglesA, edgesA);
    collectEdges(triangleCountB, trianglesB, edgesB);
    for (int32_t i = 0; i < edgesA.getCount(); ++i) {
        const HullEdgeList::Edge& ea = edgesA[i];
        const Point3<float> da = pointsA[ea.b] - pointsA[ea.a];
        for (int32_t j = 0; j < edgesB.getCount(); ++j) {
            const HullEdgeList::Edge& eb = edgesB[j];
            const Point3<float> n = da.cross(pointsB[eb.b] - pointsB[eb.a]);
            if (isZero(n))
                continue;
            const SeparatingPlane plane{n, n.dot(pointsA[ea.a])};
            if (hullSide(triangleCountB, trianglesB, plane, pointsB) *
                    hullSide(triangleCountA, trianglesA, plane, pointsA) <
                0) {
                out = plane;
                return 1;
            }
        }
    }
    return 0;
}

const HullEdgeList::Edge& HullEdgeList::add(int32_t a, int32_t b)
{
    const uint64_t key = (uint64_t(uint32_t(std::max(a, b))) << 32) | uint32_t(std::min(a, b));
    const auto [it, inserted] = indexes_.try_emplace(key, edges_.size());
    if (inserted)
        edges_.push_back({a, b});
    return edges_[it->second];
}
