#include "geometry/GPrimitiveShells.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <vector>

#include "geometry/GShellI.h"

namespace {

using namespace GPrimitiveShells;

ShellVertexIndexRecord tupleOf(const GShellI& shell, int32_t index)
{
    ShellVertexIndexRecord record{-1, -1, -1, -1};
    shell.getVertexIndexRecord(index, record);
    return record;
}

int32_t tupleCount(const GShellI& shell)
{
    return shell.getVertexCount();
}

// The plain shell with all attributes, as the primitive nodes keep it.
GvNodeHandle converted(const GvNodeHandle& indexed)
{
    GShellI& shell = indexedShell(indexed);
    shell.update();
    shell.getNormals();
    GvNodeHandle plain(shell.convertToShell(nullptr, true));
    static_cast<GShell&>(*plain).update();
    return plain;
}

GShell& plainShell(const GvNodeHandle& handle)
{
    return static_cast<GShell&>(*handle.get());
}

// The outer faces of a face list, each as its indexes.
std::vector<std::vector<int32_t>> facesOf(const GShell& shell)
{
    std::vector<std::vector<int32_t>> faces;
    const int32_t* list = shell.faces.data();
    for (int32_t at = 0; at < shell.faces.getCount();) {
        const int32_t count = list[at] < 0 ? -list[at] : list[at];
        faces.emplace_back(list + at + 1, list + at + 1 + count);
        at += count + 1;
    }
    return faces;
}

Point3<float> centroidOf(const GShell& shell, const std::vector<int32_t>& face)
{
    Point3<float> sum{0, 0, 0};
    for (const int32_t v : face) {
        const Point3<float>& p = shell.vertices[v];
        sum = {sum.x + p.x, sum.y + p.y, sum.z + p.z};
    }
    const auto n = static_cast<float>(face.size());
    return {sum.x / n, sum.y / n, sum.z / n};
}

void expectNear(const Point3<float>& a, const Point3<float>& b, const char* what)
{
    EXPECT_NEAR(a.x, b.x, 1e-5f) << what;
    EXPECT_NEAR(a.y, b.y, 1e-5f) << what;
    EXPECT_NEAR(a.z, b.z, 1e-5f) << what;
}

TEST(PrimitiveShells, SphereSegmentsFollowTheTessellationLevel)
{
    struct Case {
        int32_t level;
        int32_t columns;
        int32_t rows;
        int32_t tuples;
        int32_t quads;
    };
    // Level 0 falls back to 12 x 6; level 1 asks for no rows and gets one.
    const Case cases[] = {{32, 24, 12, 25 * 13, 288}, {4, 3, 1, 4 * 2, 3}, {0, 0, 0, 13 * 7, 72}, {1, 1, 0, 2 * 2, 1}};
    for (const Case& c : cases) {
        const SphereSegments segments = sphereSegmentsFor(c.level);
        EXPECT_EQ(segments.columns, c.columns) << c.level;
        EXPECT_EQ(segments.rows, c.rows) << c.level;
        const GvNodeHandle handle = makeSphereShell(segments.columns, segments.rows, 1.0f);
        GShellI& shell = indexedShell(handle);
        EXPECT_EQ(tupleCount(shell), c.tuples) << c.level;
        const auto faces = facesOf(shell);
        EXPECT_EQ(static_cast<int32_t>(faces.size()), c.quads) << c.level;
        for (const auto& face : faces)
            EXPECT_EQ(face.size(), 4u);
        for (const Point3<float>& p : shell.vertices)
            ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)) << c.level;
    }
}

// Every face of every primitive turns its front outwards, and every vertex normal points away from the
// axis or centre it belongs to.
TEST(PrimitiveShells, FacesAreCounterClockwiseSeenFromOutside)
{
    struct Case {
        const char* name;
        GvNodeHandle shell;
    };
    const Case cases[] = {{"box", makeBoxShell(-1, -2, -3, 2, 4, 6)},
                          {"cylinder", makeCylinderShell(16, 7, 1.0f, 2.0f)},
                          {"cone", makeConeShell(16, 3, 1.0f, 2.0f)},
                          {"sphere", makeSphereShell(12, 6, 2.0f)}};
    for (const Case& c : cases) {
        const GvNodeHandle plain = converted(c.shell);
        GShell& shell = plainShell(plain);
        const PointArray& faceNormals = shell.getFaceNormals();
        const auto faces = facesOf(shell);
        ASSERT_EQ(faceNormals.getCount(), static_cast<int32_t>(faces.size())) << c.name;
        for (size_t f = 0; f < faces.size(); ++f) {
            const Point3<float>& n = faceNormals[static_cast<int32_t>(f)];
            if (n.dot(n) < 0.25f)
                continue;  // a face that closes at a pole
            EXPECT_GT(n.dot(centroidOf(shell, faces[f])), 0.0f) << c.name << " face " << f;
        }
        const PointArray& normals = shell.getNormals();
        ASSERT_EQ(normals.getCount(), shell.vertices.getCount()) << c.name;
        for (int32_t v = 0; v < normals.getCount(); ++v)
            EXPECT_GE(normals[v].dot(shell.vertices[v]), 0.0f) << c.name << " vertex " << v;
    }
}

TEST(PrimitiveShells, BoxHasOneTupleAndOneFlatNormalPerFaceCorner)
{
    const GvNodeHandle handle = makeBoxShell(-1, -1, -1, 2, 2, 2);
    GShellI& box = indexedShell(handle);
    ASSERT_EQ(box.vertices.getCount(), 8);
    expectNear(box.vertices[0], {-1, -1, -1}, "minimum corner");
    expectNear(box.vertices[7], {1, 1, 1}, "maximum corner");
    ASSERT_EQ(tupleCount(box), 24);
    std::vector<int32_t> expectedFaces;
    for (int32_t f = 0; f < 6; ++f)
        expectedFaces.insert(expectedFaces.end(), {4, 4 * f, 4 * f + 1, 4 * f + 2, 4 * f + 3});
    EXPECT_EQ(std::vector<int32_t>(box.faces.begin(), box.faces.end()), expectedFaces);
    // Corner 0 of the +X face.
    const ShellVertexIndexRecord corner = tupleOf(box, 4);
    EXPECT_EQ(corner.vertex, 1);
    expectNear(box.texCoords[0][corner.texCoord], {1, 0, 0}, "+X corner 0 texture");
    EXPECT_TRUE(box.attributes & GShell::kAttributeBox1);

    const GvNodeHandle plain = converted(handle);
    GShell& shell = plainShell(plain);
    ASSERT_EQ(shell.vertices.getCount(), 24);
    EXPECT_EQ(std::vector<int32_t>(shell.faces.begin(), shell.faces.end()), expectedFaces);
    const Point3<float> outward[6] = {{0, 0, -1}, {1, 0, 0}, {0, 0, 1}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}};
    const PointArray& normals = shell.getNormals();
    for (int32_t v = 0; v < 24; ++v)
        expectNear(normals[v], outward[v / 4], "flat box normal");
    // The image stands upright on the side faces: t grows with y.
    for (int32_t f = 0; f < 4; ++f) {
        for (int32_t c = 0; c < 4; ++c) {
            const int32_t v = 4 * f + c;
            EXPECT_EQ(shell.texCoords[0][v].y, shell.vertices[v].y > 0.0f ? 1.0f : 0.0f) << v;
        }
    }
}

TEST(PrimitiveShells, CylinderPartsAndCaps)
{
    struct Case {
        uint32_t parts;
        float radius;
        float height;
        int32_t sideQuads;
        bool top;
        bool bottom;
    };
    constexpr int32_t s = 8;
    constexpr int32_t n = s + 1;
    const Case cases[] = {{7, 1, 2, s, true, true},  {7, 1, 0, 0, true, true},  {7, 0, 2, 0, true, true},
                          {6, 1, 2, 0, true, true},  {1, 1, 2, s, false, false}, {4, 1, 2, 0, false, true},
                          {0, 1, 2, 0, false, false}};
    for (const Case& c : cases) {
        const GvNodeHandle handle = makeCylinderShell(s, c.parts, c.radius, c.height);
        GShellI& shell = indexedShell(handle);
        EXPECT_EQ(shell.vertices.getCount(), 2 * n);
        EXPECT_EQ(tupleCount(shell), 4 * n);
        std::vector<std::vector<int32_t>> expected;
        for (int32_t t = 1; t <= c.sideQuads; ++t)
            expected.push_back({n + t, n + t - 1, 2 * n + t - 1, 2 * n + t});
        if (c.top) {
            expected.emplace_back();
            for (int32_t i = s; i >= 0; --i)
                expected.back().push_back(3 * n + i);
        }
        if (c.bottom) {
            expected.emplace_back();
            for (int32_t i = 0; i <= s; ++i)
                expected.back().push_back(i);
        }
        EXPECT_EQ(facesOf(shell), expected) << c.parts << " " << c.radius << " " << c.height;
    }

    // Both caps start and end at one position; the seam column shares column 0's position and normal
    // but keeps texture s = 0.
    const GvNodeHandle handle = makeCylinderShell(s, 7, 1.0f, 2.0f);
    GShellI& shell = indexedShell(handle);
    for (int32_t group = 0; group < 4; ++group) {
        const ShellVertexIndexRecord first = tupleOf(shell, group * n);
        const ShellVertexIndexRecord seam = tupleOf(shell, group * n + s);
        EXPECT_EQ(seam.vertex, first.vertex) << group;
        EXPECT_EQ(seam.normal, first.normal) << group;
    }
    EXPECT_EQ(shell.texCoords[0][tupleOf(shell, n + s).texCoord].x, 0.0f);
    EXPECT_EQ(shell.texCoords[0][tupleOf(shell, n).texCoord].x, 1.0f);
    // Ring position 0 lies at -Z and the angle grows towards +X; the copy at s is exact.
    expectNear(shell.vertices[0], {0, -1, -1}, "ring start");
    EXPECT_GT(shell.vertices[1].x, 0.0f);
    EXPECT_EQ(shell.vertices[s].x, shell.vertices[0].x);
    EXPECT_EQ(shell.vertices[s].z, shell.vertices[0].z);

    // Smooth side through the shared seam normal, sharp rim.
    const GvNodeHandle plain = converted(handle);
    const PointArray& normals = plainShell(plain).getNormals();
    expectNear(normals[n], {0, 0, -1}, "side normal at the seam");
    expectNear(normals[n + s], {0, 0, -1}, "side normal of the seam column");
    expectNear(normals[0], {0, -1, 0}, "bottom cap");
    expectNear(normals[3 * n], {0, 1, 0}, "top cap");
}

TEST(PrimitiveShells, ConeSidesEndInApexCornersAndTheSeamKeepsItsOwnNormals)
{
    constexpr int32_t s = 6;
    constexpr int32_t n = s + 1;
    const GvNodeHandle handle = makeConeShell(s, 3, 1.0f, 2.0f);
    GShellI& cone = indexedShell(handle);
    ASSERT_EQ(cone.vertices.getCount(), n + 1);
    expectNear(cone.vertices[n], {0, 1, 0}, "apex");
    ASSERT_EQ(tupleCount(cone), 3 * n);
    const auto faces = facesOf(cone);
    ASSERT_EQ(faces.size(), static_cast<size_t>(s + 1));
    for (int32_t t = 0; t < s; ++t) {
        EXPECT_EQ(tupleOf(cone, faces[t][2]).vertex, n);
        EXPECT_EQ(tupleOf(cone, faces[t][3]).vertex, n);
    }
    const ShellVertexIndexRecord seam = tupleOf(cone, n + s);
    EXPECT_EQ(seam.vertex, s);
    EXPECT_EQ(seam.normal, n + s);

    // Without the side, the bottom alone is a flat disc.
    const GvNodeHandle disc = makeConeShell(s, 2, 1.0f, 2.0f);
    const auto discFaces = facesOf(indexedShell(disc));
    ASSERT_EQ(discFaces.size(), 1u);
    for (const int32_t t : discFaces[0])
        EXPECT_EQ(indexedShell(disc).vertices[tupleOf(indexedShell(disc), t).vertex].y, -1.0f);
}

TEST(PrimitiveShells, SphereTexturesPolesSeamAndGivenNormals)
{
    constexpr int32_t u = 8;
    constexpr int32_t v = 4;
    constexpr int32_t nv = v + 1;
    const GvNodeHandle handle = makeSphereShell(u, v, 2.0f);
    GShellI& sphere = indexedShell(handle);
    EXPECT_EQ(sphere.pending & GShell::kPendingNormals, 0u);
    for (int32_t i = 0; i <= u; ++i) {
        for (int32_t j = 0; j <= v; ++j) {
            const int32_t k = i * nv + j;
            const Point3<float>& st = sphere.texCoords[0][tupleOf(sphere, k).texCoord];
            EXPECT_FLOAT_EQ(st.x, 1.0f - static_cast<float>(i) / u) << k;
            EXPECT_FLOAT_EQ(st.y, static_cast<float>(j) / v) << k;
        }
        EXPECT_EQ(tupleOf(sphere, i * nv).vertex, 0) << "south pole of column " << i;
        EXPECT_EQ(tupleOf(sphere, i * nv + v).vertex, v) << "north pole of column " << i;
    }
    for (int32_t j = 0; j <= v; ++j)
        EXPECT_EQ(tupleOf(sphere, u * nv + j).vertex, j) << "seam row " << j;
    expectNear(sphere.vertices[0], {0, -2, 0}, "south pole");

    const GvNodeHandle plain = converted(handle);
    GShell& shell = plainShell(plain);
    const PointArray& normals = shell.getNormals();
    for (int32_t k = 0; k < shell.vertices.getCount(); ++k) {
        const Point3<float>& p = shell.vertices[k];
        expectNear(normals[k], {p.x / 2.0f, p.y / 2.0f, p.z / 2.0f}, "radial normal");
    }
}

// A world sets the tessellation level: the counts are bounded whatever it asks for.
TEST(PrimitiveShells, SegmentCountsFallBackAndStayBounded)
{
    struct Case {
        int32_t segments;
        int32_t ring;
    };
    const Case cases[] = {{0, 13}, {-5, 13}, {3, 4}, {INT_MAX, kMaxSegments + 1}};
    for (const Case& c : cases) {
        EXPECT_EQ(indexedShell(makeCylinderShell(c.segments, 7, 1, 2)).vertices.getCount(), 2 * c.ring);
        EXPECT_EQ(indexedShell(makeConeShell(c.segments, 3, 1, 2)).vertices.getCount(), c.ring + 1);
    }
    EXPECT_EQ(tupleCount(indexedShell(makeSphereShell(INT_MAX, INT_MAX, 1))),
              (kMaxSphereColumns + 1) * (kMaxSphereRows + 1));
    EXPECT_EQ(tupleCount(indexedShell(makeSphereShell(INT_MIN, 0, 1))), 13 * 7);
}

}  // namespace
