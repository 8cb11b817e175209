#include "geometry/GPrimitiveShells.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "geometry/GShellI.h"

namespace GPrimitiveShells {

namespace {

constexpr int32_t kDefaultSegments = 12;
constexpr double kPi = std::numbers::pi;

using Points = std::vector<Point3<float>>;
using Tuples = std::vector<ShellVertexIndexRecord>;

int32_t segmentsOrDefault(int32_t segments, int32_t maximum)
{
    return segments < 1 ? kDefaultSegments : std::min(segments, maximum);
}

// The ring of n = s + 1 positions at height y, starting at -z and turning towards +x; the last repeats the
// first exactly. Angles in single precision from a double step, as stored shells were made.
void appendRing(Points& points, int32_t segments, float radius, float y)
{
    const auto step = static_cast<float>(2.0 * kPi / static_cast<double>(segments));
    const size_t first = points.size();
    for (int32_t i = 0; i < segments; ++i) {
        const auto angle =
            static_cast<float>(static_cast<double>(static_cast<float>(i) * step) - kPi / 2.0);
        points.push_back({radius * std::cos(angle), y, radius * std::sin(angle)});
    }
    points.push_back(points[first]);
}

// Side texture coordinates of one ring edge: s from 1 down to 0, t given.
void appendSideTexCoords(Points& texCoords, int32_t segments, float t)
{
    const float step = 1.0f / static_cast<float>(segments);
    for (int32_t i = 0; i <= segments; ++i)
        texCoords.push_back({1.0f - static_cast<float>(i) * step, t, 0.0f});
}

// Cap texture coordinates of a ring: the disc mapped onto the unit square, t flipped for a top cap.
void appendCapTexCoords(Points& texCoords, const Point3<float>* ring, int32_t n, float radius, bool flip)
{
    const float f = radius == 0.0f ? 1.0f : 1.0f / (2.0f * radius);
    for (int32_t i = 0; i < n; ++i) {
        const float s = (ring[i].x + radius) * f;
        const float t = (ring[i].z + radius) * f;
        texCoords.push_back({s, flip ? 1.0f - t : t, 0.0f});
    }
}

// The side quads between the ring tuples from bottom (b + t) to top (top + t), for t = 1 .. s.
void appendSideQuads(std::vector<int32_t>& faces, int32_t segments, int32_t bottom, int32_t top)
{
    for (int32_t t = 1; t <= segments; ++t)
        faces.insert(faces.end(), {4, bottom + t, bottom + t - 1, top + t - 1, top + t});
}

GvNodeHandle newShell()
{
    return GvNodeHandle(new GShellI);
}

// Positions, texture set 0 (2 components), tuples and faces, with room for one normal per normal index.
void fill(GShellI& shell, const Points& points, const Points& texCoords, const Tuples& tuples,
          const std::vector<int32_t>& faces, int32_t normalCount)
{
    shell.setVertices(static_cast<int32_t>(points.size()), points.data());
    shell.setTexCoordSetCount(1);
    shell.setTexCoords2(0, static_cast<int32_t>(texCoords.size()), texCoords.data());
    shell.setTuples(static_cast<int32_t>(tuples.size()), tuples.data());
    shell.setFaces(static_cast<int32_t>(faces.size()), faces.data());
    shell.normals.resize(normalCount, true);
}

}  // namespace

SphereSegments sphereSegmentsFor(int32_t level)
{
    const int32_t columns = level - level / 4;
    return {columns, columns / 2};
}

GShellI& indexedShell(const GvNodeHandle& handle)
{
    return static_cast<GShellI&>(*handle.get());
}

GvNodeHandle makeBoxShell(float x0, float y0, float z0, float dx, float dy, float dz)
{
    Points points;
    points.reserve(8);
    for (int32_t k = 0; k < 2; ++k) {
        for (int32_t j = 0; j < 2; ++j) {
            for (int32_t i = 0; i < 2; ++i)
                points.push_back({x0 + static_cast<float>(i) * dx, y0 + static_cast<float>(j) * dy,
                                  z0 + static_cast<float>(k) * dz});
        }
    }
    // -Z, +X, +Z, -X, +Y, -Y; each counter-clockwise seen from outside.
    static constexpr int32_t kQuads[6][4] = {{0, 2, 3, 1}, {1, 3, 7, 5}, {5, 7, 6, 4},
                                             {4, 6, 2, 0}, {7, 3, 2, 6}, {1, 5, 4, 0}};
    // With the quads above this puts the image upright on every face.
    const Points texCoords = {{1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 0}};
    Tuples tuples;
    tuples.reserve(24);
    std::vector<int32_t> faces;
    faces.reserve(30);
    for (int32_t f = 0; f < 6; ++f) {
        faces.push_back(4);
        for (int32_t c = 0; c < 4; ++c) {
            const int32_t t = 4 * f + c;
            tuples.push_back({kQuads[f][c], t, kQuads[f][c], c});
            faces.push_back(t);
        }
    }
    GvNodeHandle handle = newShell();
    GShellI& shell = indexedShell(handle);
    fill(shell, points, texCoords, tuples, faces, 24);
    shell.faceNormals.resize(6, true);
    shell.addAttributes(GShell::kAttributeBox1 | GShell::kAttributeBox2);
    shell.updateState();
    return handle;
}

GvNodeHandle makeCylinderShell(int32_t segments, uint32_t parts, float radius, float height)
{
    const int32_t s = segmentsOrDefault(segments, kMaxSegments);
    const int32_t n = s + 1;
    Points points;
    points.reserve(static_cast<size_t>(2 * n));
    appendRing(points, s, radius, -height / 2.0f);
    appendRing(points, s, radius, height / 2.0f);

    Points texCoords;
    texCoords.reserve(static_cast<size_t>(4 * n));
    appendSideTexCoords(texCoords, s, 0.0f);
    appendSideTexCoords(texCoords, s, 1.0f);
    appendCapTexCoords(texCoords, points.data(), n, radius, false);
    appendCapTexCoords(texCoords, points.data(), n, radius, true);

    // Bottom cap, side bottom edge, side top edge, top cap; normal and colour index the tuple's number.
    Tuples tuples(static_cast<size_t>(4 * n));
    for (int32_t i = 0; i < n; ++i) {
        const int32_t groups[4][3] = {{i, i, 2 * n + i}, {n + i, i, i}, {2 * n + i, n + i, n + i},
                                      {3 * n + i, n + i, 3 * n + i}};
        for (const auto& [tuple, coordinate, texture] : groups)
            tuples[static_cast<size_t>(tuple)] = {coordinate, tuple, tuple, texture};
    }
    // The seam column shares position and normal with column 0 but keeps its texture coordinate.
    for (int32_t group = 0; group < 4; ++group) {
        ShellVertexIndexRecord& last = tuples[static_cast<size_t>(group * n + n - 1)];
        const ShellVertexIndexRecord& first = tuples[static_cast<size_t>(group * n)];
        last.vertex = first.vertex;
        last.normal = first.normal;
    }

    std::vector<int32_t> faces;
    faces.reserve(static_cast<size_t>(5 * s + 2 * (n + 1)));
    if ((parts & kCylinderSide) != 0 && height != 0.0f && radius != 0.0f)
        appendSideQuads(faces, s, n, 2 * n);
    if ((parts & kCylinderTop) != 0) {
        faces.push_back(n);
        for (int32_t i = s; i >= 0; --i)
            faces.push_back(3 * n + i);
    }
    if ((parts & kCylinderBottom) != 0) {
        faces.push_back(n);
        for (int32_t i = 0; i <= s; ++i)
            faces.push_back(i);
    }

    GvNodeHandle handle = newShell();
    GShellI& shell = indexedShell(handle);
    fill(shell, points, texCoords, tuples, faces, 4 * n);
    shell.addAttributes(GShell::kAttributeBox1);
    shell.updateState();
    return handle;
}

GvNodeHandle makeConeShell(int32_t segments, uint32_t parts, float bottomRadius, float height)
{
    const int32_t s = segmentsOrDefault(segments, kMaxSegments);
    const int32_t n = s + 1;
    Points points;
    points.reserve(static_cast<size_t>(n + 1));
    appendRing(points, s, bottomRadius, height * -0.5f);
    points.push_back({0.0f, height / 2.0f, 0.0f});

    Points texCoords;
    texCoords.reserve(static_cast<size_t>(3 * n));
    appendSideTexCoords(texCoords, s, 0.0f);
    appendSideTexCoords(texCoords, s, 1.0f);
    appendCapTexCoords(texCoords, points.data(), n, bottomRadius, false);

    // Cap corner, side corner on the ring, apex corner. No sharing: the seam keeps a slight crease.
    Tuples tuples(static_cast<size_t>(3 * n));
    for (int32_t i = 0; i < n; ++i) {
        const int32_t groups[3][3] = {{i, i, 2 * n + i}, {n + i, i, i}, {2 * n + i, n, n + i}};
        for (const auto& [tuple, coordinate, texture] : groups)
            tuples[static_cast<size_t>(tuple)] = {coordinate, tuple, tuple, texture};
    }

    std::vector<int32_t> faces;
    faces.reserve(static_cast<size_t>(5 * s + n + 1));
    // Each side quad ends in two apex corners, each with its own texture coordinate and normal.
    if ((parts & kConeSide) != 0 && height != 0.0f && bottomRadius != 0.0f)
        appendSideQuads(faces, s, n, 2 * n);
    if ((parts & kConeBottom) != 0) {
        faces.push_back(n);
        for (int32_t i = 0; i <= s; ++i)
            faces.push_back(i);
    }

    GvNodeHandle handle = newShell();
    GShellI& shell = indexedShell(handle);
    fill(shell, points, texCoords, tuples, faces, 3 * n);
    shell.addAttributes(GShell::kAttributeBox1);
    shell.updateState();
    return handle;
}

GvNodeHandle makeSphereShell(int32_t columns, int32_t rows, float radius)
{
    const int32_t u = segmentsOrDefault(columns, kMaxSphereColumns);
    // A level of 1 asks for no rows at all; one row keeps the row step finite.
    const int32_t v = std::min(std::max(rows < 1 ? u / 2 : rows, 1), kMaxSphereRows);
    const int32_t nu = u + 1;
    const int32_t nv = v + 1;
    const auto du = static_cast<float>(2.0 * kPi / static_cast<double>(u));
    const auto dv = static_cast<float>(kPi / static_cast<double>(v));
    const auto halfPi = static_cast<float>(kPi / 2.0);

    const auto count = static_cast<size_t>(nu) * static_cast<size_t>(nv);
    Points points(count);
    Points normals(count);
    Points texCoords(count);
    Tuples tuples(count);
    const float stepS = 1.0f / static_cast<float>(u);
    const float stepT = 1.0f / static_cast<float>(v);
    for (int32_t i = 0; i < nu; ++i) {
        const float theta = static_cast<float>(i) * du - halfPi;
        const float cosTheta = std::cos(theta);
        const float sinTheta = std::sin(theta);
        for (int32_t j = 0; j < nv; ++j) {
            // Row 0 is the south pole.
            const auto phi = static_cast<float>(kPi - static_cast<double>(static_cast<float>(j) * dv));
            const float sinPhi = std::sin(phi);
            const float cosPhi = std::cos(phi);
            const int32_t k = i * nv + j;
            const auto at = static_cast<size_t>(k);
            points[at] = {radius * cosTheta * sinPhi, radius * cosPhi, radius * sinTheta * sinPhi};
            Point3<float> normal{sinPhi * cosTheta, cosPhi, sinPhi * sinTheta};
            const float length = std::sqrt(normal.dot(normal));
            if (length > 0.0f)
                normal = {normal.x / length, normal.y / length, normal.z / length};
            normals[at] = normal;
            texCoords[at] = {1.0f - static_cast<float>(i) * stepS, static_cast<float>(j) * stepT, 0.0f};
            tuples[at] = {k, k, k, k};
        }
    }
    // The poles share one position and normal; the seam column shares column 0's.
    auto share = [&](int32_t tuple, int32_t with) {
        ShellVertexIndexRecord& record = tuples[static_cast<size_t>(tuple)];
        record.vertex = tuples[static_cast<size_t>(with)].vertex;
        record.normal = tuples[static_cast<size_t>(with)].normal;
    };
    for (int32_t i = 1; i <= u; ++i) {
        share(i * nv, 0);
        share(i * nv + v, v);
    }
    for (int32_t j = 0; j <= v; ++j)
        share(u * nv + j, j);

    std::vector<int32_t> faces;
    faces.reserve(static_cast<size_t>(5 * u * v));
    for (int32_t i = 0; i < u; ++i) {
        for (int32_t c = 0; c < v; ++c) {
            const int32_t k = i * nv + c;
            faces.insert(faces.end(), {4, k + 1, k + 1 + nv, k + nv, k});
        }
    }

    GvNodeHandle handle = newShell();
    GShellI& shell = indexedShell(handle);
    shell.setVertices(static_cast<int32_t>(count), points.data());
    shell.setNormals(static_cast<int32_t>(count), normals.data(), false);
    shell.setTexCoordSetCount(1);
    shell.setTexCoords2(0, static_cast<int32_t>(count), texCoords.data());
    shell.setTuples(static_cast<int32_t>(count), tuples.data());
    shell.setFaces(static_cast<int32_t>(faces.size()), faces.data());
    shell.addAttributes(GShell::kAttributeBox1);
    shell.updateState();
    // The normals are exact; they are never recomputed from the faces.
    shell.pending &= ~GShell::kPendingNormals;
    return handle;
}

}  // namespace GPrimitiveShells
