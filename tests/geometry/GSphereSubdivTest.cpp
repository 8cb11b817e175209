#include "geometry/GSphereSubdiv.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <utility>
#include <vector>

#include "ShellTestSupport.h"
#include "geometry/GObject.h"

namespace {

using HeldSphere = shelltest::Held<GSphereSubdiv>;
using shelltest::HeldShell;

TEST(GSphereSubdiv, LevelsGiveTheGeodesicCounts)
{
    struct Case {
        int level;
        int vertices;
        int triangles;
    };
    const Case cases[] = {{0, 12, 20}, {1, 42, 80}, {2, 162, 320}, {3, 642, 1280}};
    for (const Case& c : cases) {
        HeldSphere sphere(Point3<float>{1, -2, 3}, 2.5f, c.level);
        EXPECT_EQ(sphere->meshVertices().getCount(), c.vertices) << "level " << c.level;
        const Array<int>& faces = sphere->meshFaces();
        ASSERT_EQ(faces.getCount(), c.triangles * 4) << "level " << c.level;
        for (int32_t i = 0; i < faces.getCount(); i += 4)
            ASSERT_EQ(faces[i], 3);
        for (const Point3<float>& v : sphere->meshVertices())
            EXPECT_NEAR((v - Point3<float>{1, -2, 3}).length(), 2.5f, 1e-5f) << "level " << c.level;
    }
}

TEST(GSphereSubdiv, LevelOneSplitsEachFaceAroundSharedMidpoints)
{
    HeldSphere sphere;
    const Array<int>& faces = sphere->meshFaces();
    // The first icosahedron face (0, 4, 1) gives midpoints 12 of (0, 4), 13 of (4, 1), 14 of (1, 0).
    const std::vector<int> first(faces.begin(), faces.begin() + 16);
    EXPECT_EQ(first, (std::vector<int>{3, 0, 12, 14, 3, 12, 13, 14, 3, 14, 13, 1, 3, 12, 4, 13}));
    const PointArray& v = sphere->meshVertices();
    EXPECT_NEAR(v[0].x, -0.525731086730957f, 1e-7f);
    EXPECT_NEAR(v[0].z, 0.8506507873535156f, 1e-7f);
    const Point3<float> mid = (v[0] + v[4]).normalized();
    EXPECT_NEAR(v[12].x, mid.x, 1e-6f);
    EXPECT_NEAR(v[12].y, mid.y, 1e-6f);
    EXPECT_NEAR(v[12].z, mid.z, 1e-6f);
}

TEST(GSphereSubdiv, MeshIsClosedAndWoundClockwiseFromOutside)
{
    const Point3<float> centre{0.5f, 0.25f, -1.0f};
    HeldSphere sphere(centre, 3.0f, 2);
    const PointArray& v = sphere->meshVertices();
    const Array<int>& faces = sphere->meshFaces();
    std::map<std::pair<int, int>, int> directedEdges;
    for (int32_t i = 0; i < faces.getCount(); i += 4) {
        const int a = faces[i + 1], b = faces[i + 2], c = faces[i + 3];
        const Point3<float> normal = (v[b] - v[a]).cross(v[c] - v[a]);
        const Point3<float> outward = (v[a] + v[b] + v[c]) * (1.0f / 3.0f) - centre;
        EXPECT_LT(normal.dot(outward), 0.0f) << "triangle " << i / 4 << " faces outward";
        ++directedEdges[{a, b}];
        ++directedEdges[{b, c}];
        ++directedEdges[{c, a}];
    }
    // Each edge is used once in each direction: no cracks, one consistent winding.
    for (const auto& [edge, uses] : directedEdges) {
        EXPECT_EQ(uses, 1);
        EXPECT_EQ(directedEdges.count({edge.second, edge.first}), 1u);
    }
}

TEST(GSphereSubdiv, BoxAndCentroidNeedNoMesh)
{
    HeldSphere sphere(Point3<float>{1, 2, 3}, 2.0f, 4);
    BBox box;
    sphere->computeUsedBBox(box);
    Point3<float> centroid{};
    sphere->getCentroid(centroid);
    EXPECT_FALSE(sphere->isBuilt());
    EXPECT_TRUE(box.minimum.equals({-1, 0, 1}));
    EXPECT_TRUE(box.maximum.equals({3, 4, 5}));
    EXPECT_TRUE(centroid.equals({1, 2, 3}));
}

TEST(GSphereSubdiv, BuildsOnceAndTriangulatesAsItsFaceList)
{
    HeldSphere sphere;
    EXPECT_FALSE(sphere->isBuilt());
    Array<int> triangles;
    Array<int> faceMap;
    EXPECT_EQ(sphere->triangulate(triangles, faceMap, false), 80);
    EXPECT_TRUE(sphere->isBuilt());
    const Point3<float>* storage = sphere->meshVertices().data();
    sphere->buildMesh();
    EXPECT_EQ(sphere->meshVertices().data(), storage) << "built once";
    const Array<int>& faces = sphere->meshFaces();
    EXPECT_EQ(std::vector<int>(triangles.begin(), triangles.end()), std::vector<int>(faces.begin(), faces.end()));
    ASSERT_EQ(faceMap.getCount(), 80);
    for (int32_t i = 0; i < 80; ++i)
        EXPECT_EQ(faceMap[i], i);
}

TEST(GSphereSubdiv, LevelIsKeptWithinItsRange)
{
    EXPECT_EQ(HeldSphere(Point3<float>{0, 0, 0}, 1.0f, -3)->getLevel(), 0);
    EXPECT_EQ(HeldSphere(Point3<float>{0, 0, 0}, 1.0f, 40)->getLevel(), GSphereSubdiv::kMaxLevel);
    EXPECT_EQ(HeldSphere()->getLevel(), 1);
    EXPECT_EQ(HeldSphere()->getRadius(), 1.0f);
}

TEST(GSphereSubdiv, SphericalMapping)
{
    struct Case {
        Point3<float> direction;
        float s, t;
    };
    const Case cases[] = {
        {{0, 0, 1}, 0.0f, 1.0f},    {{0, 0, -1}, 0.0f, 0.0f},  {{0, 0, 1.5f}, 0.0f, 1.0f}, {{1, 0, 0}, 0.5f, 0.5f},
        {{0, -1, 0}, 0.25f, 0.5f}, {{0, 1, 0}, 0.75f, 0.5f}, {{-1, 0, 0}, 1.0f, 0.5f},
    };
    for (const Case& c : cases) {
        const Point3<float> st = GSphereSubdiv::sphericalMapping(c.direction);
        EXPECT_NEAR(st.x, c.s, 1e-6f);
        EXPECT_NEAR(st.y, c.t, 1e-6f);
        EXPECT_EQ(st.z, 0.0f);
    }
}

TEST(GSphereSubdiv, TextureCoordinatesFollowTheVerticesFromTheCentre)
{
    const Point3<float> centre{4, 5, 6};
    HeldSphere sphere(centre, 0.5f, 1);
    const PointArray& v = sphere->meshVertices();
    const PointArray& st = sphere->meshTexCoords();
    ASSERT_EQ(st.getCount(), v.getCount());
    for (int32_t i = 0; i < v.getCount(); ++i) {
        const Point3<float> expected = GSphereSubdiv::sphericalMapping((v[i] - centre) * 2.0f);
        EXPECT_NEAR(st[i].x, expected.x, 1e-5f);
        EXPECT_NEAR(st[i].y, expected.y, 1e-5f);
    }
    std::vector<Point3<float>> out(100, Point3<float>{-1, -1, -1});
    EXPECT_EQ(sphere->computeDefaultTexCoords(3, out.data()), 3);
    EXPECT_EQ(out[3].x, -1.0f) << "no more than asked for";
    EXPECT_EQ(sphere->computeDefaultTexCoords(100, out.data()), 42) << "no more than the vertices";
    EXPECT_EQ(out[42].x, -1.0f);
}

TEST(GSphereSubdivShell, BoxBeforeBuildingAndTypeRecord)
{
    HeldSphere sphere(Point3<float>{1, 2, 3}, 2.0f, 2);
    const BBox& box = sphere->boundingBox();
    EXPECT_FALSE(sphere->isBuilt());
    EXPECT_TRUE(box.minimum.equals({-1, 0, 1}));
    EXPECT_TRUE(box.maximum.equals({3, 4, 5}));

    RTRoot* object = GSphereSubdiv::classType().createInstance();
    ASSERT_NE(object, nullptr);
    GvNodeHandle held(static_cast<GSphereSubdiv*>(object));
    EXPECT_TRUE(object->isOfType(GShell::classType()));
    EXPECT_STREQ(GSphereSubdiv::classType().name(), L"GSphereSubdiv");
    EXPECT_TRUE(static_cast<GSphereSubdiv*>(object)->getCentre().equals({0, 0, 0}));
}

TEST(GSphereSubdivShell, ConvertsToAShellBuildingOnce)
{
    HeldSphere sphere;
    EXPECT_EQ(sphere->asType(GSphereSubdiv::classType(), false), sphere.get());
    EXPECT_EQ(sphere->asType(GObject::classType(), false), nullptr);
    EXPECT_FALSE(sphere->isBuilt());

    HeldShell first = HeldShell::adopt(static_cast<GShell*>(sphere->asType(GShell::classType(), true)));
    EXPECT_TRUE(sphere->isBuilt());
    const Point3<float>* storage = sphere->vertices.data();
    HeldShell second = HeldShell::adopt(static_cast<GShell*>(sphere->asType(GShell::classType(), false)));
    EXPECT_EQ(sphere->vertices.data(), storage) << "built once";
    for (GShell* shell : {first.get(), second.get()}) {
        EXPECT_EQ(shell->getType(), GShell::classType());
        EXPECT_EQ(shell->getVertexCount(), 42);
        EXPECT_EQ(shell->getFaceCount(), 80);
    }
    EXPECT_EQ(first->texCoords[0].getCount(), 42);
    EXPECT_TRUE(second->texCoords[0].isEmpty());
}

TEST(GSphereSubdivShell, ComputedFaceNormalsPointIntoTheSphere)
{
    const Point3<float> centre{0, 0, 5};
    HeldSphere sphere(centre, 1.0f, 1);
    sphere->buildMesh();
    const PointArray& normals = sphere->getFaceNormals();
    ASSERT_EQ(normals.getCount(), 80);
    const Array<int32_t>& faces = sphere->faces;
    for (int32_t f = 0; f < 80; ++f) {
        const Point3<float>& a = sphere->vertices[faces[4 * f + 1]];
        EXPECT_LT(normals[f].dot(a - centre), 0.0f) << "face " << f;
    }
}

}  // namespace
