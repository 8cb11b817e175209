/*
 * Feeds pixel drags, wheel turns and key axes into a CNavigationInput and reads what reaches the
 * motion slots of the CNavigation it was built on. Drags and most wheel input land in slot 0,
 * which own() returns, while key axes land in the slot whose index the input keeps. No motion step
 * runs here, so speeds and increments are read exactly as they were written and stay until the
 * next input replaces them or resetMotion clears them. The mode is set before an input arrives,
 * because the same gesture fills different channels in different modes.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "base/BBox.h"
#include "navigation/CNavigation.h"
#include "navigation/CNavigationInput.h"
#include "navigation/INavigationHost.h"
#include "traversal/GCamera.h"

namespace {

// Gives the two host answers these tests vary. Both are plain members, so a test can change an
// answer between two inputs on the same controller.
class FormFactorHost : public INavigationHost {
public:
    GString getFormFactor() const override { return GString(formFactor); }
    bool isViewpointAnimating() const override { return animating; }
    const wchar_t* formFactor = L"";
    bool animating = false;
};

const CNavigation::MotionSlot& own(const CNavigation& navigation)
{
    return navigation.motionSlots()[0];
}

}  // namespace

TEST(CNavigationInputTest, JoystickHasADeadZoneASquareLawAndACap)
{
    // The first 10 pixels are dropped, the rest is squared and scaled by 0.04, and the sign is put
    // back. So 11 gives 0.04 * 1 * 1 and 168 gives 0.04 * 158 * 158 = 998.56, while 200 would give
    // 1444 and is cut to 1000.
    const std::pair<float, float> cases[] = {{10.0f, 0.0f},   {-10.0f, 0.0f},     {0.0f, 0.0f},
                                             {11.0f, 0.04f},  {-11.0f, -0.04f},   {200.0f, 1000.0f},
                                             {-200.0f, -1000.0f}, {168.0f, 998.56f}};
    for (const auto& [pixels, mapped] : cases)
        EXPECT_NEAR(CNavigationInput::joystick(pixels), mapped, 1e-3f) << pixels;
}

TEST(CNavigationInputTest, WalkDragsMoveOrTurnByTheDominantAxisAndTheDeadZoneDoesNothing)
{
    CNavigation navigation;
    navigation.setMode(CNavigation::kModeWalk, false);
    CNavigationInput input(navigation);
    // Slot 0 is the controller's own, so the input gets the next one.
    EXPECT_EQ(input.slot, 1);

    // Exactly 10 pixels on both axes is still inside the dead zone: the drag is refused and leaves
    // both direction and motion untouched.
    EXPECT_FALSE(input.onDrag(10.0f, -10.0f, true));
    EXPECT_EQ(input.dragDirection, 0);
    EXPECT_FALSE(navigation.isMoving());

    // 50 pixels up: forward only (the move channel's z grows forward).
    EXPECT_TRUE(input.onDrag(5.0f, -50.0f, true));
    // 50 pixels map to 0.04 * 40 * 40 = 64, a thousandth of which scales the translation speed of
    // 6. The 5 pixels sideways fall in the dead zone.
    EXPECT_NEAR(own(navigation).speed[CNavigation::kSpeedZ], 6.0f * 0.064f, 1e-5f);
    EXPECT_EQ(own(navigation).speed[CNavigation::kSpeedYaw], 0.0f);
    EXPECT_EQ(input.dragDirection, 1);

    // Sideways: a turn only, and the drag direction is kept.
    EXPECT_TRUE(input.onDrag(50.0f, 5.0f, false));
    // A drag replaces the speeds of the one before it, so the forward motion must be gone and not
    // added to the turn.
    EXPECT_EQ(own(navigation).speed[CNavigation::kSpeedZ], 0.0f);
    // 0.9424778 is 0.3 * pi, the rotation speed that belongs to a translation speed of 6.
    EXPECT_NEAR(own(navigation).speed[CNavigation::kSpeedYaw], -0.9424778f * 0.064f, 1e-5f);
    EXPECT_EQ(input.dragDirection, 1);

    input.enabled = false;
    EXPECT_FALSE(input.onDrag(50.0f, 50.0f, false));
}

TEST(CNavigationInputTest, RotateAndExamineDragsUseTheFormFactorAndDampTheSmallerAxis)
{
    struct Case {
        const wchar_t* formFactor;
        float k;
    };
    // The form factor is compared with its case: "PHONE" doubles the factor, "phone" gets the same
    // 0.02 as an empty text.
    for (const Case& c : {Case{L"", 0.02f}, Case{L"PHONE", 0.04f}, Case{L"phone", 0.02f}}) {
        FormFactorHost host;
        host.formFactor = c.formFactor;
        CNavigation navigation;
        navigation.host = &host;
        navigation.setMode(CNavigation::kModeRotate, false);
        CNavigationInput input(navigation);
        const float s = navigation.auxSpeedB;
        EXPECT_TRUE(input.onDrag(10.0f, 20.0f, true));
        // The horizontal 10 is the smaller axis against 20, so it alone is halved.
        EXPECT_NEAR(own(navigation).increment[CNavigation::kIncAlpha], -10.0f * c.k * s * 0.5f, 1e-6f);
        EXPECT_NEAR(own(navigation).increment[CNavigation::kIncBeta], 20.0f * c.k * s, 1e-6f);

        navigation.setMode(CNavigation::kModeExamine, false);
        EXPECT_TRUE(input.onDrag(3.0f, -4.0f, true));
        // At 3 against 4 neither axis is damped. Examine also fills other channels than rotate, so
        // the increments left from the drag above do not disturb the check.
        EXPECT_NEAR(own(navigation).increment[CNavigation::kIncPhi], -3.0f * c.k * s, 1e-6f);
        EXPECT_NEAR(own(navigation).increment[CNavigation::kIncOmega], 4.0f * c.k * s, 1e-6f);
    }
}

TEST(CNavigationInputTest, WheelStepsFollowTheSelectedMode)
{
    CNavigation navigation;
    navigation.setMode(CNavigation::kModeWalk, false);
    CNavigationInput input(navigation);
    input.onWheel(120.0f, CNavigation::kModeWalk, 0.5f, 0.5f);
    EXPECT_NEAR(own(navigation).increment[CNavigation::kIncPitch], -0.07f, 1e-6f);
    EXPECT_EQ(own(navigation).increment[CNavigation::kIncYaw], 0.0f);

    // GAME: the speed factor changes only while the viewer moves.
    navigation.setMode(CNavigation::kModeGame, false);
    // Drops the pitch increment of the walk wheel, so that the viewer counts as standing still for
    // the next event.
    navigation.resetMotion();
    input.onWheel(120.0f, CNavigation::kModeGame, 0.5f, 0.5f);
    EXPECT_EQ(navigation.userSpeedFactor, 1.0f);
    input.onKeyAxes(0, 0, 0, 1);
    input.onWheel(120.0f, CNavigation::kModeGame, 0.5f, 0.5f);
    EXPECT_NEAR(navigation.userSpeedFactor, 1.08f, 1e-5f);
    // The key speed already contains the new factor of 1.08, although no key event followed the
    // wheel.
    EXPECT_NEAR(navigation.motionSlots()[1].speed[CNavigation::kSpeedZ], -1.65f * 6.0f * 1.08f, 1e-4f);

    // Geographic walk: the altitude in degrees.
    navigation.resetMotion();
    input.onWheel(-240.0f, 22, 0.5f, 0.5f);
    // 240 is twice the 120 that pitched by 0.07 above, hence 0.14 radians, converted to about 8.02
    // degrees. The opposite wheel sign makes it positive.
    EXPECT_NEAR(own(navigation).incrementDouble[CNavigation::kIncAltitude], 0.14 * 57.29577951308232, 1e-4);
}

TEST(CNavigationInputTest, ExamineWheelZoomsTowardTheBoxCentreFartherOutThanIn)
{
    GCamera camera;
    camera.setEyeTargetUp({0.0f, 0.0f, 10.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, GCamera::kFitModeFit, 0.8);
    BBox box;
    box.minimum.set(-1.0f, -1.0f, -1.0f);
    box.maximum.set(1.0f, 1.0f, 1.0f);
    camera.setWorldBox(box);
    CNavigation navigation;
    navigation.camera = &camera;
    navigation.setMode(CNavigation::kModeExamine, false);
    CNavigationInput input(navigation);

    input.onWheel(120.0f, CNavigation::kModeExamine, 0.5f, 0.5f);
    const float in = own(navigation).increment[CNavigation::kIncZ];
    // The eye is 10 from the box centre, so the step is 10 * 0.1 * 0.8 = 0.8. With the cursor at
    // 0.5, 0.5 nothing goes sideways.
    EXPECT_NEAR(in, 10.0f * 0.1f * 0.8f, 1e-3f);  // along the view, toward the centre
    EXPECT_NEAR(own(navigation).increment[CNavigation::kIncX], 0.0f, 1e-4f);
    navigation.resetMotion();
    input.onWheel(-120.0f, CNavigation::kModeExamine, 0.5f, 0.5f);
    // The same wheel turn outwards is 2.5 times as long, here -2.0.
    EXPECT_NEAR(own(navigation).increment[CNavigation::kIncZ], -2.5f * in, 1e-3f);

    // Orthographic: the zoom channel.
    navigation.resetMotion();
    // Moving the eye along the view does not change the size of things in a parallel projection,
    // so the wheel has to change the window instead.
    camera.perspective = false;
    input.onWheel(120.0f, CNavigation::kModeExamine, 0.5f, 0.5f);
    EXPECT_NEAR(own(navigation).increment[CNavigation::kIncZoom], -navigation.auxSpeedA, 1e-6f);
}

TEST(CNavigationInputTest, FirstInputAfterAViewpointChangeLevelsUnlessAnAnimationRuns)
{
    FormFactorHost host;
    CNavigation navigation;
    navigation.host = &host;
    navigation.setMode(CNavigation::kModeWalk, false);
    // Cleared first, so that a true value further down can only come from an input.
    navigation.levelPending = false;
    CNavigationInput input(navigation);

    navigation.viewpointChanged();
    host.animating = true;
    input.onKeyAxes(0, 0, 0, 0);
    // While the animation runs the flag is kept, so the levelling is postponed and not lost. Key
    // axes of zero are enough to count as input.
    EXPECT_TRUE(navigation.viewpointChangedFlag);
    EXPECT_FALSE(navigation.levelPending);

    host.animating = false;
    input.onKeyAxes(0, 0, 0, 0);
    EXPECT_FALSE(navigation.viewpointChangedFlag);
    EXPECT_TRUE(navigation.levelPending);
}

TEST(CNavigationInputTest, KeyAxesFeedTheOwnSlotAndTheAlternateWalkDragFollowsItsDirection)
{
    CNavigation navigation;
    navigation.setMode(CNavigation::kModeWalk, false);
    CNavigationInput input(navigation);
    input.onKeyAxes(1, -1, 0, 0);
    const CNavigation::MotionSlot& keys = navigation.motionSlots()[static_cast<size_t>(input.slot)];
    EXPECT_NEAR(keys.speed[CNavigation::kSpeedYaw], navigation.rotationSpeed * -1.5f, 1e-6f);
    EXPECT_NEAR(keys.speed[CNavigation::kSpeedZ], 6.0f * 1.75f, 1e-5f);
    EXPECT_EQ(own(navigation).speed[CNavigation::kSpeedZ], 0.0f);

    // A drag step that is not the first marks the direction -1: in mode 11 that slides at half speed without turning.
    EXPECT_TRUE(input.onDrag(0.0f, -60.0f, false));
    EXPECT_EQ(input.dragDirection, -1);
    input.setAlternate(true);
    EXPECT_EQ(navigation.effectiveMode, CNavigation::kModeWalkAlternate);
    // Switching to the alternate mode forgets the direction of the earlier drag, so the next drag
    // has to set it again.
    EXPECT_EQ(input.dragDirection, 0);
    EXPECT_TRUE(input.onDrag(60.0f, 0.0f, false));
    // 60 pixels map to 0.04 * 50 * 50 = 100, a tenth of the cap; half of that at speed 6 is 0.3.
    EXPECT_NEAR(own(navigation).speed[CNavigation::kSpeedX], 6.0f * 0.1f * 0.5f, 1e-5f);
    EXPECT_EQ(own(navigation).speed[CNavigation::kSpeedYaw], 0.0f);
}
