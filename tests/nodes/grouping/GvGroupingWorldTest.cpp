// Anchors and Collision groups in a browser: the pick that finds an Anchor and the press and release that
// follow it, and the collision events of the avatar's moves.

#include <gtest/gtest.h>

#include <algorithm>

#include "core/GPicker.h"
#include "core/GPlayerInput.h"
#include "navigation/GMultiSensorHandler.h"
#include "nodes/grouping/GvAnchor.h"
#include "nodes/grouping/GvCollision.h"
#include "nodes/grouping/GvCollisionX3D.h"
#include "support/RecordingSensorHost.h"
#include "support/WorldPlayer.h"
#include "vrml/GvScene.h"

namespace {

// The browser's own sensor host for picks and its Anchor, with the link activation recorded.
class BrowserAnchorHost : public RecordingSensorHost {
public:
    // The input works on the player passed in, so the player has to outlive this host.
    explicit BrowserAnchorHost(GPlayer& player) : input_(player) {}

    uint32_t pickSensors(const Point3<float>& normalized, int32_t purpose, uint32_t modifiers,
                         GSensorHandlerList* handlers) override
    {
        // The pick and currentAnchor go through the same input_, so the Anchor reported is the one
        // this pick found.
        return input_.pickSensors(normalized, purpose, modifiers, handlers);
    }
    GvNode* currentAnchor() override { return input_.currentAnchor(); }

private:
    GPlayerInput input_;
};

class GroupingWorld : public testsupport::WorldPlayer {
protected:
    void SetUp() override
    {
        // The size matters to the press test, whose window point (32, 24) is the middle of 64 by
        // 48.
        ASSERT_TRUE(attachDevice(64, 48));
    }
};

// The first box sits at the origin under the Anchor, straight ahead of the viewer. The second is 3
// higher and under no Anchor, which gives the picks something to hit that must not find one.
constexpr char kAnchorWorld[] = "Viewpoint { position 0 0 10 }\n"
                                "DEF A Anchor { url \"next.wrl\" parameter [ \"target=_self\" \"title=Home\" ]\n"
                                "  children Shape { geometry Box { } } }\n"
                                "Transform { translation 0 3 0 children Shape { geometry Box { } } }\n";

TEST_F(GroupingWorld, APointerPickBelowAnAnchorFindsIt)
{
    ASSERT_TRUE(load(kAnchorWorld));
    // A frame is drawn before the first pick, so the picks meet a world that has been through a
    // walk.
    ASSERT_TRUE(frames());
    auto* anchor = named<GvAnchor>(L"A");
    ASSERT_NE(anchor, nullptr);
    const uint32_t result = player->pickAtPoint(0.0f, 0.0f, 3);
    EXPECT_NE(result & GPicker::kPickAnchor, 0u);
    EXPECT_EQ(player->picker().pendingAnchor(), anchor);
    const GRayHit* hit = player->picker().lastHit();
    ASSERT_NE(hit, nullptr);
    // Besides being pending, the Anchor is listed among the sensors of the hit, although the ray
    // met the Shape below it.
    EXPECT_NE(std::find(hit->sensors.begin(), hit->sensors.end(), anchor), hit->sensors.end());

    // The next pick that meets no Anchor clears it; so does a pick of nothing.
    player->pickAtPoint(0.0f, 0.5f, 3);
    EXPECT_EQ(player->picker().pendingAnchor(), nullptr);
    player->pickAtPoint(0.0f, 0.0f, 3);
    ASSERT_EQ(player->picker().pendingAnchor(), anchor);
    player->pickAtPoint(0.9f, -0.9f, 3);
    EXPECT_EQ(player->picker().pendingAnchor(), nullptr);

    // A world that goes takes it along.
    player->pickAtPoint(0.0f, 0.0f, 3);
    ASSERT_EQ(player->picker().pendingAnchor(), anchor);
    // The pending Anchor belongs to the old world. Left in place, it would point into a scene the
    // player no longer shows.
    ASSERT_EQ(player->replaceWorld(new GvScene, nullptr, true, false), 0);
    EXPECT_EQ(player->picker().pendingAnchor(), nullptr);
}

TEST_F(GroupingWorld, PressAndReleaseOnAnAnchorFollowIt)
{
    ASSERT_TRUE(load(kAnchorWorld));
    ASSERT_TRUE(frames());
    BrowserAnchorHost host(*player);
    const uint32_t kinds = GMultiSensorHandler::kGeometrySensors;
    GMultiSensorHandler handler(&host, &kinds);
    // The same spot in both coordinate systems: the middle of the window in pixels and the
    // normalized origin, where the anchored box is.
    const Point3<float> window{32.0f, 24.0f, 0.0f};
    const Point3<float> centre{0.0f, 0.0f, 0.0f};
    handler.onButtonDown(0, 0x1, window, centre, false);
    handler.onButtonUp(0, 0x1, window, centre);
    // One press with its release at the same spot gives one activation, not one for each of the
    // two events.
    ASSERT_EQ(host.activated.size(), 1u);
    EXPECT_EQ(host.activated[0], named(L"A"));
}

TEST_F(GroupingWorld, ACollisionStampsItsRoutedOutputs)
{
    ASSERT_TRUE(load("Viewpoint { position 0 0 10 }\n"
                     "DEF C Collision { children Shape { geometry Box { } } }\n"
                     "DEF X Collision { children Transform { translation 6 0 0 children Shape { geometry Box { } } } }\n"
                     "DEF P Collision { proxy Transform { translation -6 0 0 children Shape { geometry Box { } } }\n"
                     "  children Transform { translation 0 6 0 children Shape { geometry Box { } } } }\n"
                     "DEF T TimeSensor { }\n"
                     "ROUTE C.collideTime TO T.set_startTime\n"));
    ASSERT_TRUE(frames());
    // A time other than the -1 each case starts from, so a stamp can be told from an untouched
    // field.
    player->setTime(12.5);
    struct Case {
        const char* name;
        const wchar_t* node;
        Point3<float> from;
        bool hits;
    };
    // Moves towards the +z face of each box from 1.2 in front of it.
    const Case cases[] = {
        {"into the Collision's box", L"C", {0, 0, 1.2f}, true},
        {"into the proxy", L"P", {-6, 0, 1.2f}, true},
        {"into children the proxy stands for", L"P", {0, 6, 1.2f}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* collision = named<GvCollision>(c.node);
        ASSERT_NE(collision, nullptr);
        // Reset for each case, since P is used twice and would otherwise still carry the stamp
        // from the proxy case.
        collision->collideTime.setValue(-1.0);
        Point3<float> point;
        Point3<float> normal;
        // A default Box is 2 wide, so its front face is at z 1. The move from 1.2 to 0.9 passes
        // through it.
        const Point3<float> to{c.from.x, c.from.y, 0.9f};
        // In the last case the move goes through the visible child of P, but the proxy is tested
        // in its place. The move is free and collideTime keeps its -1.
        EXPECT_EQ(player->picker().collideMove(c.from, to, point, normal), c.hits);
        EXPECT_DOUBLE_EQ(collision->collideTime.getValue(), c.hits ? player->getTime() : -1.0);
    }
}

TEST_F(GroupingWorld, AnX3DCollisionTurnsActive)
{
    // The X3D header makes the same node name produce a GvCollisionX3D, the type asked for below,
    // which has isActive as well as collideTime.
    ASSERT_TRUE(load("#X3D V3.0 utf8\nPROFILE Full\nViewpoint { position 0 0 10 }\n"
                     "DEF C Collision { children Shape { geometry Box { } } }\n"));
    ASSERT_TRUE(frames());
    auto* collision = named<GvCollisionX3D>(L"C");
    ASSERT_NE(collision, nullptr);
    player->setTime(3.0);
    Point3<float> point;
    Point3<float> normal;
    // One move into the front face at z 1 has to set both outputs; no frame is run between the
    // move and the checks.
    ASSERT_TRUE(player->picker().collideMove({0, 0, 1.2f}, {0, 0, 0.9f}, point, normal));
    EXPECT_TRUE(collision->isActive.getValue());
    EXPECT_DOUBLE_EQ(collision->collideTime.getValue(), player->getTime());
}

}  // namespace
