/*
 * Checks the data a shell derives from its points and faces: normals and planes, tangents, colours
 * moved between faces and vertices, triangles, edges and silhouettes. Each test builds a small
 * shell whose results can be worked out by hand, runs one computation, and looks at the resulting
 * arrays, the return code and often the state bits in attributes, pending or changes. Face lists
 * hold a count followed by its indexes, and a negative count adds a hole to the face before it.
 * Return codes differ in meaning from method to method, so the tests pin them one by one.
 */
#include "geometry/GShell.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ShellTestSupport.h"
#include "geometry/GGluTessellator.h"

namespace {

using shelltest::HeldShell;
using shelltest::makeShell;
using shelltest::toVector;
using shelltest::unitSquare;

// The tolerance is absolute, which suits the unit vectors and colours compared here; values such
// as 2/3 or 1 over the root of 5 have no exact float form.
void expectPoint(const Point3<float>& actual, float x, float y, float z)
{
    EXPECT_NEAR(actual.x, x, 1e-5f);
    EXPECT_NEAR(actual.y, y, 1e-5f);
    EXPECT_NEAR(actual.z, z, 1e-5f);
}

// The corners run counterclockwise seen from +z, so the face normal is +z at every height.
std::vector<Point3<float>> squareAt(float z)
{
    return {{0, 0, z}, {1, 0, z}, {1, 1, z}, {0, 1, z}};
}

#define SKIP_WITHOUT_TESSELLATOR()                                        \
    if (!gluLoad())                                         \
    GTEST_SKIP() << "the polygon tessellator is not available"

TEST(GShellNormals, FaceNormalsAndPlaneRecords)
{
    HeldShell shell = makeShell(squareAt(2), {4, 0, 1, 2, 3});
    shell->computeFaceNormals(true);
    ASSERT_EQ(shell->faceNormals.getCount(), 1);
    expectPoint(shell->faceNormals[0], 0, 0, 1);
    ASSERT_EQ(shell->facePlanes.getCount(), 1);
    // The plane equation is normal · p + d = 0, so a face at z = 2 with normal +z has d = -2.
    EXPECT_FLOAT_EQ(shell->facePlanes[0].d, -2.0f);
    EXPECT_EQ(shell->facePlanes[0].axes, 0u | (1u << 2));
    EXPECT_NE(shell->attributes & GShell::kAttributeFaceNormalsComputed, 0u);

    // Flipped shells negate the normals but not the plane offsets.
    shell->addAttributes(GShell::kAttributeFlipped);
    shell->computeFaceNormals(false);
    expectPoint(shell->faceNormals[0], 0, 0, -1);
    EXPECT_FLOAT_EQ(shell->facePlanes[0].d, -2.0f);
}

TEST(GShellNormals, EveryUseOfAVertexCountsAndUnusedVerticesStayZero)
{
    // Face 0 lies in z = 0 and has a hole that uses vertex 0 again; face 1 lies in x = 0.
    const std::vector<Point3<float>> points = {{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0},
                                               {1, 2, 0}, {2, 1, 0}, {0, 0, 1}, {9, 9, 9}};
    // Vertex 0 is used by the outline, by the hole and by face 1. The hole's use adds the normal
    // of face 0 a second time.
    HeldShell shell = makeShell(points, {4, 0, 1, 2, 3, -3, 0, 4, 5, 3, 0, 3, 6});
    EXPECT_EQ(shell->computeNormals(), 1);
    const float s = 1.0f / std::sqrt(5.0f);
    // Vertex 0 sums (0, 0, 1) twice and (1, 0, 0) once, giving (1, 0, 2) with length √5. Each use
    // adds a unit normal, so the size of a face has no influence.
    expectPoint(shell->normals[0], s, 0, 2 * s);
    expectPoint(shell->normals[1], 0, 0, 1);
    expectPoint(shell->normals[6], 1, 0, 0);
    // No face uses vertex 7, so its sum has length zero and must stay zero instead of being
    // divided by that length.
    expectPoint(shell->normals[7], 0, 0, 0);
    EXPECT_NE(shell->attributes & GShell::kAttributeNormalsComputed, 0u);
    EXPECT_EQ(shell->pending & GShell::kPendingNormals, 0u);
}

TEST(GShellNormals, WithoutFacesNormalsPointUp)
{
    HeldShell shell = makeShell(unitSquare(), {});
    // The result 0 says that there were no faces to compute from, yet the array is still filled
    // for all four vertices, so code that reads normals finds one per vertex.
    EXPECT_EQ(shell->computeNormals(), 0);
    ASSERT_EQ(shell->normals.getCount(), 4);
    expectPoint(shell->normals[3], 0, 0, 1);
    EXPECT_NE(shell->changes & GShell::kChangeFormat, 0);
}

TEST(GShellNormals, FlipNormalsToggles)
{
    HeldShell shell = makeShell(unitSquare(), {4, 0, 1, 2, 3});
    shell->getNormals();
    // The return value is the new state, 1 for flipped and 0 for back to normal. Vertex and face
    // normals turn together.
    EXPECT_EQ(shell->flipNormals(), 1);
    expectPoint(shell->normals[0], 0, 0, -1);
    expectPoint(shell->faceNormals[0], 0, 0, -1);
    EXPECT_EQ(shell->flipNormals(), 0);
    expectPoint(shell->normals[0], 0, 0, 1);
}

TEST(GShellNormals, PlaneOfTheFirstFace)
{
    HeldShell one = makeShell(squareAt(2), {4, 0, 1, 2, 3});
    Plane plane{};
    EXPECT_EQ(one->getPlane(plane), 1);
    expectPoint(plane.normal, 0, 0, 1);
    EXPECT_FLOAT_EQ(plane.d, -2.0f);

    HeldShell two = makeShell(squareAt(2), {3, 0, 1, 2, 3, 0, 2, 3});
    // Both triangles lie in the same plane and the result is still 2: the method does not discover
    // that by itself. Only the planar attribute makes it answer 1, as for a single face.
    EXPECT_EQ(two->getPlane(plane), 2);
    two->addAttributes(GShell::kAttributePlanar);
    EXPECT_EQ(two->getPlane(plane), 1);

    // A face with two corners spans no plane, which gives 0.
    HeldShell tiny = makeShell(squareAt(0), {2, 0, 1});
    EXPECT_EQ(tiny->getPlane(plane), 0);
}

TEST(GShellNormals, TangentsFollowTheTextureAxes)
{
    HeldShell shell = makeShell(unitSquare(), {4, 0, 1, 2, 3});
    PointArray uv;
    // The texture coordinates equal the x and y of each point, so u grows along +x and v along +y,
    // and these are the expected tangent and binormal.
    uv.assign(4, unitSquare().data());
    PointArray tangents;
    PointArray binormals;
    EXPECT_EQ(shell->computeTangents(uv, tangents, binormals), 0);
    ASSERT_EQ(tangents.getCount(), 4);
    for (int32_t i = 0; i < 4; ++i) {
        expectPoint(tangents[i], 1, 0, 0);
        expectPoint(binormals[i], 0, 1, 0);
    }
    // Texture coordinates shorter than the vertices: the triangles they do not reach are left out.
    uv.resize(2);
    EXPECT_EQ(shell->computeTangents(uv, tangents, binormals), 0);
    expectPoint(tangents[0], 0, 0, 0);
}

TEST(GShellColors, FaceColorsSpreadToVerticesAndBack)
{
    HeldShell shell = makeShell(unitSquare(), {3, 0, 1, 2, 3, 0, 2, 3});
    const Point3<float> faceColors[] = {{1, 0, 0}, {0, 0, 1}};
    shell->copyFaceColors(2, faceColors);
    EXPECT_EQ(shell->faceColorsToVertexColors(), 1);
    ASSERT_EQ(shell->colors.getCount(), 4);
    // A vertex gets the average of the faces that use it: vertex 1 is only in the red face, vertex
    // 3 only in the blue one, and vertex 0 in both, so it becomes (0.5, 0, 0.5).
    expectPoint(shell->colors[1], 1, 0, 0);
    expectPoint(shell->colors[0], 0.5f, 0, 0.5f);
    expectPoint(shell->colors[3], 0, 0, 1);

    EXPECT_EQ(shell->vertexColorsToFaceColors(), 1);
    // The way back averages the corners of each face. Face 0 has vertices 0, 1 and 2: red is (0.5
    // + 1 + 0.5) / 3 = 2/3 and blue (0.5 + 0 + 0.5) / 3 = 1/3.
    expectPoint(shell->faceColors[0], 2.0f / 3, 0, 1.0f / 3);

    // A colour index map picks palette entries.
    const int32_t index[] = {1, 1};
    shell->faceColorIndex.assign(2, index);
    // The averages have overwritten the face colours, so the palette is put back. The index map
    // set just before must survive this copy, or vertex 1 would come out red.
    shell->copyFaceColors(2, faceColors);
    shell->faceColorsToVertexColors();
    expectPoint(shell->colors[1], 0, 0, 1);

    shell->faceColors.free();
    // Faces without colours give -1, and the old vertex colours are removed, not left stale. A
    // shell without faces gives 0 instead.
    EXPECT_EQ(shell->faceColorsToVertexColors(), -1);
    EXPECT_TRUE(shell->colors.isEmpty());

    HeldShell empty = makeShell(unitSquare(), {});
    EXPECT_EQ(empty->faceColorsToVertexColors(), 0);
    EXPECT_EQ(empty->vertexColorsToFaceColors(), 0);
}

TEST(GShellColors, RgbaFaceColorsSpreadToRgbaVertexColors)
{
    HeldShell shell = makeShell(unitSquare(), {3, 0, 1, 2, 3, 0, 2, 3});
    const Point4<float> faceColors[] = {{1, 0, 0, 1}, {0, 0, 1, 0}};
    shell->copyFaceColorsRGBA(2, faceColors);
    EXPECT_EQ(shell->faceColorsToVertexColorsRGBA(), 1);
    ASSERT_EQ(shell->colorsRGBA.getCount(), 4);
    // Alpha is averaged like the other channels: vertex 0 lies in faces with alpha 1 and 0, while
    // vertex 1 sees only the first.
    EXPECT_FLOAT_EQ(shell->colorsRGBA[0].w, 0.5f);
    EXPECT_FLOAT_EQ(shell->colorsRGBA[1].w, 1.0f);
}

TEST(GShellTriangulate, FansFacesAndMapsEachTriangleToItsFace)
{
    struct Case {
        std::vector<int32_t> faces;
        std::vector<int32_t> triangles;
        std::vector<int32_t> map;
    };
    // A face is fanned from its first index, so 0 1 2 3 becomes 0 1 2 and 0 2 3. In the last case
    // the faces with two corners and one corner give no triangles but keep their numbers, so all
    // three triangles map to face 1.
    const std::vector<Case> cases = {
        {{4, 0, 1, 2, 3}, {3, 0, 1, 2, 3, 0, 2, 3}, {0, 0}},
        {{3, 0, 1, 2, 3, 0, 2, 3}, {3, 0, 1, 2, 3, 0, 2, 3}, {0, 1}},
        {{2, 0, 1, 5, 0, 1, 2, 3, 4, 1, 4}, {3, 0, 1, 2, 3, 0, 2, 3, 3, 0, 3, 4}, {1, 1, 1}},
    };
    std::vector<Point3<float>> points = unitSquare();
    // Adds index 4, which the five-cornered face of the last case needs.
    points.push_back({0.5f, 1.5f, 0});
    for (const Case& c : cases) {
        HeldShell shell = makeShell(points, c.faces);
        Array<int32_t> triangles;
        Array<int32_t> map;
        EXPECT_EQ(shell->triangulate(triangles, map, false), static_cast<int32_t>(c.map.size()));
        EXPECT_EQ(toVector(triangles), c.triangles);
        EXPECT_EQ(toVector(map), c.map);
    }
}

TEST(GShellTriangulate, SquareWithSquareHoleGivesEightTrianglesOfFaceZero)
{
    SKIP_WITHOUT_TESSELLATOR();
    const std::vector<Point3<float>> points = {{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0},
                                               {1, 1, 0}, {1, 3, 0}, {3, 3, 0}, {3, 1, 0}};
    HeldShell shell = makeShell(points, {4, 0, 1, 2, 3, -4, 4, 5, 6, 7});
    Array<int32_t> triangles;
    Array<int32_t> map;
    // The 8 corners and one hole give 8 + 2 - 2 = 8 triangles, and they reuse the existing
    // vertices.
    EXPECT_EQ(shell->triangulate(triangles, map, false), 8);
    EXPECT_EQ(toVector(map), std::vector<int32_t>(8, 0));
    EXPECT_EQ(shell->getVertexCount(), 8);
}

// A triangle with a triangular hole is not yet a triangle list: the hole is cut out, not copied along.
TEST(GShellTriangulate, TriangleWithTriangularHoleIsTessellated)
{
    SKIP_WITHOUT_TESSELLATOR();
    const std::vector<Point3<float>> points = {{0, 0, 0}, {6, 0, 0}, {3, 6, 0},
                                               {2, 1, 0}, {3, 3, 0}, {4, 1, 0}};
    HeldShell shell = makeShell(points, {3, 0, 1, 2, -3, 3, 4, 5});
    EXPECT_EQ(shell->getFaceCount(), 1);
    // Every count here is 3 or -3, so a test of sizes alone would take the shell for a finished
    // triangle list and leave the hole uncut.
    EXPECT_EQ(shell->attributes & GShell::kAttributeAllTriangles, 0u);
    Array<int32_t> triangles;
    Array<int32_t> map;
    // Six corners and one hole give 6 + 2 - 2 = 6 triangles.
    EXPECT_EQ(shell->triangulate(triangles, map, false), 6);
    EXPECT_EQ(toVector(map), std::vector<int32_t>(6, 0));
    // Each triangle takes four entries, its count and three indexes, so steps of 4 land on the
    // counts.
    for (int32_t i = 0; i < triangles.getCount(); i += 4)
        EXPECT_EQ(triangles[i], 3);
}

TEST(GShellTriangulate, InPlaceKeepsPolygonNormalsPerFaceDataAndEdges)
{
    SKIP_WITHOUT_TESSELLATOR();
    std::vector<Point3<float>> points = unitSquare();
    points.push_back({0.5f, 1.5f, 0});
    HeldShell shell = makeShell(points, {3, 0, 1, 2, 4, 0, 2, 4, 3});
    const Point3<float> colors[] = {{1, 0, 0}, {0, 1, 0}};
    shell->copyFaceColors(2, colors);
    // The edges exist before the faces are replaced, so the valid bit checked below shows that
    // triangulating leaves the shell with an edge list in force.
    shell->buildEdges(true);
    EXPECT_EQ(shell->triangulateInPlace(), 0);
    EXPECT_NE(shell->attributes & GShell::kAttributeAllTriangles, 0u);
    EXPECT_NE(shell->attributes & GShell::kAttributeEdgesValid, 0u);
    EXPECT_EQ(shell->pending & GShell::kPendingNormals, 0u);
    const int32_t faces = shell->getFaceCount();
    // The triangle stays and the quad needs at least two triangles, so there are three faces or
    // more.
    ASSERT_GE(faces, 3);
    ASSERT_EQ(shell->faceColors.getCount(), faces);
    expectPoint(shell->faceColors[0], 1, 0, 0);
    // Face colours grow with the faces: the first triangle keeps the red of face 0, and the last
    // one carries the green of the quad it was cut from.
    expectPoint(shell->faceColors[faces - 1], 0, 1, 0);
}

TEST(GShellTriangulate, InPlaceOnTrianglesDoesNothing)
{
    HeldShell shell = makeShell(unitSquare(), {3, 0, 1, 2, 3, 0, 2, 3});
    // -1 means there was nothing to do, unlike the 0 returned after real work.
    EXPECT_EQ(shell->triangulateInPlace(), -1);
    EXPECT_EQ(toVector(shell->faces), (std::vector<int32_t>{3, 0, 1, 2, 3, 0, 2, 3}));
}

TEST(GShellEdges, FromFacesKeepsEveryPairTheHashDropsDuplicates)
{
    HeldShell shell = makeShell(unitSquare(), {3, 0, 1, 2, 3, 0, 2, 3});
    EXPECT_EQ(shell->buildEdges(true), 1);
    // Two triangles with three sides each give 6 pairs, and the shared edge 0-2 is in there twice.
    // The other mode stores it once, which leaves 5, each with its lower index first.
    EXPECT_EQ(shell->edgeCount, 6);
    EXPECT_NE(shell->attributes & GShell::kAttributeEdgesValid, 0u);
    shell->buildEdges(false);
    EXPECT_EQ(shell->edgeCount, 5);
    EXPECT_EQ(toVector(shell->edges), (std::vector<int32_t>{0, 1, 0, 2, 0, 3, 1, 2, 2, 3}));

    // A face change makes the edge list stale.
    const int32_t quad[] = {4, 0, 1, 2, 3};
    // The 5 is the length of the integer list including the count, not the number of faces.
    shell->setFaces(5, quad);
    shell->update();
    EXPECT_EQ(shell->attributes & GShell::kAttributeEdgesValid, 0u);
}

TEST(GShellEdges, EdgeFacesPairTheFacesOfSharedEdges)
{
    HeldShell shell = makeShell(unitSquare(), {3, 0, 1, 2, 3, 0, 2, 3});
    EXPECT_EQ(shell->buildEdgeFaces(), 5);
    int32_t shared = 0;
    for (const EdgeFaceRecord& edge : shell->edgeFaces) {
        // A negative face2 marks an edge with one face only. Just the diagonal 0-2 has two, stored
        // with the lower vertex first.
        if (edge.face2 >= 0) {
            ++shared;
            EXPECT_EQ(edge.a, 0);
            EXPECT_EQ(edge.b, 2);
            EXPECT_EQ(edge.face1, 0);
            EXPECT_EQ(edge.face2, 1);
        }
    }
    EXPECT_EQ(shared, 1);
    HeldShell empty = makeShell(unitSquare(), {});
    EXPECT_EQ(empty->buildEdgeFaces(), 0);
}

TEST(GShellEdges, SilhouetteEdgesBetweenFacesTurnedToAndFromTheEye)
{
    // Two faces folded along the edge 1-2: one in z = 0 facing +z, one in x = 1 facing +x.
    const std::vector<Point3<float>> points = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {1, 0, -1}, {1, 1, -1}};
    HeldShell shell = makeShell(points, {3, 0, 1, 2, 4, 1, 3, 4, 2});
    Array<int32_t> silhouette;
    // In front of both faces: no silhouette.
    EXPECT_EQ(shell->findSilhouetteEdges({3, 0.5f, 3}, false, silhouette), 0);
    // In the plane of the first face: the product is 0, the shared edge counts.
    EXPECT_EQ(shell->findSilhouetteEdges({3, 0.5f, 0}, false, silhouette), 2);
    EXPECT_EQ(toVector(silhouette), (std::vector<int32_t>{1, 2}));
    // Behind the second face.
    EXPECT_EQ(shell->findSilhouetteEdges({-3, 0.5f, 3}, false, silhouette), 2);
    // Every boundary edge as well.
    EXPECT_EQ(shell->findSilhouetteEdges({3, 0.5f, 3}, true, silhouette), 10);
}

TEST(GShellEdges, SilhouetteIndexesKeepThirtyTwoBits)
{
    // The triangle uses indexes from 70000 up, beyond the 65535 that 16 bits can hold; cut to 16
    // bits, 70000 would turn into 4464.
    std::vector<Point3<float>> points(70003, Point3<float>{0, 0, 0});
    points[70000] = {0, 0, 0};
    points[70001] = {1, 0, 0};
    points[70002] = {0, 1, 0};
    HeldShell shell = makeShell(points, {3, 70000, 70001, 70002});
    Array<int32_t> silhouette;
    // A lone triangle has three boundary edges, hence 6 indexes.
    EXPECT_EQ(shell->findSilhouetteEdges({0, 0, 5}, true, silhouette), 6);
    EXPECT_EQ(silhouette[0], 70000);
    EXPECT_EQ(silhouette[1], 70002);
}

}  // namespace
