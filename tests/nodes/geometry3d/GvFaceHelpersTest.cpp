/*
 * Checks the helpers that attach texture coordinates to a shell, the one that turns coordIndex
 * lists into the faces and tuples of an indexed shell, and the test of which side of a plane the
 * eye is on. Each test makes a fresh shell, runs a helper on it and reads the shell's public
 * arrays. A face list is a run of faces, each written as a corner count followed by that many
 * numbers; in an indexed shell these number tuples, not coordinates. The handles own the nodes,
 * and the shell references taken from them are only borrowed.
 */
#include "nodes/geometry/GvFaceHelpers.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/BBox.h"
#include "geometry/GShell.h"
#include "geometry/GShellI.h"
#include "support/RecordingBrowserServices.h"
#include "support/RecordingReporter.h"
#include "traversal/GGeometryTraversal.h"
#include "nodes/geometry/GvCoordinate.h"
#include "nodes/shape/GvMaterial.h"
#include "nodes/geometry/GvMultiTextureCoordinate.h"
#include "nodes/geometry/GvTextureCoordinate.h"
#include "nodes/texturing/GvTextureCoordinate3D.h"
#include "nodes/texturing/GvTextureCoordinate4D.h"

namespace {

// A quad of four vertices.
GvNodeHandle newQuad()
{
    const Point3<float> points[] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    // The leading 4 is the corner count of the face, so the list has five entries for four
    // vertices, which is the 5 passed below.
    const int32_t faces[] = {4, 0, 1, 2, 3};
    return GvNodeHandle(GShell::constructWithFaces(4, points, 5, faces));
}

// Entry i gets s = i and t = 0.5, so a test can read from x which source entry reached a vertex.
GvNodeHandle newTexCoord(int32_t n)
{
    GvNodeHandle hold(new GvTextureCoordinate);
    auto& node = static_cast<GvTextureCoordinate&>(*hold);
    for (int32_t i = 0; i < n; ++i) {
        const float st[] = {static_cast<float>(i), 0.5f};
        node.point.set1Value(i, st);
    }
    return hold;
}

// The cast is unchecked: the handle must hold a GShell and must outlive the returned reference.
GShell& shellOf(GvNodeHandle& hold)
{
    return static_cast<GShell&>(*hold);
}

TEST(ApplyTexCoordNode, PlainCoordinatesMustCoverEveryVertex)
{
    GvNodeHandle hold = newQuad();
    GShell& shell = shellOf(hold);
    // Three entries for four vertices are refused as a whole and set 0 stays empty. The padding
    // done for multi-texture entries does not apply to a plain node.
    GvNodeHandle shortList = newTexCoord(3);
    EXPECT_FALSE(applyTexCoordNode(&shell, shortList.get()));
    EXPECT_EQ(shell.texCoords[0].getCount(), 0);

    GvNodeHandle fullList = newTexCoord(4);
    EXPECT_TRUE(applyTexCoordNode(&shell, fullList.get()));
    ASSERT_EQ(shell.texCoords[0].getCount(), 4);
    // The last vertex has s = 3, so the entries were taken in order.
    EXPECT_FLOAT_EQ(shell.texCoords[0][3].x, 3.0f);
    EXPECT_EQ(shell.getTexCoordDimension(0), 2);
    EXPECT_EQ(shell.texCoordSetCount, 1u);

    // A null node is a valid request: it removes the set applied above, brings the count back to 0
    // and still answers true.
    EXPECT_TRUE(applyTexCoordNode(&shell, nullptr));
    EXPECT_EQ(shell.texCoords[0].getCount(), 0);
    EXPECT_EQ(shell.texCoordSetCount, 0u);

    // A node that holds no texture coordinates and a null shell are both answered with false.
    GvNodeHandle material(new GvMaterial);
    EXPECT_FALSE(applyTexCoordNode(&shell, material.get()));
    EXPECT_FALSE(applyTexCoordNode(nullptr, fullList.get()));
}

TEST(ApplyTexCoordNode, MultiTextureEntriesFillTheirSets)
{
    GvNodeHandle hold = newQuad();
    GShell& shell = shellOf(hold);
    GvNodeHandle multiHold(new GvMultiTextureCoordinate);
    auto& multi = static_cast<GvMultiTextureCoordinate&>(*multiHold);

    // A short 2D list is padded with zeros; 3D coordinates and a Coordinate give 3-component sets.
    GvNodeHandle two = newTexCoord(2);
    GvNodeHandle threeHold(new GvTextureCoordinate3D);
    // The z values 3, 6, 9, 1 make the third component recognisable: entry 1 must show up below as
    // z = 6.
    const Point3<float> strs[] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {1, 1, 1}};
    static_cast<GvTextureCoordinate3D&>(*threeHold).point.setValues(4, strs);
    GvNodeHandle coordHold(new GvCoordinate);
    static_cast<GvCoordinate&>(*coordHold).point.setValues(4, strs);
    // The order of appending decides the set number: the 2D list becomes set 0, the 3D node set 1
    // and the Coordinate set 2.
    multi.coord.append(two.get());
    multi.coord.append(threeHold.get());
    multi.coord.append(coordHold.get());

    EXPECT_TRUE(applyTexCoordNode(&shell, multiHold.get()));
    EXPECT_EQ(shell.texCoordSetCount, 3u);
    ASSERT_EQ(shell.texCoords[0].getCount(), 4);
    // Vertex 1 still has its own entry, with s = 1. Vertex 3 lies past the two entries of the
    // list, so the next line expects the padding zero instead of 3.
    EXPECT_FLOAT_EQ(shell.texCoords[0][1].x, 1.0f);
    EXPECT_FLOAT_EQ(shell.texCoords[0][3].x, 0.0f);
    EXPECT_EQ(shell.getTexCoordDimension(1), 3);
    EXPECT_FLOAT_EQ(shell.texCoords[1][1].z, 6.0f);
    EXPECT_EQ(shell.getTexCoordDimension(2), 3);

    // 4D coordinates have no 12-byte layout.
    GvNodeHandle fourHold(new GvTextureCoordinate4D);
    const Point4<float> strq[] = {{1, 2, 3, 4}};
    static_cast<GvTextureCoordinate4D&>(*fourHold).point.setValues(1, strq);
    multi.coord.append(fourHold.get());
    // One entry that cannot be used makes the whole call answer false, although the three before
    // it were accepted a moment ago.
    EXPECT_FALSE(applyTexCoordNode(&shell, multiHold.get()));
}

TEST(ApplyTexCoordNode, MultiTextureUsesTheFirstEightEntriesOnly)
{
    GvNodeHandle hold = newQuad();
    GShell& shell = shellOf(hold);
    GvNodeHandle multiHold(new GvMultiTextureCoordinate);
    auto& multi = static_cast<GvMultiTextureCoordinate&>(*multiHold);
    GvNodeHandle list = newTexCoord(4);
    GvNodeHandle material(new GvMaterial);
    for (int32_t i = 0; i < 8; ++i)
        multi.coord.append(list.get());
    // Entries past the eighth are never looked at, not even a wrong one.
    for (int32_t i = 0; i < 3; ++i)
        multi.coord.append(material.get());
    EXPECT_TRUE(applyTexCoordNode(&shell, multiHold.get()));
    // Eleven entries are in the list, yet the count stops at 8, so the last set is number 7.
    EXPECT_EQ(shell.texCoordSetCount, 8u);
    EXPECT_EQ(shell.texCoords[7].getCount(), 4);
}

// Five positions: a unit square and a point above its centre.
GvNodeHandle newPositions()
{
    // No handle holds the new shell until the return statement wraps it, so nothing may leave the
    // function before that.
    auto* shell = new GShellI;
    const Point3<float> points[] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0.5f, 0.5f, 1}};
    shell->setVertices(5, points);
    return GvNodeHandle(shell);
}

Array<int32_t> listOf(std::initializer_list<int32_t> values)
{
    Array<int32_t> list;
    for (const int32_t v : values)
        list.append(v);
    return list;
}

// Copies the face list into a vector so that gtest can compare it by value and print it on a
// mismatch.
std::vector<int32_t> facesOf(GShellI& shell)
{
    return std::vector<int32_t>(shell.faces.begin(), shell.faces.end());
}

TEST(BuildIndexedFaces, FaceEndsAndTheListEnd)
{
    testsupport::RecordingReporter reporter;
    const Array<int32_t> none;
    struct Case {
        // The numbers live in an array tied to the table's own braced initializer. A Case copied
        // to outlive the table would refer to numbers that are gone.
        std::initializer_list<int32_t> coordIndex;
        std::vector<int32_t> faces;
        size_t warnings;
    };
    const Case cases[] = {
        // A trailing -1 opens no empty face; a list without one still closes its last face.
        {{0, 1, 2, -1}, {3, 0, 1, 2}, 0},
        {{0, 1, 2, -1, 2, 3, 0}, {3, 0, 1, 2, 3, 2, 3, 0}, 0},
        // A short last face is dropped at the list's end.
        {{0, 1, 2, -1, 3, 4}, {3, 0, 1, 2}, 1},
        // An index equal to the coordinate count is skipped; the face keeps the others.
        {{0, 5, 1, 2, -1}, {3, 0, 1, 2}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::vector<int32_t>(c.coordIndex)));
        reporter.clear();
        // Tuples are numbered in the order of first use. With nothing bound per face and no index
        // lists, corners at one coordinate merge, so in this table the expected tuple numbers
        // equal the coordinate indexes.
        GvNodeHandle hold = newPositions();
        auto& shell = static_cast<GShellI&>(*hold);
        EXPECT_EQ(buildIndexedFaces(shell, false, false, false, false, true, false, 0.0f, listOf(c.coordIndex),
                                    none, none, none, &reporter),
                  0);
        EXPECT_EQ(facesOf(shell), c.faces);
        EXPECT_EQ(reporter.warnings().size(), c.warnings) << reporter.all();
    }
}

TEST(BuildIndexedFaces, BindingsFollowTheirListsAndFlags)
{
    const Array<int32_t> none;
    GvNodeHandle hold = newPositions();
    auto& shell = static_cast<GShellI&>(*hold);
    // Per-face normals and colours; texture indexes from their list, a negative entry taking the default.
    buildIndexedFaces(shell, true, true, false, false, true, false, 0.0f, listOf({0, 1, 2, -1, 0, 2, 3, -1}), none,
                      none, listOf({7, 6, -1, -1, 5, 4, 3}), nullptr);
    // Two triangles give six tuples although they share coordinates 0 and 2, because their normal
    // and colour indexes are the face numbers and so differ.
    ASSERT_EQ(shell.tuples.getCount(), 6);
    // The texture list runs parallel to coordIndex, separators included: 7, 6, -1 belong to the
    // first face, the next -1 sits beside its end mark, and 5, 4, 3 belong to the second face. The
    // third corner has -1 and falls back to 2, here both its coordinate index and its place in the
    // list.
    EXPECT_EQ(shell.tuples[2].texCoord, 2);
    EXPECT_EQ(shell.tuples[0].texCoord, 7);
    // Tuple 3 is the first corner of the second face, so its normal and colour are face number 1.
    EXPECT_EQ(shell.tuples[3].normal, 1);
    EXPECT_EQ(shell.tuples[3].color, 1);
    EXPECT_EQ(shell.normals.getCount(), 2);

    // The colour list is used only when asked for.
    GvNodeHandle again = newPositions();
    auto& second = static_cast<GShellI&>(*again);
    // The fourth argument switches the colour list on; the normal list stays off and empty, so
    // only the colour index changes to 4.
    buildIndexedFaces(second, false, false, true, false, true, false, 0.0f, listOf({0, 1, 2, -1}),
                      listOf({4, 4, 4}), none, none, nullptr);
    EXPECT_EQ(second.tuples[0].color, 4);
    EXPECT_EQ(second.tuples[0].normal, 0);
}

TEST(BuildIndexedFaces, CornersMergeOnlyWhereAllFourIndexesAgree)
{
    const Array<int32_t> none;
    struct Case {
        const char* what;
        bool normalPerFace;
        bool colorPerFace;
        std::initializer_list<int32_t> coordIndex;
        std::initializer_list<int32_t> colorIndex;
        std::vector<int32_t> faces;
        int32_t tuples;
    };
    // In the fourth case the second face names coordinates 2, 3, 4, 3 and gets tuples 3, 4, 5 and
    // then 4 again, since its corners share one face normal; 3 + 3 + 3 makes 9. In the last case
    // coordinate 0 comes twice in the first face, but with colours 0 and 3, so it needs two tuples
    // and the total is 4 + 3 = 7.
    const Case cases[] = {
        {"shared vertex normals merge across faces", false, false, {0, 1, 2, -1, 0, 2, 3}, {}, {3, 0, 1, 2, 3, 0, 2, 3}, 4},
        {"face normals keep faces apart", true, false, {0, 1, 2, -1, 0, 2, 3}, {}, {3, 0, 1, 2, 3, 3, 4, 5}, 6},
        {"face colours keep faces apart", false, true, {0, 1, 2, -1, 0, 2, 3}, {}, {3, 0, 1, 2, 3, 3, 4, 5}, 6},
        {"a face naming a coordinate twice merges it", true, false, {0, 1, 2, -1, 2, 3, 4, 3, -1, 0, 1, 3},
         {}, {3, 0, 1, 2, 4, 3, 4, 5, 4, 3, 6, 7, 8}, 9},
        {"unless a colour tells the corners apart", true, false, {0, 1, 2, 0, -1, 1, 2, 3}, {0, 1, 2, 3, 4, 5, 6},
         {4, 0, 1, 2, 3, 3, 4, 5, 6}, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GvNodeHandle hold = newPositions();
        auto& shell = static_cast<GShellI&>(*hold);
        const Array<int32_t> colors = listOf(c.colorIndex);
        // The colour list is switched on just when the case supplies one, so an empty list leaves
        // the default colour binding in force.
        buildIndexedFaces(shell, c.normalPerFace, c.colorPerFace, !colors.isEmpty(), false, true, false, 0.0f,
                          listOf(c.coordIndex), colors, none, none, nullptr);
        EXPECT_EQ(facesOf(shell), c.faces);
        EXPECT_EQ(shell.tuples.getCount(), c.tuples);
        // Compares each pair of tuples once. A missed merge would show here even if the expected
        // count had been written down wrongly.
        for (int32_t t = 0; t < shell.tuples.getCount(); ++t) {
            for (int32_t u = 0; u < t; ++u) {
                const ShellVertexIndexRecord& a = shell.tuples[t];
                const ShellVertexIndexRecord& b = shell.tuples[u];
                EXPECT_FALSE(a.vertex == b.vertex && a.normal == b.normal && a.color == b.color &&
                             a.texCoord == b.texCoord)
                    << "tuples " << u << " and " << t << " are equal";
            }
        }
    }
}

TEST(BuildIndexedFaces, AHugeNormalIndexDoesNotSizeTheNormals)
{
    const Array<int32_t> none;
    GvNodeHandle hold = newPositions();
    auto& shell = static_cast<GShellI&>(*hold);
    buildIndexedFaces(shell, false, false, false, true, true, false, 0.0f, listOf({0, 1, 2, -1}), none,
                      listOf({0, 2000000000, 1}), none, nullptr);
    // The index is kept in the tuple exactly as given, but the normals must not grow to reach it:
    // at 12 bytes a normal that would take about 24 GB. The limit of 5 is the number of positions.
    EXPECT_EQ(shell.tuples[1].normal, 2000000000);
    EXPECT_LE(shell.normals.getCount(), 5);
}

TEST(BuildIndexedFaces, SmoothingSharesNormalsAcrossAGentleFold)
{
    const Array<int32_t> none;
    GvNodeHandle hold = newPositions();
    auto& shell = static_cast<GShellI&>(*hold);
    // Four faces of the pyramid over the square meet at 0.9 radians or more.
    const Array<int32_t> pyramid = listOf({0, 1, 4, -1, 1, 2, 4, -1, 2, 3, 4, -1, 3, 0, 4, -1});
    buildIndexedFaces(shell, false, false, false, false, true, true, 3.0f, pyramid, none, none, none, nullptr);
    // Neighbouring sides have normals about 1.37 radians apart and opposite sides about 2.21. An
    // angle of 3.0 therefore joins all of them, leaving one tuple for each of the five positions,
    // while 0.1 joins none and keeps 4 x 3 = 12 corners apart.
    EXPECT_EQ(shell.tuples.getCount(), 5);
    GvNodeHandle sharpHold = newPositions();
    auto& sharp = static_cast<GShellI&>(*sharpHold);
    buildIndexedFaces(sharp, false, false, false, false, true, true, 0.1f, pyramid, none, none, none, nullptr);
    EXPECT_EQ(sharp.tuples.getCount(), 12);
}

TEST(ApplyTexCoordGenerator, MultiTexturePadsShortListsAfterAWarning)
{
    testsupport::RecordingReporter reporter;
    RecordingBrowserServices services;
    // The generator reaches the reporter through the traversal's browser, so both links must be
    // set before the call.
    services.reporter = &reporter;
    GGeometryTraversal traversal;
    traversal.browser = &services;

    GvNodeHandle hold = newQuad();
    GShell& shell = shellOf(hold);
    GvNodeHandle multiHold(new GvMultiTextureCoordinate);
    auto& multi = static_cast<GvMultiTextureCoordinate&>(*multiHold);
    GvNodeHandle two = newTexCoord(2);
    multi.coord.append(two.get());
    GvNodeHandle material(new GvMaterial);
    multi.coord.append(material.get());
    EXPECT_TRUE(applyTexCoordGenerator(traversal, &shell, multiHold.get()));
    // The material in second place adds no set and does not fail the call, so the count stays at
    // 1. The two given entries are still filled up to the four vertices.
    EXPECT_EQ(shell.texCoordSetCount, 1u);
    EXPECT_EQ(shell.texCoords[0].getCount(), 4);
    EXPECT_TRUE(reporter.saw(L" to few texture coordinates 2  Required : 4"));

    // A plain TextureCoordinate is not a generator.
    EXPECT_FALSE(applyTexCoordGenerator(traversal, &shell, two.get()));
}

TEST(EyeOnPlaneSide, SignOfTheEyesDistance)
{
    GGeometryTraversal traversal;
    traversal.eye = {0.0f, 0.0f, 5.0f};
    // With the eye at z = 5 the signed distance is 5 - 1 = 4, so it lies on the positive side. The
    // second argument asks for the opposite side, hence false there.
    const Plane facing{{0.0f, 0.0f, 1.0f}, -1.0f};
    EXPECT_TRUE(isEyeOnPlaneSide(traversal, false, facing));
    EXPECT_FALSE(isEyeOnPlaneSide(traversal, true, facing));
    // Here the distance is 5 - 5 = 0: an eye exactly in the plane is on neither side.
    const Plane through{{0.0f, 0.0f, 1.0f}, -5.0f};
    EXPECT_FALSE(isEyeOnPlaneSide(traversal, false, through));
    EXPECT_FALSE(isEyeOnPlaneSide(traversal, true, through));
}

}  // namespace
