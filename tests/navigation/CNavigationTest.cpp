#include <gtest/gtest.h>

#include "navigation/CNavigation.h"
#include "traversal/GCamera.h"

TEST(CNavigationTest, TypeNamesSetTheModeAndRestrictedOrNoneAllowNoOther)
{
    struct Case {
        const wchar_t* type;
        bool locked;
        int32_t mode;
        bool everyModeAllowed;
    };
    const Case cases[] = {
        {L"WALK", false, CNavigation::kModeWalk, true},
        {L"Fly", false, CNavigation::kModeFly, true},
        {L"examine_restricted", false, CNavigation::kModeExamine, false},
        {L"NONE", false, CNavigation::kModeNone, false},
        {L"ANY", false, CNavigation::kModeSlide, true},
        {L"hover", false, CNavigation::kModeSlide, true},  // unknown: the controller's mode stays
        {L"_restricted", false, CNavigation::kModeSlide, true},
        {L"WALK", true, CNavigation::kModeSlide, true},  // locked: no mode change
    };
    for (const Case& c : cases) {
        CNavigation navigation;
        navigation.mode = CNavigation::kModeSlide;
        navigation.locked = c.locked;
        navigation.setType(GString(c.type));
        EXPECT_EQ(navigation.mode, c.mode) << static_cast<const void*>(c.type);
        EXPECT_EQ(navigation.everyModeAllowed, c.everyModeAllowed);
    }
}

TEST(CNavigationTest, MotionSlotsAreReusedAndOnlyTheLastIsRemoved)
{
    CNavigation navigation;
    EXPECT_EQ(navigation.acquireMotionSlot(), 0);
    EXPECT_EQ(navigation.acquireMotionSlot(), 1);
    EXPECT_EQ(navigation.acquireMotionSlot(), 2);
    navigation.setMoveInput(1.0f, 0.0f, 0.0f, 1);
    EXPECT_TRUE(navigation.awake);

    navigation.releaseMotionSlot(1);
    ASSERT_EQ(navigation.motionSlots().size(), 3u);
    EXPECT_FALSE(navigation.motionSlots()[1].used);
    EXPECT_EQ(navigation.motionSlots()[1].move.x, 0.0f);
    EXPECT_EQ(navigation.acquireMotionSlot(), 1);

    navigation.releaseMotionSlot(2);
    EXPECT_EQ(navigation.motionSlots().size(), 2u);
    navigation.releaseMotionSlot(7);
    navigation.releaseMotionSlot(-1);
    EXPECT_EQ(navigation.motionSlots().size(), 2u);

    // Zero inputs do not wake the controller; an input for a slot not yet there makes it.
    CNavigation quiet;
    quiet.setRotateInput(0.0f, 0.0f, 0.0f, 3);
    EXPECT_FALSE(quiet.awake);
    EXPECT_EQ(quiet.motionSlots().size(), 4u);
    quiet.setOrbitInput(0.5f, 0.0f, 0);
    EXPECT_TRUE(quiet.awake);
    EXPECT_EQ(quiet.motionSlots()[0].orbit.x, 0.5f);
}

TEST(CNavigationTest, CameraOperationsKeepTheEyeAndTheEyeTargetDistance)
{
    GCamera camera;
    camera.setEyeTargetUp({0.0f, 1.0f, 5.0f}, {0.0f, 4.0f, 1.0f}, {0.0f, 1.0f, 0.0f}, GCamera::kFitModeFit, 0.8);
    CNavigation navigation;
    navigation.camera = &camera;

    // Levelled: same eye and distance, the target at eye height.
    navigation.straighten();
    EXPECT_FLOAT_EQ(camera.target.y, 1.0f);
    EXPECT_NEAR((camera.target - camera.eye).length(), 5.0f, 1e-5f);
    EXPECT_NEAR(camera.target.z, 0.0f, 1e-5f);

    navigation.setOrientation(Rotation{0.0f, 1.0f, 0.0f, 1.5707964f});
    EXPECT_NEAR(camera.target.x, -5.0f, 1e-4f);
    EXPECT_NEAR(camera.target.z, 5.0f, 1e-4f);
    EXPECT_FLOAT_EQ(camera.eye.y, 1.0f);

    navigation.setThirdPersonView({0.0f, 1.0f, 2.0f});
    EXPECT_TRUE(navigation.thirdPersonView);
    navigation.setThirdPersonView({0.0f, 0.0f, 0.0f});
    EXPECT_FALSE(navigation.thirdPersonView);

    // Without a pick the centre is the world box's.
    BBox box;
    box.minimum.set(0.0f, 0.0f, 0.0f);
    box.maximum.set(2.0f, 4.0f, 6.0f);
    camera.setWorldBox(box);
    navigation.pickRotationCenter();
    EXPECT_EQ(navigation.rotationCenter.y, 2.0f);
    EXPECT_FALSE(navigation.centerExplicit);
}
