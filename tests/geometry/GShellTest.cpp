#include "geometry/GShell.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "ShellTestSupport.h"
#include "base/Matrix.h"
#include "geometry/GObject.h"
#include "support/RecordingBrowserServices.h"
#include "support/RecordingReporter.h"
#include "traversal/GVertexBuffer.h"

namespace {

using shelltest::HeldShell;
using shelltest::makeShell;
using shelltest::toVector;
using shelltest::unitSquare;

TEST(GShellConstruction, PlainAndWithFaces)
{
    HeldShell plain;
    EXPECT_EQ(plain->texCoordSetCount, 0u);
    EXPECT_EQ(plain->primitiveKind, kPrimitiveTriangleList);
    EXPECT_EQ(plain->changes, GShell::kChangeInitial);
    EXPECT_EQ(plain->pending, 0u);

    const auto points = unitSquare();
    const int32_t faces[] = {4, 0, 1, 2, 3};
    HeldShell built = HeldShell::adopt(GShell::constructWithFaces(4, points.data(), 5, faces));
    EXPECT_EQ(built->texCoordSetCount, 1u);
    EXPECT_TRUE(built->texCoords[0].isEmpty());
    EXPECT_EQ(built->primitiveKind, kPrimitiveTriangleList);
    EXPECT_NE(built->changes & GShell::kChangeInitial, 0);
    EXPECT_EQ(built->getVertexCount(), 4);
    EXPECT_EQ(toVector(built->faces), (std::vector<int32_t>{4, 0, 1, 2, 3}));
}

TEST(GShellConstruction, TypeRecordsCreateEmptyObjects)
{
    for (RTType type : {GObject::classType(), GShell::classType()}) {
        RTRoot* object = type.createInstance();
        ASSERT_NE(object, nullptr);
        GvNodeHandle held(static_cast<GObject*>(object));
        EXPECT_TRUE(object->isOfType(type));
        EXPECT_TRUE(static_cast<GObject*>(object)->boundingBox().isEmpty());
    }
    EXPECT_STREQ(GShell::classType().typeName(), L"Shell");
}

TEST(GShellUpdateState, FromConstructionAndWithoutChanges)
{
    HeldShell plain;
    EXPECT_EQ(plain->updateState(), 1);
    EXPECT_EQ(plain->pending, 0x1209u);
    EXPECT_EQ(plain->changes, GShell::kChangeMarker);
    plain->changes = 0;
    const uint32_t pending = plain->pending;
    EXPECT_EQ(plain->updateState(), 0);
    EXPECT_EQ(plain->pending, pending);
    EXPECT_EQ(plain->changes, 0);

    HeldShell strips;
    strips->addAttributes(GShell::kAttributeKeepStrips);
    strips->updateState();
    EXPECT_EQ(strips->pending & 0x20u, 0x20u);

    HeldShell built = makeShell(unitSquare(), {4, 0, 1, 2, 3});
    built->updateState();
    EXPECT_EQ(built->pending & 0x1209u, 0x1209u);
    EXPECT_EQ(built->pending & 0x7u, 0x7u);
}

TEST(GShellUpdateState, SameVertexCountRefillsDifferentCountRecreates)
{
    HeldShell shell = makeShell(unitSquare(), {4, 0, 1, 2, 3});
    shell->update();
    shell->changes = 0;
    shell->pending = 0;

    const auto moved = unitSquare();
    shell->setVertices(4, moved.data());
    EXPECT_NE(shell->changes & GShell::kChangeVertices, 0);
    EXPECT_EQ(shell->changes & GShell::kChangeVertexCount, 0);
    shell->updateState();
    EXPECT_NE(shell->pending & GShell::kPendingRefillBuffer, 0u);
    EXPECT_EQ(shell->pending & GShell::kPendingCreateBuffer, 0u);

    shell->changes = 0;
    shell->pending = 0;
    shell->setVertices(3, moved.data());
    EXPECT_NE(shell->changes & GShell::kChangeVertexCount, 0);
    shell->updateState();
    EXPECT_NE(shell->pending & GShell::kPendingCreateBuffer, 0u);
}

TEST(GShellFaceCount, CountsAndAttributes)
{
    struct Case {
        std::vector<int32_t> faces;
        int32_t count;
        bool allTriangles;
        bool holes;
    };
    const std::vector<Case> cases = {
        {{3, 0, 1, 2, 3, 2, 1, 3}, 2, true, false},
        {{4, 0, 1, 2, 3, -3, 4, 5, 6}, 1, false, true},
        {{4, 0, 1, 2, 3, -3, 4, 5, 6, 3, 0, 1, 2}, 2, false, true},
        {{}, 0, true, false},
    };
    std::vector<Point3<float>> points(8, Point3<float>{0, 0, 0});
    for (const Case& c : cases) {
        HeldShell shell = makeShell(points, c.faces);
        shell->addAttributes(GShell::kAttributeAllTriangles | GShell::kAttributeHoles);
        shell->setFaces(static_cast<int32_t>(c.faces.size()), c.faces.data());
        EXPECT_EQ(shell->attributes & (GShell::kAttributeAllTriangles | GShell::kAttributeHoles), 0u);
        EXPECT_EQ(shell->getFaceCount(), c.count);
        EXPECT_EQ((shell->attributes & GShell::kAttributeAllTriangles) != 0, c.allTriangles) << c.faces.size();
        EXPECT_EQ((shell->attributes & GShell::kAttributeHoles) != 0, c.holes) << c.faces.size();
    }
}

TEST(GShellVertices, AddVertexMergesOnlyNearPoints)
{
    HeldShell shell;
    EXPECT_EQ(shell->addVertex({0, 0, 0}, true), 0);
    EXPECT_EQ(shell->addVertex({1, 0, 0}, true), 1);
    // 0.0005 away (squared 2.5e-7) is reused; 0.01 away (squared 1e-4) is appended.
    EXPECT_EQ(shell->addVertex({0.0005f, 0, 0}, true), 0);
    EXPECT_EQ(shell->addVertex({1.01f, 0, 0}, true), 2);
    EXPECT_EQ(shell->getVertexCount(), 3);
    EXPECT_EQ(shell->addVertex({0, 0, 0}, false), 3);
    EXPECT_NE(shell->changes & GShell::kChangeVertices, 0);
}

TEST(GShellVertices, FindVertexPrefersTheLaterOfEquallyNearVertices)
{
    HeldShell shell;
    shell->addVertex({-1, 0, 0}, false);
    shell->addVertex({1, 0, 0}, false);
    shell->addVertex({5, 0, 0}, false);
    float d2 = 0.0f;
    EXPECT_EQ(shell->findVertex({0, 0, 0}, d2), 1);
    EXPECT_FLOAT_EQ(d2, 1.0f);
    HeldShell empty;
    EXPECT_EQ(empty->findVertex({0, 0, 0}, d2), -1);
}

TEST(GShellVertices, AddVerticesMapsEachPoint)
{
    HeldShell shell;
    shell->addVertex({0, 0, 0}, false);
    PointArray points;
    points.append({0, 0, 0});
    points.append({2, 0, 0});
    Array<int32_t> map;
    shell->addVertices(points, true, &map);
    EXPECT_EQ(toVector(map), (std::vector<int32_t>{0, 1}));
    shell->addVertices(points, false, &map);
    EXPECT_EQ(toVector(map), (std::vector<int32_t>{2, 3}));

    Matrix shift;
    shift.initTranslation({0, 10, 0});
    shell->addVertices(points, false, &map, &shift);
    EXPECT_TRUE(shell->vertices[map[1]].equals({2, 10, 0}));
    EXPECT_TRUE(points[1].equals({2, 0, 0}));
}

TEST(GShellVertices, AppendVertexRecordExtendsTheArraysThatHaveData)
{
    HeldShell shell = makeShell(unitSquare(), {4, 0, 1, 2, 3});
    const std::vector<Point3<float>> ones(4, Point3<float>{1, 1, 1});
    shell->setNormals(4, ones.data(), false);
    shell->setTexCoordArray(1, PointArray(), 2);
    PointArray set1;
    set1.assign(4, ones.data());
    shell->setTexCoordArray(1, set1, 2);
    ShellVertexRecord record{};
    record.position = {5, 5, 5};
    record.normal = {0, 0, 1};
    record.texCoords[1] = {0.25f, 0.75f, 0};
    shell->changes = 0;
    EXPECT_EQ(shell->appendVertexRecord(record), 4);
    EXPECT_EQ(shell->changes, 0x411);
    EXPECT_EQ(shell->normals.getCount(), 5);
    EXPECT_TRUE(shell->normals[4].equals({0, 0, 1}));
    EXPECT_TRUE(shell->colors.isEmpty());
    EXPECT_TRUE(shell->texCoords[0].isEmpty());
    EXPECT_TRUE(shell->texCoords[1][4].equals({0.25f, 0.75f, 0}));

    ShellVertexRecord back{};
    shell->getVertexRecord(4, back);
    EXPECT_TRUE(back.position.equals({5, 5, 5}));
    ShellVertexIndexRecord indexes{-1, -1, -1, -1};
    shell->getVertexIndexRecord(4, indexes);
    EXPECT_EQ(indexes.vertex, 4);
    EXPECT_EQ(indexes.normal, 4);
    EXPECT_EQ(indexes.color, -1);
    EXPECT_EQ(indexes.texCoord, -1);
}

TEST(GShellVertices, BorrowedArraysAreCopiedBeforeTheFirstWrite)
{
    std::vector<Point3<float>> corners(8, Point3<float>{0, 0, 0});
    HeldShell shell;
    shell->setVerticesInPlace(8, corners.data());
    EXPECT_EQ(shell->vertices.data(), corners.data());
    shell->setBoxCorners({0, 0, 0}, {2, 2, 2});
    EXPECT_TRUE(corners[7].equals({0, 0, 0}));
    EXPECT_TRUE(shell->vertices[7].equals({1, 1, 1}));

    // Borrowed and negated: an own negated copy, not normalised; copied: negated and normalised.
    std::vector<Point3<float>> up(8, Point3<float>{0, 0, 2});
    shell->setNormalsEx(8, up.data(), false, true);
    EXPECT_TRUE(up[0].equals({0, 0, 2}));
    EXPECT_TRUE(shell->normals[0].equals({0, 0, -2}));
    shell->setNormalsEx(8, up.data(), true, true);
    EXPECT_TRUE(shell->normals[0].equals({0, 0, -1}));
}

TEST(GShellFaceColors, IndexedColorsOutsideThePaletteAreWhite)
{
    HeldShell shell = makeShell(std::vector<Point3<float>>(5, Point3<float>{0, 0, 0}),
                                {3, 0, 1, 2, 3, 0, 2, 3, 3, 0, 3, 4, 3, 1, 2, 3});
    const Point3<float> palette[] = {{1, 0, 0}, {0, 1, 0}};
    const int32_t indexes[] = {0, 5, -1};
    shell->setFaceColorsIndexed(3, indexes, 2, palette);
    ASSERT_EQ(shell->faceColors.getCount(), 4);
    EXPECT_TRUE(shell->faceColors[0].equals({1, 0, 0}));
    EXPECT_TRUE(shell->faceColors[1].equals({1, 1, 1}));
    EXPECT_TRUE(shell->faceColors[2].equals({1, 1, 1}));
    EXPECT_NE(shell->changes & GShell::kChangeFaceData, 0);
    shell->setFaceColorsIndexed(0, indexes, 2, palette);
    EXPECT_TRUE(shell->faceColors.isEmpty());
}

TEST(GShellFaceNormals, GivenNormalsCoverEveryFaceAndStayCurrent)
{
    HeldShell shell = makeShell(std::vector<Point3<float>>(4, Point3<float>{0, 0, 0}),
                                {3, 0, 1, 2, 3, 0, 2, 3, 3, 1, 2, 3});
    const Point3<float> given[] = {{0, 0, 3}};
    shell->setFaceNormals(1, given, true);
    ASSERT_EQ(shell->faceNormals.getCount(), 3);
    EXPECT_TRUE(shell->faceNormals[0].equals({0, 0, 1}));
    EXPECT_EQ(shell->pending & GShell::kPendingFaceNormals, 0u);
    EXPECT_TRUE(shell->getFaceNormals()[0].equals({0, 0, 1}));
}

TEST(GShellTexCoords, SettersRecordSetCountFormatAndDimension)
{
    HeldShell shell;
    EXPECT_EQ(shell->getTexCoordDimension(2), 2);
    PointArray set;
    set.append({0.5f, 0.5f, 0.5f});
    shell->changes = 0;
    shell->setTexCoordArray(2, set, 3);
    EXPECT_EQ(shell->texCoordSetCount, 3u);
    EXPECT_EQ(shell->getTexCoordDimension(2), 3);
    EXPECT_EQ(shell->getTexCoordDimension(0), 2);
    EXPECT_EQ(shell->changes, GShell::kChangeFormat | GShell::kChangeVertexData);

    shell->changes = 0;
    shell->setTexCoordArray(2, set, 3);
    EXPECT_EQ(shell->changes, GShell::kChangeVertexData);

    // Device loss forgets the formats: the set counts as 2 components until set again.
    shell->releaseDeviceObjects();
    EXPECT_EQ(shell->getTexCoordDimension(2), 2);
    EXPECT_NE(shell->pending & GShell::kPendingCreateBuffer, 0u);

    shell->addVertex({1, 2, 3}, false);
    PointArray& created = shell->getTexCoords(5, true);
    EXPECT_EQ(created.getCount(), 1);
    EXPECT_EQ(shell->texCoordSetCount, 6u);

    shell->setTexCoordArray(8, set, 2);
    EXPECT_EQ(shell->texCoordSetCount, 6u);
}

TEST(GShellClone, NewShellKeepsTheDataAndTheSetCount)
{
    HeldShell source = makeShell(unitSquare(), {4, 0, 1, 2, 3});
    PointArray set;
    set.assign(4, unitSquare().data());
    source->setTexCoordArray(1, set, 3);
    const Point3<float> red[] = {{1, 0, 0}};
    source->copyFaceColors(1, red);
    source->getNormals();

    HeldShell copy = HeldShell::adopt(source->clone(nullptr));
    EXPECT_EQ(copy->getType(), GShell::classType());
    EXPECT_EQ(copy->texCoordSetCount, 2u);
    EXPECT_EQ(copy->getTexCoordDimension(1), 3);
    EXPECT_EQ(toVector(copy->faces), toVector(source->faces));
    EXPECT_EQ(copy->normals.getCount(), 4);
    ASSERT_EQ(copy->faceColors.getCount(), 1);
    EXPECT_TRUE(copy->faceColors[0].equals({1, 0, 0}));

    HeldShell target;
    EXPECT_EQ(source->clone(target.get()), target.get());
    EXPECT_EQ(target->getVertexCount(), 4);
    shelltest::Held<GObject> notAShell;
    EXPECT_EQ(source->clone(notAShell.get()), nullptr);
}

TEST(GShellBoxes, UsedBoxIgnoresVerticesNoFaceUses)
{
    HeldShell shell = makeShell({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {9, 9, 9}}, {3, 0, 1, 2});
    BBox all;
    shell->computeBBox(all);
    EXPECT_EQ(all.maximum.x, 9.0f);
    BBox used;
    shell->computeUsedBBox(used);
    EXPECT_EQ(used.maximum.x, 1.0f);
    EXPECT_EQ(used.maximum.z, 0.0f);
    BBox box;
    EXPECT_TRUE(shell->getBBox(box));
    EXPECT_EQ(box.maximum.y, 1.0f);
    EXPECT_TRUE(shell->containsPoint({0.5f, 0.5f, 0}));
    EXPECT_FALSE(shell->containsPoint({9, 9, 9}));

    HeldShell empty;
    EXPECT_FALSE(empty->getBBox(box));
}

TEST(GShellBoxes, BoxCornersRunXFirstThenYThenZ)
{
    std::vector<Point3<float>> eight(8, Point3<float>{0, 0, 0});
    HeldShell shell = makeShell(eight, {});
    shell->setBoxCorners({1, 2, 3}, {2, 4, 6});
    EXPECT_TRUE(shell->vertices[0].equals({0, 0, 0}));
    EXPECT_TRUE(shell->vertices[1].equals({2, 0, 0}));
    EXPECT_TRUE(shell->vertices[2].equals({0, 4, 0}));
    EXPECT_TRUE(shell->vertices[7].equals({2, 4, 6}));

    BBox box;
    box.setToPoint({-1, -1, -1}).extendByPoint({1, 1, 1});
    shell->setBoxFromBBox(box);
    EXPECT_TRUE(shell->vertices[6].equals({-1, 1, 1}));
    EXPECT_EQ(shell->boundingBox().maximum.x, 1.0f);

    HeldShell tooFew = makeShell(unitSquare(), {});
    tooFew->setBoxCorners({0, 0, 0}, {1, 1, 1});
    EXPECT_TRUE(tooFew->vertices[1].equals({1, 0, 0}));
}

TEST(GShellAppend, MergeSharesVerticesAndRemapsFaces)
{
    HeldShell shell = makeShell({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {3, 0, 1, 2});
    HeldShell other = makeShell({{1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {3, 0, 2, 1});
    EXPECT_EQ(shell->appendShell(*other, true, nullptr), 0);
    EXPECT_EQ(shell->getVertexCount(), 4);
    EXPECT_EQ(toVector(shell->faces), (std::vector<int32_t>{3, 0, 1, 2, 3, 1, 3, 2}));
    EXPECT_EQ(shell->getFaceCount(), 2);
}

TEST(GShellAppend, WithoutMergeCarriesPerVertexAndPerFaceData)
{
    HeldShell shell = makeShell({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {3, 0, 1, 2});
    HeldShell other = makeShell({{0, 0, 1}, {1, 0, 1}, {0, 1, 1}}, {3, 0, 1, 2});
    const std::vector<Point3<float>> up(3, Point3<float>{0, 0, 1});
    const std::vector<Point3<float>> red(3, Point3<float>{1, 0, 0});
    shell->setNormals(3, up.data(), false);
    other->setNormals(3, up.data(), false);
    shell->copyColors(3, red.data());
    shell->copyFaceColors(1, red.data());
    other->copyFaceColors(1, up.data());

    EXPECT_EQ(shell->appendShell(*other, false, nullptr), 0);
    EXPECT_EQ(toVector(shell->faces), (std::vector<int32_t>{3, 0, 1, 2, 3, 3, 4, 5}));
    EXPECT_EQ(shell->normals.getCount(), 6);
    // The other shell had no colours: this shell's are kept and sized to the vertices.
    EXPECT_EQ(shell->colors.getCount(), 6);
    ASSERT_EQ(shell->faceColors.getCount(), 2);
    EXPECT_TRUE(shell->faceColors[1].equals({0, 0, 1}));

    // A matrix makes the normals stale: they are dropped, to be computed again.
    Matrix shift;
    shift.initTranslation({0, 0, 5});
    shell->appendShell(*other, false, &shift);
    EXPECT_TRUE(shell->normals.isEmpty());
    EXPECT_EQ(shell->vertices[6].z, 6.0f);
}

TEST(GShellAppend, IndexesOutsideTheOtherShellDropTheirFace)
{
    testsupport::RecordingReporter reporter;
    RecordingBrowserServices browser;
    browser.reporter = &reporter;
    HeldShell shell = makeShell({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {3, 0, 1, 2});
    HeldShell other = makeShell({{0, 0, 1}, {1, 0, 1}, {0, 1, 1}}, {});
    shell->setBrowser(&browser);
    other->setBrowser(&browser);
    // Set directly, so the other shell's own check has not run.
    const int32_t bad[] = {3, 0, 1, 7, 3, 0, 1, 2};
    other->faces.assign(8, bad);
    shell->appendShell(*other, false, nullptr);
    shell->update();
    EXPECT_EQ(toVector(shell->faces), (std::vector<int32_t>{3, 0, 1, 2, 3, 3, 4, 5}));
    EXPECT_EQ(reporter.warnings().size(), 1u);
}

// Face indexes come from outside: a bad one drops its outer face with its holes, and the per-face data of
// the faces that stay keeps its place.
class GShellFaceCheck : public ::testing::Test {
protected:
    GShellFaceCheck() { browser.reporter = &reporter; }

    // A shell of the browser: its dropped faces are reported to the reporter.
    HeldShell reportingShell(const std::vector<Point3<float>>& points, const std::vector<int32_t>& faces)
    {
        HeldShell shell = makeShell(points, faces);
        shell->setBrowser(&browser);
        return shell;
    }

    testsupport::RecordingReporter reporter;
    RecordingBrowserServices browser;
};

TEST_F(GShellFaceCheck, BadIndexDropsTheFaceWithItsHolesAndKeepsPerFaceDataAligned)
{
    std::vector<Point3<float>> points(8, Point3<float>{0, 0, 0});
    for (int32_t i = 0; i < 8; ++i)
        points[i] = {static_cast<float>(i), static_cast<float>(i * i % 5), 0};
    // Face 1 (with its hole) has index 8, outside the 8 vertices.
    HeldShell shell = reportingShell(points, {3, 0, 1, 2, 4, 3, 4, 5, 8, -3, 5, 6, 7, 3, 5, 6, 7});
    const Point3<float> colors[] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    const Point3<float> normals[] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    shell->faceColors.assign(3, colors);
    shell->faceNormals.assign(3, normals);
    shell->facePlanes.resize(3, true);
    shell->facePlanes.writableData()[2].d = 7.0f;

    EXPECT_EQ(shell->update(), 1);
    EXPECT_EQ(toVector(shell->faces), (std::vector<int32_t>{3, 0, 1, 2, 3, 5, 6, 7}));
    EXPECT_EQ(shell->faceCount, 2);
    ASSERT_EQ(shell->faceColors.getCount(), 2);
    EXPECT_TRUE(shell->faceColors[1].equals({0, 0, 1}));
    ASSERT_EQ(shell->faceNormals.getCount(), 2);
    EXPECT_TRUE(shell->faceNormals[1].equals({0, 0, 1}));
    ASSERT_EQ(shell->facePlanes.getCount(), 2);
    EXPECT_EQ(shell->facePlanes[1].d, 7.0f);
    EXPECT_EQ(shell->attributes & GShell::kAttributeHoles, 0u);
    ASSERT_EQ(reporter.warnings().size(), 1u);
    EXPECT_TRUE(reporter.saw(testsupport::Level::Warning, L"0 .. 7"));
}

TEST_F(GShellFaceCheck, ColorIndexFollowsTheFacesAndThePaletteStays)
{
    HeldShell shell = reportingShell(unitSquare(), {3, 0, 1, 2, 3, 0, 2, 9, 3, 0, 2, 3});
    const Point3<float> palette[] = {{1, 0, 0}, {0, 1, 0}};
    const int32_t index[] = {1, 0, 0};
    shell->faceColors.assign(2, palette);
    shell->faceColorIndex.assign(3, index);
    shell->update();
    EXPECT_EQ(toVector(shell->faceColorIndex), (std::vector<int32_t>{1, 0}));
    EXPECT_EQ(shell->faceColors.getCount(), 2);
}

TEST_F(GShellFaceCheck, MalformedListsAreCutToWholeFaces)
{
    struct Case {
        std::vector<int32_t> faces;
        std::vector<int32_t> kept;
    };
    const std::vector<Case> cases = {
        {{3, 0, 1, 2, 4, 0, 1}, {3, 0, 1, 2}},           // the last count runs past the end
        {{-3, 0, 1, 2, 3, 1, 2, 3}, {3, 1, 2, 3}},       // a hole before every face
        {{3, 0, -1, 2, 3, 1, 2, 3}, {3, 1, 2, 3}},       // a negative index
        {{INT32_MIN, 0, 3, 1, 2, 3}, {}},                // a count with no magnitude
    };
    for (const Case& c : cases) {
        HeldShell shell = reportingShell(unitSquare(), c.faces);
        // Checked before anything is derived, with or without an update first.
        shell->getNormals();
        EXPECT_EQ(toVector(shell->faces), c.kept) << c.faces[0];
    }
    EXPECT_EQ(reporter.warnings().size(), cases.size());
}

TEST_F(GShellFaceCheck, FewerVerticesInvalidateFacesThatWereSound)
{
    HeldShell shell = reportingShell(unitSquare(), {3, 0, 1, 2, 3, 0, 2, 3});
    shell->update();
    EXPECT_TRUE(reporter.warnings().empty());
    const auto three = unitSquare();
    shell->setVertices(3, three.data());
    shell->update();
    EXPECT_EQ(toVector(shell->faces), (std::vector<int32_t>{3, 0, 1, 2}));
    EXPECT_EQ(reporter.warnings().size(), 1u);
}

TEST(GShellDeviceObjects, ReleaseDropsTheBufferAndMarksItForCreation)
{
    HeldShell shell = makeShell(unitSquare(), {4, 0, 1, 2, 3});
    GVertexBuffer* buffer = GVertexBuffer::create();
    refAssign(shell->deviceBuffer, buffer);
    shell->buildIndexList(kPrimitiveTriangleList, false);
    shell->releaseDeviceObjects();
    EXPECT_EQ(shell->deviceBuffer, nullptr);
    EXPECT_TRUE(shell->indices.isEmpty());
    EXPECT_NE(shell->pending & GShell::kPendingCreateBuffer, 0u);
    // A buffer still held when the shell goes is released with it (the sanitizer build sees a leak).
    refAssign(shell->deviceBuffer, GVertexBuffer::create());
}

}  // namespace
