/*
 * Checks how a polygon node turns its coord points and coordIndex into a plane and into a shell.
 * The plane test gives a fresh node to planeOf for each table row and builds no shell first. The
 * shell test keeps one node through several buildShell calls and changes coordIndex and then ccw
 * between them, so the ccw checks rest on the index list set earlier. Messages about bad faces
 * reach a recording reporter through the traversal's browser services.
 */
#include "nodes/geometry3d/GvPolygon.h"

#include <gtest/gtest.h>

#include <vector>

#include "geometry/GShell.h"
#include "nodes/geometry/GvCoordinate.h"
#include "support/RecordingBrowserServices.h"
#include "support/RecordingReporter.h"
#include "vrml/GTraversal.h"

namespace {

TEST(PolygonPlane, PlaneOfTheCoordinatesItUses)
{
    // The plane satisfies normal . p + distance = 0: points at z = 2 with normal +z give -2, and
    // the clockwise square at z = 1 with normal -z gives +1. Two points fix no plane, so +z and
    // distance 0 are expected although both lie at z = 5.
    const struct {
        const char* name;
        std::vector<Point3<float>> points;
        std::vector<int32_t> index;
        Point3<float> normal;
        float distance;
    } cases[] = {
        {"two points", {{0, 0, 5}, {1, 0, 5}}, {}, {0, 0, 1}, 0.0f},
        {"first three points", {{0, 0, 2}, {1, 0, 2}, {0, 1, 2}, {9, 9, 9}}, {}, {0, 0, 1}, -2.0f},
        // Newell's plane over the indexed corners, up to the first bad index.
        {"clockwise index", {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}}, {3, 2, 1, 0, -1, 7}, {0, 0, -1}, 1.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GvNodeHandle coordHold(new GvCoordinate);
        static_cast<GvCoordinate&>(*coordHold).point.setValues(static_cast<int32_t>(c.points.size()),
                                                                c.points.data());
        GvNodeHandle hold(new GvPolygon);
        auto& polygon = static_cast<GvPolygon&>(*hold);
        polygon.coord.setValue(coordHold.get());
        polygon.coordIndex.setValues(static_cast<int32_t>(c.index.size()), c.index.data());
        Point3<float> normal{};
        float distance = 0.0f;
        // A true result is required for the two-point row as well, so success does not tell a
        // caller that the plane came from real corners.
        ASSERT_TRUE(polygon.planeOf(normal, distance));
        EXPECT_NEAR(normal.x, c.normal.x, 1e-6f);
        EXPECT_NEAR(normal.y, c.normal.y, 1e-6f);
        EXPECT_NEAR(normal.z, c.normal.z, 1e-6f);
        EXPECT_NEAR(distance, c.distance, 1e-6f);
    }
}

TEST(PolygonBuild, ShellOnlyWithCoordIndexAndItsFaceRules)
{
    testsupport::RecordingReporter reporter;
    RecordingBrowserServices services;
    services.reporter = &reporter;
    GTraversal traversal;
    traversal.browser = &services;
    GvNodeHandle coordHold(new GvCoordinate);
    const Point3<float> corners[] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    static_cast<GvCoordinate&>(*coordHold).point.setValues(4, corners);
    GvNodeHandle hold(new GvPolygon);
    auto& polygon = static_cast<GvPolygon&>(*hold);
    polygon.coord.setValue(coordHold.get());
    // Four valid coordinates are set, yet without coordIndex the call returns 0 and leaves no
    // shell.
    EXPECT_EQ(polygon.buildShell(traversal), 0);
    EXPECT_EQ(polygon.getShell(), nullptr);

    // The first face names corner 0 again at its end, and that repeat is dropped to leave four
    // corners. The second loses index 8, which is outside 0 to 3, and with one corner left it is
    // dropped too.
    const int32_t index[] = {0, 1, 2, 3, 0, -1, 0, 8, -1};
    polygon.coordIndex.setValues(9, index);
    ASSERT_EQ(polygon.buildShell(traversal), 1);
    const GShell& shell = *polygon.getShell();
    EXPECT_EQ(std::vector<int32_t>(shell.faces.begin(), shell.faces.end()), (std::vector<int32_t>{4, 0, 1, 2, 3}));
    EXPECT_NE(shell.attributes & GShell::kAttributeFlat, 0u);
    EXPECT_TRUE(reporter.saw(L"IndexedFaceSet: coordIndex value 8  at list position 7 exceedes max number of "
                             L"coordinates 4"));
    EXPECT_TRUE(reporter.saw(L"IndexedFaceSet: face has only 1 vertices"));

    // The square turns counter-clockwise about +z; with ccw FALSE its front, and its face normal, is on -z.
    for (const bool ccw : {true, false}) {
        polygon.ccw.setValue(ccw);
        // The node still has the shell of the previous build here, so the -1 of the second pass
        // shows that the old normals are not reused.
        ASSERT_EQ(polygon.buildShell(traversal), 1);
        EXPECT_FLOAT_EQ(polygon.getShell()->getFaceNormals()[0].z, ccw ? 1.0f : -1.0f) << "ccw " << ccw;
    }
}

}  // namespace
