// The script view commands, the view transitions between camera states and fitting the view to the world.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/GBrowserOptions.h"
#include "core/GPicker.h"
#include "core/GPlayer.h"
#include "core/GPlayerControl.h"
#include "core/GPlayerHandle.h"
#include "core/GPlayerInput.h"
#include "core/GPlayerOptions.h"
#include "core/GPlayerView.h"
#include "core/GViewCommandWords.h"
#include "core/GViewpointAnimation.h"
#include "core/GViewpointBinding.h"
#include "core/ViewTransition.h"
#include "navigation/CNavigation.h"
#include "support/WorldPlayer.h"
#include "traversal/GCamera.h"
#include "vrml/GvBrowserViewServices.h"
#include "vrml/GvCursorNames.h"
#include "vrml/GvScene.h"

namespace {

using P = Point3<float>;
using testsupport::RecordingReporter;
using testsupport::WorldPlayer;

// A unit cube at the origin and a second one above it.
constexpr const char* kBoxes = R"(
Shape { geometry Box { size 1 1 1 } }
Transform { translation 0 3 0 children Shape { geometry Box { size 1 1 1 } } }
)";

// Compares axis by axis, so a failure names the coordinate that is off. The tolerance bounds each
// coordinate by itself, not the distance between the points.
void expectNear(const P& actual, const P& expected, float tolerance = 1e-3f)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// Normalising drops the distance between eye and target, so views from different distances compare
// equal when they look the same way. Eye and target must differ.
P viewDirection(const GCamera& camera)
{
    return (camera.target - camera.eye).normalized();
}

// The engine holder's host extension, recording the cursors passed on.
struct CursorRecorder : GPlayerHostExtension {
    // Keeps the ids in call order, so a test can check both the last cursor and how many were
    // passed on. Reading shown.back() needs at least one earlier call.
    int32_t showCursor(int32_t id) override
    {
        shown.push_back(id);
        return id;
    }
    int32_t setPointerPosition(int32_t, int32_t, int32_t) override { return 0; }
    std::vector<int32_t> shown;
};

// Runs script commands against the loaded world's own view. A test sends a word with command(),
// then either reads camera() at once or, if a transition was started, moves the clock with
// stepAt() until it ends.
class ViewCommands : public WorldPlayer {
protected:
    // Arguments a word does not use stay at zero or empty. The tests expect 0 for a command that
    // was carried out and -1 for one that was refused.
    int32_t command(const wchar_t* word, P a = {}, P b = {}, float n = 0.0f, const wchar_t* t1 = L"",
                    const wchar_t* t2 = L"")
    {
        return player->view().viewCommand(GString(word), a, b, n, GString(t1), GString(t2));
    }
    // Hands out the live camera, not a snapshot. A test that compares before and after must copy
    // it into a GCamera first.
    GCamera& camera() { return player->getNavigationCamera(); }
    // Steps the running transition at browser time t.
    int32_t stepAt(double t)
    {
        player->setTime(t);
        return player->view().stepViewpointAnimation();
    }
};

}  // namespace

TEST(GViewCommandWordsTest, WordsAndTextArgumentsByTheTable)
{
    // Spelling and case must match exactly, and -1 means the word is unknown. A command word ends
    // at the space, so "view TOP" is still "view" with code 34, while "viewTOP" is a different
    // word and gives -1.
    const struct {
        const wchar_t* word;
        int32_t code;
    } commands[] = {{L"dolly", 1},           {L"setUp", 11},           {L"straighten", 41},
                    {L"animate_center_default", 31}, {L"animate-center-defaul", 31},
                    {L"animate-center-default", -1}, {L"view", 34}, {L"view TOP", 34},
                    {L"Dolly", -1},           {L"viewTOP", -1},         {L"", -1}};
    for (const auto& k : commands)
        EXPECT_EQ(GViewCommandWords::command(k.word), k.code) << std::wstring(k.word).c_str();
    EXPECT_EQ(GViewCommandWords::viewType(L"TOP"), 5);
    EXPECT_EQ(GViewCommandWords::viewType(L"ISO"), 8);
    // The view type names are upper case. This one is not recognised and falls back to 1, the
    // front view, instead of reporting an error.
    EXPECT_EQ(GViewCommandWords::viewType(L"front"), 1);
    EXPECT_EQ(GViewCommandWords::side(L"closest"), 7);
    // Unlike the view types, sides and axes have no fallback view: a word outside their tables
    // gives 0, which callers can tell from a real entry.
    EXPECT_EQ(GViewCommandWords::side(L"Top"), 0);
    EXPECT_EQ(GViewCommandWords::upAxis(L"-Z"), 6);
    EXPECT_EQ(GViewCommandWords::upAxis(L"y"), 0);
    EXPECT_EQ(GViewCommandWords::direction(L"closesd"), 11);
    EXPECT_EQ(GViewCommandWords::direction(L"ccw"), 10);
    EXPECT_EQ(GViewCommandWords::closestSideMode(L"no-center"), 2);
    // The cursor names are the Cursor node's table.
    EXPECT_EQ(cursorKindId(L"NAV_WALK"), 4);
    // Cursor names are case-sensitive too, but here an unknown name gives -1 and not 0.
    EXPECT_EQ(cursorKindId(L"nav_walk"), -1);
    EXPECT_EQ(cursorKindId(L"<invalid cursor>"), -1);
}

TEST_F(ViewCommands, CentreModeWordsAndUnknownWords)
{
    ASSERT_TRUE(load(kBoxes));
    GPlayerOptions& options = player->options();
    for (const wchar_t* reset : {L"animate-center-defaul", L"animate_center_default"}) {
        // A centre is given anew in each pass, so that the reset word has something to clear and
        // the check after it cannot pass by default.
        EXPECT_EQ(command(L"animate_center", {1, 0, 0}), 0);
        ASSERT_TRUE(options.viewpointAnimationCenterGiven);
        EXPECT_TRUE(options.viewpointAnimationCenter);
        EXPECT_EQ(command(reset), 0);
        EXPECT_FALSE(options.viewpointAnimationCenterGiven) << std::wstring(reset).c_str();
    }
    // The last pass of the loop cleared the centre. It is given once more to show that the refused
    // word below leaves the option untouched.
    EXPECT_EQ(command(L"animate_center", {1, 0, 0}), 0);
    EXPECT_EQ(command(L"animate-center-default"), -1);
    EXPECT_TRUE(options.viewpointAnimationCenterGiven);
}

TEST_F(ViewCommands, ViewWordOrTextArgumentFitTheSameAndTopLooksDown)
{
    ASSERT_TRUE(load(kBoxes));
    // With zero arguments the view words below move the camera at once instead of starting a
    // transition. The test depends on this, since it reads camera() straight after each command.
    EXPECT_EQ(command(L"animate", {0, 0, 0}), 0);
    ASSERT_EQ(command(L"view FRONT"), 0);
    const GCamera byWord = camera();
    ASSERT_EQ(command(L"view", {}, {}, 0.0f, L"FRONT"), 0);
    expectNear(camera().eye, byWord.eye);
    expectNear(camera().target, byWord.target);
    // A lower-case name is unknown and gives the front view all the same.
    ASSERT_EQ(command(L"view front"), 0);
    expectNear(camera().eye, byWord.eye);
    expectNear(viewDirection(byWord), {0, 0, -1});

    ASSERT_EQ(command(L"view TOP"), 0);
    expectNear(viewDirection(camera()), {0, -1, 0});
    // Looking straight down, +y is parallel to the view and cannot serve as up, so -z points to
    // the top of the screen.
    expectNear(camera().up, {0, 0, -1});
    // The upper cube is centred at y 3 and reaches up to 3.5, so an eye that sees the whole world
    // from above must be higher than that.
    EXPECT_GT(camera().eye.y, 3.5f);
    EXPECT_FALSE(player->view().isAnimating());
}

TEST_F(ViewCommands, SideViewsRefuseAViewAlongTheUpAxis)
{
    ASSERT_TRUE(load(kBoxes));
    const GCamera before = camera();
    // A view from the top looks along y, so +y as up would leave the camera's roll undefined. The
    // command is refused before anything changes: no transition starts and the eye stays where it
    // was.
    EXPECT_EQ(command(L"viewFromSide", {}, {}, 0.0f, L"top", L"+y"), -1);
    EXPECT_FALSE(player->view().isAnimating());
    expectNear(camera().eye, before.eye);
    EXPECT_EQ(command(L"viewFromSide", {}, {}, 0.0f, L"top", L"") , -1);
    EXPECT_EQ(command(L"viewFromSide", {}, {}, 0.0f, L"left", L"+y"), 0);
    EXPECT_TRUE(player->view().isAnimating());
    // Looking along +x from the world's left.
    EXPECT_LT(player->view().transition()->dest.position.x, -2.0f);

    EXPECT_EQ(command(L"rotateToNextSide", {}, {}, 0.0f, L"sideways"), -1);
    EXPECT_EQ(command(L"rotateToNextSide", {}, {}, 0.0f, L"closesd"), 0);
    EXPECT_EQ(command(L"rotateToNextSide", {}, {}, 0.0f, L"closest"), 0);
}

TEST_F(ViewCommands, ZNearFactorIsTheBrowsersOwn)
{
    ASSERT_TRUE(load(kBoxes));
    // A second browser with the same world serves as the control: if the factor were shared
    // between browsers, its camera would change as well.
    GPlayerHandle other = GPlayer::create();
    RecordingReporter otherReporter;
    ASSERT_TRUE(loadInto(*other, otherReporter, kBoxes));
    ASSERT_EQ(command(L"setZNearFactor", {0.01f, 0, 0}), 0);
    for (GCamera* c : {&player->getNavigationCamera(), &player->getWorldCamera()}) {
        // The near distance is worked out when the camera is placed, so the new factor shows only
        // after this call.
        c->setEyeTargetUp({0, 0, 10}, {}, {0, 1, 0}, GCamera::kFitModeFit, 0.8);
        EXPECT_NEAR(c->nearDistance, 0.01 * c->farDistance, 1e-6);
    }
    GCamera& second = other->getNavigationCamera();
    second.setEyeTargetUp({0, 0, 10}, {}, {0, 1, 0}, GCamera::kFitModeFit, 0.8);
    // The other browser still uses 0.001 of the far distance, ten times less than the factor set
    // above.
    EXPECT_NEAR(second.nearDistance, 0.001 * second.farDistance, 1e-6);
    other->shutdown();
}

TEST_F(ViewCommands, TopLevelPrecisionSkipsExcludedRootNodes)
{
    ASSERT_TRUE(load(R"(#X3D V3.0 utf8
PROFILE Immersive
Shape { geometry Box { size 1 1 1 } }
Transform {
  translation 100 0 0
  metadata MetadataString { reference "com.telvora" name "navigation.fitToView" value "exclude" }
  children Shape { geometry Box { size 1 1 1 } }
}
)"));
    ASSERT_TRUE(player->setOption(L"navigation.fitToView.precision", L"TopLevelNodes"));
    ASSERT_TRUE(player->view().fitToView(false, true, GCamera::kViewFront, false, 0, false, false));
    // With the second box excluded, only the unit cube at the origin is fitted, so the eye stays
    // at x 0 and close by.
    EXPECT_NEAR(camera().eye.x, 0.0f, 1e-3f);
    EXPECT_LT(camera().eye.z, 3.0f);
    ASSERT_TRUE(player->setOption(L"navigation.fitToView.precision", L"bbox"));
    ASSERT_TRUE(player->view().fitToView(false, true, GCamera::kViewFront, false, 0, false, false));
    // The plain box measure ignores the exclusion. The world then spans x -0.5 to 100.5, and its
    // middle is 50.
    EXPECT_NEAR(camera().eye.x, 50.0f, 1e-2f);
}

// A pixel-metric world is fitted to a window of the frame's pixels about the origin, or of the size it
// declares (which then scales the viewport matrix), orthographic when the world is 2D; the "pixelMetric"
// option answers for the loaded world.
TEST_F(ViewCommands, APixelMetricWorldIsFittedToPixels)
{
    ASSERT_TRUE(attachDevice(320, 240));
    ASSERT_TRUE(load(kBoxes));
    // Asks the option again on each call, since the answer must follow the flag of the loaded
    // world and not a value kept from before.
    const auto pixelOption = [&] {
        GString reply;
        EXPECT_TRUE(player->browserOptions().getOption(L"pixelMetric", reply));
        return std::wstring(reply.text());
    };
    EXPECT_EQ(pixelOption(), L"FALSE");
    GvScene& world = *player->getScene();
    world.pixelMetric = true;
    EXPECT_EQ(pixelOption(), L"TRUE");

    struct Case {
        const char* name;
        int32_t declaredWidth;
        int32_t declaredHeight;
        bool is2D;
        double width;
        double height;
        float scale;
    };
    // The window is one less than the pixel count, so a frame 320 wide gives 319. Without a
    // declared size the scale is half the frame's width, 160; with a declared 640 it is 320 / 639,
    // about 0.5008. A declared height of 1 does not count as a size, so the last case keeps the
    // frame's 239.
    const Case cases[] = {
        {"the frame's pixels", 0, 0, false, 319.0, 239.0, 160.0f},
        {"a declared size", 640, 480, true, 639.0, 479.0, 320.0f / 639.0f},
        {"a declared width", 640, 1, false, 639.0, 239.0, 320.0f / 639.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases change the same world in turn, so each fit must also undo what the last one
        // set. The third, for example, has to leave the orthographic view of the second.
        world.pixelWidth = c.declaredWidth;
        world.pixelHeight = c.declaredHeight;
        world.is2D.setValue(c.is2D);
        ASSERT_TRUE(player->view().fitToView(false, true, GCamera::kViewFront, false, 0, false, false));
        GCamera& fitted = camera();
        EXPECT_TRUE(fitted.pixelWindow);
        EXPECT_EQ(fitted.pixelSizeFixed, c.declaredWidth > 1);
        EXPECT_EQ(fitted.orthographic, c.is2D);
        EXPECT_DOUBLE_EQ(fitted.windowWidth, c.width);
        EXPECT_DOUBLE_EQ(fitted.windowHeight, c.height);
        expectNear(fitted.target, {-0.5f, -0.5f, 0.0f});
        fitted.updateMatrices();
        Matrix viewport;
        fitted.getViewportMatrix(viewport);
        EXPECT_NEAR(viewport(0, 0), c.scale, 1e-4f);
        // The offset is the middle of the 320 pixel frame and does not depend on the declared
        // size.
        EXPECT_NEAR(viewport(3, 0), 160.0f, 1e-4f);
    }
}

TEST(ViewTransitionTest, TimingAndEasing)
{
    ViewTransition transition(nullptr);
    transition.setTimes(10.0, 1.2, 0.04);
    // The start is moved back by the frame time, so the first frame already shows some movement.
    // The whole run becomes 1.2 + 0.04 seconds, of which 0.04 have passed: about 0.032.
    EXPECT_NEAR(transition.timeFraction(10.0), 0.04 / 1.24, 1e-6);
    EXPECT_NEAR(transition.timeFraction(10.0), 0.032, 1e-3);
    // A frame longer than a second moves the start back by one second only.
    transition.setTimes(10.0, 1.0, 5.0);
    // The frame time of 5 counts as 1, so one second of 1 + 1 has passed, which is 0.5.
    EXPECT_NEAR(transition.timeFraction(10.0), 0.5, 1e-9);
    // Duration 0 ends at once, with or without a frame time.
    transition.setTimes(10.0, 0.0, 0.02);
    EXPECT_GE(transition.timeFraction(10.0), 1.0);
    transition.setTimes(10.0, 0.0, 0.0);
    EXPECT_GE(transition.timeFraction(10.0), 1.0);

    transition.start.position = {0, 0, 0};
    transition.dest.position = {4, 0, 0};
    // Halfway through, the eased and the linear course meet, so both give fraction 0.5 and x 2 on
    // the way from 0 to 4.
    for (const bool linear : {true, false}) {
        transition.advance(0.5, linear, false);
        EXPECT_NEAR(transition.fraction, 0.5f, 1e-6f);
        EXPECT_NEAR(transition.current.position.x, 2.0f, 1e-5f);
    }
    transition.advance(0.25, false, false);
    // The easing follows a cosine: (1 - cos(0.25 pi)) / 2 = (1 - 0.7071) / 2, about 0.1464. It
    // lags behind the linear 0.25 in the first half.
    EXPECT_NEAR(transition.fraction, 0.1464f, 1e-3f);
    transition.advance(0.25, true, false);
    EXPECT_NEAR(transition.fraction, 0.25f, 1e-6f);
}

TEST_F(ViewCommands, AnimationToAViewpointEndsBoundAndDurationZeroEndsAtOnce)
{
    ASSERT_TRUE(load(std::string(kBoxes) + "DEF Near Viewpoint { position 0 0 4 }\nDEF Far Viewpoint { position 0 0 20 }"));
    // The transition starts at the player's current time, so the clock must be set before it
    // begins. The steps at 100.5 and 101.0 are then its middle and its end.
    player->setTime(100.0);
    GvNode* far = named<GvNode>(L"Far");
    ASSERT_NE(far, nullptr);
    GPlayerView& view = player->view();
    // Index 1 is Far, the second of the two viewpoints in the world.
    player->binding().viewpointIndex = 1;
    ASSERT_EQ(view.animateToViewpoint(*far, nullptr, 1.0), 1);
    EXPECT_TRUE(view.isAnimating());
    // No viewpoint is bound during the flight. The goal is bound by the step that ends it, which
    // returns 2.
    EXPECT_EQ(player->boundViewpoint.getValue(), nullptr);
    EXPECT_EQ(stepAt(100.5), 1);
    // Halfway between Near at 4 and Far at 20.
    EXPECT_NEAR(camera().eye.z, 12.0f, 0.01f);
    EXPECT_EQ(stepAt(101.0), 2);
    EXPECT_FALSE(view.isAnimating());
    EXPECT_EQ(player->boundViewpoint.getValue(), far);
    EXPECT_NEAR(camera().eye.z, 20.0f, 1e-3f);

    GvNode* nearer = named<GvNode>(L"Near");
    player->binding().viewpointIndex = 0;
    ASSERT_EQ(view.animateToViewpoint(*nearer, nullptr, 0.0), 1);
    // The clock has not moved since the last step. A duration of 0 still needs one step to end,
    // and that step places the camera on the goal.
    EXPECT_EQ(stepAt(101.0), 2);
    EXPECT_NEAR(camera().eye.z, 4.0f, 1e-3f);
}

TEST_F(ViewCommands, ScriptInterpolationKeepsTheCentreInMidScreen)
{
    ASSERT_TRUE(load(kBoxes));
    GViewpointAnimation* animation = player->view().getViewpointAnimation();
    ASSERT_NE(animation, nullptr);
    ASSERT_TRUE(animation->usable());
    // From the front at distance 10 to the right side at distance 5, both looking at the centre.
    GCamera from = camera();
    from.setEyeTargetUp({0, 0, 10}, {}, {0, 1, 0}, GCamera::kFitModeFit, 0.8);
    GCamera to = from;
    to.setEyeTargetUp({5, 0, 0}, {}, {0, 1, 0}, GCamera::kFitModeFit, 0.6);
    ViewTransition transition(animation);
    transition.start.fromCamera(from, nullptr);
    transition.dest.fromCamera(to, nullptr);
    // The interpolation turns about this point, so it must be set before the first advance.
    transition.centerPos = {};
    for (const double t : {0.0, 0.2, 0.5, 0.8, 1.0}) {
        SCOPED_TRACE(t);
        transition.advance(t, true, true);
        // Each time starts from a fresh copy, so nothing applied for an earlier time can hide a
        // value the transition fails to set.
        GCamera c = from;
        transition.current.applyToCamera(c);
        const P toCentre = (transition.centerPos - c.eye).normalized();
        expectNear(toCentre, viewDirection(c), 1e-4f);
        const float distance = (transition.centerPos - c.eye).length();
        // The distance shrinks evenly while the eye swings round: 7.5 at t 0.5. Moving straight
        // between the two eyes would pass (2.5, 0, 5), only about 5.6 from the centre.
        EXPECT_NEAR(distance, 10.0f - 5.0f * float(t), 1e-3f);
    }
    transition.advance(1.0, true, true);
    EXPECT_NEAR(transition.current.fieldOfView, 0.6f, 1e-4f);
}

TEST_F(ViewCommands, FadeTransitionLeavesAStillWorldWithoutRedraws)
{
    ASSERT_TRUE(load(kBoxes));
    ASSERT_TRUE(player->setOption(L"viewpointAnimationFade", L"TRUE"));
    player->setTime(50.0);
    GCamera goal = camera();
    goal.setEyeTargetUp({0, 0, 30}, {}, {0, 1, 0}, GCamera::kFitModeFit, 0.8);
    ASSERT_EQ(player->view().animateToCamera(goal, 1.0), 1);
    EXPECT_EQ(stepAt(50.5), 1);
    // The fade is at its full value in the middle of the transition and must be back at exactly 0
    // when it ends.
    EXPECT_NEAR(player->view().fadeValue(), 1.0f, 1e-4f);
    EXPECT_EQ(stepAt(51.0), 2);
    EXPECT_EQ(player->view().fadeValue(), 0.0f);
    player->setTime(52.0);
    // Drops the redraw requests the transition left behind, so that advanceFrame() answers only
    // for what the still world itself asks for. A fade left running would make it return true.
    player->clearRedraw();
    EXPECT_FALSE(player->advanceFrame());
}

TEST_F(ViewCommands, EscapeAnimatesToTheStandardViewAndASecondEscapeStopsIt)
{
    ASSERT_TRUE(load(kBoxes + std::string("Viewpoint { position 5 5 5 orientation 1 0 0 -0.6 }")));
    GPlayerInput& input = player->input();
    player->setTime(10.0);
    input.startDefaultViewTransition();
    ASSERT_TRUE(player->view().isAnimating());
    // Taken from the options so the steps below hit the middle and the end whatever duration is
    // configured.
    const double duration = player->options().viewpointAnimationDuration;
    EXPECT_EQ(stepAt(10.0 + duration / 2.0), 1);
    // Halfway there the eye must still be away from the standard position, which shows that the
    // view is animated and did not jump.
    EXPECT_GT((camera().eye - P{0, 0, 10}).length(), 0.1f);
    EXPECT_EQ(stepAt(10.0 + duration), 2);
    expectNear(camera().eye, {0, 0, 10});
    expectNear(viewDirection(camera()), {0, 0, -1});

    input.startDefaultViewTransition();
    EXPECT_TRUE(input.stopViewpointAnimation());
    EXPECT_FALSE(player->view().isAnimating());
    // Stopping reports whether there was a transition to stop, so the second call returns false.
    EXPECT_FALSE(input.stopViewpointAnimation());
}

TEST_F(ViewCommands, PlayerControlCursorsFromFlags)
{
    ASSERT_TRUE(load(kBoxes));
    CursorRecorder recorder;
    GPlayerControl control;
    control.player = player.get();
    control.hostExtension = &recorder;

    // Two pointer bits together are stored in the flags but choose no cursor: the state stays at
    // its initial value and the host is not called. With 0x8 alone, below, cursor 21 is passed on.
    control.setControlFlags(0x8 | 0x10);
    EXPECT_EQ(control.flags, 0x18u);
    EXPECT_EQ(control.cursorState, GPlayerControl::kInitialCursorState);
    EXPECT_TRUE(recorder.shown.empty());
    control.setControlFlags(0x8);
    EXPECT_EQ(recorder.shown.back(), 21);
    // Two mode bits at once likewise name no single mode, and the cursor falls back to 0.
    control.setControlFlags(0x10000 | 0x40000);
    EXPECT_EQ(control.cursorState, 0);
    control.setControlFlags(0x4);
    EXPECT_EQ(control.cursorState, 0);
    // Flag 0x4 depends on the navigation mode: it gave cursor 0 just before and gives 2 in game
    // mode. The flags must be set again for the change of mode to take effect.
    player->navigation().mode = CNavigation::kModeGame;
    control.setControlFlags(0x4);
    EXPECT_EQ(control.cursorState, 2);

    // An unchanged cursor passes nothing on unless forced; forced, every cursor passed on is 2.
    const size_t passed = recorder.shown.size();
    EXPECT_EQ(control.applyCursor(-1, false), 0);
    EXPECT_EQ(recorder.shown.size(), passed);
    control.applyCursor(-1, true);
    EXPECT_EQ(recorder.shown.size(), passed + 1);
    control.setForcedCursor(true);
    control.setControlFlags(0x10000);
    // The state keeps the cursor the flags ask for, here 4, while the host receives the forced 2.
    // The two must not be confused.
    EXPECT_EQ(control.cursorState, 4);
    EXPECT_EQ(recorder.shown.back(), 2);
    EXPECT_EQ(control.appliedCursor(), 2);
}

TEST_F(ViewCommands, PlayerControlTurnsTheViewByQuarterTurns)
{
    ASSERT_TRUE(load(kBoxes));
    GPlayerControl control;
    // Without a player there is no view to turn, and the call answers 0 instead of failing.
    EXPECT_EQ(control.rotateView(1), 0);
    control.player = player.get();
    // Places the starting view in front of the world, looking along -z, so the direction after the
    // turn is known.
    player->getWorldCamera().setEyeTargetUp({0, 0, 10}, {}, {0, 1, 0}, GCamera::kFitModeFit, 0.8);
    // 5 is not a known turn, so it is refused with 0 and starts nothing.
    EXPECT_EQ(control.rotateView(5), 0);
    EXPECT_FALSE(player->view().isAnimating());
    EXPECT_EQ(control.rotateView(1), 1);
    ASSERT_TRUE(player->view().isAnimating());
    // Seen from the right: looking along -x with +y up.
    GCamera end = camera();
    // Applying the goal to a copy shows the final view without stepping the clock or moving the
    // player's own camera.
    player->view().transition()->dest.applyToCamera(end);
    expectNear(viewDirection(end), {-1, 0, 0});
    expectNear(end.up.normalized(), {0, 1, 0});
    EXPECT_TRUE(control.showViewType(GCamera::kViewTop, 0, false, false));
    EXPECT_FALSE(control.showViewType(GCamera::kViewTop, 2, false, false));
}

// A world's script sets the cursor by id or by mode word; it reaches the page only through the host extension.
TEST_F(ViewCommands, BrowserCursorsReachTheHostExtension)
{
    ASSERT_TRUE(load(kBoxes));
    GvBrowserViewServices* view = player->getViewServices();
    ASSERT_NE(view, nullptr);
    EXPECT_FALSE(view->setCursor(7)) << "no player control";
    GPlayerControl control;
    control.player = player.get();
    player->picker().setPlayerControl(&control);
    // The picker keeps a pointer to the local control. The destructor clears it even when a failed
    // ASSERT leaves the test early, and as it is declared after the control it runs before the
    // control is gone.
    struct Detach {
        GPicker& picker;
        ~Detach() { picker.setPlayerControl(nullptr); }
    } detach{player->picker()};
    // A control without a host extension has nowhere to send the cursor, so both calls are refused
    // and the cursor state keeps its initial value.
    EXPECT_FALSE(view->setCursor(7));
    EXPECT_FALSE(view->setCursorMode(GString(L"walk")));
    EXPECT_EQ(control.cursorState, GPlayerControl::kInitialCursorState);

    CursorRecorder recorder;
    control.hostExtension = &recorder;
    EXPECT_TRUE(view->setCursor(9));
    EXPECT_EQ(recorder.shown, std::vector<int32_t>{9});
    // 0x1000 is a pointer bit that must survive, and 0x20000 is the mode bit that the first word
    // has to replace.
    control.flags = 0x1000u | 0x20000u;
    struct Case {
        const wchar_t* word;
        bool answer;
        int32_t cursor;
        uint32_t flags;
    };
    // The pointer bits stay; the word's mode bit replaces the old one, a word of no mode leaves none.
    const Case cases[] = {{L"examine", true, 7, 0x41000u}, {L"beamto", true, 18, 0x201000u},
                          {L"Walk", false, 0, 0x1000u}, {L"fly", true, 8, 0x81000u}};
    for (const Case& c : cases) {
        EXPECT_EQ(view->setCursorMode(GString(c.word)), c.answer) << c.word;
        EXPECT_EQ(control.flags, c.flags) << c.word;
        EXPECT_EQ(recorder.shown.back(), c.cursor) << c.word;
    }
    EXPECT_FALSE(view->defineCursor(30, GString(L"hand.cur"))) << "no cursor kind has the number";
}
