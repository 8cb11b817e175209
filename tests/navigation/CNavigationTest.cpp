/*
 * Checks the controller's state without running a motion step: the choice of mode by name or code,
 * the speeds, the motion slots and the operations that act directly on the camera. Mode and speed
 * changes are seen twice, in the fields of CNavigation and in the calls that reach RecordingHost,
 * which must therefore be attached before the change. Slots are handed out by index and filled
 * through the input setters, which also decide whether the controller wakes. The lock stops
 * setMode, setEffectiveMode and setType from changing the mode, but a test can still write the
 * fields directly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "navigation/CNavigation.h"
#include "navigation/INavigationHost.h"
#include "traversal/GCamera.h"

namespace {

// Records what the controller tells the browser.
class RecordingHost : public INavigationHost {
public:
    void publishSpeedFactor(int32_t factor) override { speedFactors.push_back(factor); }
    void publishNavigationMode(const GString& name) override
    {
        // A name without text is stored as an empty string, because a std::wstring cannot be built
        // from a null pointer.
        modeNames.emplace_back(name.text() != nullptr ? name.text() : L"");
    }
    uint32_t getCursorFlags() const override { return cursor; }
    void setCursorFlags(uint32_t flags) override { cursor = flags; }
    void reportMessage(int32_t kind, const GString& text) override
    {
        // Texts and kinds go into two lists in step, so the same index in both belongs to one
        // message.
        messages.emplace_back(text.text());
        messageKinds.push_back(kind);
    }
    bool isGameWalk() const override { return gameWalk; }
    void notifyModeChanged(int32_t effectiveMode, int32_t mode) override
    {
        modeChanges.emplace_back(effectiveMode, mode);
    }

    std::vector<int32_t> speedFactors;
    std::vector<std::wstring> modeNames;
    std::vector<std::wstring> messages;
    std::vector<int32_t> messageKinds;
    std::vector<std::pair<int32_t, int32_t>> modeChanges;
    // Bits in the low half from the start, so a test can see that a mode change replaces the
    // cursor bits above them and keeps these.
    uint32_t cursor = 0x1234;
    bool gameWalk = false;
};

}  // namespace

TEST(CNavigationTest, TypeNamesSetTheModeAndRestrictedOrNoneAllowNoOther)
{
    // Accepted is what setType returns and says only that the name was known: a locked controller
    // accepts "WALK" and still keeps its mode.
    struct Case {
        const wchar_t* type;
        bool locked;
        bool gameWalk;
        bool accepted;
        int32_t mode;
        bool modeChangeAllowed;
    };
    const Case cases[] = {
        {L"WALK", false, false, true, CNavigation::kModeWalk, true},
        {L"walk", false, true, true, CNavigation::kModeGame, true},
        {L"Fly", false, false, true, CNavigation::kModeFly, true},
        {L"examine_restricted", false, false, true, CNavigation::kModeExamine, false},
        {L"NONE", false, false, true, CNavigation::kModeNone, false},
        {L"ANY", false, false, true, CNavigation::kModeWalk, true},
        {L"any", false, true, true, CNavigation::kModeGame, true},
        {L"jump", false, false, true, CNavigation::kModeBeamTo, true},
        {L"hover", false, false, false, CNavigation::kModeSlide, true},  // unknown: the mode stays
        {L"_restricted", false, false, false, CNavigation::kModeSlide, true},  // suffix at 0: whole text looked up
        {L"<Invalid>", false, false, false, CNavigation::kModeSlide, true},  // lower-cased, never matches
        {L"WALK", true, false, true, CNavigation::kModeSlide, true},  // locked: no mode change
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::wstring(c.type).size());
        RecordingHost host;
        // With game walk on, both "walk" and "any" lead to GAME instead of WALK, so the host is
        // asked while the name is being resolved.
        host.gameWalk = c.gameWalk;
        CNavigation navigation;
        navigation.host = &host;
        // None of the accepted names leads to this mode, so finding it afterwards proves that
        // nothing was changed.
        navigation.mode = CNavigation::kModeSlide;
        navigation.modeLocked = c.locked;
        EXPECT_EQ(navigation.setType(GString(c.type)), c.accepted);
        EXPECT_EQ(navigation.mode, c.mode);
        // Cleared by the "_restricted" suffix and by NONE. An unknown name leaves it as it was.
        EXPECT_EQ(navigation.modeChangeAllowed, c.modeChangeAllowed);
        EXPECT_EQ(navigation.modeLocked, c.locked);
    }
}

TEST(CNavigationTest, SetModeAppliesTheRowReportsAndTellsTheHandlers)
{
    RecordingHost host;
    CNavigation navigation;
    navigation.host = &host;
    EXPECT_FALSE(navigation.gravity);  // no row applied at construction

    navigation.setMode(CNavigation::kModeWalk, true);
    EXPECT_TRUE(navigation.gravity);
    EXPECT_TRUE(navigation.groundFollowing);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0], L"Navigation mode is now WALK.");
    EXPECT_EQ(host.messageKinds[0], 2);
    EXPECT_EQ(host.cursor, 0x10000u | 0x1234u);
    ASSERT_EQ(host.modeNames.size(), 1u);
    EXPECT_EQ(host.modeNames[0], L"walk_classic");  // first name of code 1

    navigation.setMode(CNavigation::kModeExamine, false);
    EXPECT_FALSE(navigation.gravity);
    EXPECT_FALSE(navigation.groundDetection);
    EXPECT_EQ(host.messages.size(), 1u);  // not asked to report
    // The walk cursor's 0x10000 is gone: the new bit replaces the old one and is not added to it.
    EXPECT_EQ(host.cursor, 0x40000u | 0x1234u);
    EXPECT_EQ(host.modeNames.back(), L"examine");

    // A code without a row: mode and cursor change, no name, no message, switches kept.
    navigation.setMode(13, true);
    EXPECT_EQ(navigation.mode, 13);
    EXPECT_EQ(host.cursor, 0x1234u);
    EXPECT_EQ(host.modeNames.back(), L"");
    EXPECT_EQ(host.messages.size(), 1u);
    EXPECT_FALSE(navigation.gravity);

    navigation.setMode(CNavigation::kModeFollow, false);
    EXPECT_TRUE(navigation.followTargetPending);
    // Walk, examine, 13 and follow: the handlers are told about each change, even for the code
    // that has no row.
    ASSERT_EQ(host.modeChanges.size(), 4u);
    EXPECT_EQ(host.modeChanges.back(), std::make_pair(CNavigation::kModeFollow, CNavigation::kModeFollow));

    // The alternate variant is made effective without changing the mode, and switched back.
    struct Alternate {
        int32_t mode, effective;
    };
    // Pairs of mode and alternate. Modes 17 and 7 have no variant of their own and stay as they
    // are.
    const Alternate alternates[] = {{1, 11}, {3, 1}, {6, 3}, {5, 10}, {4, 10}, {12, 3}, {2, 3}, {8, 6},
                                    {18, 19}, {20, 21}, {22, 23}, {17, 17}, {7, 7}};
    for (const Alternate& a : alternates) {
        navigation.setMode(a.mode, false);
        // Cleared after setMode, so that the check at the end of the loop sees only what switching
        // back has set.
        navigation.followTargetPending = false;
        navigation.setAlternateMode(true);
        EXPECT_EQ(navigation.effectiveMode, a.effective) << a.mode;
        EXPECT_EQ(navigation.mode, a.mode);
        navigation.setAlternateMode(false);
        EXPECT_EQ(navigation.effectiveMode, a.mode);
        // Switching back turns ground following on for every mode in the table, whatever the
        // mode's own switches are.
        EXPECT_TRUE(navigation.groundFollowing);
        EXPECT_EQ(navigation.followTargetPending, a.mode == CNavigation::kModeFollow);
    }

    // Mode 11's cursor follows the drag direction.
    navigation.setMode(CNavigation::kModeWalk, false);
    navigation.setAlternateMode(true);
    const std::pair<int32_t, uint32_t> directions[] = {{-1, 0x20000u}, {1, 0x100000u}, {0, 0x4000000u}};
    for (const auto& [direction, flag] : directions) {
        navigation.setDragDirection(direction);
        // The low 16 bits belong to the host and are masked out.
        EXPECT_EQ(host.cursor & ~0xFFFFu, flag);
    }

    // A locked controller ignores every mode change.
    navigation.modeLocked = true;
    navigation.setMode(CNavigation::kModeFly, true);
    // Both ways of changing the mode are tried. The controller keeps WALK with its alternate from
    // the block above.
    navigation.setEffectiveMode(CNavigation::kModeFly);
    EXPECT_EQ(navigation.mode, CNavigation::kModeWalk);
    EXPECT_EQ(navigation.effectiveMode, CNavigation::kModeWalkAlternate);
}

TEST(CNavigationTest, SpeedSetsTheDerivedSpeedsAndPublishesTheTruncatedFactor)
{
    struct Case {
        float speed;
        // NaN marks a case whose rotation speed is not compared. For 9 the expected value is pi /
        // 20 * 2.45 * 3, where 3 is the square root of the speed.
        double rotation;
        // The fraction is cut off towards zero and not rounded: 2.5 is published as 2 and -1.5 as
        // -1.
        int32_t published;
    };
    const double pi = 3.14159265358979323846;
    const Case cases[] = {
        {6.0f, 0.3 * pi, 6},
        {2.5f, pi / 20.0 * 1.5654 * std::sqrt(2.5 * std::sqrt(2.5)), 2},
        {9.0f, pi / 20.0 * 2.45 * 3.0, 9},
        {-1.5f, std::nan(""), -1},
    };
    for (const Case& c : cases) {
        RecordingHost host;
        CNavigation navigation;
        navigation.host = &host;
        navigation.setSpeed(c.speed);
        if (!std::isnan(c.rotation)) {
            EXPECT_NEAR(navigation.rotationSpeed, c.rotation, 5e-4) << c.speed;
        }
        EXPECT_FLOAT_EQ(navigation.translationSpeed, c.speed);
        EXPECT_FLOAT_EQ(navigation.auxSpeedA, 0.05f * c.speed);
        ASSERT_EQ(host.speedFactors.size(), 1u);
        EXPECT_EQ(host.speedFactors[0], c.published);
    }
    // Without a host there is nobody to publish to, and the speeds are still derived.
    CNavigation navigation;
    navigation.setSpeed(6.0f);
    EXPECT_NEAR(navigation.rotationSpeed, 0.9427f, 5e-4f);

    // The factor is held between 0.05 and 10 however large the change. A positive amount raises it
    // and a negative one lowers it.
    navigation.scaleSpeedFactor(100.0f);
    EXPECT_FLOAT_EQ(navigation.userSpeedFactor, 10.0f);
    navigation.scaleSpeedFactor(-1000.0f);
    EXPECT_FLOAT_EQ(navigation.userSpeedFactor, 0.05f);
}

TEST(CNavigationTest, MotionSlotsAreReusedAndOnlyTheLastIsRemoved)
{
    CNavigation navigation;
    EXPECT_EQ(navigation.motionSlots().size(), 1u);  // the controller's own slot
    EXPECT_EQ(navigation.allocateMotionSlot(), 1);
    EXPECT_EQ(navigation.allocateMotionSlot(), 2);
    EXPECT_EQ(navigation.allocateMotionSlot(), 3);
    // Puts motion into a middle slot, so that its release can be seen to end the motion.
    navigation.setMoveInput(1.0f, 0.0f, 0.0f, 2);
    EXPECT_TRUE(navigation.inputChanged);
    EXPECT_TRUE(navigation.isMoving());

    navigation.releaseMotionSlot(2);
    // A slot in the middle is only marked unused. Removing it would shift slot 3 and make the
    // index its owner holds point elsewhere.
    ASSERT_EQ(navigation.motionSlots().size(), 4u);
    EXPECT_FALSE(navigation.motionSlots()[2].used);
    EXPECT_FALSE(navigation.isMoving());  // a released slot's channels are cleared
    // The gap is filled before the list grows.
    EXPECT_EQ(navigation.allocateMotionSlot(), 2);

    navigation.releaseMotionSlot(3);
    // The last slot is really removed, leaving the controller's own and slots 1 and 2.
    EXPECT_EQ(navigation.motionSlots().size(), 3u);
    // Indexes beyond the end and below zero are ignored.
    navigation.releaseMotionSlot(7);
    navigation.releaseMotionSlot(-1);
    EXPECT_EQ(navigation.motionSlots().size(), 3u);
    navigation.setMoveInput(1.0f, 1.0f, 1.0f, 9);  // no such slot: ignored
    EXPECT_FALSE(navigation.isMoving());
}

TEST(CNavigationTest, InputsWakeFromTheThresholdAndNamedChannelsFillTheirPlaces)
{
    struct Case {
        float value;
        bool wakes;
    };
    // The threshold of 1e-5 itself already wakes the controller, and the sign does not matter.
    for (const Case& c : {Case{5e-6f, false}, Case{1e-5f, true}, Case{-1e-5f, true}}) {
        CNavigation navigation;
        navigation.setRotateInput(0.0f, c.value, 0.0f, 0);
        // The value is stored even when it is too small to wake the controller.
        EXPECT_EQ(navigation.motionSlots()[0].speed[CNavigation::kSpeedPitch], c.value);
        EXPECT_EQ(navigation.inputChanged, c.wakes) << c.value;
        EXPECT_EQ(navigation.idle, !c.wakes);
    }

    CNavigation navigation;
    const int32_t slot = navigation.allocateMotionSlot();
    // Names and values belong together by position. The name "z" is stored with its sign turned,
    // so 2 arrives as -2, while the other two are stored as given.
    EXPECT_TRUE(navigation.setSlotChannels(slot, {GString(L"z"), GString(L"radius"), GString(L"geoz")},
                                           {2.0f, 3.0f, 4.0f}));
    const CNavigation::MotionSlot& channels = navigation.motionSlots()[static_cast<size_t>(slot)];
    EXPECT_EQ(channels.speed[2], -2.0f);
    EXPECT_EQ(channels.speed[10], 3.0f);
    EXPECT_EQ(channels.speed[27], 4.0f);

    // An unknown name stops after the names before it.
    EXPECT_FALSE(navigation.setSlotChannels(slot, {GString(L"x"), GString(L"X")}, {5.0f, 6.0f}));
    EXPECT_EQ(channels.speed[0], 5.0f);
    // A name without a value is refused, as is a slot that does not exist.
    EXPECT_FALSE(navigation.setSlotChannels(slot, {GString(L"x")}, {}));
    EXPECT_FALSE(navigation.setSlotChannels(9, {GString(L"x")}, {1.0f}));

    // A name given twice adds up: two times 1 for "z", with the sign turned, makes -2. The name
    // "lat" goes to the separate list of double increments.
    EXPECT_TRUE(navigation.addSlotDeltas(slot, {GString(L"z"), GString(L"alpha"), GString(L"lat"), GString(L"z")},
                                         {1.0, 2.0, 3.0, 1.0}));
    EXPECT_EQ(channels.increment[2], -2.0f);
    EXPECT_EQ(channels.increment[9], 2.0f);
    EXPECT_EQ(channels.incrementDouble[0], 3.0);

    // Deltas of the controller's own slot add up; a viewpoint change clears ground state.
    navigation.addRotateDelta(0.0f, -0.07f);
    navigation.addRotateDelta(0.0f, -0.07f);
    navigation.addAltitudeDelta(2.0);
    // Two deltas of -0.07 add up to -0.14, unlike the speeds, which a new input overwrites.
    EXPECT_FLOAT_EQ(navigation.motionSlots()[0].increment[CNavigation::kIncPitch], -0.14f);
    EXPECT_EQ(navigation.motionSlots()[0].incrementDouble[CNavigation::kIncAltitude], 2.0);
    navigation.resetMotion();
    EXPECT_EQ(navigation.motionSlots()[0].increment[CNavigation::kIncPitch], 0.0f);
    // Set by hand, so that viewpointChanged has something to clear.
    navigation.onGround = true;
    navigation.viewpointChanged();
    EXPECT_TRUE(navigation.viewpointChangedFlag);
    EXPECT_FALSE(navigation.onGround);
    EXPECT_TRUE(navigation.animationRunning);
}

TEST(CNavigationTest, CameraOperationsKeepTheEyeAndTheEyeTargetDistance)
{
    GCamera camera;
    // Eye and target differ by (0, 3, -4), a distance of 5. Levelling has to keep that 5, not just
    // drop the height, so the target comes to z 5 - 5 = 0.
    camera.setEyeTargetUp({0.0f, 1.0f, 5.0f}, {0.0f, 4.0f, 1.0f}, {0.0f, 1.0f, 0.0f}, GCamera::kFitModeFit, 0.8);
    CNavigation navigation;
    navigation.camera = &camera;

    // Levelled: same eye and distance, the target at eye height.
    navigation.straighten();
    EXPECT_FLOAT_EQ(camera.target.y, 1.0f);
    EXPECT_NEAR((camera.target - camera.eye).length(), 5.0f, 1e-5f);
    EXPECT_NEAR(camera.target.z, 0.0f, 1e-5f);

    navigation.setOrientation(Rotation{0.0f, 1.0f, 0.0f, 1.5707964f});
    // A quarter turn about +y takes the view from -z to -x, so the target lies 5 from the eye at
    // (-5, 1, 5).
    EXPECT_NEAR(camera.target.x, -5.0f, 1e-4f);
    EXPECT_NEAR(camera.target.z, 5.0f, 1e-4f);
    EXPECT_FLOAT_EQ(camera.eye.y, 1.0f);

    navigation.setThirdPersonView({0.0f, 1.0f, 2.0f});
    EXPECT_TRUE(navigation.thirdPersonView);
    // An offset of zero is how the third person view is switched off.
    navigation.setThirdPersonView({0.0f, 0.0f, 0.0f});
    EXPECT_FALSE(navigation.thirdPersonView);

    // Without a pick the centre is the world box's.
    BBox box;
    box.minimum.set(0.0f, 0.0f, 0.0f);
    box.maximum.set(2.0f, 4.0f, 6.0f);
    camera.setWorldBox(box);
    // No world is attached here, so nothing can be picked. The box from (0, 0, 0) to (2, 4, 6) has
    // its middle at y 2, and a centre found this way does not count as explicitly chosen.
    navigation.pickRotationCenter();
    EXPECT_EQ(navigation.rotationCenter.y, 2.0f);
    EXPECT_FALSE(navigation.centerExplicit);
}
