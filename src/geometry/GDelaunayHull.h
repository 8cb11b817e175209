#pragma once
// Convex hulls of point sets and the separating-plane test between two of them, for deciding whether the
// geometry under two BSP polygons can be split by a plane.
//
// delaunayHull inserts the points one by one into a Delaunay tetrahedralisation (Bowyer-Watson) inside a
// large enclosing tetrahedron and keeps only the tetrahedra that touch its corners; the faces opposite a
// single corner are the hull. The points are first jittered by a fixed pseudo-random sequence so that no
// four are exactly cospherical or coplanar; the same points always give the same hull. The triangles'
// windings are not made consistent: they serve plane tests only.

#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/Array.h"
#include "base/GPoint.h"

// A point p is on the positive side when normal . p > d + 1e-8, on the negative side when
// normal . p < d - 1e-8.
struct SeparatingPlane {
    Point3<float> normal;
    float d;
};

// The triangles of the hull of count points, three point indexes each, in outTriangles (replaced) and
// their number in outTriangleCount. 1 on success; 0, with the outputs untouched, when more than
// kMaxCavityFaces faces would bound one cavity or a coordinate is not finite.
constexpr int32_t kMaxCavityFaces = 6144;
int delaunayHull(int32_t count, const Point3<float>* points, int32_t& outTriangleCount, Array<int32_t>& outTriangles);

// 1 when all corners of the triangles lie on the positive side or on the plane with some on the positive
// side, -1 when none lies on the positive side, 0 when the plane cuts the hull.
int hullSide(int32_t triangleCount, const int32_t* triangles, const SeparatingPlane& plane,
             const Point3<float>* points);
// The side of the first corner, in triangle order, that is not on the plane; 0 when all are on it.
int hullFirstSide(int32_t triangleCount, const int32_t* triangles, const SeparatingPlane& plane,
                  const Point3<float>* points);

// 1, with out written, when a plane has one hull on each side: a face plane of either hull, or a plane
// through an edge of A along an edge of B. Triangles index their own hull's points.
int findSeparatingPlane(const Point3<float>* pointsA, int32_t triangleCountA, const int32_t* trianglesA,
                        const Point3<float>* pointsB, int32_t triangleCountB, const int32_t* trianglesB,
                        SeparatingPlane& out);

// The undirected edges of a hull, each once, listed newest first.
class HullEdgeList {
public:
    struct Edge {
        int32_t a;
        int32_t b;
    };

    // The entry for the unordered pair (a, b), added when new.
    const Edge& add(int32_t a, int32_t b);
    int32_t getCount() const { return int32_t(edges_.size()); }
    // i = 0 is the newest edge.
    const Edge& operator[](int32_t i) const { return edges_[edges_.size() - 1 - size_t(i)]; }

private:
    std::vector<Edge> edges_;
    std::unordered_map<uint64_t, size_t> indexes_;  // key -> position in edges_
};

inline const HullEdgeList::Edge& addUniqueEdge(HullEdgeList& list, int32_t a, int32_t b)
{
    return list.add(a, b);
}
