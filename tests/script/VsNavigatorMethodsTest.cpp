/*
 * Runs the navigator and collaboration script methods against a live world and checks both what
 * scripts receive and what the browser's navigation state becomes. Some tests drive a Script by
 * events and read its log field, while others call the C++ method functions directly with the
 * Script's host as context. Navigator nodes reach the scripts through SFNode fields set from C++.
 * The navigator tests then look at the state behind the calls: motion slots, the controller's
 * camera and the reasons for the alternate mode.
 */
#include <gtest/gtest.h>

#include <Poco/UUID.h>

#include <string>

#include "navigation/CEventDispatcher.h"
#include "navigation/CNavigation.h"
#include "core/GWorldClock.h"
#include "support/WorldPlayer.h"
#include "navigation/CDefaultEventHandler.h"
#include "nodes/navigation/GvNavigator.h"
#include "script/VsContext.h"
#include "script/VsField.h"
#include "script/VsNavigatorMethods.h"
#include "script/VsValue.h"
#include "traversal/GCamera.h"
#include "vrml/GvRotationFields.h"
#include "vrml/GvNodeFields.h"
#include "vrml/GvStringFields.h"

namespace {

using testsupport::Level;
using testsupport::ScriptWorld;

class NavigatorWorld : public ScriptWorld {
protected:
    GvNode* named(const wchar_t* name) { return player->getScene()->getNameSpace()->findNodeByText(name); }

    bool anyError(const std::wstring& part) { return anyText(reporter.texts(Level::Error), part); }

    // The static_cast does not check the field's type, so field must name an SFNode of Script S. A
    // failed ASSERT returns from this helper alone, not from the test that called it.
    void setNodeField(const wchar_t* field, GvNode* node)
    {
        auto* holder = static_cast<GvSFNode*>(script(L"S").getFieldByName(field));
        ASSERT_NE(holder, nullptr);
        holder->setValue(node);
    }

    const CNavigation::MotionSlot& slotOf(const wchar_t* navigator)
    {
        // EXPECT is used because ASSERT needs a function returning void. The node's motionSlot()
        // is the index into motionSlots(); a negative one would turn into a huge size_t, and at()
        // would throw.
        const auto* node = rtCast<GvNavigator>(named(navigator));
        EXPECT_NE(node, nullptr);
        EXPECT_GE(node->motionSlot(), 0);
        return player->navigation().motionSlots().at(static_cast<size_t>(node->motionSlot()));
    }
};

TEST_F(NavigatorWorld, SetSpeedFeedsTheNavigatorsSlot)
{
    ASSERT_TRUE(load(R"(
DEF S Script {
  eventIn SFFloat go
  eventIn SFFloat bad
  field SFNode n NULL
  field SFNode off NULL
  field SFNode made NULL
  field SFNode geo NULL
  field SFString log ""
  url "vrmlscript:
  function go(v) {
    log = n.setSpeed('xyz', new SFVec3f(1, 2, 3)) + '|' + n.setSpeed('YAW', 0.5, ' x ', 2) + '|'
        + off.setSpeed('xyz', 1, 2, 3) + '|' + made.setSpeed('x', 1) + '|' + n.setSpeed('nowhere', 1) + '|'
        + n.addDelta('pitch', 0.25) + '|' + n.stopAll(7) + '|' + n.setSpeed();
  }
  function bad(v) {
    log = n.setSpeed('xyz', 1, 2) + '|' + n.setSpeed('x', new SFVec3f(1, 2, 3)) + '|'
        + n.setSpeed('x y', 1, 'z') + '|' + n.setSpeed('x', new SFVec2d(1, 2)) + '|'
        + n.setSpeed('x', new SFRotation()) + '|' + n.setSpeed('x', null) + '|' + n.setSpeed(null) + '|'
        + n.setSpeed('x', new MFFloat(1, 2)) + '|' + n.fly() + '|' + geo.fly();
  }"
}
)"));
    // Navigators read into the running world take their slots.
    ASSERT_TRUE(player->getScene()->addVrmlFromString(L"DEF N Navigator {} DEF Off Navigator { enabled FALSE }",
                                                      &reporter, nullptr));
    // These fields start as NULL and must be set before go is sent, since the script calls its
    // methods straight on them.
    setNodeField(L"n", named(L"N"));
    setNodeField(L"off", named(L"Off"));
    setNodeField(L"made", player->getNavigator());
    setNodeField(L"geo", player->getGeoNavigator());
    // Channel names are matched whatever their case or surrounding spaces: 'YAW' and ' x ' both
    // work, in pairs of name and value. A setSpeed without arguments is accepted and answers 1.
    send(L"S", L"go", L"1");
    // A disabled navigator, one the browser made (no slot) and an unknown channel give 0.
    EXPECT_EQ(out(L"S", L"log"), L"1|1|0|0|0|1|1|1") << reporter.all();
    const CNavigation::MotionSlot& slot = slotOf(L"N");
    // The controller keeps z negated; the later call changed yaw and x only.
    EXPECT_EQ(slot.speed[CNavigation::kSpeedX], 2.0f);
    // The y and z values come from the first call's vector and show that neither the later
    // setSpeed nor stopAll(7) reset them. The addDelta amount goes into the separate increment
    // array.
    EXPECT_EQ(slot.speed[CNavigation::kSpeedY], 2.0f);
    EXPECT_EQ(slot.speed[CNavigation::kSpeedZ], -3.0f);
    EXPECT_EQ(slot.speed[CNavigation::kSpeedYaw], 0.5f);
    EXPECT_EQ(slot.increment[CNavigation::kIncPitch], 0.25f);
    EXPECT_TRUE(reporter.texts(Level::Error).empty()) << reporter.all();

    // Each of the ten calls in bad fails in its own way and yields undefined, and the script still
    // goes on to the next one. The messages below are listed in the order of the calls.
    send(L"S", L"bad", L"1");
    EXPECT_EQ(out(L"S", L"log"),
              L"undefined|undefined|undefined|undefined|undefined|undefined|undefined|undefined|undefined|undefined");
    // The expected texts stop at "bad(" so that they do not depend on how the event value is
    // printed.
    for (const wchar_t* message : {
             L"script error: Not enough arguments provided for \"z\" in setSpeed in function bad(",
             L"script error: Too many arguments with SFVec3f argument in setSpeed in function bad(",
             L"script error: Not enough arguments provided for \"y\" in setSpeed in function bad(",
             L"script error: Too many arguments with SFVec2d argument in setSpeed in function bad(",
             L"script error: Argument specified is not numeric in setSpeed in function bad(",
             L"script error: Not a number specified as argument in setSpeed in function bad(",
             L"script error: string describing the arguments expected setSpeed in function bad(",
             L"script error: Too many elements in MFFloat in setSpeed in function bad(",
             L"script error: Bad Navigator method call fly in function bad(",
             L"script error: Bad GeoNavigator method call fly in function bad(",
         })
        EXPECT_TRUE(anyError(message)) << message << "\n" << reporter.all();
    // Nothing of the refused requests reached the slot.
    EXPECT_EQ(slotOf(L"N").speed[CNavigation::kSpeedX], 2.0f);
    // Drops the Script's references to the navigators, two of which belong to the browser and not
    // to the loaded world, before the fixture is torn down.
    for (const wchar_t* field : {L"n", L"off", L"made", L"geo"})
        setNodeField(field, nullptr);
}

TEST_F(NavigatorWorld, MatricesOfTheControllersCamera)
{
    ASSERT_TRUE(load(R"(DEF S Script { url "vrmlscript: function initialize() {}" })"));
    GCamera* camera = player->navigation().camera;
    ASSERT_NE(camera, nullptr);
    // The eye sits 10 units from the target along +Z, so in view space, where +Z is ahead, the eye
    // maps to z = 0 and the target to z = 10.
    camera->setEyeTargetUp({0.0f, 0.0f, 10.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, 0, 0.785);
    auto* navigator = rtCast<GvNavigator>(player->getNavigator());
    ASSERT_NE(navigator, nullptr);
    // The methods are called without running a script, so the context takes its host from the
    // otherwise idle Script S.
    VsContext context(script(L"S").host());
    const VsExprList none;
    // The matrix is returned by value because value, which holds the wrapper, ends with the
    // lambda. A method that gives no object fails the check and yields a default Matrix, so the
    // test can go on.
    auto matrixOf = [&](const wchar_t* method) {
        VsValue value;
        callNavigatorMethod(value, *navigator, GAtom(method), none, context);
        EXPECT_NE(value.wrapper(), nullptr) << method;
        return value.wrapper() != nullptr ? static_cast<GvSFMatrix*>(value.wrapper()->field(context))->getValue()
                                          : Matrix();
    };
    // The eye goes to the origin and the target lies ahead, as in the camera's own view matrix; reading
    // it leaves the camera as it was.
    const Matrix view = matrixOf(L"getViewMatrix");
    Point3<float> eye;
    Point3<float> target;
    view.transformPoint({0.0f, 0.0f, 10.0f}, eye);
    view.transformPoint({0.0f, 0.0f, 0.0f}, target);
    EXPECT_NEAR(eye.z, 0.0f, 1e-5f);
    EXPECT_NEAR(target.z, 10.0f, 1e-5f);
    EXPECT_EQ(camera->eye.z, 10.0f);
    const Matrix projection = matrixOf(L"getProjectionMatrix");
    // Exact equality is meant here: the script must receive the camera's own matrices, not ones
    // worked out again with different rounding.
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            EXPECT_EQ(projection(r, c), camera->projectionMatrix(r, c));
            EXPECT_EQ(view(r, c), camera->viewMatrix(r, c));
        }
    }
}

// The alternate mode is held by a set of reasons, one bit for each, and lasts as long as one bit
// is set. The test adds and removes the script's and the Control key's reasons in both orders, to
// show that neither can end the mode while the other holds it.
TEST_F(NavigatorWorld, SetAltModeHoldsTheScriptsReasonForTheAlternateMode)
{
    ASSERT_TRUE(load(R"(
DEF S Script {
  eventIn SFFloat on
  eventIn SFFloat off
  eventIn SFFloat bare
  field SFNode n NULL
  field SFString log ""
  url "vrmlscript:
  function on(v) { log = '' + n.setAltMode(true); }
  function off(v) { log = '' + n.setAltMode(0); }
  function bare(v) { log = '' + n.setAltMode(); }"
}
)"));
    setNodeField(L"n", player->getNavigator());
    CDefaultEventHandler* handler = player->eventDispatcher().getDefaultHandler();
    ASSERT_NE(handler, nullptr);
    const CNavigation& navigation = player->navigation();
    // The reason constants are bit positions, so they are shifted into masks before being compared
    // with altReasons.
    constexpr uint32_t script = 1u << CDefaultEventHandler::kAltScript;
    constexpr uint32_t control = 1u << CDefaultEventHandler::kAltControl;

    send(L"S", L"on", L"1");
    // setAltMode returns nothing; joined to the empty string in the script, that reads
    // "undefined". The log therefore also proves that the handler ran.
    EXPECT_EQ(out(L"S", L"log"), L"undefined");
    EXPECT_EQ(handler->altReasons, script);
    EXPECT_TRUE(handler->altActive);
    EXPECT_TRUE(navigation.alternateActive);
    // A world without NavigationInfo examines; its alternate mode is the examine alternate.
    EXPECT_EQ(navigation.mode, CDefaultEventHandler::kModeExamine);
    EXPECT_EQ(navigation.effectiveMode, CDefaultEventHandler::kModeExamineAlternate);

    // Control held as well: dropping the script's reason leaves the mode on, and so does the reverse.
    handler->beginAlternateMode(CDefaultEventHandler::kAltControl);
    // The script passes the number 0 here, which counts as false just as a missing argument does.
    send(L"S", L"off", L"1");
    EXPECT_EQ(out(L"S", L"log"), L"undefined");
    EXPECT_EQ(handler->altReasons, control);
    EXPECT_TRUE(navigation.alternateActive);
    send(L"S", L"on", L"1");
    handler->endAlternateReason(CDefaultEventHandler::kAltControl);
    EXPECT_EQ(handler->altReasons, script);
    EXPECT_TRUE(navigation.alternateActive);

    // No argument asks for off; the last reason gone ends the mode.
    send(L"S", L"bare", L"1");
    // Once the last bit is cleared, effectiveMode falls back to mode, which the alternate mode
    // never replaced.
    EXPECT_EQ(handler->altReasons, 0u);
    EXPECT_FALSE(handler->altActive);
    EXPECT_FALSE(navigation.alternateActive);
    EXPECT_EQ(navigation.effectiveMode, navigation.mode);
    EXPECT_TRUE(reporter.texts(Level::Error).empty()) << reporter.all();
    setNodeField(L"n", nullptr);
}

TEST(VsUniqueId, TwentyTwoBase62DigitsFromTheGuid)
{
    // Each 64-bit half gives 11 digits, enough because 62^11 exceeds 2^64 while 62^10 does not.
    // Small values are padded with zeros, so the length is 22 even for the null id.
    EXPECT_EQ(vsUniqueIdText(Poco::UUID::null()), GString(L"0000000000000000000000"));
    // The time fields little-endian as one number, then the rest of the bytes as another.
    EXPECT_EQ(vsUniqueIdText(Poco::UUID("00000001-0000-0000-0000-000000000000")),
              GString(L"1000000000000000000000"));
    // The digits run from least to most significant. A 1 in the second group is bit 32 of the
    // first number, and 2^32 gives the digits 4, 12, 15, 41, 42, 4, written 4CFfg4 and padded to
    // 11. The byte 01 opening the second half is its lowest, so that half starts with 1.
    EXPECT_EQ(vsUniqueIdText(Poco::UUID("00000000-0001-0000-0100-000000000000")),
              GString(L"4CFfg40000010000000000"));
}

TEST_F(NavigatorWorld, CreateUniqueIdGivesFreshIds)
{
    ASSERT_TRUE(load(R"(DEF S Script { url "vrmlscript: function initialize() {}" })"));
    GvScript& node = script(L"S");
    VsContext context(node.host());
    const std::wstring alphabet = L"0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    // Two ids are made in the same context so that they can be compared for difference after the
    // loop.
    GString texts[2];
    for (GString& text : texts) {
        VsValue value;
        callCollaborationMethod(value, GAtom(L"createUniqueId"), context);
        ASSERT_NE(value.wrapper(), nullptr);
        ASSERT_TRUE(value.toText(context, text));
        const std::wstring id = text.text();
        EXPECT_EQ(id.size(), 22u);
        EXPECT_EQ(id.find_first_not_of(alphabet), std::wstring::npos) << id;
    }
    EXPECT_NE(texts[0], texts[1]);
    // A name that is not a collaboration method leaves the result undefined.
    VsValue other;
    callCollaborationMethod(other, GAtom(L"createId"), context);
    EXPECT_EQ(other.tag(), VsTag::Undefined);
}

TEST_F(NavigatorWorld, GetQWCollaborateAnswersTheTickedCollaborationNodeUntilTheWorldChanges)
{
    const char* world = R"(
DEF C QWCollaborate { }
DEF S Script {
  eventIn SFFloat ask
  field MFString results []
  url "vrmlscript:
    function ask(v) {
      var node = Browser.getQWCollaborate();
      results[0] = node == null ? 'none' : node.getType();
      if (node != null) { results[1] = node.createUniqueId(); results[2] = node.createUniqueId(); }
    }"
}
)";
    // The world text is kept in a variable because it is loaded again below to show that the
    // answer does not outlast a world change.
    ASSERT_TRUE(load(world));
    // Nothing has been ticked yet, so the node exists in the scene but the Browser still answers
    // null.
    send(L"S", L"ask", L"1");
    EXPECT_EQ(out(L"S", L"results"), L"none") << reporter.all();
    // This tick is what makes the QWCollaborate node available; without it the next ask would log
    // 'none' again.
    player->worldClock().processEvents();
    send(L"S", L"ask", L"1");
    auto* results = static_cast<GvMFString*>(script(L"S").getFieldByName(L"results"));
    // The writes to results[1] and results[2] extend the list, so a count of 3 shows that the
    // branch for a found node ran.
    ASSERT_EQ(results->getCount(), 3) << reporter.all();
    EXPECT_EQ(std::wstring((*results)[0].text()), L"QWCollaborate");
    EXPECT_EQ(wideLength((*results)[1].text()), 22);
    EXPECT_NE((*results)[1], (*results)[2]);

    ASSERT_TRUE(load(world));
    send(L"S", L"ask", L"1");
    EXPECT_EQ(out(L"S", L"results"), L"none");
}

}  // namespace
