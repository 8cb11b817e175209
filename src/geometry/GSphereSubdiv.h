#pragma once
// A sphere given by centre, radius and subdivision level that builds its geodesic mesh only when
// something needs the triangles: the 20 faces of the unit icosahedron, each split recursively into four
// with the new vertices pushed out onto the sphere, then scaled by the radius and moved to the centre.
// Level L gives 10 x 4^L + 2 vertices and 20 x 4^L triangles, wound clockwise seen from outside, and
// texture-coordinate set 0 from the spherical mapping. Its box and centroid come from the three numbers.
//
// The mesh is the shell's own vertices, faces and texture-coordinate set 0.

#include <cstdint>

#include "base/Array.h"
#include "base/BBox.h"
#include "base/GPoint.h"
#include "geometry/GShell.h"

class GSphereSubdiv : public GShell {
    RT_DECLARE_TYPE(GSphereSubdiv);

    // Deeper levels would make millions of triangles from one number; they are built at this one.
    static constexpr int32_t kMaxLevel = 8;

    explicit GSphereSubdiv(const Point3<float>& centre = {0.0f, 0.0f, 0.0f}, float radius = 1.0f,
                           int32_t level = 1);

    const Point3<float>& getCentre() const { return centre_; }
    float getRadius() const { return radius_; }
    // The level the mesh is built at: the one given, within 0 .. kMaxLevel.
    int32_t getLevel() const { return level_; }
    bool isBuilt() const { return built_ != 0; }

    // Builds the mesh once into the shell's vertices, faces and texture-coordinate set 0; later calls do
    // nothing.
    void buildMesh();

    // Built on first use.
    const PointArray& meshVertices();
    const Array<int32_t>& meshFaces();
    const PointArray& meshTexCoords();

    // Itself for its own type; for GShell the built mesh as a new shell (no reference taken), with
    // withAttributes also its normals, colours, face data and texture sets.
    GvNode* asType(RTType type, bool withAttributes) override;

    // Builds the mesh first; the faces are all triangles, so triangle i is face i.
    int32_t triangulate(Array<int32_t>& triangles, Array<int32_t>& faceMap, bool useTessellator,
                        const std::atomic<bool>* stop = nullptr) override;
    // Without building: centre +- radius on every axis.
    void computeUsedBBox(BBox& box) override;
    void getCentroid(Point3<float>& out) const override;
    // Spherical mapping of the first min(count, vertex count) vertices into out: s runs around the z axis,
    // t from 0 at -z to 1 at +z; the third component is 0. Returns how many were written.
    int32_t computeDefaultTexCoords(int32_t count, Point3<float>* out) override;
    // The mapping of one direction from the centre, in radius units: z <= -1 gives (0, 0), z >= 1 (0, 1).
    static Point3<float> sphericalMapping(const Point3<float>& direction);

protected:
    ~GSphereSubdiv() override;

private:
    Point3<float> centre_;
    float radius_;
    int32_t built_ = 0;
    int32_t level_;
};
