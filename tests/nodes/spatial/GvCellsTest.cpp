// Cells and portals: which cells a CellGroup's portal walk reaches, how often and through which planes it
// draws them, and the bounds of the walk.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "nodes/geometry/GvCoordinate.h"
#include "nodes/spatial/DrawProbe.h"
#include "nodes/spatial/GPolygonClip.h"
#include "nodes/spatial/GvCell.h"
#include "nodes/spatial/GvCellGroup.h"
#include "nodes/spatial/GvPortal.h"
#include "support/WorldPlayer.h"

namespace {

// A portal square, its points clockwise as a viewer on +z sees them.
std::string portalSquare(float x0, float x1, float y0, float y1, float z)
{
    auto p = [z](float x, float y) { return std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(z); };
    return "Coordinate { point [ " + p(x0, y1) + ", " + p(x1, y1) + ", " + p(x1, y0) + ", " + p(x0, y0) + " ] }";
}

class CellWorld : public testsupport::WorldPlayer {
protected:
    void SetUp() override { ASSERT_TRUE(attachDevice(64, 48)); }

    // Loads body and places the viewer at eye looking at target.
    ::testing::AssertionResult loadAt(const std::string& body, Point3<float> eye = {0, 0, 10},
                                      Point3<float> target = {0, 0, 0})
    {
        const ::testing::AssertionResult loaded = load(body, nullptr, true, false);
        player->getNavigationCamera().setEyeTargetUp(eye, target, {0, 1, 0}, GCamera::kFitModeFit, 0.8);
        return loaded;
    }

    // The DEF names of activeCells, in order.
    std::string active(const wchar_t* group)
    {
        auto* cells = named<GvCellGroup>(group);
        std::string text;
        for (int32_t i = 0; cells != nullptr && i < cells->activeCells.getCount(); ++i) {
            const GvNode* cell = cells->activeCells.get1Value(i);
            std::wstring name = cell->getName().text() != nullptr ? cell->getName().text() : L"?";
            text += (text.empty() ? "" : " ") + std::string(name.begin(), name.end());
        }
        return text;
    }
};

// A chain A -> B -> C of portals one behind the other, all in view from z = 10.
std::string portalChain(int32_t range)
{
    return "DEF G CellGroup { range " + std::to_string(range) +
           " cells [\n"
           "  DEF C Cell { }\n"
           "  DEF B Cell { portals Portal { cell USE C coord " + portalSquare(-1, 1, -1, 1, -5) + " } }\n"
           "  DEF A Cell { portals Portal { cell USE B coord " + portalSquare(-1, 1, -1, 1, 0) + " } }\n"
           "] children USE A }\n";
}

TEST_F(CellWorld, TheRangeBoundsThePortalDepth)
{
    const struct {
        int32_t range;
        const char* cells;
    } cases[] = {{0, "A"}, {1, "A"}, {2, "A B"}, {3, "A B C"}, {-50, "A B C"}};
    for (const auto& c : cases) {
        SCOPED_TRACE("range " + std::to_string(c.range));
        ASSERT_TRUE(loadAt(portalChain(c.range)));
        ASSERT_TRUE(frames());
        EXPECT_EQ(active(L"G"), c.cells);
    }
    EXPECT_EQ(GvCellGroup::portalDepthLimit(-50, 1.0f), 50);
    EXPECT_EQ(GvCellGroup::portalDepthLimit(-50, 0.5f), 25);
    EXPECT_EQ(GvCellGroup::portalDepthLimit(2147483647, 1.0f), GvCellGroup::kMaxPortalDepth);
    EXPECT_EQ(GvCellGroup::portalDepthLimit(-2147483647 - 1, 1.0f), GvCellGroup::kMaxPortalDepth);
}

TEST_F(CellWorld, APortalSeenFromBehindOrOutOfViewLeadsNowhere)
{
    const std::string behind = "DEF G CellGroup { cells [ DEF B Cell { }\n"
                               "  DEF A Cell { portals [\n"
                               "    Portal { ccw FALSE cell USE B coord " + portalSquare(-1, 1, -1, 1, 0) + " }\n"
                               "    Portal { cell USE B coord " + portalSquare(30, 32, -1, 1, 0) + " }\n"
                               "  ] }\n"
                               "] children USE A }\n";
    ASSERT_TRUE(loadAt(behind));
    ASSERT_TRUE(frames());
    EXPECT_EQ(active(L"G"), "A");
    EXPECT_EQ(named<GvCell>(L"B")->planeSetCount(), 0);
}

TEST_F(CellWorld, TwoPortalsIntoOneCellDrawItTwiceEachTimeCulledByItsPortal)
{
    const std::string world = "DEF G CellGroup { cells [ DEF B Cell { }\n"
                              "  DEF A Cell { portals [\n"
                              "    Portal { cell USE B coord " + portalSquare(-3, -1, -1, 1, 0) + " }\n"
                              "    Portal { cell USE B coord " + portalSquare(1, 3, -1, 1, 0) + " }\n"
                              "  ] }\n"
                              "] children USE A }\n";
    ASSERT_TRUE(loadAt(world));
    std::vector<std::string> log;
    // Behind the left portal only.
    named<GvCell>(L"B")->children.append(new DrawProbe("b", &log, {-2, 0, -5}, {0.5f, 0.5f, 0.5f}));
    named<GvCell>(L"A")->children.append(new DrawProbe("a", &log, {-2, 0, -5}, {0.5f, 0.5f, 0.5f}));
    ASSERT_TRUE(frames());
    EXPECT_EQ(active(L"G"), "A B");
    EXPECT_EQ(joinedLog(log), "a+ b+ b-");
}

TEST_F(CellWorld, APortalOfTwoPointsLiesInTheXyPlaneAndIsNeverSeen)
{
    // Seen from -z the plane 0 0 1 0 faces the viewer, and the clip keeps only the two points.
    const std::string world = "DEF G CellGroup { cells [ DEF B Cell { }\n"
                              "  DEF A Cell { portals DEF P Portal { cell USE B coord Coordinate { "
                              "point [ -1 0 0, 1 0 0 ] } } }\n"
                              "] children USE A }\n";
    ASSERT_TRUE(loadAt(world, {0, 0, -10}, {0, 0, 0}));
    ASSERT_TRUE(frames());
    const Plane& plane = named<GvPortal>(L"P")->portalPlane();
    EXPECT_EQ(plane.normal.x, 0.0f);
    EXPECT_EQ(plane.normal.y, 0.0f);
    EXPECT_EQ(plane.normal.z, 1.0f);
    EXPECT_EQ(plane.d, 0.0f);
    EXPECT_EQ(active(L"G"), "A");
}

TEST(GPolygonClipTest, KeepsTheNegativeSideAndCountsTwoPointsAsNothing)
{
    const Point3<float> triangle[] = {{-1, 0, 0}, {1, 0, 0}, {0, 2, 0}};
    const Plane belowOne{{0, 1, 0}, -1};
    std::vector<Point3<float>> out;
    ASSERT_TRUE(gvclip::clipByPlane(triangle, belowOne, out));
    ASSERT_EQ(out.size(), 4u);
    EXPECT_FLOAT_EQ(out[2].y, 1.0f);
    EXPECT_FLOAT_EQ(out[2].x, 0.5f);
    const Plane aboveOne{{0, -1, 0}, 1.5f};
    const Plane planes[] = {belowOne, aboveOne};
    EXPECT_FALSE(gvclip::clipByPlanes(planes, triangle, out));
    const Point3<float> segment[] = {{-1, 0, 0}, {1, 0, 0}};
    EXPECT_FALSE(gvclip::clipByPlane(segment, belowOne, out));
    EXPECT_EQ(out.size(), 2u);
}

TEST_F(CellWorld, ACycleOfPortalsFinishesItsFrameAtAnyRange)
{
    for (const int32_t range : {-50, 2147483647}) {
        SCOPED_TRACE("range " + std::to_string(range));
        const std::string world = "DEF G CellGroup { range " + std::to_string(range) +
                                  " cells [ DEF B Cell { }\n"
                                  "  DEF A Cell { portals [\n"
                                  "    Portal { cell USE B coord " + portalSquare(-2, 0, -1, 1, 0) + " }\n"
                                  "    Portal { cell USE B coord " + portalSquare(0, 2, -1, 1, 0) + " }\n"
                                  "  ] }\n"
                                  "] children USE A }\n";
        ASSERT_TRUE(loadAt(world));
        auto* a = named<GvCell>(L"A");
        auto* b = named<GvCell>(L"B");
        // Back from B into A through two more portals in view: a cycle the text cannot spell.
        for (const float x : {-2.0f, 0.0f}) {
            auto* portal = new GvPortal;
            auto* coord = new GvCoordinate;
            const Point3<float> corners[] = {{x, 1, -5}, {x + 2, 1, -5}, {x + 2, -1, -5}, {x, -1, -5}};
            coord->point.setValues(4, corners);
            portal->coord.setValue(coord);
            portal->cell.setValue(a);
            b->portals.append(portal);
        }
        ASSERT_TRUE(frames());
        EXPECT_EQ(active(L"G"), "A B");
        EXPECT_LE(a->planeSetCount() + b->planeSetCount(), GvPortal::kMaxPortalsPerRender + 1);
    }
}

// The browser fits its far plane to the scene's box: the box of a CellGroup holds its cells, so the room
// behind the doorway, beyond the children's box, is drawn.
TEST_F(CellWorld, ARoomBeyondTheChildrensBoxIsDrawnThroughItsDoorway)
{
    std::ifstream in(std::string(TELVORA_TEST_DATA) + "/render/cells.wrl");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_TRUE(load(text));
    ASSERT_TRUE(frames(2));
    EXPECT_EQ(named<GvCell>(L"GREEN_ROOM")->planeSetCount(), 1);
    EXPECT_EQ(centre() & 0x00ffffffu, 0x0000ff00u);
}

}  // namespace
