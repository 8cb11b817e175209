// Polygon, polyline and point shells and the pattern face-list builders.

#include <gtest/gtest.h>

#include <vector>

#include "ShellTestSupport.h"
#include "geometry/GPatternFaces.h"
#include "geometry/GPoints.h"
#include "geometry/GPolygon.h"
#include "geometry/GPolyline.h"
#include "geometry/GShellPart.h"

namespace {

using shelltest::Held;
using shelltest::toVector;

TEST(GPatternFaces, GridQuadsAndTriangles)
{
    Array<int32_t> out;
    EXPECT_EQ(makeGridFaces(2, 3, true, out), 10);
    EXPECT_EQ(toVector(out), (std::vector<int32_t>{4, 0, 3, 4, 1, 4, 1, 4, 5, 2}));
    EXPECT_EQ(makeGridFaces(2, 2, false, out), 8);
    EXPECT_EQ(toVector(out), (std::vector<int32_t>{3, 0, 2, 1, 3, 1, 2, 3}));
    for (const auto& [rows, columns] : std::vector<std::pair<int32_t, int32_t>>{{1, 5}, {5, 1}, {0, 0}, {-3, 4}})
        EXPECT_EQ(makeGridFaces(rows, columns, true, out), 0) << rows << " x " << columns;
    EXPECT_TRUE(out.isEmpty());
    // 5 x 46341^2 integers would not fit a 32-bit count.
    EXPECT_EQ(makeGridFaces(46342, 46342, true, out), 0);
}

TEST(GPatternFaces, QuadsAndSegments)
{
    Array<int32_t> out;
    EXPECT_EQ(makeQuadFaces(9, out), 10);
    EXPECT_EQ(toVector(out), (std::vector<int32_t>{4, 0, 1, 2, 3, 4, 4, 5, 6, 7}));

    Array<int32_t> faces;
    const int32_t list[] = {3, 0, 1, 2, 0, 1, 7, -2, 4, 5};
    faces.assign(10, list);
    EXPECT_EQ(facesToSegments(faces, out), 11);
    EXPECT_EQ(toVector(out), (std::vector<int32_t>{2, 0, 1, 2, 1, 2, 1, 7, 2, 4, 5}));
}

TEST(GPolygon, OneFaceOverAllItsVertices)
{
    const std::vector<Point3<float>> points = {{0, 0, 0}, {1, 0, 0}, {2, 1, 0}, {1, 2, 0}, {0, 1, 0}};
    Held<GPolygon> polygon(5, points.data());
    EXPECT_EQ(toVector(polygon->faces), (std::vector<int32_t>{5, 0, 1, 2, 3, 4}));
    EXPECT_EQ(polygon->getFaceCount(), 1);
    EXPECT_EQ(polygon->primitiveKind, kPrimitiveTriangleList);
    // Without points no face names a vertex.
    Held<GPolygon> empty(4, nullptr);
    EXPECT_EQ(toVector(empty->faces), (std::vector<int32_t>{0}));
}

TEST(GPolyline, SegmentsOfOpenFaces)
{
    Held<GPolyline> line;
    EXPECT_EQ(toVector(line->faces), (std::vector<int32_t>{0}));
    EXPECT_EQ(line->texCoordSetCount, 1u);
    EXPECT_EQ(line->primitiveKind, kPrimitiveLineList);
    EXPECT_TRUE(line->isPolylineShell());

    const std::vector<Point3<float>> points = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}};
    line->setVertices(3, points.data());
    const int32_t faces[] = {3, 0, 1, 2};
    line->setFaces(4, faces);
    Array<int32_t> list;
    EXPECT_EQ(line->getFaceList(list), 6);
    EXPECT_EQ(toVector(list), (std::vector<int32_t>{2, 0, 1, 2, 1, 2}));
    // Drawn open: the edge list does not join the last vertex to the first.
    line->buildEdges(true);
    EXPECT_EQ(line->edgeCount, 2);
}

TEST(GPoints, OneFacePerVertex)
{
    const std::vector<Point3<float>> points = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}};
    Held<GPoints> cloud(3, points.data());
    Array<int32_t> list;
    EXPECT_EQ(cloud->getFaceList(list), 6);
    EXPECT_EQ(toVector(list), (std::vector<int32_t>{1, 0, 1, 1, 1, 2}));
    EXPECT_EQ(cloud->primitiveKind, kPrimitivePoints);
    EXPECT_TRUE(cloud->isPointsShell());
    EXPECT_FALSE(cloud->isPolylineShell());
}

TEST(GPatternShells, TypeRecordsCarryTheClassNames)
{
    struct Case {
        RTType type;
        const wchar_t* name;
    };
    const Case cases[] = {{GPolygon::classType(), L"GPolygon"},
                          {GPolyline::classType(), L"GPolyline"},
                          {GPoints::classType(), L"GPoints"}};
    for (const Case& c : cases) {
        EXPECT_STREQ(c.type.name(), c.name);
        RTRoot* object = c.type.createInstance();
        ASSERT_NE(object, nullptr);
        GvNodeHandle held(static_cast<GShell*>(object));
        EXPECT_TRUE(object->isOfType(GShell::classType()));
    }
}

TEST(GPatternShells, SplitPolylineMakesPolylineParts)
{
    std::vector<Point3<float>> points;
    for (int32_t i = 0; i < 8; ++i)
        points.push_back({static_cast<float>(i), 0, 0});
    Held<GPolyline> line;
    line->setVertices(8, points.data());
    const int32_t faces[] = {4, 0, 1, 2, 3, 4, 4, 5, 6, 7};
    line->setFaces(10, faces);
    EXPECT_EQ(line->split(4), 1);
    int32_t count = 0;
    for (GShellPart* part = line->parts.get(); part != nullptr; part = part->next.get()) {
        EXPECT_TRUE(part->shell()->isPolylineShell());
        EXPECT_EQ(part->shell()->getType(), GPolyline::classType());
        ++count;
    }
    EXPECT_EQ(count, 2);
}

}  // namespace
