#include "geometry/GSphereSubdiv.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <unordered_map>

namespace {

// The unit icosahedron.
constexpr float kX = 0.525731086730957f;
constexpr float kZ = 0.8506507873535156f;

constexpr Point3<float> kIcosahedronVertices[12] = {
    {-kX, 0.0f, kZ}, {kX, 0.0f, kZ},   {-kX, 0.0f, -kZ}, {kX, 0.0f, -kZ}, {0.0f, kZ, kX},  {0.0f, kZ, -kX},
    {0.0f, -kZ, kX}, {0.0f, -kZ, -kX}, {kZ, kX, 0.0f},   {-kZ, kX, 0.0f}, {kZ, -kX, 0.0f}, {-kZ, -kX, 0.0f},
};

// Clockwise seen from outside.
constexpr int32_t kIcosahedronFaces[20][3] = {
    {0, 4, 1},  {0, 9, 4},  {9, 5, 4},  {4, 5, 8},  {4, 8, 1},  {8, 10, 1}, {8, 3, 10},
    {5, 3, 8},  {5, 2, 3},  {2, 7, 3},  {7, 10, 3}, {7, 6, 10}, {7, 11, 6}, {11, 0, 6},
    {0, 1, 6},  {6, 1, 10}, {9, 0, 11}, {9, 11, 2}, {9, 2, 5},  {7, 2, 11},
};

// Subdivides on the unit sphere. A midpoint is made once per edge: the neighbouring triangle that
// shares the edge finds it in the table (the same point a merging vertex search would find).
class SphereBuilder {
public:
    SphereBuilder(PointArray& vertices, Array<int>& faces, int32_t level) : vertices_(vertices), faces_(faces)
    {
        midpoints_.reserve(size_t(30) << (2 * level));
    }

    void subdivide(int32_t depth, int32_t a, int32_t b, int32_t c)
    {
        if (depth == 0) {
            const int triangle[4] = {3, a, b, c};
            faces_.appendItems(4, triangle);
            return;
        }
        const int32_t ab = midpoint(a, b);
        const int32_t bc = midpoint(b, c);
        const int32_t ca = midpoint(c, a);
        subdivide(depth - 1, a, ab, ca);
        subdivide(depth - 1, ab, bc, ca);
        subdivide(depth - 1, ca, bc, c);
        subdivide(depth - 1, ab, b, bc);
    }

private:
    int32_t midpoint(int32_t a, int32_t b)
    {
        const uint64_t key = (uint64_t(uint32_t(std::max(a, b))) << 32) | uint32_t(std::min(a, b));
        const auto [it, inserted] = midpoints_.try_emplace(key, vertices_.getCount());
        if (inserted) {
            Point3<float> m = (vertices_[a] + vertices_[b]) * 0.5f;
            m *= 1.0f / std::sqrt(m.x * m.x + m.y * m.y + m.z * m.z);
            vertices_.append(m);
        }
        return it->second;
    }

    PointArray& vertices_;
    Array<int>& faces_;
    std::unordered_map<uint64_t, int32_t> midpoints_;
};

}  // namespace

RT_DEFINE_TYPE(GSphereSubdiv, GShell)

GSphereSubdiv::GSphereSubdiv(const Point3<float>& centre, float radius, int32_t level)
    : centre_(centre), radius_(radius), level_(std::clamp(level, 0, kMaxLevel))
{
    // The box comes from the three numbers, before anything is built.
    pending |= kPendingBBox;
}

GSphereSubdiv::~GSphereSubdiv() = default;

void GSphereSubdiv::buildMesh()
{
    if (built_)
        return;
    const int64_t triangleCount = int64_t(20) << (2 * level_);
    PointArray vertices;
    vertices.reserve(int32_t(triangleCount / 2 + 2));
    vertices.assign(12, kIcosahedronVertices);
    Array<int> faces;
    faces.reserve(int32_t(triangleCount * 4));
    SphereBuilder builder(vertices, faces, level_);
    for (const auto& face : kIcosahedronFaces)
        builder.subdivide(level_, face[0], face[1], face[2]);

    Point3<float>* v = vertices.writableData();
    for (int32_t i = 0; i < vertices.getCount(); ++i)
        v[i] = v[i] * radius_ + centre_;

    setVertexArray(vertices);
    setFaceArray(faces);
    PointArray texCoords0;
    texCoords0.resize(vertices.getCount());
    computeDefaultTexCoords(vertices.getCount(), texCoords0.writableData());
    setTexCoordArray(0, texCoords0, 2);
    built_ = 1;
}

const PointArray& GSphereSubdiv::meshVertices()
{
    buildMesh();
    return vertices;
}

const Array<int32_t>& GSphereSubdiv::meshFaces()
{
    buildMesh();
    return faces;
}

const PointArray& GSphereSubdiv::meshTexCoords()
{
    buildMesh();
    return texCoords[0];
}

GvNode* GSphereSubdiv::asType(RTType type, bool withAttributes)
{
    if (type == classType())
        return this;
    if (!(type == GShell::classType()))
        return nullptr;
    buildMesh();
    GShell* shell = constructWithFaces(vertices.getCount(), vertices.data(), faces.getCount(), faces.data());
    if (withAttributes) {
        if (!normals.isEmpty())
            shell->setNormalArray(normals);
        if (!colors.isEmpty())
            shell->setColorArray(colors);
        if (!faceNormals.isEmpty())
            shell->setFaceNormalArray(faceNormals);
        if (!faceColors.isEmpty())
            shell->setFaceColors(faceColors);
        shell->setTexCoordSetCount(static_cast<int32_t>(texCoordSetCount));
        for (int32_t set = 0; set < kMaxTexCoordSets; ++set) {
            if (!texCoords[set].isEmpty())
                shell->setTexCoordArray(set, texCoords[set], getTexCoordDimension(set));
        }
    }
    return shell;
}

int32_t GSphereSubdiv::triangulate(Array<int32_t>& triangles, Array<int32_t>& faceMap, bool useTessellator,
                                   const std::atomic<bool>* stop)
{
    buildMesh();
    return GShell::triangulate(triangles, faceMap, useTessellator, stop);
}

void GSphereSubdiv::computeUsedBBox(BBox& box)
{
    const float r = std::fabs(radius_);
    box.minimum = {centre_.x - r, centre_.y - r, centre_.z - r};
    box.maximum = {centre_.x + r, centre_.y + r, centre_.z + r};
}

void GSphereSubdiv::getCentroid(Point3<float>& out) const
{
    out = centre_;
}

Point3<float> GSphereSubdiv::sphericalMapping(const Point3<float>& d)
{
    if (d.z <= -1.0f)
        return {0.0f, 0.0f, 0.0f};
    if (d.z >= 1.0f)
        return {0.0f, 1.0f, 0.0f};
    const double s = (std::atan2(double(d.y), double(d.x)) + std::numbers::pi) * (1.0 / (2.0 * std::numbers::pi));
    const double t = (std::asin(double(d.z)) + std::numbers::pi / 2.0) * (1.0 / std::numbers::pi);
    return {float(s), float(t), 0.0f};
}

int32_t GSphereSubdiv::computeDefaultTexCoords(int32_t count, Point3<float>* out)
{
    if (out == nullptr)
        return 0;
    const int32_t n = std::clamp(count, 0, vertices.getCount());
    for (int32_t i = 0; i < n; ++i) {
        Point3<float> d = vertices[i] - centre_;
        // A sphere of radius 0 has all its vertices at the centre: they map to the middle.
        if (radius_ != 0.0f) {
            d.x /= radius_;
            d.y /= radius_;
            d.z /= radius_;
        }
        out[i] = sphericalMapping(d);
    }
    return n;
}
