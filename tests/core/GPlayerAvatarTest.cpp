/*
 * Checks how the player binds a node as the user's avatar, shows and hides it, and lets go of it
 * again. Each test loads a small world, looks up a node by its DEF name and binds it, then reads
 * the result from the Browser's fields, the navigation sizes and the scene's root children. What a
 * figure can do by itself decides the outcome: inputs it has are used directly, and missing ones
 * are supplied by a Switch and a Transform put around it. Showing and gestures go in through the
 * Browser's eventIns, and the figures' own fields record what reaches them.
 */
#include "core/GPlayerAvatar.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/EngineClasses.h"
#include "core/GPlayer.h"
#include "core/GPlayerHandle.h"
#include "core/GPlayerOptions.h"
#include "core/GViewpointBinding.h"
#include "nodes/grouping/GvSwitch.h"
#include "nodes/grouping/GvTransform.h"
#include "support/RecordingReporter.h"
#include "traversal/GCamera.h"
#include "vrml/GvFieldTable.h"
#include "vrml/GvNameSpace.h"
#include "vrml/GvNodeFactory.h"
#include "vrml/GvNumericFields.h"
#include "vrml/GvRouteConnection.h"
#include "vrml/GvScene.h"
#include "vrml/GvTimeFields.h"

namespace {

// Figures whose exposedFields stand for the avatar's inputs and record what they receive.
const std::wstring kFigures =
    L"PROTO Full [ exposedField SFVec3f translation 0 0 0 exposedField SFRotation rotation 0 0 1 0\n"
    L"  exposedField SFInt32 whichChoice 0 exposedField SFTime enterWorld -1 exposedField SFTime leaveWorld -1\n"
    L"  exposedField SFInt32 gesture -1 exposedField SFTime gesture1 -1 exposedField SFTime gesture2 -1\n"
    L"  exposedField SFTime gesture3 -1 exposedField MFFloat avatarSize [] ] { Group { } }\n"
    L"PROTO Walker [ exposedField SFVec3f position 0 0 0 exposedField SFRotation rotation 0 0 1 0\n"
    L"  exposedField SFInt32 whichChoice 0 ] { Shape { geometry Box { size 2 4 2 } } }\n"
    L"PROTO Plain [ exposedField SFTime enterWorld -1 exposedField SFTime leaveWorld -1 ]\n"
    L"  { Shape { geometry Box { } } }\n";

// Gives each test a fresh player and a reporter. A world has to be loaded before named(),
// inWorld() or bind() is used, because they look nodes up in the player's current scene.
class GPlayerAvatarBinding : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The factory is shared by the whole process, so only the first test that finds none
        // creates it.
        if (defaultNodeFactory.load() == nullptr)
            createEngineFactories(engineClassTables());
        player->setReporter(&log);
    }
    void TearDown() override { player->shutdown(); }

    GvScene* loadWorld(const std::wstring& text)
    {
        // The scene is handed to the player while still empty and is filled from text afterwards,
        // so updateSceneInfo() has to run after the parse for the player to take in the new nodes.
        // The figures' PROTOs go in front of the test's text, which lets every world use them.
        auto* world = new GvScene;
        world->setBrowser(player.get());
        world->worldUrl.setValue(L"http://example.org/world.wrl");
        EXPECT_EQ(player->replaceWorld(world, nullptr, true, true), 0);
        EXPECT_TRUE(world->addVrmlFromString((kFigures + text).c_str(), &log, nullptr)) << log.all();
        player->updateSceneInfo(0, 1);
        return world;
    }
    GvNode* named(const wchar_t* name) const { return player->getScene()->getNameSpace()->findNode(GAtom(name)); }
    // Looks at the scene's root children only: a node that now sits below a wrapper counts as not
    // in the world.
    bool inWorld(GvNode* node) const { return player->getScene()->children.indexOf(node) >= 0; }

    template <class Field>
    static Field& field(GvNode* node, const wchar_t* name)
    {
        auto* found = rtCast<Field>(node->getFieldByName(name));
        EXPECT_NE(found, nullptr) << "no field";
        // Stands in when the field is missing or of another type, so that the test reports the
        // failure and goes on instead of dereferencing null.
        static Field none;
        return found != nullptr ? *found : none;
    }
    // An event to one of the Browser's eventIns.
    void sendToBrowser(const wchar_t* eventIn, GvField& value)
    {
        // A failed assertion leaves only this helper; the calling test carries on.
        ASSERT_TRUE(sendEventIn(&value, player.get(), player->getFieldTable()->findEventIn(eventIn, false)));
    }
    void showMyAvatar(bool on)
    {
        GvSFBool value;
        value.setValue(on);
        sendToBrowser(L"set_showMyAvatar", value);
    }
    void gesture(int32_t n)
    {
        GvSFInt32 value;
        value.setValue(n);
        sendToBrowser(L"set_myAvatarGesture", value);
    }
    // Sets both the avatar asked for and the one bound. The two are kept apart because hiding
    // compares them: when myAvatar no longer names the bound node, the avatar is unbound instead
    // of switched off.
    void bind(GvNode* node)
    {
        player->myAvatar.setValue(node);
        player->setMyAvatarNode(node);
    }

    // Declared before the player, so it is destroyed after the player that was given its address.
    testsupport::RecordingReporter log;
    GPlayerHandle player = GPlayer::create();
};

}  // namespace

TEST_F(GPlayerAvatarBinding, AnAvatarIsWrappedOnlyInWhatItLacks)
{
    loadWorld(L"DEF F Full { } DEF W Walker { } DEF P Shape { geometry Box { } }");
    const GAvatarBinding& binding = player->avatar().binding();

    GvNode* full = named(L"F");
    bind(full);
    EXPECT_EQ(player->boundAvatar.getValue(), full);
    // Full has both a translation and a whichChoice input, so the figure serves as its own
    // transform and its own switch and stays a root.
    EXPECT_EQ(binding.transformNode.get(), full);
    EXPECT_EQ(binding.switchNode.get(), full);
    EXPECT_TRUE(inWorld(full));

    // A position input moves the avatar: it starts at the eye.
    GvNode* walker = named(L"W");
    bind(walker);
    EXPECT_EQ(player->boundAvatar.getValue(), walker);
    // Walker has no translation input, so the index used for moving it must be that of its
    // position input.
    EXPECT_EQ(binding.translationIndex, walker->getFieldTable()->findEventIn(L"set_position", false));
    const Point3<float> eye = player->getWorldCamera().eye;
    EXPECT_EQ(field<GvSFVec3f>(walker, L"position").getValue().z, eye.z);

    // Nothing to move or hide it by: Switch (choice 0) over Transform over the avatar, which leaves the roots.
    GvNode* plain = named(L"P");
    bind(plain);
    auto* chooser = rtCast<GvSwitch>(player->boundAvatar.getValue());
    ASSERT_NE(chooser, nullptr);
    EXPECT_EQ(chooser->whichChoice.getValue(), 0);
    ASSERT_EQ(chooser->choice.getCount(), 1);
    auto* wrapper = rtCast<GvTransform>(chooser->choice.get1Value(0));
    ASSERT_NE(wrapper, nullptr);
    // The wrapper takes over the eye position that a figure with its own input would have
    // received, and the player is set to follow.
    ASSERT_EQ(wrapper->children.getCount(), 1);
    EXPECT_EQ(wrapper->children.get1Value(0), plain);
    EXPECT_EQ(wrapper->translation.getValue().z, eye.z);
    EXPECT_FALSE(inWorld(plain));
    EXPECT_TRUE(inWorld(chooser));
    EXPECT_TRUE(player->options().avatarFollow);
    EXPECT_TRUE(player->options().avatarFollowOrientation);
}

TEST_F(GPlayerAvatarBinding, TheAvatarSizeSetsTheNavigationSizes)
{
    loadWorld(L"DEF Three Full { avatarSize [0.3 1.8 0.5] } DEF Two Full { avatarSize [0.4 2.2] }\n"
              L"DEF Tall Shape { geometry Box { size 2 3.4 2 } } DEF Own Walker { }");
    GViewpointBinding& sizes = player->binding();

    bind(named(L"Three"));
    // The three values are read in order as collision distance, height and step height.
    EXPECT_FLOAT_EQ(sizes.collisionDistance, 0.3f);
    EXPECT_FLOAT_EQ(sizes.avatarHeight, 1.8f);
    EXPECT_FLOAT_EQ(sizes.stepHeight, 0.5f);
    EXPECT_FLOAT_EQ(sizes.stepHeightLocal, 0.5f);
    EXPECT_EQ(player->myAvatarAvatarSize.getCount(), 3);

    bind(named(L"Two"));
    EXPECT_FLOAT_EQ(sizes.collisionDistance, 0.4f);
    EXPECT_FLOAT_EQ(sizes.avatarHeightLocal, 2.2f);
    EXPECT_FLOAT_EQ(sizes.stepHeight, 0.5f) << "two values leave the step height";

    // Wrapped and without "avatarSize": the box gives the height and at least 0.55 of its diagonal.
    bind(named(L"Tall"));
    // The box is 2 by 3.4 by 2. Half its height is 1.7, and the diagonal of its base is sqrt(2 * 2
    // + 2 * 2) = 2.83, of which 0.55 is about 1.56. That is more than the 0.4 left by the previous
    // avatar, so it replaces it.
    EXPECT_FLOAT_EQ(sizes.avatarHeight, 1.7f);
    EXPECT_NEAR(sizes.collisionDistance, 0.55f * std::sqrt(8.0f), 1e-4f);

    // With a position input of its own the sizes stay.
    sizes.collisionDistance = 0.25f;
    // Walker's own box, 4 high, would give a height of 2, so values set by hand reveal any change.
    sizes.avatarHeight = 1.6f;
    bind(named(L"Own"));
    EXPECT_FLOAT_EQ(sizes.collisionDistance, 0.25f);
    EXPECT_FLOAT_EQ(sizes.avatarHeight, 1.6f);
}

TEST_F(GPlayerAvatarBinding, GesturesFireNumberedInputsElseTheGestureNumber)
{
    loadWorld(L"DEF F Full { }");
    GvNode* figure = named(L"F");
    gesture(0);
    EXPECT_EQ(field<GvSFTime>(figure, L"gesture1").getValue(), -1.0) << "nothing without a bound avatar";

    bind(figure);
    // Gestures count from 0 and the inputs from 1: gesture 0 fires gesture1 and gesture 2 fires
    // gesture3. There is no gesture6 for number 5, so the number itself goes to the gesture input.
    // An input still at -1 has received nothing.
    gesture(0);
    EXPECT_EQ(field<GvSFTime>(figure, L"gesture1").getValue(), player->getTime());
    EXPECT_EQ(field<GvSFTime>(figure, L"gesture3").getValue(), -1.0);
    gesture(2);
    EXPECT_EQ(field<GvSFTime>(figure, L"gesture3").getValue(), player->getTime());
    gesture(5);
    EXPECT_EQ(field<GvSFInt32>(figure, L"gesture").getValue(), 5);
    // Its gesture output reaches the Browser's "myAvatarGesture" through the route the binding made.
    EXPECT_EQ(player->myAvatarGesture.getValue(), 5);
}

TEST_F(GPlayerAvatarBinding, ShowingHidesThroughTheSwitchAndUnbindsWithoutOne)
{
    loadWorld(L"DEF P Plain { }");
    GvNode* plain = named(L"P");
    bind(plain);
    auto* chooser = rtCast<GvSwitch>(player->boundAvatar.getValue());
    ASSERT_NE(chooser, nullptr);

    showMyAvatar(true);
    EXPECT_EQ(chooser->whichChoice.getValue(), 0);
    EXPECT_TRUE(player->isThirdPersonView());
    // The avatar is still the one asked for, so hiding only sets the Switch to -1, which shows no
    // child; the binding stays for the next showing.
    showMyAvatar(false);
    EXPECT_EQ(chooser->whichChoice.getValue(), -1);
    EXPECT_FALSE(player->isThirdPersonView());
    EXPECT_EQ(player->boundAvatar.getValue(), chooser);
    EXPECT_FALSE(player->options().avatarFollow);

    // The avatar asked for is no longer the bound one: hiding unbinds.
    showMyAvatar(true);
    player->myAvatar.setValue(nullptr);
    showMyAvatar(false);
    EXPECT_EQ(player->boundAvatar.getValue(), nullptr);
    EXPECT_FALSE(inWorld(chooser));
}

TEST_F(GPlayerAvatarBinding, ASecondAvatarReplacesTheFirstAndUnloadingUnbinds)
{
    loadWorld(L"DEF A Plain { } DEF B Plain { }");
    GvNode* first = named(L"A");
    GvNode* second = named(L"B");
    // Unbound, the avatars leave the world: only these hold them then.
    const GvNodeHandle keepFirst(first);
    const GvNodeHandle keepSecond(second);
    bind(first);
    // The bound node is the Switch put around the first avatar, so both it and the avatar inside
    // have to be gone from the roots after the change.
    GvNode* firstTop = player->boundAvatar.getValue();
    EXPECT_EQ(field<GvSFTime>(first, L"enterWorld").getValue(), player->getTime());

    bind(second);
    EXPECT_EQ(field<GvSFTime>(first, L"leaveWorld").getValue(), player->getTime());
    EXPECT_FALSE(inWorld(firstTop));
    EXPECT_FALSE(inWorld(first));
    EXPECT_TRUE(inWorld(player->boundAvatar.getValue()));
    EXPECT_EQ(field<GvSFTime>(second, L"enterWorld").getValue(), player->getTime());

    // The second avatar's leaveWorld can still be read after its world is gone because keepSecond
    // holds the node.
    player->unloadWorld();
    EXPECT_EQ(player->boundAvatar.getValue(), nullptr);
    EXPECT_EQ(field<GvSFTime>(second, L"leaveWorld").getValue(), player->getTime());
    EXPECT_EQ(player->avatar().binding().switchNode.get(), nullptr);
    EXPECT_EQ(player->avatar().loadMyAvatar(GString(L"avatar.wrl")), -1) << "no world to load it into";
}

TEST_F(GPlayerAvatarBinding, AFollowingAvatarIsLeftOutOfTheWorldBox)
{
    loadWorld(L"Shape { geometry Box { } } DEF P Shape { geometry Box { size 40 40 40 } }");
    bind(named(L"P"));
    auto* chooser = rtCast<GvSwitch>(player->boundAvatar.getValue());
    ASSERT_NE(chooser, nullptr);
    // The plain Box is 2 wide and reaches x = 1. The avatar's box of 40 would reach 20 from its
    // centre, so a maximum of 1 shows that it was left out.
    const BBox box = player->getSceneBBox();
    EXPECT_NEAR(box.maximum.x, 1.0f, 1e-4f);
    EXPECT_EQ(chooser->whichChoice.getValue(), 0) << "shown again after the walk";
}
