/*
 * Tests a shell whose faces do not name vertices directly: each face entry is the number of a
 * tuple, and each tuple holds separate indexes for position, normal, colour and texture
 * coordinate. The helpers build such shells from a flat face list and flatten the tuples so they
 * can be compared as plain integers. A typical test builds a shell, rewrites tuples or attribute
 * arrays, calls update, and then reads face counts, normals or converted copies. Several tests
 * plant indexes that point at nothing, to pin down which operations drop a face and which only
 * skip the bad component. The three tests that need the polygon tessellator skip themselves when
 * it cannot be loaded.
 */
#include "geometry/GShellI.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ShellTestSupport.h"
#include "formats/GioTraversal.h"
#include "geometry/GGluTessellator.h"
#include "geometry/GPolylineI.h"
#include "geometry/GShellPart.h"
#include "support/TempFolder.h"

namespace {

using namespace shelltest;

using HeldShellI = Held<GShellI>;

// The face list is flat: a corner count, then that many position indexes, with a negative count
// marking a hole in the face before it. The size passed on is the number of integers, not of
// faces, so {3, 0, 1, 2} counts as 4. With perFaceCorners true every corner gets a tuple of its
// own; with false there is one tuple per position and the face list is kept as given.
HeldShellI makeIndexed(const std::vector<Point3<float>>& points, const std::vector<int32_t>& faces,
                       bool perFaceCorners)
{
    return HeldShellI::adopt(GShellI::constructWithFaces(static_cast<int32_t>(points.size()), points.data(),
                                                         static_cast<int32_t>(faces.size()), faces.data(),
                                                         perFaceCorners));
}

// x varies fastest, then y, then z, so corner i sits at x + 2y + 4z = i; corner 5 is (1, 0, 1).
// The quads below and the expected normals depend on this order.
std::vector<Point3<float>> boxCorners()
{
    std::vector<Point3<float>> corners;
    for (int z = 0; z < 2; ++z)
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 2; ++x)
                corners.push_back({static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)});
    return corners;
}

// Six outward quads over the corners of boxCorners.
const std::vector<int32_t> kBoxQuads = {4, 0, 2, 3, 1, 4, 4, 5, 7, 6, 4, 0, 1, 5, 4,
                                        4, 2, 6, 7, 3, 4, 0, 4, 6, 2, 4, 1, 3, 7, 5};

// The column order is vertex, normal, colour, texture coordinate, and the literal lists in the
// tests rely on it.
std::vector<std::vector<int32_t>> tupleList(const GShellI& shell)
{
    std::vector<std::vector<int32_t>> out;
    for (const ShellVertexIndexRecord& r : shell.tuples)
        out.push_back({r.vertex, r.normal, r.color, r.texCoord});
    return out;
}

// The tolerance is an absolute distance, which suits the small coordinates used here; it would be
// too strict for large ones.
bool near(const Point3<float>& a, const Point3<float>& b)
{
    return (a - b).length() < 1e-5f;
}

TEST(GShellITest, ConstructionMakesTuplesPerPositionOrPerCorner)
{
    // All positions may coincide because only the indexes are checked here, never a computed
    // normal.
    std::vector<Point3<float>> points(9, Point3<float>{0, 0, 0});
    const std::vector<int32_t> faces = {3, 5, 6, 7, -3, 1, 2, 3, 3, 7, 6, 8};

    HeldShellI perCorner = makeIndexed(points, faces, true);
    // The second column is the normal index: the hole's three corners share 0 with the face they
    // cut, and the next face gets 1. Colour and texture indexes start out equal to the position
    // index.
    EXPECT_EQ(tupleList(*perCorner), (std::vector<std::vector<int32_t>>{{5, 0, 5, 5},
                                                                       {6, 0, 6, 6},
                                                                       {7, 0, 7, 7},
                                                                       {1, 0, 1, 1},
                                                                       {2, 0, 2, 2},
                                                                       {3, 0, 3, 3},
                                                                       {7, 1, 7, 7},
                                                                       {6, 1, 6, 6},
                                                                       {8, 1, 8, 8}}));
    // Corners are renumbered in the order they are met, 0 to 8, while the counts, including the
    // negative one for the hole, stay as they were.
    EXPECT_EQ(toVector(perCorner->faces), (std::vector<int32_t>{3, 0, 1, 2, -3, 3, 4, 5, 3, 6, 7, 8}));
    EXPECT_EQ(perCorner->getVertexCount(), 9);
    EXPECT_EQ(perCorner->changes & 0x201, 0x201);

    // Positions 0 and 4 are in no face and still get a tuple, since tuples here follow the
    // positions and not the corners.
    HeldShellI perPosition = makeIndexed(points, faces, false);
    ASSERT_EQ(perPosition->tuples.getCount(), 9);
    for (int32_t i = 0; i < 9; ++i)
        EXPECT_EQ(tupleList(*perPosition)[i], (std::vector<int32_t>{i, i, i, i}));
    EXPECT_EQ(toVector(perPosition->faces), faces);
}

TEST(GShellITest, TupleOperations)
{
    HeldShellI shell;
    shell->setTuples(1, nullptr);
    shell->setVertexIndexRecord(0, {5, 2, 0, 0});
    // With true, a tuple that matches in vertex and normal is reused even though colour and
    // texture differ (9 against 0), so the existing number 0 comes back. With false a new one is
    // appended regardless. The third call differs in its normal, so it is appended too.
    EXPECT_EQ(shell->addTuple({5, 2, 9, 9}, true), 0);
    EXPECT_EQ(shell->addTuple({5, 2, 9, 9}, false), 1);
    EXPECT_EQ(shell->addTuple({5, 3, 0, 0}, true), 2);

    ShellVertexIndexRecord record{-7, -7, -7, -7};
    // Three tuples exist, so 3 is the first number out of range. A failed read returns -1 and
    // leaves the caller's record untouched, which the -7 filling makes visible.
    EXPECT_EQ(shell->getVertexIndexRecord(3, record), -1);
    EXPECT_EQ(record.vertex, -7);
    EXPECT_EQ(shell->getVertexIndexRecord(-1, record), -1);
    EXPECT_EQ(shell->setVertexIndexRecord(3, record), -1);
    EXPECT_EQ(shell->getVertexIndexRecord(1, record), 0);
    EXPECT_EQ(record.color, 9);

    HeldShellI triangles;
    // The three corners share normal 7 and colour 8, and the texture index follows the vertex.
    // With the two flags swapped, as in the second call, normal and colour follow the vertex as
    // well.
    triangles->addTriangle(4, 5, 6, 7, 8, false, true);
    EXPECT_EQ(tupleList(*triangles),
              (std::vector<std::vector<int32_t>>{{4, 7, 8, 4}, {5, 7, 8, 5}, {6, 7, 8, 6}}));
    triangles->addTriangle(1, 2, 3, 7, 8, true, false);
    EXPECT_EQ(tupleList(*triangles)[4], (std::vector<int32_t>{2, 2, 2, 2}));
    // The second triangle's corners are numbered on from the tuples already there, so it names 3,
    // 4 and 5.
    EXPECT_EQ(toVector(triangles->faces), (std::vector<int32_t>{3, 0, 1, 2, 3, 3, 4, 5}));
}

TEST(GShellITest, CountsAreTheLargestIndexesUsed)
{
    HeldShellI shell;
    int32_t counts[4] = {9, 9, 9, 9};
    // An empty shell must overwrite all four entries with zero, hence the start value of 9.
    shell->getCounts(counts);
    EXPECT_EQ(std::vector<int32_t>(counts, counts + 4), (std::vector<int32_t>{0, 0, 0, 0}));
    const ShellVertexIndexRecord records[2] = {{0, 0, 0, 0}, {3, 1, 0, 7}};
    shell->setTuples(2, records);
    shell->getCounts(counts);
    // Each count is the largest index plus one, which is the array size needed to satisfy the
    // tuples: vertex 3 gives 4, normal 1 gives 2, colour 0 gives 1 and texture 7 gives 8.
    EXPECT_EQ(std::vector<int32_t>(counts, counts + 4), (std::vector<int32_t>{4, 2, 1, 8}));
}

TEST(GShellITest, NormalsAreSmoothedPerNormalIndexAndHolesTakeTheirFacesNormal)
{
    // Face 0 in z = 0 with a hole, face 1 standing in x = 0; its first corner shares face 0's normal index.
    const std::vector<Point3<float>> points = {{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}, {1, 1, 0},
                                               {1, 2, 0}, {2, 2, 0}, {0, 0, 1}, {0, 4, 1}};
    // One tuple per corner: 0 to 3 are the outer face, 4 to 6 its hole, and 7 to 10 the standing
    // face, so tuple 7 is that face's first corner.
    HeldShellI shell = makeIndexed(points, {4, 0, 1, 2, 3, -3, 4, 5, 6, 4, 0, 7, 8, 3}, true);
    ShellVertexIndexRecord first{};
    shell->getVertexIndexRecord(7, first);
    ASSERT_EQ(first.vertex, 0);
    // Moving one corner of face 1 to normal 0 makes the two faces share an entry, so it has to be
    // summed over both.
    first.normal = 0;
    shell->setVertexIndexRecord(7, first);
    shell->update();

    const PointArray& normals = shell->getNormals();
    ASSERT_EQ(normals.getCount(), 2);
    ShellVertexIndexRecord hole{};
    shell->getVertexIndexRecord(4, hole);
    // The hole's own winding would give -z; it has to take the outer face's +z instead, or its
    // three corners would cancel most of the sum checked below.
    EXPECT_EQ(hole.normal, 0);
    // Normal 0 sums face 0's +z (four corners and three hole corners) and face 1's -x (one corner).
    const Point3<float> blended = Point3<float>{-1, 0, 7}.normalized();
    EXPECT_TRUE(near(normals[0], blended)) << normals[0].x << " " << normals[0].z;
    // Face 1's other three corners still use normal 1, so that entry stays unblended.
    EXPECT_TRUE(near(normals[1], {-1, 0, 0}));
    EXPECT_NE(shell->attributes & GShell::kAttributeNormalsComputed, 0u);
}

TEST(GShellITest, FaceEntriesAreCheckedAgainstTheTuplesAndComponentsWhereRead)
{
    // Tuple 1 names a position that does not exist; face 2 names a tuple that does not exist.
    HeldShellI shell = makeIndexed(unitSquare(), {3, 0, 1, 2, 3, 0, 2, 3}, false);
    shell->setVertexIndexRecord(1, {1000, 1000, 1000, 1000});
    // Four tuples exist, 0 to 3, so the 4 in this list is one past the end.
    shell->appendFaceList(4, std::vector<int32_t>{3, 0, 2, 4}.data());
    shell->update();
    // Only the face naming a missing tuple is dropped. The face through tuple 1 stays, because the
    // tuple itself exists and only its components point at nothing.
    EXPECT_EQ(shell->getFaceCount(), 2);
    BBox box;
    // The missing position is left out of the box; the three remaining corners still span the unit
    // square.
    ASSERT_TRUE(shell->getBBox(box));
    EXPECT_TRUE(near(box.minimum, {0, 0, 0}));
    EXPECT_TRUE(near(box.maximum, {1, 1, 0}));
    const PointArray& normals = shell->getNormals();
    // The index 1000 in tuple 1 must not enlarge the normal array, which stays at the four entries
    // in real use.
    EXPECT_EQ(normals.getCount(), 4);
    ShellVertexRecord record{};
    // Success depends on the tuple number alone: tuple 1 can be read although its components do
    // not exist, while tuple 4 is refused.
    EXPECT_EQ(shell->getVertexRecord(1, record), 0);
    EXPECT_EQ(shell->getVertexRecord(4, record), -1);
    GShell* plain = shell->convertToShell(nullptr, true);
    HeldShell held = HeldShell::adopt(plain);
    // A plain shell has one vertex per tuple, so the tuple with the missing position still takes a
    // slot. Leaving it out would shift the numbers that the faces use.
    EXPECT_EQ(plain->vertices.getCount(), 4);
}

TEST(GShellITest, ConvertingABoxGivesEveryCornerTupleItsOwnVertex)
{
    HeldShellI box = makeIndexed(boxCorners(), kBoxQuads, true);
    ASSERT_EQ(box->tuples.getCount(), 24);
    PointArray uv;
    for (int32_t i = 0; i < 8; ++i)
        uv.append({static_cast<float>(i), 0, 0});
    box->setTexCoordArray(0, uv, 2);
    box->update();
    // The normals are computed before the conversion, so the copy can take them over and must not
    // leave its own normals pending.
    box->getNormals();
    ASSERT_EQ(box->normals.getCount(), 6);

    HeldShell plain = HeldShell::adopt(box->convertToShell(nullptr, true));
    EXPECT_EQ(plain->getType(), GShell::classType());
    EXPECT_EQ(plain->vertices.getCount(), 24);
    EXPECT_EQ(plain->normals.getCount(), 24);
    EXPECT_EQ(plain->texCoords[0].getCount(), 24);
    EXPECT_EQ(plain->getFaceCount(), 6);
    EXPECT_EQ(plain->pending & GShell::kPendingNormals, 0u);
    Array<int32_t> faces;
    plain->getFaceList(faces);
    // Vertex t of the plain shell comes from tuple t, so the face list carries over without
    // renumbering.
    EXPECT_EQ(toVector(faces), toVector(box->faces));
    for (int32_t t = 0; t < 24; ++t) {
        const ShellVertexIndexRecord& r = box->tuples[t];
        EXPECT_TRUE(near(plain->vertices[t], box->vertices[r.vertex]));
        EXPECT_TRUE(near(plain->normals[t], box->normals[r.normal]));
        EXPECT_EQ(plain->texCoords[0][t].x, static_cast<float>(r.texCoord));
    }
    // The box's first face points to -z: all four of its vertices carry that normal.
    EXPECT_TRUE(near(plain->normals[0], {0, 0, -1}));

    HeldShellI indexed;
    // With an indexed shell as the target the sharing survives: 24 tuples over 8 positions and 6
    // normals, instead of 24 of each.
    box->convertToShell(indexed.get(), true);
    EXPECT_EQ(indexed->tuples.getCount(), 24);
    EXPECT_EQ(indexed->vertices.getCount(), 8);
    EXPECT_EQ(indexed->normals.getCount(), 6);

    // Asking for the type it already has returns the box itself, so the result is not adopted; a
    // second owner would release it twice. The cast to the plain type below yields a separate
    // object, which is adopted.
    GvNode* same = box->asType(GShellI::classType(), true);
    EXPECT_EQ(same, box.get());
    HeldShell asShell = HeldShell::adopt(static_cast<GShell*>(box->asType(GShell::classType(), false)));
    EXPECT_EQ(asShell->vertices.getCount(), 24);
    // This conversion was asked for with false, and the result carries no normals.
    EXPECT_TRUE(asShell->normals.isEmpty());
    EXPECT_EQ(box->asType(GPolylineI::classType(), false), nullptr);
}

TEST(GShellITest, CompactKeepsOnlyWhatFacesUseInOrder)
{
    // Position 1 and its tuple are used by no face.
    const std::vector<Point3<float>> points = {{0, 0, 0}, {9, 9, 9}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    HeldShellI shell = makeIndexed(points, {4, 0, 2, 3, 4}, false);
    PointArray colors;
    for (int32_t i = 0; i < 5; ++i)
        colors.append({static_cast<float>(i), 0, 0});
    shell->setColorArray(colors);
    shell->update();

    Held<GShellI> compacted = Held<GShellI>::adopt(shell->compact());
    ASSERT_EQ(compacted->vertices.getCount(), 4);
    EXPECT_TRUE(near(compacted->vertices[1], {1, 0, 0}));
    EXPECT_TRUE(near(compacted->vertices[3], {0, 1, 0}));
    ASSERT_EQ(compacted->colors.getCount(), 4);
    EXPECT_EQ(compacted->colors[1].x, 2.0f);
    // Once position 1 is gone, every later index closes up by one in the tuples as well as in the
    // faces; old tuple 4 becomes 3.
    EXPECT_EQ(tupleList(*compacted), (std::vector<std::vector<int32_t>>{{0, 0, 0, 0},
                                                                       {1, 1, 1, 1},
                                                                       {2, 2, 2, 2},
                                                                       {3, 3, 3, 3}}));
    EXPECT_EQ(toVector(compacted->faces), (std::vector<int32_t>{4, 0, 1, 2, 3}));

    HeldShellI line = HeldShellI::adopt(new GPolylineI);
    // Compacting keeps the concrete type: a polyline must come back as a polyline, not as the base
    // shell.
    EXPECT_NE(rtCast<GPolylineI>(HeldShellI::adopt(line->compact()).get()), nullptr);
}

TEST(GShellITest, ConvertedAndCompactedShellsStayFlipped)
{
    // A counter-clockwise square whose front is its clockwise side: normals to -z, also when the copy's
    // vertices move and its normals are computed again.
    const std::vector<Point3<float>> square = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    HeldShellI shell = makeIndexed(square, {4, 0, 1, 2, 3}, false);
    // By its winding the square would face +z; flipping turns that to -z without reordering the
    // corners.
    shell->flipNormals();
    shell->update();
    shell->getNormals();
    HeldShell plain = HeldShell::adopt(shell->convertToShell(nullptr, true));
    HeldShellI compacted = HeldShellI::adopt(shell->compact());
    for (GShell* copy : {static_cast<GShell*>(plain.get()), static_cast<GShell*>(compacted.get())}) {
        SCOPED_TRACE(copy == plain.get() ? "converted" : "compacted");
        EXPECT_TRUE(near(copy->getNormals()[0], {0, 0, -1}));
        std::vector<Point3<float>> moved = square;
        // The corner moves within the plane, so the right normal is still -z. A copy that had
        // taken over the normals but not the flipped state would now compute +z.
        moved[2] = {2, 2, 0};
        copy->setVertices(4, moved.data());
        copy->update();
        EXPECT_TRUE(near(copy->getNormals()[0], {0, 0, -1}));
    }
}

TEST(GShellITest, AppendedVerticesBecomeTuples)
{
    HeldShellI shell = makeIndexed(unitSquare(), {4, 0, 1, 2, 3}, false);
    PointArray normals(4);
    // One normal per position is set up front, so that the appended vertex has a normal array to
    // extend.
    for (int32_t i = 0; i < 4; ++i)
        normals.writableData()[i] = {0, 0, 1};
    shell->setNormalArray(normals);

    ShellVertexRecord record{};
    record.position = {2, 2, 2};
    record.normal = {1, 0, 0};
    // The return value is the new tuple's number, and all four of its indexes point at the entry
    // just added.
    EXPECT_EQ(shell->appendVertexRecord(record), 4);
    EXPECT_EQ(tupleList(*shell)[4], (std::vector<int32_t>{4, 4, 4, 4}));
    EXPECT_TRUE(near(shell->normals[4], {1, 0, 0}));

    // A position already present is reused and so is its tuple.
    EXPECT_EQ(shell->addVertex({1, 0, 0}, true), 1);
    EXPECT_EQ(shell->addVertex({5, 5, 5}, true), 5);
    EXPECT_EQ(shell->vertices.getCount(), 6);
    // The last vertex was given without a normal, yet the normal array grows with the positions to
    // keep the numbering aligned.
    EXPECT_EQ(shell->normals.getCount(), 6);
    EXPECT_EQ(shell->getVertexCount(), 6);
}

TEST(GShellITest, BuildTangentsGivesEveryTriangleCornerItsOwnTuple)
{
    // The second face has only two corners and so yields no triangle; just the quad's two
    // triangles remain, with six corners.
    HeldShellI shell = makeIndexed(unitSquare(), {4, 0, 1, 2, 3, 2, 0, 1}, false);
    PointArray uv;
    for (const Point3<float>& p : unitSquare())
        uv.append(p);
    PointArray tangents;
    PointArray binormals;
    // The uv array is both input and output: it goes in with one entry per position and comes back
    // with one per triangle corner.
    EXPECT_EQ(shell->buildTangents(uv, tangents, binormals), 0);
    EXPECT_EQ(shell->tuples.getCount(), 6);
    EXPECT_EQ(toVector(shell->faces), (std::vector<int32_t>{3, 0, 1, 2, 3, 3, 4, 5}));
    // Corner 4 is the middle of triangle (0, 2, 3), so position, normal and colour stay at 2,
    // while the texture index becomes the corner's own number because uv now has an entry for each
    // corner.
    EXPECT_EQ(tupleList(*shell)[4], (std::vector<int32_t>{2, 2, 2, 4}));
    ASSERT_EQ(uv.getCount(), 6);
    EXPECT_TRUE(near(uv[5], {0, 1, 0}));
    ASSERT_EQ(tangents.getCount(), 6);
    for (int32_t i = 0; i < 6; ++i) {
        EXPECT_TRUE(near(tangents[i], {1, 0, 0}));
        // Either sign is accepted, so the test does not fix the handedness of the tangent frame.
        EXPECT_TRUE(near(binormals[i], {0, -1, 0}) || near(binormals[i], {0, 1, 0}));
    }
}

TEST(GShellITest, ColourConversionsGoThroughTheTuples)
{
    HeldShellI shell = makeIndexed(unitSquare(), {3, 0, 1, 2, 3, 0, 2, 3}, true);
    PointArray faceColors;
    faceColors.append({1, 0, 0});
    faceColors.append({0, 0, 1});
    shell->update();
    shell->setFaceColors(faceColors);
    EXPECT_EQ(shell->faceColorsToVertexColors(), 1);
    // Six colours rather than four: positions 0 and 2 belong to both faces, and a colour for each
    // corner keeps red and blue apart there.
    ASSERT_EQ(shell->colors.getCount(), 6);
    EXPECT_TRUE(near(shell->colors[2], {1, 0, 0}));
    EXPECT_TRUE(near(shell->colors[3], {0, 0, 1}));
    EXPECT_EQ(shell->tuples[5].color, 5);

    // Two tuples of face 1 point at a colour that does not exist: the face averages the one that does.
    shell->setVertexIndexRecord(3, {0, 1, 99, 0});
    shell->setVertexIndexRecord(4, {2, 1, -1, 2});
    EXPECT_EQ(shell->vertexColorsToFaceColors(), 1);
    EXPECT_TRUE(near(shell->faceColors[0], {1, 0, 0}));
    // Only tuple 5 still has a valid colour, so the average is taken over one value. Counting the
    // two missing ones as black would give a third of the blue.
    EXPECT_TRUE(near(shell->faceColors[1], {0, 0, 1}));
}

TEST(GShellITest, CopiesKeepTheTuples)
{
    HeldShellI shell = makeIndexed(boxCorners(), kBoxQuads, true);
    HeldShellI copy = HeldShellI::adopt(static_cast<GShellI*>(shell->copyGeometry(nullptr)));
    EXPECT_EQ(copy->tuples.getCount(), 24);
    EXPECT_EQ(copy->vertices.getCount(), 8);
    copy->update();
    EXPECT_EQ(copy->getFaceCount(), 6);

    HeldShell plain;
    // Into a plain shell only the positions arrive, 8 of them, while the face list still holds
    // tuple numbers up to 23.
    shell->copyGeometry(plain.get());
    EXPECT_EQ(plain->vertices.getCount(), 8);
    plain->update();
    // The tuple numbers name vertices a plain shell does not have: those faces go.
    EXPECT_LT(plain->getFaceCount(), 6);
}

TEST(GShellITest, IndexedPolylineFacesAreSegments)
{
    HeldShellI line = HeldShellI::adopt(new GPolylineI);
    EXPECT_EQ(line->primitiveKind, kPrimitiveLineList);
    PointArray points;
    points.resize(3, true);
    line->setVertexArray(points);
    line->setTuples(3, nullptr);
    // The first argument is the length of the list, not the number of faces: a count of 2 and two
    // tuple numbers make one segment. Point 2 belongs to no segment.
    line->setFaces(3, std::vector<int32_t>{2, 0, 1}.data());
    Array<int32_t> list;
    line->getFaceList(list);
    EXPECT_EQ(toVector(list), (std::vector<int32_t>{2, 0, 1}));
    EXPECT_TRUE(line->isPolylineShell());
}

TEST(GShellITest, TheCollisionModelIsOverPositionsAndSkipsHoles)
{
    HeldShellI box = makeIndexed(boxCorners(), kBoxQuads, true);
    box->update();
    EXPECT_EQ(box->buildCollisionModel(), 1);
    ASSERT_NE(box->collisionTriangles, nullptr);
    // Entry 0 holds the number of triangles, two for each of the six quads, and the vertex indexes
    // follow from entry 1, three per triangle, up to entry 36.
    ASSERT_EQ(box->collisionTriangles[0], 12);
    for (int32_t i = 1; i <= 36; ++i) {
        EXPECT_GE(box->collisionTriangles[i], 0);
        // The bound of 8 is the number of positions; tuple numbers would run up to 23.
        EXPECT_LT(box->collisionTriangles[i], 8);
    }
    EXPECT_EQ(box->pending & GShell::kPendingCollision, 0u);

    // A square with a triangular hole, and a tuple whose position does not exist: the hole gives nothing
    // and the triangles over the missing position go.
    const std::vector<Point3<float>> points = {{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0},
                                               {1, 1, 0}, {1, 2, 0}, {2, 2, 0}};
    HeldShellI holed = makeIndexed(points, {4, 0, 1, 2, 3, -3, 4, 5, 6, 3, 0, 1, 7}, false);
    // The tuple list is replaced to make room for an eighth entry, so the seven real ones are
    // written again one by one.
    holed->setTuples(8, nullptr);
    for (int32_t i = 0; i < 7; ++i)
        holed->setVertexIndexRecord(i, {i, i, i, i});
    holed->setVertexIndexRecord(7, {70, 0, 0, 0});
    holed->update();
    holed->buildCollisionModel();
    ASSERT_NE(holed->collisionTriangles, nullptr);
    // The two triangles are the outer square's. The hole is neither cut out nor turned into
    // triangles of its own.
    EXPECT_EQ(holed->collisionTriangles[0], 2);
}

TEST(GShellITest, SplitPartsReadTheParentThroughItsTuples)
{
    HeldShellI box = makeIndexed(boxCorners(), kBoxQuads, true);
    // Four texture entries are fewer than the tuples' indexes 0 to 7 ask for, so half of the box's
    // positions read past the set.
    PointArray uv;
    for (int32_t i = 0; i < 4; ++i)
        uv.append({static_cast<float>(i), 1, 0});
    box->setTexCoordArray(0, uv, 2);
    box->update();
    EXPECT_EQ(box->split(8), 1);
    int32_t partVertices = 0;
    for (GShellPart* part = box->parts.get(); part != nullptr; part = part->next.get()) {
        GShell* sub = part->shell();
        ASSERT_EQ(sub->vertices.getCount(), part->vertexMap.getCount());
        for (int32_t k = 0; k < part->vertexMap.getCount(); ++k) {
            // The part's vertexMap leads from its own vertex number to a tuple number of the
            // parent, not to a position, so every attribute has to be looked up through that
            // tuple.
            const ShellVertexIndexRecord& r = box->tuples[part->vertexMap[k]];
            EXPECT_TRUE(near(sub->vertices[k], box->vertices[r.vertex]));
            EXPECT_TRUE(near(sub->normals[k], box->normals[r.normal]));
            // Texture indexes past the set read as zero.
            const Point3<float> expected = r.texCoord < 4 ? uv[r.texCoord] : Point3<float>{};
            EXPECT_TRUE(near(sub->texCoords[0][k], expected));
        }
        partVertices += sub->vertices.getCount();
    }
    // The parts together hold as many vertices as the box has tuples, not as many as it has
    // positions.
    EXPECT_EQ(partVertices, 24);
}

TEST(GShellITest, TheTessellatorReadsTuplePositions)
{
    if (!gluLoad())
        GTEST_SKIP() << "the polygon tessellator is not available";
    // A concave L of area 3 whose tuples name the positions out of order, so the face read without the
    // tuples would be another, self-crossing polygon.
    const std::vector<Point3<float>> points = {{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}, {1, 2, 0}, {0, 2, 0}};
    HeldShellI shell = makeIndexed(points, {6, 1, 3, 5, 0, 4, 2}, false);
    // Indexed by tuple number. The face visits tuples 1, 3, 5, 0, 4, 2, which map to positions 0,
    // 1, 2, 3, 4, 5 and so trace the L in order.
    const int32_t positionOf[6] = {3, 0, 5, 1, 4, 2};
    for (int32_t t = 0; t < 6; ++t)
        shell->setVertexIndexRecord(t, {positionOf[t], 0, 0, 0});
    shell->update();
    Array<int32_t> triangles;
    Array<int32_t> faceMap;
    const int32_t count = shell->triangulate(triangles, faceMap, true);
    ASSERT_GT(count, 0);
    float area = 0.0f;
    for (int32_t i = 0; i < count; ++i) {
        // Each triangle takes four entries, its corner count and then three tuple numbers, hence
        // the stride of 4 and the offset of 1.
        const Point3<float>* p[3] = {shell->tuplePosition(triangles[4 * i + 1]),
                                     shell->tuplePosition(triangles[4 * i + 2]),
                                     shell->tuplePosition(triangles[4 * i + 3])};
        ASSERT_TRUE(p[0] != nullptr && p[1] != nullptr && p[2] != nullptr);
        // The absolute value makes the sum independent of winding. The L measures 2 by 1 plus 1 by
        // 1, which is 3.
        area += 0.5f * std::fabs(((*p[1] - *p[0]).cross(*p[2] - *p[0])).z);
    }
    EXPECT_NEAR(area, 3.0f, 1e-4f);
}

// Flat face sets shade each face through its own normal entry, sized by the builder before it is computed;
// cut into triangles, those entries must still come out as the face's normal.
TEST(GShellITest, AFlatShellCutInPlaceKeepsEachFacesNormal)
{
    if (!gluLoad())
        GTEST_SKIP() << "the polygon tessellator is not available";
    // A concave L facing +z, then a square facing +x.
    const std::vector<Point3<float>> points = {{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}, {1, 2, 0},
                                               {0, 2, 0}, {3, 0, 0}, {3, 1, 0}, {3, 1, 1}, {3, 0, 1}};
    HeldShellI shell = makeIndexed(points, {6, 0, 1, 2, 3, 4, 5, 4, 6, 7, 8, 9}, true);
    shell->addAttributes(GShell::kAttributeFlat);
    // The normal array gets its two entries before anything has computed them, one per face, so
    // its size alone must not be taken to mean that the normals are ready.
    shell->normals.resize(2, true, true);
    shell->update();
    EXPECT_EQ(shell->triangulateInPlace(), 0);
    // The L with six corners gives four triangles and the square two. No vertices are added, so
    // the ten tuples remain.
    ASSERT_EQ(shell->getFaceCount(), 6);
    ASSERT_EQ(shell->getVertexCount(), 10);
    shell->getNormals();
    for (int32_t t = 0; t < 10; ++t) {
        ShellVertexRecord record{};
        ASSERT_EQ(shell->getVertexRecord(t, record), 0);
        // Tuples 0 to 5 are the corners of the L and 6 to 9 those of the square, in face order.
        const Point3<float> facing = t < 6 ? Point3<float>{0, 0, 1} : Point3<float>{1, 0, 0};
        EXPECT_TRUE(near(record.normal, facing)) << "tuple " << t;
    }
}

TEST(GShellITest, VerticesTheTessellatorAddsMixTheSourcesThroughTheirTuples)
{
    if (!gluLoad())
        GTEST_SKIP() << "the polygon tessellator is not available";
    // A bow tie crossing itself at (1, 1); tuples 0 and 1 share texture entry 0, tuples 2 and 3 entry 3.
    const std::vector<Point3<float>> points = {{0, 0, 0}, {2, 2, 0}, {2, 0, 0}, {0, 2, 0}};
    HeldShellI shell = makeIndexed(points, {4, 0, 1, 2, 3}, false);
    const int32_t texOf[4] = {0, 0, 3, 3};
    for (int32_t t = 0; t < 4; ++t)
        shell->setVertexIndexRecord(t, {t, t, t, texOf[t]});
    PointArray squares;
    // The entries are 0, 1, 4 and 9, so reading by vertex number instead of texture index would
    // average to 3.5 and not 4.5.
    for (int32_t i = 0; i < 4; ++i)
        squares.append({static_cast<float>(i * i), 0, 0});
    shell->setTexCoordArray(0, squares, 2);
    shell->setTexCoordArray(1, squares, 2);
    shell->update();
    EXPECT_EQ(shell->triangulateInPlace(), 0);
    // The crossing adds a single tuple, number 4, after the four original ones.
    ASSERT_EQ(shell->tuples.getCount(), 5);
    const ShellVertexIndexRecord& added = shell->tuples[4];
    EXPECT_TRUE(near(shell->vertices[added.vertex], {1, 1, 0}));
    // Both sets are read through the same texture index, so the second must have grown along with
    // the first; this is checked before it is indexed.
    ASSERT_LT(added.texCoord, shell->texCoords[1].getCount());
    // (0 + 0 + 9 + 9) / 4 in both sets, read at the texture indexes of the four corners.
    EXPECT_NEAR(shell->texCoords[0][added.texCoord].x, 4.5f, 1e-4f);
    EXPECT_NEAR(shell->texCoords[1][added.texCoord].x, 4.5f, 1e-4f);
}

TEST(GShellITest, TheDumpWritesOneIndexListPerAttribute)
{
    testsupport::TempFolder folder{"shellidump"};
    const std::filesystem::path path = folder.file("shell.wrl");
    auto dump = [&](GShell& shell, bool vrml2) {
        {
            // The writer lives in its own block, so it is destroyed before the file is opened for
            // reading.
            GioTraversal writer(path.wstring().c_str());
            writer.setFormat(GioTraversal::kVrml97);
            shell.writeVrml(writer.stream, vrml2);
        }
        // Binary mode keeps the line breaks as they were written, since the checks below compare
        // text that contains them.
        std::ifstream file(path, std::ios::binary);
        std::stringstream bytes;
        bytes << file.rdbuf();
        return bytes.str();
    };
    HeldShellI shell = makeIndexed(unitSquare(), {3, 0, 1, 2, 3, 0, 2, 3}, true);
    PointArray uv;
    for (int32_t i = 0; i < 4; ++i)
        uv.append({0.5f, 0.5f, 0});
    shell->setTexCoordArray(0, uv, 2);
    shell->update();
    shell->getNormals();
    const std::string vrml2 = dump(*shell, true);
    EXPECT_NE(vrml2.find("# ShellI Vertices = 4, Faces = 2"), std::string::npos) << vrml2;
    // The lists hold indexes into each attribute's own array, with -1 closing a face. Written as
    // tuple numbers, the second face would read 3, 4, 5.
    EXPECT_NE(vrml2.find("coordIndex [\n\t\t 0, 1, 2, -1,\n\t\t 0, 2, 3, -1]"), std::string::npos) << vrml2;
    EXPECT_NE(vrml2.find("normalIndex [\n\t\t 0, 0, 0, -1,\n\t\t 1, 1, 1, -1]"), std::string::npos) << vrml2;
    EXPECT_NE(vrml2.find("texCoordIndex [\n\t\t 0, 1, 2, -1,\n\t\t 0, 2, 3, -1]"), std::string::npos) << vrml2;
    // No colours have been set yet, so no colour list may appear, even though the tuples do carry
    // colour indexes.
    EXPECT_EQ(vrml2.find("colorIndex"), std::string::npos);

    PointArray colors;
    colors.append({1, 0, 0});
    shell->setColorArray(colors);
    const std::string vrml1 = dump(*shell, false);
    // In the older dialect the same lists go by other names, materialIndex for colours and
    // textureCoordIndex for texture coordinates.
    EXPECT_NE(vrml1.find("materialIndex ["), std::string::npos) << vrml1;
    EXPECT_NE(vrml1.find("textureCoordIndex ["), std::string::npos) << vrml1;
}

}  // namespace
