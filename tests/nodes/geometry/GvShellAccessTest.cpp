// Shell access of a geometry node for embedding applications: format, face list and vertex reads, and the
// answers without a shell.

#include <gtest/gtest.h>

#include "geometry/GShell.h"
#include "nodes/geometry/GvGeometryNode.h"

namespace {

// A square of two triangles; counts buildShell calls.
class BuildingGeometry : public GvGeometryNode {
public:
    int32_t buildShell(GTraversal&) override
    {
        ++builds;
        const Point3<float> points[] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
        const int32_t faces[] = {3, 0, 1, 2, 3, 0, 2, 3};
        setShell(new GShell(4, points, 8, faces));
        return 0;
    }
    int32_t builds = 0;
};

TEST(GvShellAccess, WithoutAShellReadsFailAndOnlyCreateShellBuilds)
{
    GvNodeHandle hold(new BuildingGeometry);
    auto& node = static_cast<BuildingGeometry&>(*hold);
    int32_t value = 0;
    GShellVertex vertex{};
    EXPECT_EQ(node.getFaceCount(&value), E_FAIL);
    EXPECT_EQ(node.getVertexCount(&value), E_FAIL);
    EXPECT_EQ(node.getVertex(0, &vertex), E_FAIL);
    EXPECT_EQ(node.interpolateVertex(&vertex, 0.5f, &vertex, 0.5f, &vertex), E_FAIL);
    EXPECT_EQ(node.triangulate(), E_FAIL);

    int16_t exists = 1;
    EXPECT_EQ(node.createShell(1, &exists), E_NOTIMPL);
    EXPECT_EQ(exists, IShell71::kFalse);
    EXPECT_EQ(node.builds, 0);
    EXPECT_EQ(node.createShell(0, &exists), S_OK);
    EXPECT_EQ(exists, IShell71::kTrue);
    EXPECT_EQ(node.builds, 1);
    EXPECT_EQ(node.createShell(1, &exists), E_NOTIMPL);
    EXPECT_EQ(exists, IShell71::kTrue);
    EXPECT_EQ(node.hasShell(&exists), S_OK);
    EXPECT_EQ(exists, IShell71::kTrue);
}

TEST(GvShellAccess, VertexFormatFollowsTheShellsArrays)
{
    GvNodeHandle hold(new BuildingGeometry);
    auto& node = static_cast<BuildingGeometry&>(*hold);
    int16_t exists = 0;
    node.createShell(0, &exists);
    GShell& shell = *node.getShell();
    int32_t format = 0;
    EXPECT_EQ(node.getVertexFormat(&format), S_OK);
    EXPECT_EQ(format, 0x10);

    Point3<float> normals[] = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
    shell.setNormals(4, normals, false);
    Point3<float> coords[] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    shell.setTexCoords2(0, 4, coords);
    shell.setTexCoordSetCount(2);
    EXPECT_EQ(node.getVertexFormat(&format), S_OK);
    EXPECT_EQ(format, 0x3F);

    // Only the second set filled: the low bits count the sets.
    GvNodeHandle other(new BuildingGeometry);
    auto& second = static_cast<BuildingGeometry&>(*other);
    second.createShell(0, &exists);
    second.getShell()->setTexCoords2(1, 4, coords);
    EXPECT_EQ(second.getVertexFormat(&format), S_OK);
    EXPECT_EQ(format, 0x12);
}

TEST(GvShellAccess, FaceListReadsStayInsideTheList)
{
    GvNodeHandle hold(new BuildingGeometry);
    auto& node = static_cast<BuildingGeometry&>(*hold);
    int16_t exists = 0;
    node.createShell(0, &exists);
    int32_t length = 0;
    int32_t count = 0;
    ASSERT_EQ(node.getFaceListLength(&length), S_OK);
    EXPECT_EQ(length, 8);
    EXPECT_EQ(node.getFaceCount(&count), S_OK);
    EXPECT_EQ(count, 2);

    struct Case {
        int32_t first;
        int32_t count;
        HRESULT result;
    };
    const Case cases[] = {{0, 8, S_OK}, {4, 4, S_OK}, {8, 0, S_OK}, {5, 4, E_INVALIDARG}, {-1, 2, E_INVALIDARG},
                          {2, -1, E_INVALIDARG}, {1, INT32_MAX, E_INVALIDARG}};
    for (const Case& c : cases) {
        int32_t out[8] = {};
        EXPECT_EQ(node.getFaceList(c.first, c.count, out), c.result) << c.first << " " << c.count;
    }
    int32_t entry = 0;
    EXPECT_EQ(node.getFaceListEntry(4, &entry), S_OK);
    EXPECT_EQ(entry, 3);
    EXPECT_EQ(node.getFaceListEntry(8, &entry), E_INVALIDARG);
}

TEST(GvShellAccess, VertexReadsFillOnlyWhatTheArraysReachAndInterpolate)
{
    GvNodeHandle hold(new BuildingGeometry);
    auto& node = static_cast<BuildingGeometry&>(*hold);
    int16_t exists = 0;
    node.createShell(0, &exists);
    // Normals for the first two vertices only.
    Point3<float> normals[] = {{0, 0, 1}, {1, 0, 0}};
    node.getShell()->setNormals(2, normals, false);

    GShellVertex vertices[2];
    for (GShellVertex& v : vertices) {
        std::fill_n(&v.position[0], 33, 7.0f);
    }
    ASSERT_EQ(node.getVertices(1, 2, vertices), S_OK);
    EXPECT_EQ(vertices[0].position[0], 1.0f);
    EXPECT_EQ(vertices[0].normal[0], 1.0f);
    EXPECT_EQ(vertices[1].position[1], 1.0f);
    EXPECT_EQ(vertices[1].normal[0], 7.0f);  // untouched: no normal for vertex 2
    EXPECT_EQ(vertices[1].color[0], 7.0f);

    GShellVertex out = vertices[1];
    ASSERT_EQ(node.interpolateVertex(&vertices[0], 0.5f, &vertices[1], 0.5f, &out), S_OK);
    EXPECT_FLOAT_EQ(out.position[0], 1.0f);
    EXPECT_FLOAT_EQ(out.position[1], 0.5f);
    // (0.5 + 3.5, 3.5, 3.5) renormalised.
    const float len = std::sqrt(4.0f * 4.0f + 3.5f * 3.5f * 2.0f);
    EXPECT_NEAR(out.normal[0], 4.0f / len, 1e-6f);
    EXPECT_EQ(out.texCoords[2][0], 7.0f);
}

}  // namespace
