// Occlusion and Inclusion: proxy volumes, portals, the walk they stop, and the events of walking in and
// out, with the browser ending zones that stop being drawn.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nodes/keydevicesensor/EventLog.h"
#include "nodes/spatial/DrawProbe.h"
#include "nodes/spatial/GZoneTests.h"
#include "nodes/spatial/GvBspTree.h"
#include "nodes/spatial/GvInclusion.h"
#include "nodes/spatial/GvOcclusion.h"
#include "support/WorldPlayer.h"
#include "traversal/GglRenderTraversal.h"
#include "traversal/RecordingRenderState.h"

namespace {

struct ZoneRig {
    explicit ZoneRig(Point3<float> eye = {0, 0, 0})
    {
        // The stacks have to be set up before a node is traversed with this rig.
        traversal.initStacks();
        traversal.eye = eye;
    }
    RecordingRenderState state;
    GglRenderTraversal traversal{&state};
};

class ZoneWorld : public testsupport::WorldPlayer {
protected:
    void SetUp() override { ASSERT_TRUE(attachDevice(64, 48)); }

    void lookFrom(Point3<float> eye)
    {
        // The target is one unit ahead along -z, so each eye looks in the same direction and only
        // the place changes.
        player->getNavigationCamera().setEyeTargetUp(eye, eye + Point3<float>{0, 0, -1}, {0, 1, 0},
                                                     GCamera::kFitModeFit, 0.8);
    }
    // Loads body without binding its viewpoint, so that lookFrom places the viewer.
    ::testing::AssertionResult loadAt(const std::string& body, Point3<float> eye)
    {
        const ::testing::AssertionResult loaded = load(body, nullptr, true, false);
        // Runs after the load, so the viewer is placed in the new world. A failed load is still
        // reported through the returned result.
        lookFrom(eye);
        return loaded;
    }
};

// Two unit-radius boxes (size 2) at x = -3 and x = 3.
constexpr const char* kTwoBoxes = "DEF P Group { children [\n"
                                  "  Transform { translation -3 0 0 children Shape { geometry Box { size 2 2 2 } } }\n"
                                  "  Transform { translation 3 0 0 children Shape { geometry Box { size 2 2 2 } } }\n"
                                  "] }\n";

TEST_F(ZoneWorld, AProxyGroupOfTwoBoxesHoldsTheViewerInsideEither)
{
    ASSERT_TRUE(loadAt(kTwoBoxes, {0, 0, 10}));
    GvNode* proxy = named(L"P");
    ASSERT_NE(proxy, nullptr);
    ZoneRig rig;
    struct Case {
        Point3<float> viewer;
        bool inside;
    };
    // The boxes cover x from -4 to -2 and from 2 to 4, with y and z from -1 to 1. The origin lies
    // in the gap, where one box around the whole group would hold it, so each shape has to be
    // tested by itself. The last viewer is above the second box.
    const Case cases[] = {{{-3, 0, 0}, true}, {{3.5f, 0.5f, -0.5f}, true}, {{0, 0, 0}, false}, {{3, 2, 0}, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.viewer.x) + " " + std::to_string(c.viewer.y));
        // Inclusion: inside either box. Occlusion: outside only when outside both.
        EXPECT_EQ(gvzone::proxyContains(proxy, c.viewer, rig.traversal, false), c.inside);
        EXPECT_EQ(!gvzone::proxyContains(proxy, c.viewer, rig.traversal, true), !c.inside);
    }
    // No proxy holds the viewer; an empty group does not.
    EXPECT_TRUE(gvzone::proxyContains(nullptr, {100, 0, 0}, rig.traversal, false));
    GvNodeHandle empty(new GvGroup);
    EXPECT_FALSE(gvzone::proxyContains(empty.get(), {0, 0, 0}, rig.traversal, false));
}

TEST_F(ZoneWorld, AFaceSetProxyIsItsShellsBoxAndASphereIsExact)
{
    // The face set is a tetrahedron with its slanted face on x + y + z = 2 and a box from 0 to 2
    // on each axis. The point with 1.8 three times sums to 5.4, well beyond that face, but still
    // counts as inside.
    ASSERT_TRUE(loadAt("DEF F Shape { geometry IndexedFaceSet { coord Coordinate { point [ 0 0 0, 2 0 0, 0 2 0, "
                       "0 0 2 ] } coordIndex [ 0 2 1 -1 0 1 3 -1 0 3 2 -1 1 2 3 -1 ] } }\n"
                       "DEF S Shape { geometry Sphere { radius 1 } }\n",
                       {0, 0, 10}));
    ZoneRig rig;
    // Beyond the slanted face but inside the box.
    EXPECT_TRUE(gvzone::proxyContains(named(L"F"), {1.8f, 1.8f, 1.8f}, rig.traversal, false));
    // x = 2.5 is past the box's end at 2.
    EXPECT_FALSE(gvzone::proxyContains(named(L"F"), {2.5f, 1, 1}, rig.traversal, false));
    // Inside the sphere's box, outside the sphere.
    EXPECT_FALSE(gvzone::proxyContains(named(L"S"), {0.9f, 0.9f, 0}, rig.traversal, false));
    // The squares sum to 0.5, below the radius of 1. For the point with 0.9 twice they sum to
    // 1.62.
    EXPECT_TRUE(gvzone::proxyContains(named(L"S"), {0.5f, 0.5f, 0}, rig.traversal, false));
}

TEST_F(ZoneWorld, AUseCycleInAProxyEndsAsANodeThatStandsForNothing)
{
    ASSERT_TRUE(loadAt("DEF G Group { children [ Shape { geometry Box { } } ] }\n", {0, 0, 10}));
    auto* group = named<GvGroup>(L"G");
    ASSERT_NE(group, nullptr);
    GvNodeHandle inner(new GvGroup);
    // The inner group holds G and G then holds the inner group, so a walk without a guard would
    // never end.
    static_cast<GvGroup&>(*inner).children.append(group);
    group->children.append(inner.get());
    ZoneRig rig;
    // Outside the box the walk has to go through the whole cycle before it can say no. The next
    // check shows that the cycle does not hide the box from a viewer inside it.
    EXPECT_FALSE(gvzone::proxyContains(group, {5, 0, 0}, rig.traversal, false));
    EXPECT_TRUE(gvzone::proxyContains(group, {0, 0, 0}, rig.traversal, false));
    // Breaks the cycle, since two groups that hold each other would keep each other alive.
    group->children.removeAll();
}

TEST(GvOcclusionTest, WithoutAProxyItsChildrenShowOnlyWhileDisabled)
{
    std::vector<std::string> log;
    GvNodeHandle zone(new GvOcclusion);
    auto& occlusion = static_cast<GvOcclusion&>(*zone);
    occlusion.children.append(new DrawProbe("child", &log));
    ZoneRig rig({0, 0, 10});
    // A missing proxy holds the viewer everywhere, and for an occlusion being inside means that
    // the children are hidden.
    occlusion.traverse(rig.traversal);
    EXPECT_TRUE(log.empty());
    EXPECT_FALSE(occlusion.isActive.getValue());
    occlusion.enabled.setValue(false);
    occlusion.traverse(rig.traversal);
    EXPECT_EQ(joinedLog(log), "child");
}

TEST(GvInclusionTest, WithoutAProxyItDrawsItsChildrenAndEndsTheWalkOfABspTreeNotOfAGroup)
{
    std::vector<std::string> log;
    // Makes a new zone for each parent, so the tree and the group do not share one.
    auto makeZone = [&log] {
        auto* zone = new GvInclusion;
        zone->children.append(new DrawProbe("inside", &log));
        return zone;
    };
    // The viewer on the tree's front side, which mode 2 draws first.
    ZoneRig rig({-5, 0, 0});
    GvNodeHandle tree(new GvBspTree);
    auto& bsp = static_cast<GvBspTree&>(*tree);
    bsp.plane.setValue(1, 0, 0, 0);
    bsp.front.setValue(makeZone());
    // Would be logged second if the tree went on after the zone's stop.
    bsp.back.setValue(new DrawProbe("after", &log));
    EXPECT_EQ(tree->traverse(rig.traversal), GvInclusion::kStopWalk);
    EXPECT_EQ(joinedLog(log), "inside");

    log.clear();
    GvNodeHandle group(new GvGroup);
    static_cast<GvGroup&>(*group).children.append(makeZone());
    // The same arrangement in a plain group, which draws its next child whatever the zone
    // answered.
    static_cast<GvGroup&>(*group).children.append(new DrawProbe("after", &log));
    group->traverse(rig.traversal);
    EXPECT_EQ(joinedLog(log), "inside after");
}

TEST(GvInclusionTest, APortalInViewShowsTheZoneFromOutsideWithoutStoppingTheWalk)
{
    std::vector<std::string> log;
    GvNodeHandle zone(new GvInclusion);
    auto& inclusion = static_cast<GvInclusion&>(*zone);
    // The box has its default size around the origin, so the viewer at z = 10 is outside.
    inclusion.proxy.setValue(new GvBox);
    inclusion.children.append(new DrawProbe("inside", &log));
    // The rig's frustum looks down -z from z = 10.
    ZoneRig rig({0, 0, 10});
    GCamera camera;
    camera.setEyeTargetUp({0, 0, 10}, {0, 0, 0}, {0, 1, 0}, GCamera::kFitModeFit, 0.8);
    camera.nearDistance = 0.1;
    camera.farDistance = 100;
    // The camera's near and far distances have to be set before the frustum is taken from it.
    rig.traversal.setViewFrustum(&camera, 0);
    EXPECT_EQ(inclusion.traverse(rig.traversal), 0);
    EXPECT_TRUE(log.empty());

    auto* portal = new GvTransform;
    // 15 units ahead of the viewer, between the near distance of 0.1 and the far distance of 100.
    portal->translation.setValue(Point3<float>{0, 0, -5});
    // Portals are geometry, in Groups and Transforms.
    portal->children.append(new GvBox);
    inclusion.portals.append(portal);
    inclusion.traverse(rig.traversal);
    EXPECT_EQ(joinedLog(log), "inside");
    // Active means that the zone is shown, even through a portal, while isInside still follows the
    // proxy alone.
    EXPECT_TRUE(inclusion.isActive.getValue());
    EXPECT_FALSE(inclusion.isInside.getValue());

    // Behind the viewer the portal is out of view.
    log.clear();
    // Ten units behind the viewer, who still looks down -z.
    portal->translation.setValue(Point3<float>{0, 0, 20});
    inclusion.traverse(rig.traversal);
    EXPECT_TRUE(log.empty());
    EXPECT_FALSE(inclusion.isActive.getValue());
}

TEST_F(ZoneWorld, WalkingInAndOutSendsTheEventsInOrderAndAZoneNoLongerDrawnEnds)
{
    // The proxy reaches from -2 to 2 on each axis, so the viewer is outside at z = 10 and inside
    // at z = 1.
    ASSERT_TRUE(loadAt("DEF SW Switch { whichChoice 0 choice [\n"
                       "  DEF Z Inclusion { proxy Shape { geometry Box { size 4 4 4 } } }\n"
                       "] }\n",
                       {0, 0, 10}));
    auto* zone = named<GvInclusion>(L"Z");
    ASSERT_NE(zone, nullptr);
    keysensortest::EventLog events;
    events.watch(*zone, {L"isInside", L"isActive", L"enterTime", L"exitTime"});
    auto names = [&events] {
        std::string text;
        // Taking the lines empties the log, so each check sees only the events since the last one.
        // The part from the equals sign on is cut off: the order is compared, not the values.
        for (const std::string& line : events.take())
            text += (text.empty() ? "" : " ") + line.substr(0, line.find('='));
        return text;
    };
    ASSERT_TRUE(frames());
    EXPECT_EQ(names(), "");

    lookFrom({0, 0, 1});
    ASSERT_TRUE(frames(2));
    EXPECT_EQ(names(), "isInside isActive enterTime");
    // The player lists the zone while it is active, which lets it end the zone later without a
    // draw.
    EXPECT_EQ(player->activeZones.getCount(), 1);

    lookFrom({0, 0, 10});
    ASSERT_TRUE(frames());
    EXPECT_EQ(names(), "isInside isActive exitTime");

    lookFrom({0, 0, 1});
    ASSERT_TRUE(frames());
    EXPECT_EQ(names(), "isInside isActive enterTime");
    // The viewer stays inside, but a Switch with choice -1 draws no child, so the zone gets no
    // walk in which to notice anything. The browser ends it instead, which shows in the events:
    // exitTime comes before isActive, and isInside is not sent.
    send(L"SW", L"whichChoice", L"-1");
    ASSERT_TRUE(frames());
    EXPECT_EQ(names(), "exitTime isActive");
    EXPECT_FALSE(zone->isActive.getValue());
    EXPECT_EQ(player->activeZones.getCount(), 0);
}

}  // namespace
