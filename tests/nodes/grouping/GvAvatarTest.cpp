/*
 * Checks how an Avatar node takes in a figure from a separate file and passes its own inputs on to
 * it. The fixture writes the figure and a small world that refers to it, loads the world and runs
 * frames until the avatar says it is loaded. A figure that declares the inputs itself becomes the
 * avatar's child directly; a bare shape is wrapped in a Switch and a Transform with a touch
 * sensor. The tests then send events to the avatar and read the fields, or the centre pixel, that
 * should have changed.
 */
#include "nodes/grouping/GvAvatar.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "core/GWorldLoader.h"
#include "io/GFile.h"
#include "nodes/grouping/GvSwitch.h"
#include "nodes/grouping/GvTransform.h"
#include "nodes/pointingdevicesensor/GvTouchSensor.h"
#include "support/TempFolder.h"
#include "support/WorldPlayer.h"
#include "vrml/GvTimeFields.h"
#include "vrml/GvVectorFields.h"

namespace {

constexpr int32_t kAvatarSide = 32;

// Black diffuse and full red emissive make the box show the same red whatever the light, so a
// pixel test needs no tolerance.
const char kRedShape[] = "Shape { appearance Appearance { material Material { diffuseColor 0 0 0 emissiveColor 1 0 0 } }"
                         " geometry Box { size 2 2 2 } }\n";

// A figure whose root takes the Avatar's inputs itself, with two numbered gestures.
const std::string kWiredFigure =
    std::string("#VRML V2.0 utf8\n"
                "PROTO Figure [ exposedField SFVec3f translation 0 0 0 exposedField SFRotation rotation 0 0 1 0\n"
                "  exposedField SFBool isOver FALSE exposedField SFTime touchTime 0\n"
                "  exposedField SFInt32 whichChoice 0 exposedField SFInt32 gesture 0\n"
                "  exposedField SFTime gesture1 -1 exposedField SFTime gesture2 -1 ]\n"
                "{ Transform { translation IS translation rotation IS rotation children ") +
    kRedShape + " } }\nFigure { }\n";

// A browser on an off-screen device reading its files from a temporary folder.
class AvatarWorld : public testsupport::WorldPlayer {
protected:
    // The folder must be an allowed root before a world is loaded, or the figure's file url could
    // not be read.
    void SetUp() override
    {
        addAllowedLocalRoot(std::filesystem::path(folder_.path()).wstring().c_str());
        player->setReporter(&reporter);
        ASSERT_TRUE(attachDevice(kAvatarSide, kAvatarSide));
    }
    void TearDown() override
    {
        // The base class shuts the player down first, and the allowed roots are reset after that,
        // so they stay in force while the world is still there.
        WorldPlayer::TearDown();
        resetAllowedLocalRoots();
    }

    // The figure file beside a world holding "DEF A Avatar", loaded once the figure is read.
    GvAvatar* loadAvatar(const std::string& figure)
    {
        // The temporary stream closes the file at the end of the statement, so the figure is
        // complete on disk before the world asks for it.
        std::ofstream(folder_.file("figure.wrl")) << figure;
        // The viewer stands at z = 10 and looks down -z at the origin, which puts the figure in
        // the middle of the picture. The headlight is off, so colour comes from the emissive red.
        const std::string world = "Viewpoint { position 0 0 10 }\nNavigationInfo { headlight FALSE }\n"
                                  "DEF A Avatar { url \"file://" + folder_.file("figure.wrl") + "\" }\n";
        if (!load(world))
            return nullptr;
        auto* avatar = named<GvAvatar>(L"A");
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        // The figure is read after the world itself, so the loop hands over finished loads, runs
        // frames and sleeps briefly between tries. A missing avatar ends it at once, and the
        // deadline keeps a failed load from hanging the test.
        while (avatar != nullptr && !avatar->isLoaded.getValue() && std::chrono::steady_clock::now() < deadline) {
            player->worldLoader().completeLoads();
            EXPECT_TRUE(frames());
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // Null covers three cases, a world that did not load, no node named A and a figure that
        // was not ready in time, so callers print the recorded messages.
        return avatar != nullptr && avatar->isLoaded.getValue() ? avatar : nullptr;
    }

    testsupport::TempFolder folder_{"gv-avatar"};
};

TEST_F(AvatarWorld, AFigureWithTheInputsIsUsedWithoutWrapperAndMovedThroughARoute)
{
    GvAvatar* avatar = loadAvatar(kWiredFigure);
    ASSERT_NE(avatar, nullptr) << reporter.all();
    GvNode* figure = avatar->avatarNode.getValue();
    ASSERT_NE(figure, nullptr);
    ASSERT_EQ(avatar->children.getCount(), 1);
    // The child is the figure itself, with no Switch or Transform in between.
    EXPECT_EQ(avatar->children.get1Value(0), figure);

    send(L"A", L"position", L"1 2 3");
    auto* translation = rtCast<GvSFVec3f>(figure->getFieldByName(L"translation"));
    ASSERT_NE(translation, nullptr);
    // The middle part of 1 2 3 shows that the position sent to the avatar reached the figure's own
    // translation field.
    EXPECT_FLOAT_EQ(translation->getValue().y, 2.0f);

    // Gesture 2 of two numbered ones gets the time; 5 goes to set_gesture.
    send(L"A", L"set_gesture", L"2");
    auto* first = rtCast<GvSFTime>(figure->getFieldByName(L"gesture1"));
    auto* second = rtCast<GvSFTime>(figure->getFieldByName(L"gesture2"));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // gesture1 keeps the -1 from the figure's declaration, so the gesture number picked one field
    // and did not touch its neighbour.
    EXPECT_EQ(first->getValue(), -1.0);
    EXPECT_EQ(second->getValue(), player->getTime());
    send(L"A", L"set_gesture", L"5");
    auto* gesture = rtCast<GvSFInt32>(figure->getFieldByName(L"gesture"));
    ASSERT_NE(gesture, nullptr);
    // There is no gesture5 field, so the number itself arrives in the gesture field, and gesture2
    // keeps its time.
    EXPECT_EQ(gesture->getValue(), 5);
    EXPECT_EQ(second->getValue(), player->getTime());
}

TEST_F(AvatarWorld, AFigureWithoutInputsIsShownInASwitchOverATransformWithATouchSensor)
{
    // The file holds a bare Shape, which has none of the fields an avatar would feed.
    GvAvatar* avatar = loadAvatar(std::string("#VRML V2.0 utf8\n") + kRedShape);
    ASSERT_NE(avatar, nullptr) << reporter.all();
    ASSERT_EQ(avatar->children.getCount(), 1);
    auto* chooser = rtCast<GvSwitch>(avatar->children.get1Value(0));
    ASSERT_NE(chooser, nullptr);
    ASSERT_EQ(chooser->choice.getCount(), 1);
    auto* wrapper = rtCast<GvTransform>(chooser->choice.get1Value(0));
    ASSERT_NE(wrapper, nullptr);
    ASSERT_EQ(wrapper->children.getCount(), 2);
    // The figure comes first and the touch sensor second. As siblings under one Transform, the
    // sensor reacts to pointing at the figure.
    EXPECT_EQ(wrapper->children.get1Value(0), avatar->avatarNode.getValue());
    EXPECT_NE(rtCast<GvTouchSensor>(wrapper->children.get1Value(1)), nullptr);

    ASSERT_TRUE(frames(2));
    // Bits 16 to 23 of the pixel hold red, and 255 means that the emissive box was drawn.
    EXPECT_EQ((centre() >> 16) & 0xFF, 255u) << "whichChoice 0 shows the figure";
    send(L"A", L"position", L"0 10 0");
    // The wrapper stands in for the missing translation input: the avatar's position moves the
    // Transform around the figure.
    EXPECT_FLOAT_EQ(wrapper->translation.getValue().y, 10.0f);
}

TEST_F(AvatarWorld, WorldSettingsBeforeTheFigureAreSkipped)
{
    GvAvatar* avatar = loadAvatar(std::string("#VRML V2.0 utf8\nWorldInfo { }\nNavigationInfo { }\n") + kRedShape);
    ASSERT_NE(avatar, nullptr) << reporter.all();
    GvNode* figure = avatar->avatarNode.getValue();
    ASSERT_NE(figure, nullptr);
    // The first two nodes carry settings and draw nothing, so the avatar has to pass over both and
    // take the Shape.
    EXPECT_STREQ(figure->typeName(), L"Shape");
}

}  // namespace
