/*
 * Checks what the player does to viewpoints, navigation infos, lights and render state when a
 * world starts, changes or goes. Worlds are built from nodes in code and passed to replaceWorld(),
 * which picks the navigation mode and binds the first bindable node of each kind. Later binds go
 * through setBind(), which puts the node bound before on a stack and returns to it on unbinding.
 * The tests compare three views that have to agree: the Browser's fields, each node's isBound and
 * the index into the viewpoint list.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "core/GPlayer.h"
#include "core/GDeviceDescription.h"
#include "core/GPlayerHandle.h"
#include "core/GViewpointBinding.h"
#include "core/GWorldNavigationMode.h"
#include "navigation/CNavigation.h"
#include "nodes/grouping/GvGroup.h"
#include "nodes/navigation/GvNavigationInfo.h"
#include "nodes/navigation/GvViewpoint.h"
#include "traversal/GRenderState.h"
#include "traversal/GvSceneInfo.h"
#include "vrml/GvBoolEnumFields.h"
#include "vrml/GvBrowserServices.h"
#include "vrml/GvFieldTable.h"
#include "vrml/GvScene.h"

namespace {

// A light of the test's own: lights carry the light flag and a "global" field.
class StandInLight : public GvNode {
    RT_DECLARE_TYPE(StandInLight);
    GV_DECLARE_FIELD_TABLE();

    StandInLight()
    {
        // Enters the member in the field table under the name "global", by which code that knows
        // nothing of this class can reach it.
        GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
        table.addField(L"global", global, GvFieldEntry::kExposedField);
        // Without this flag the node would not count as a light.
        setFlag(kLight);
    }

    GvSFBool global;
};

RT_DEFINE_TYPE(StandInLight, GvNode)
GV_DEFINE_FIELD_TABLE(StandInLight)

GvScene* worldOf(std::initializer_list<GvNode*> nodes, bool is2D = false)
{
    // The nodes become root children in the order given, which matters because the first viewpoint
    // and the first navigation info are the ones bound.
    auto* world = new GvScene;
    world->is2D.setValue(is2D);
    for (GvNode* node : nodes)
        world->children.append(node);
    return world;
}

}  // namespace

TEST(GPlayerBindingTest, AWorldStartsInTheNavigationModeItsKindAndNodesGive)
{
    struct Case {
        const char* what;
        bool is2D;
        bool withViewpoint;
        bool withNavigationInfo;
        int32_t modeBefore;
        int32_t expected;
    };
    const Case cases[] = {
        {"3D with viewpoints, no navigation info", false, true, false, 1, kNavigationModeExamine},
        {"2D with viewpoints", true, true, false, kNavigationModeExamine, kNavigationModeNone},
        {"2D without viewpoints", true, false, false, kNavigationModeExamine, kNavigationModeNone},
        {"3D with the default navigation info", false, true, true, 1, kNavigationModeExamine},
        {"3D with a walking navigation info", false, true, true, kNavigationModeExamine, CNavigation::kModeWalk},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new player for each case, so that no binding or mode carries over from the case
        // before.
        const GPlayerHandle player = GPlayer::create();
        // Set before the world arrives, so the mode read afterwards shows what the start of the
        // world made of it.
        player->navigation().mode = c.modeBefore;
        GvScene* world = worldOf({}, c.is2D);
        if (c.withViewpoint)
            world->children.append(new GvViewpoint);
        if (c.withNavigationInfo) {
            auto* info = new GvNavigationInfo;
            // The expected mode also selects the setup: only the walking case writes a type, while
            // the other one with a navigation info leaves the node at its default.
            if (c.expected == CNavigation::kModeWalk) {
                const wchar_t* const walk[] = {L"WALK"};
                info->type.setValues(1, walk);
            }
            world->children.append(info);
        }
        ASSERT_EQ(player->replaceWorld(world, nullptr, true, true), 0);
        EXPECT_EQ(player->navigation().mode, c.expected);
    }
}

TEST(GPlayerBindingTest, WorldStartBindsTheFirstNodesOnTheBrowserFieldsAndAWorldChangeUnbindsThem)
{
    const GPlayerHandle player = GPlayer::create();
    auto* first = new GvViewpoint;
    auto* second = new GvViewpoint;
    auto* info = new GvNavigationInfo;
    // The test holds the nodes to look at them after their world went.
    const GvNodeHandle held[] = {GvNodeHandle(first), GvNodeHandle(second), GvNodeHandle(info)};
    // The time has to be set before the world starts, because binding stamps it into bindTime.
    player->setTime(3.0);
    ASSERT_EQ(player->replaceWorld(worldOf({first, info, second}), nullptr, true, true), 0);

    EXPECT_EQ(player->boundViewpoint.getValue(), first);
    EXPECT_EQ(player->boundNavigationInfo.getValue(), info);
    EXPECT_TRUE(first->isBound.getValue());
    EXPECT_DOUBLE_EQ(first->bindTime.getValue(), 3.0);
    EXPECT_TRUE(info->isBound.getValue());
    EXPECT_FALSE(second->isBound.getValue());
    ASSERT_EQ(player->viewpoints.getCount(), 2);
    // The list holds viewpoints only: second is the third root child but has index 1, as the
    // navigation info between them is not counted.
    EXPECT_EQ(player->viewpoints.get1Value(1), second);
    EXPECT_EQ(player->binding().viewpointIndex, 0);

    // The next world takes the bindings: the old nodes are told and no field keeps them.
    auto* next = new GvViewpoint;
    const GvNodeHandle holdNext(next);
    ASSERT_EQ(player->replaceWorld(worldOf({next}), nullptr, true, true), 0);
    EXPECT_FALSE(first->isBound.getValue());
    EXPECT_FALSE(info->isBound.getValue());
    EXPECT_EQ(player->boundViewpoint.getValue(), next);
    // The new world has no navigation info, so the field must end up null and not keep the node of
    // the old world.
    EXPECT_EQ(player->boundNavigationInfo.getValue(), nullptr);
    ASSERT_EQ(player->viewpoints.getCount(), 1);
    EXPECT_EQ(player->viewpoints.get1Value(0), next);

    // Without a world nothing stays bound.
    player->replaceWorld(nullptr, nullptr, false, false);
    EXPECT_FALSE(next->isBound.getValue());
    EXPECT_EQ(player->boundViewpoint.getValue(), nullptr);
    EXPECT_EQ(player->viewpoints.getCount(), 0);
}

TEST(GPlayerBindingTest, NodesBindThroughTheirBrowserAndTheStackGivesTheOldOneBack)
{
    const GPlayerHandle player = GPlayer::create();
    auto* first = new GvViewpoint;
    auto* second = new GvViewpoint;
    auto* other = new GvGroup;
    ASSERT_EQ(player->replaceWorld(worldOf({first, second, other}), nullptr, true, true), 0);
    GvBrowserServices* browser = second->getBrowser();
    // The browser a node reports is the player itself, so the calls below take the same way as a
    // node asking to be bound.
    ASSERT_EQ(browser, static_cast<GvBrowserServices*>(player.get()));

    EXPECT_TRUE(browser->setBind(second, true));
    EXPECT_EQ(player->boundViewpoint.getValue(), second);
    // Binding second pushes first onto the stack; unbinding it pops first again, which leaves the
    // stack empty and first bound.
    ASSERT_EQ(player->boundViewpointStack.getCount(), 1);
    EXPECT_EQ(player->boundViewpointStack.get1Value(0), first);
    EXPECT_EQ(player->binding().viewpointIndex, 1);
    EXPECT_FALSE(first->isBound.getValue());

    EXPECT_TRUE(browser->setBind(second, false));
    EXPECT_EQ(player->boundViewpoint.getValue(), first);
    EXPECT_EQ(player->boundViewpointStack.getCount(), 0);
    EXPECT_TRUE(first->isBound.getValue());
    EXPECT_FALSE(second->isBound.getValue());

    // A node of no bindable kind binds nothing.
    EXPECT_FALSE(browser->setBind(other, true));
    EXPECT_EQ(player->boundViewpoint.getValue(), first);
}

TEST(GPlayerBindingTest, TheViewpointIndexFollowsTheBoundViewpointWhenTheListIsRebuilt)
{
    const GPlayerHandle player = GPlayer::create();
    auto* first = new GvViewpoint;
    auto* second = new GvViewpoint;
    GvScene* world = worldOf({first, second});
    ASSERT_EQ(player->replaceWorld(world, nullptr, true, true), 0);
    ASSERT_TRUE(player->setBind(second, true));
    ASSERT_EQ(player->binding().viewpointIndex, 1);

    // A viewpoint joins in front: the bound one moves to position 2 of the rebuilt list.
    world->children.prepend(new GvViewpoint);
    // The list is rebuilt here as new, first, second. An index left at 1 would now point to first,
    // although second is still bound.
    player->updateSceneInfo(1, 0);
    ASSERT_EQ(player->viewpoints.getCount(), 3);
    EXPECT_EQ(player->viewpoints.get1Value(2), second);
    EXPECT_EQ(player->binding().viewpointIndex, 2);
}

TEST(GPlayerBindingTest, WorldStartSetsDepthByTheWorldsKindAndMakesRootLightsGlobal)
{
    const GPlayerHandle player = GPlayer::create();
    // The device comes before the worlds, because the render state checked below is the one the
    // start of a world writes to.
    ASSERT_EQ(player->createDevice(GDeviceDescription{}, nullptr), 0);
    GRenderState* state = player->getRenderState();
    ASSERT_NE(state, nullptr);
    // Both kinds run on the same player, 2D first, so the 3D pass also shows that depth testing
    // and writing are switched on again.
    for (const bool is2D : {true, false}) {
        SCOPED_TRACE(is2D ? "2D" : "3D");
        auto* rootLight = new StandInLight;
        auto* innerLight = new StandInLight;
        auto* group = new GvGroup;
        // One level below the root, this light must keep its global field false, while the light
        // among the root children is set to true.
        group->children.append(innerLight);
        const GvNodeHandle held[] = {GvNodeHandle(rootLight), GvNodeHandle(innerLight)};
        ASSERT_EQ(player->replaceWorld(worldOf({rootLight, group}, is2D), nullptr, true, true), 0);
        EXPECT_EQ(state->depthTest, !is2D);
        EXPECT_EQ(state->depthWrite, !is2D);
        EXPECT_EQ(state->depthFunc, is2D ? GRenderState::kCompareAlways : GRenderState::kCompareLess);
        EXPECT_TRUE(rootLight->global.getValue());
        EXPECT_FALSE(innerLight->global.getValue());
    }
    player->shutdown();
}
