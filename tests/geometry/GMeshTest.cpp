#include "geometry/GMesh.h"

#include <gtest/gtest.h>

#include <vector>

#include "ShellTestSupport.h"

namespace {

using shelltest::Held;
using shelltest::HeldShell;
using shelltest::toVector;
using HeldMesh = Held<GMesh>;

// Vertex (r, c) at (c, 0, r): a flat grid in the y = 0 plane.
std::vector<Point3<float>> flatGrid(int32_t columns, int32_t rows)
{
    std::vector<Point3<float>> points;
    for (int32_t r = 0; r < rows; ++r) {
        for (int32_t c = 0; c < columns; ++c)
            points.push_back({static_cast<float>(c), 0.0f, static_cast<float>(r)});
    }
    return points;
}

TEST(GMesh, ThreeByTwoGridFacesAndTriangles)
{
    const auto points = flatGrid(3, 2);
    HeldMesh mesh(3, 2, points.data());
    EXPECT_TRUE(mesh->faces.isEmpty());
    EXPECT_EQ(mesh->getFaceCount(), 2);
    EXPECT_EQ(mesh->faceCount, 2);
    Array<int32_t> list;
    EXPECT_EQ(mesh->getFaceList(list), 10);
    EXPECT_EQ(toVector(list), (std::vector<int32_t>{4, 0, 3, 4, 1, 4, 1, 4, 5, 2}));

    Array<int32_t> triangles;
    Array<int32_t> faceMap;
    EXPECT_EQ(mesh->triangulate(triangles, faceMap, true), 4);
    EXPECT_EQ(toVector(triangles), (std::vector<int32_t>{3, 0, 3, 1, 3, 1, 3, 4, 3, 1, 4, 2, 3, 2, 4, 5}));
    EXPECT_EQ(toVector(faceMap), (std::vector<int32_t>{0, 0, 1, 1}));
}

TEST(GMesh, FlatGridNormalsAndBox)
{
    const auto points = flatGrid(4, 3);
    HeldMesh mesh(4, 3, points.data());
    const PointArray& cellNormals = mesh->getFaceNormals();
    ASSERT_EQ(cellNormals.getCount(), 6);
    for (const Point3<float>& n : cellNormals)
        EXPECT_TRUE(n.equals({0, -1, 0})) << n.x << " " << n.y << " " << n.z;
    const PointArray& normals = mesh->getNormals();
    ASSERT_EQ(normals.getCount(), 12);
    for (const Point3<float>& n : normals)
        EXPECT_NEAR((n - Point3<float>{0, -1, 0}).length(), 0.0f, 1e-6f);

    // The grid quads are the faces: every vertex counts in the box.
    const BBox& box = mesh->boundingBox();
    EXPECT_TRUE(box.minimum.equals({0, 0, 0}));
    EXPECT_TRUE(box.maximum.equals({3, 0, 2}));

    mesh->flipNormals();
    mesh->computeFaceNormals(true);
    EXPECT_TRUE(mesh->faceNormals[0].equals({0, 1, 0})) << "flipped";
    EXPECT_EQ(mesh->facePlanes.getCount(), 6);
}

TEST(GMesh, VertexNormalsWeighBorderCellsTwice)
{
    // Two cells in a row, the second tilted: the middle column averages both, the borders keep their own.
    const std::vector<Point3<float>> points = {{0, 0, 0}, {1, 0, 0}, {2, 1, 0}, {0, 0, 1}, {1, 0, 1}, {2, 1, 1}};
    HeldMesh mesh(3, 2, points.data());
    const PointArray& cells = mesh->getFaceNormals();
    ASSERT_EQ(cells.getCount(), 2);
    const PointArray& normals = mesh->getNormals();
    EXPECT_NEAR((normals[0] - cells[0]).length(), 0.0f, 1e-6f);
    EXPECT_NEAR((normals[2] - cells[1]).length(), 0.0f, 1e-6f);
    const Point3<float> middle = (cells[0] + cells[1]).normalized();
    EXPECT_NEAR((normals[1] - middle).length(), 0.0f, 1e-6f);
    EXPECT_NEAR((normals[4] - middle).length(), 0.0f, 1e-6f);
}

TEST(GMesh, DefaultTextureCoordinatesSpanTheGrid)
{
    const auto points = flatGrid(3, 2);
    HeldMesh mesh(3, 2, points.data());
    std::vector<Point3<float>> out(8, Point3<float>{-1, -1, -1});
    EXPECT_EQ(mesh->computeDefaultTexCoords(8, out.data()), 6);
    const float u[] = {0, 0.5f, 1, 0, 0.5f, 1};
    const float v[] = {0, 0, 0, 1, 1, 1};
    for (int32_t i = 0; i < 6; ++i) {
        EXPECT_EQ(out[i].x, u[i]) << i;
        EXPECT_EQ(out[i].y, v[i]) << i;
        EXPECT_EQ(out[i].z, 0.0f) << i;
    }
    EXPECT_EQ(out[6].x, -1.0f);
    EXPECT_EQ(mesh->computeDefaultTexCoords(2, out.data()), 2);
}

TEST(GMesh, FewerVerticesThanTheGridUseOnlyTheCoveredRows)
{
    const auto points = flatGrid(3, 3);
    HeldMesh mesh(3, 3, points.data());
    EXPECT_EQ(mesh->getFaceCount(), 4);
    mesh->setVertices(7, points.data());
    EXPECT_EQ(mesh->coveredRows(), 2);
    EXPECT_EQ(mesh->getFaceCount(), 2);
    Array<int32_t> triangles;
    Array<int32_t> faceMap;
    EXPECT_EQ(mesh->triangulate(triangles, faceMap, false), 4);
    EXPECT_EQ(mesh->getNormals().getCount(), 7);
    EXPECT_EQ(mesh->getFaceNormals().getCount(), 2);

    HeldMesh none(2, 2, nullptr);
    EXPECT_EQ(none->getFaceCount(), 0);
    EXPECT_EQ(none->computeNormals(), -1);
    HeldMesh overflowing(70000, 70000, nullptr);
    EXPECT_EQ(overflowing->getColumns(), 0);
}

TEST(GMesh, BuildFacesStoresTheQuadsAndDropsMismatchedFaceNormals)
{
    const auto points = flatGrid(3, 3);
    HeldMesh mesh(3, 3, points.data());
    const Point3<float> given[] = {{1, 0, 0}, {1, 0, 0}};
    mesh->faceNormals.assign(2, given);
    mesh->buildFaces();
    EXPECT_EQ(toVector(mesh->faces),
              (std::vector<int32_t>{4, 0, 3, 4, 1, 4, 1, 4, 5, 2, 4, 3, 6, 7, 4, 4, 4, 7, 8, 5}));
    EXPECT_EQ(mesh->faceCount, 4);
    EXPECT_TRUE(mesh->faceNormals.isEmpty());
    // A stored list is the shell's: its quads wind against the cell order, so the normals turn over; the
    // vertex normals still come from the grid sums (0, not the shell's 1).
    EXPECT_EQ(mesh->computeNormals(), 0);
    EXPECT_NEAR((mesh->faceNormals[0] - Point3<float>{0, 1, 0}).length(), 0.0f, 1e-6f);
    EXPECT_NEAR((mesh->normals[4] - Point3<float>{0, 1, 0}).length(), 0.0f, 1e-6f);
}

TEST(GMesh, TriangulatedInPlaceOnce)
{
    const auto points = flatGrid(3, 2);
    HeldMesh mesh(3, 2, points.data());
    EXPECT_EQ(mesh->triangulateInPlace(), 0);
    EXPECT_EQ(toVector(mesh->faces), (std::vector<int32_t>{3, 0, 3, 1, 3, 1, 3, 4, 3, 1, 4, 2, 3, 2, 4, 5}));
    EXPECT_EQ(mesh->getFaceCount(), 4);
    EXPECT_NE(mesh->attributes & GShell::kAttributeAllTriangles, 0u);
    EXPECT_EQ(mesh->triangulateInPlace(), -1) << "already triangles";
}

TEST(GMesh, ConvertsToAShellWithItsGridAndAttributes)
{
    const auto points = flatGrid(3, 2);
    HeldMesh mesh(3, 2, points.data());
    EXPECT_EQ(mesh->asType(GMesh::classType(), false), mesh.get());
    EXPECT_EQ(mesh->asType(GObject::classType(), true), nullptr);
    mesh->getNormals();
    const Point3<float> st[6] = {};
    mesh->setTexCoordArray(1, PointArray(), 2);
    PointArray coords;
    coords.assign(6, st);
    mesh->setTexCoordArray(1, coords, 3);

    HeldShell plain = HeldShell::adopt(static_cast<GShell*>(mesh->asType(GShell::classType(), false)));
    EXPECT_EQ(plain->getType(), GShell::classType());
    EXPECT_EQ(toVector(plain->faces), (std::vector<int32_t>{4, 0, 3, 4, 1, 4, 1, 4, 5, 2}));
    EXPECT_TRUE(plain->normals.isEmpty());

    HeldShell full = HeldShell::adopt(static_cast<GShell*>(mesh->asType(GShell::classType(), true)));
    EXPECT_EQ(full->normals.getCount(), 6);
    EXPECT_EQ(full->faceNormals.getCount(), 2);
    EXPECT_EQ(full->texCoords[1].getCount(), 6);
    EXPECT_EQ(full->getTexCoordDimension(1), 3);
}

TEST(GMesh, CopiesItsGridIntoMeshesAndShells)
{
    const auto points = flatGrid(3, 2);
    HeldMesh mesh(3, 2, points.data());
    HeldMesh copy = HeldMesh::adopt(static_cast<GMesh*>(mesh->copyGeometry(nullptr)));
    EXPECT_EQ(copy->getType(), GMesh::classType());
    EXPECT_EQ(copy->getColumns(), 3);
    EXPECT_EQ(copy->getRows(), 2);
    EXPECT_EQ(copy->getVertexCount(), 6);

    const auto bigger = flatGrid(3, 3);
    HeldMesh target(3, 3, bigger.data());
    target->buildFaces();
    mesh->copyGeometry(target.get());
    EXPECT_EQ(target->getRows(), 2);
    EXPECT_TRUE(target->faces.isEmpty());
    EXPECT_EQ(target->getFaceCount(), 2);

    HeldShell shell;
    mesh->copyGeometry(shell.get());
    EXPECT_EQ(toVector(shell->faces), (std::vector<int32_t>{4, 0, 3, 4, 1, 4, 1, 4, 5, 2}));
}

TEST(GMesh, TypeRecordCreatesAnEmptyMesh)
{
    RTRoot* object = GMesh::classType().createInstance();
    ASSERT_NE(object, nullptr);
    GvNodeHandle held(static_cast<GMesh*>(object));
    EXPECT_TRUE(object->isOfType(GShell::classType()));
    EXPECT_EQ(static_cast<GMesh*>(object)->getFaceCount(), 0);
    EXPECT_STREQ(GMesh::classType().name(), L"GMesh");
}

}  // namespace
