/*
 * Checks how navigation nodes are bound, unbound and stacked, and what a bound one changes in its
 * player. The stack tests follow one path: build nodes, load them with replaceWorld, which binds
 * the first node of a kind, then send set_bind and read the player's bound field and stack. The
 * NavigationInfo tests go on to read the navigation, binding and option values that binding fills
 * in. Clip ranges and factory lookups are checked without a player.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/EngineClasses.h"
#include "core/GPlayer.h"
#include "core/GPlayerHandle.h"
#include "core/GPlayerOptions.h"
#include "core/GViewpointBinding.h"
#include "navigation/CNavigation.h"
#include "nodes/core/GvWorldInfo.h"
#include "nodes/navigation/GvCamera.h"
#include "nodes/navigation/GvNavigationInfo.h"
#include "nodes/navigation/GvViewVolume.h"
#include "nodes/navigation/GvViewpoint.h"
#include "nodes/navigation/GvViewpointGroup.h"
#include "traversal/GCamera.h"
#include "traversal/GvSceneInfo.h"
#include "vrml/GvFieldTable.h"
#include "vrml/GvNodeFactory.h"
#include "vrml/GvScene.h"

namespace {

// Sends set_bind through the class table's handler entry, as a route would.
void sendBind(GvNode& node, bool flag)
{
    // An ASSERT here leaves only this helper, so the calling test runs on after a failure. The
    // checks still keep a null table or a negative index from reaching getEntry.
    GvFieldTable* table = node.getFieldTable();
    ASSERT_NE(table, nullptr);
    const int32_t index = table->findEventIn(L"set_bind", false);
    ASSERT_GE(index, 0);
    GvSFBool value;
    value.setValue(flag);
    table->getEntry(index)->callHandler(&node, &value);
}

// A viewpoint that logs the outputs the browser sets on it, in order.
class LoggingViewpoint : public GvViewpoint {
public:
    // The log is kept by reference and the label is copied, so the vector has to outlive the node
    // while a literal label does not matter.
    LoggingViewpoint(std::vector<std::wstring>& log, const wchar_t* label) : log_(log), label_(label) {}
    int32_t fieldChanged(GvField* field) override
    {
        // The changed field is recognised by its address. The entry is written before the base
        // class reacts, so the log follows the order in which the outputs are set.
        if (field == &isBound)
            log_.push_back(label_ + (isBound.getValue() != 0 ? L" bound" : L" unbound"));
        else if (field == &bindTime)
            log_.push_back(label_ + L" bindTime");
        // The base class must still see the change, or the viewpoint would no longer behave as an
        // ordinary one under test.
        return GvViewpoint::fieldChanged(field);
    }

private:
    std::vector<std::wstring>& log_;
    std::wstring label_;
};

// Child order matters: the tests expect the first node of a bindable kind to be the one bound on
// loading. The new scene is handed straight to replaceWorld.
GvScene* worldOf(std::initializer_list<GvNode*> nodes)
{
    auto* world = new GvScene;
    for (GvNode* node : nodes)
        world->children.append(node);
    return world;
}

}  // namespace

// Follows two viewpoints through the whole cycle: first is bound by loading, second pushes it onto
// the stack, second is bound again, then both are unbound until nothing is left.
TEST(GvBindableNodesTest, SetBindRunsTheStackAndUnbindingSendsFalseBeforeTrueThenBindTime)
{
    const GPlayerHandle player = GPlayer::create();
    std::vector<std::wstring> log;
    auto* first = new LoggingViewpoint(log, L"first");
    auto* second = new LoggingViewpoint(log, L"second");
    // The handles keep both nodes alive, so the raw pointers stay usable while the player binds,
    // stacks and drops them.
    const GvNodeHandle held[] = {GvNodeHandle(first), GvNodeHandle(second)};
    ASSERT_EQ(player->replaceWorld(worldOf({first, second}), nullptr, true, true), 0);
    ASSERT_EQ(player->boundViewpoint.getValue(), first);
    // A fixed time gives bindTime a value that can be checked exactly below.
    player->setTime(4.0);

    // Drops what loading logged, so the comparison sees only the outputs of the next set_bind.
    log.clear();
    sendBind(*second, true);
    // The node losing the binding gets both its outputs before the new one gets either, and on
    // each node isBound comes before bindTime.
    EXPECT_EQ(log, (std::vector<std::wstring>{L"first unbound", L"first bindTime", L"second bound",
                                              L"second bindTime"}));
    EXPECT_DOUBLE_EQ(second->bindTime.getValue(), 4.0);
    // The stack holds only nodes waiting to come back. The bound node is not on it, so two
    // viewpoints give a count of 1.
    ASSERT_EQ(player->boundViewpointStack.getCount(), 1);
    EXPECT_EQ(player->boundViewpointStack.get1Value(0), first);

    // Binding the bound node again: false, then true, to the same node; the stack stays as it was.
    log.clear();
    sendBind(*second, true);
    EXPECT_EQ(log, (std::vector<std::wstring>{L"second unbound", L"second bindTime", L"second bound",
                                              L"second bindTime"}));
    EXPECT_EQ(player->boundViewpointStack.getCount(), 1);

    // Unbinding gives the stack's top back, and it leaves the stack.
    sendBind(*second, false);
    EXPECT_EQ(player->boundViewpoint.getValue(), first);
    EXPECT_EQ(player->boundViewpointStack.getCount(), 0);
    EXPECT_FALSE(second->isBound.getValue());

    // The replaced node is not rebound when the one that replaced it goes.
    sendBind(*first, false);
    // First left the stack when it was bound again, and second was dropped instead of pushed, so
    // there is no node to fall back on and the bound field becomes null.
    EXPECT_EQ(player->boundViewpoint.getValue(), nullptr);
    EXPECT_FALSE(first->isBound.getValue());

    // A node neither bound nor stacked changes nothing.
    sendBind(*second, false);
    EXPECT_EQ(player->boundViewpoint.getValue(), nullptr);
    EXPECT_EQ(player->boundViewpointStack.getCount(), 0);
    player->shutdown();
}

// The handler entry comes from the class table and is found without a player. Calling it with true
// must still leave isBound false, as there is no stack to join.
TEST(GvBindableNodesTest, ANodeWithoutABrowserIgnoresSetBind)
{
    GvNavigationInfo info;
    sendBind(info, true);
    EXPECT_FALSE(info.isBound.getValue());
}

// The same push and give-back as for viewpoints, with the added rule that each change of binding
// applies the newly bound node's fields to the player.
TEST(GvBindableNodesTest, ASecondNavigationInfoPushesTheFirstAndGivesItBack)
{
    const GPlayerHandle player = GPlayer::create();
    auto* first = new GvNavigationInfo;
    auto* second = new GvNavigationInfo;
    const GvNodeHandle held[] = {GvNodeHandle(first), GvNodeHandle(second)};
    // First keeps its default speed of 1, so the player's speed shows which of the two nodes was
    // applied last.
    second->speed.setValue(7.0f);
    ASSERT_EQ(player->replaceWorld(worldOf({first, second}), nullptr, true, true), 0);
    ASSERT_EQ(player->boundNavigationInfo.getValue(), first);

    sendBind(*second, true);
    EXPECT_EQ(player->boundNavigationInfo.getValue(), second);
    ASSERT_EQ(player->boundNavigationInfoStack.getCount(), 1);
    EXPECT_FALSE(first->isBound.getValue());
    EXPECT_FLOAT_EQ(player->navigation().speed, 7.0f);
    EXPECT_FLOAT_EQ(player->navigation().translationSpeed, 7.0f);  // the derived speeds follow
    // The player's speedFactor follows the bound node too and is compared here as the whole number
    // 7.
    EXPECT_EQ(player->speedFactor.getValue(), 7);

    sendBind(*second, false);
    EXPECT_EQ(player->boundNavigationInfo.getValue(), first);
    EXPECT_EQ(player->boundNavigationInfoStack.getCount(), 0);
    // Giving the binding back applies first's fields again: the speed goes from 7 to 1 instead of
    // staying where second left it.
    EXPECT_FLOAT_EQ(player->navigation().speed, 1.0f);
    player->shutdown();
}

// Runs one NavigationInfo per case through a fresh player, so no value set by an earlier case can
// carry over into the next.
TEST(GvBindableNodesTest, ABoundNavigationInfoSetsTheBrowsersNavigationValues)
{
    struct Case {
        const char* what;
        std::vector<float> avatarSize;
        std::vector<const wchar_t*> type;
        float speed;
        float visibilityLimit;
        bool headlight;
        // Expected.
        float collisionDistance, avatarHeight, stepHeight, speedAfter;
        // A negative value marks a case that names no navigation mode of its own.
        int32_t mode;
        bool everyModeAllowed;
        bool centerSet;
    };
    // The avatarSize entries are, in order, collision distance, avatar height, step height and the
    // x, y and z of the rotation centre. Missing entries leave the player's values: {0.5, 2.0}
    // still gives a step height of 0.75. The first type entry picks the mode, whatever its letter
    // case. WALK alone still allows every mode; only the entry ending in _restricted turns that
    // off.
    const Case cases[] = {
        {"defaults", {0.25f, 1.6f, 0.75f}, {L"EXAMINE", L"ANY"}, 1.0f, 0.0f, true,
         0.25f, 1.6f, 0.75f, 1.0f, CNavigation::kModeExamine, true, false},
        {"two sizes keep the step height", {0.5f, 2.0f}, {L"WALK"}, 2.0f, 50.0f, false,
         0.5f, 2.0f, 0.75f, 2.0f, CNavigation::kModeWalk, true, false},
        {"mixed-case any allows every mode", {0.25f}, {L"Walk", L"ANY"}, -1.0f, 0.0f, true,
         0.25f, 1.6f, 0.75f, 3.0f, CNavigation::kModeWalk, true, false},
        {"restricted type", {0.25f}, {L"FLY_restricted"}, 1.0f, 0.0f, true,
         0.25f, 1.6f, 0.75f, 1.0f, CNavigation::kModeFly, false, false},
        {"empty type sets no mode", {0.25f}, {}, 1.0f, 0.0f, true,
         0.25f, 1.6f, 0.75f, 1.0f, -1, true, false},
        {"six sizes set the centre", {0.1f, 1.0f, 0.2f, 4.0f, 5.0f, 6.0f}, {L"EXAMINE"}, 1.0f, 0.0f, true,
         0.1f, 1.0f, 0.2f, 1.0f, CNavigation::kModeExamine, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const GPlayerHandle player = GPlayer::create();
        // A starting speed unlike any in the cases shows that a negative speed is not applied: the
        // case with -1 must end at 3.
        player->navigation().speed = 3.0f;
        auto* info = new GvNavigationInfo;
        const GvNodeHandle held(info);
        info->avatarSize.setValues(static_cast<int32_t>(c.avatarSize.size()), c.avatarSize.data());
        info->type.setValues(static_cast<int32_t>(c.type.size()), c.type.data());
        info->speed.setValue(c.speed);
        info->visibilityLimit.setValue(c.visibilityLimit);
        info->headlight.setValue(c.headlight);
        ASSERT_EQ(player->replaceWorld(worldOf({info}), nullptr, true, true), 0);
        const int32_t startMode = player->navigation().mode;
        ASSERT_TRUE(info->isBound.getValue());

        const GViewpointBinding& values = player->binding();
        EXPECT_FLOAT_EQ(values.collisionDistanceLocal, c.collisionDistance);
        EXPECT_FLOAT_EQ(values.avatarHeightLocal, c.avatarHeight);
        EXPECT_FLOAT_EQ(values.stepHeightLocal, c.stepHeight);
        // The near distance is derived, not set: half the collision distance, so 0.25 gives 0.125.
        EXPECT_FLOAT_EQ(values.avatarNearDistance, c.collisionDistance / 2.0f);
        EXPECT_FLOAT_EQ(values.visibilityLimit, c.visibilityLimit);
        EXPECT_FLOAT_EQ(player->navigation().speed, c.speedAfter);
        EXPECT_EQ(player->options().headlight, c.headlight);
        EXPECT_EQ(player->navigation().modeChangeAllowed, c.everyModeAllowed);
        if (c.mode >= 0)
            EXPECT_EQ(player->navigation().mode, c.mode);
        else
            EXPECT_EQ(player->navigation().mode, startMode);
        // Six sizes {0.1, 1, 0.2, 4, 5, 6} give the centre (4, 5, 6). It has to reach both the
        // navigation controller, checked by z, and the camera, checked by x.
        if (c.centerSet) {
            EXPECT_TRUE(player->navigation().centerExplicit);
            EXPECT_EQ(player->navigation().rotationCenter.z, 6.0f);
            EXPECT_EQ(player->getCamera().rotationCenter.x, 4.0f);
        }
        player->shutdown();
    }
}

// Binding normally sets the mode from type and the centre from six avatar sizes. With modeLocked
// set, the same fields must leave both alone.
TEST(GvBindableNodesTest, ALockedControllerKeepsItsModeAndCentre)
{
    const GPlayerHandle player = GPlayer::create();
    auto* info = new GvNavigationInfo;
    const GvNodeHandle held(info);
    const float sizes[] = {0.1f, 1.0f, 0.2f, 4.0f, 5.0f, 6.0f};
    info->avatarSize.setValues(6, sizes);
    const wchar_t* const types[] = {L"WALK"};
    info->type.setValues(1, types);
    GvScene* world = worldOf({info});
    ASSERT_EQ(player->replaceWorld(world, nullptr, true, true), 0);
    // Loading bound the node while the controller was still unlocked. Unbinding it first lets the
    // later set_bind apply its fields afresh under the lock.
    sendBind(*info, false);
    player->navigation().modeLocked = true;
    // Slide differs from the node's WALK, and the zero centre below differs from its (4, 5, 6), so
    // an overwrite of either would show.
    player->navigation().mode = CNavigation::kModeSlide;
    player->navigation().rotationCenter = Point3<float>{0.0f, 0.0f, 0.0f};
    sendBind(*info, true);
    EXPECT_EQ(player->navigation().mode, CNavigation::kModeSlide);
    EXPECT_FALSE(player->navigation().centerExplicit);
    EXPECT_EQ(player->navigation().rotationCenter.z, 0.0f);
    player->shutdown();
}

// The near distance is half the first avatar size and the far one is visibilityLimit. Both are
// written even when the answer is false.
TEST(GvBindableNodesTest, ClipRangeAnswersOnlyForANearDistanceBelowTheFarOne)
{
    struct Case {
        std::vector<float> avatarSize;
        float visibilityLimit;
        bool answer;
        float nearDistance, farDistance;
    };
    // A limit of 0 puts 0.125 above the far distance, so the answer is false; with 100 it is true.
    // An empty size list gives a near distance of 0, which is refused although it lies below 100,
    // so the near distance must also be positive.
    const Case cases[] = {
        {{0.25f, 1.6f, 0.75f}, 0.0f, false, 0.125f, 0.0f},
        {{0.25f, 1.6f, 0.75f}, 100.0f, true, 0.125f, 100.0f},
        {{}, 100.0f, false, 0.0f, 100.0f},
    };
    for (const Case& c : cases) {
        GvNavigationInfo info;
        info.avatarSize.setValues(static_cast<int32_t>(c.avatarSize.size()), c.avatarSize.data());
        info.visibilityLimit.setValue(c.visibilityLimit);
        // Starting from -1, a value no case expects, shows that the call really wrote both
        // outputs.
        float nearDistance = -1.0f;
        float farDistance = -1.0f;
        EXPECT_EQ(info.clipRange(nearDistance, farDistance), c.answer);
        EXPECT_FLOAT_EQ(nearDistance, c.nearDistance);
        EXPECT_FLOAT_EQ(farDistance, c.farDistance);
    }
}

// Standard node names are known without any flag. The extension names must be unknown to the plain
// factory and known to the extended one.
TEST(GvBindableNodesTest, TheFactoryMakesTheExtensionViewNodesOnlyWithTheExtendedFlag)
{
    GTelvoraNodeFactory plain(0, engineClassTables());
    GTelvoraNodeFactory extended(GvNodeFactoryFlags::kExtended, engineClassTables());
    for (const wchar_t* name : {L"Viewpoint", L"NavigationInfo", L"WorldInfo"})
        EXPECT_TRUE(plain.knows(GAtom(name)));
    for (const wchar_t* name : {L"Camera", L"ViewVolume", L"ViewpointGroup"}) {
        EXPECT_FALSE(plain.knows(GAtom(name)));
        EXPECT_TRUE(extended.knows(GAtom(name)));
    }
    const GvNodeHandle camera(extended.create(GAtom(L"Camera")));
    // The cast gives null for a node of another class, so this checks that the name led to the
    // right type and not merely to some node.
    EXPECT_NE(rtCast<GvCamera>(camera.get()), nullptr);
    const GvNodeHandle info(plain.create(GAtom(L"WorldInfo")));
    EXPECT_NE(rtCast<GvWorldInfo>(info.get()), nullptr);
}

// Both WorldInfo nodes are children of the same world. The one earlier in child order is kept, and
// the later one must not replace it.
TEST(GvBindableNodesTest, TheBrowserKeepsTheWorldsFirstWorldInfo)
{
    const GPlayerHandle player = GPlayer::create();
    auto* first = new GvWorldInfo;
    first->title.setValue(L"First");
    auto* second = new GvWorldInfo;
    ASSERT_EQ(player->replaceWorld(worldOf({first, second}), nullptr, true, true), 0);
    const GvSceneInfo* info = player->getSceneInfo(false);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->firstWorldInfo.get(), first);
    player->shutdown();
}
