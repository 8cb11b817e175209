// Browser options by name: the index, value rules and replies, and the rows of the four families.

#include <gtest/gtest.h>

#include <locale.h>

#include <string>

#include "base/Matrix.h"
#include "core/GBrowserOptions.h"
#include "core/GFrameRenderer.h"
#include "core/GPlayerHandle.h"
#include "core/GPicker.h"
#include "core/GPlayer.h"
#include "core/GPlayerOptions.h"
#include "core/GPlayerStereo.h"
#include "io/FileCache.h"
#include "navigation/CNavigation.h"
#include "nodes/shape/GvLineProperties.h"
#include "support/WorldPlayer.h"
#include "vrml/GvBrowserViewServices.h"
#include "core/GWorldServices.h"

namespace {

using testsupport::Level;

class GBrowserOptionsTest : public testsupport::WorldPlayer {
protected:
    void SetUp() override
    {
        reporter.setVerbose(true);
        player->setReporter(&reporter);
    }
    void withDevice() { ASSERT_TRUE(createDevice(32, 32)); }
    bool set(const wchar_t* name, const wchar_t* value) { return player->setOption(name, value); }
    // The reply, or "<false>" when getOption answered false.
    std::wstring get(const wchar_t* name)
    {
        GString reply;
        const bool answered = player->browserOptions().getOption(name, reply);
        return answered ? std::wstring(reply.text()) : L"<false>" + std::wstring(reply.text());
    }
    size_t notSupported() const { return reporter.count(Level::Warning, L"not supported."); }
};

// Names are exact; values are booleans by their four words; setOptions reads pairs as they stand.
TEST_F(GBrowserOptionsTest, NamesValuesAndLists)
{
    EXPECT_TRUE(set(L"clear", L"yes"));
    EXPECT_FALSE(player->options().clearFrame);
    EXPECT_FALSE(set(L"Clear", L"yes"));
    EXPECT_TRUE(reporter.saw(Level::Warning, L"Browser.setOption(Clear,yes) not supported.")) << reporter.all();
    reporter.setVerbose(false);
    reporter.clear();
    EXPECT_FALSE(set(L"Clear", L"yes"));
    EXPECT_EQ(notSupported(), 0u);
    reporter.setVerbose(true);

    player->options().clearFrame = true;
    player->clearRedraw();
    EXPECT_TRUE(player->browserOptions().setOptions(L"clear=TRUE , redraw=on"));
    EXPECT_FALSE(player->options().clearFrame);
    EXPECT_TRUE(player->isRedrawRequested());
    EXPECT_FALSE(player->browserOptions().setOptions(L""));

    // A megabyte of value is refused and changes nothing.
    const std::wstring huge(1 << 20, L'1');
    EXPECT_FALSE(set(L"lightScale", huge.c_str()));
    EXPECT_EQ(get(L"lightScale"), L"1");
    EXPECT_EQ(get(L"noSuchOption"), L"<false>");
    EXPECT_TRUE(reporter.saw(Level::Warning, L"Browser.getOption(noSuchOption) not supported."));
}

// Floats read with a decimal point whatever the user's locale.
TEST_F(GBrowserOptionsTest, FloatsIgnoreTheUsersLocale)
{
    const locale_t german = newlocale(LC_ALL_MASK, "de_DE.UTF-8", static_cast<locale_t>(nullptr));
    if (german == static_cast<locale_t>(nullptr))
        GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    const locale_t before = uselocale(german);
    EXPECT_TRUE(set(L"lightScale", L"2,5"));
    EXPECT_EQ(get(L"lightScale"), L"2");
    EXPECT_TRUE(set(L"lightScale", L"1.5"));
    EXPECT_EQ(get(L"lightScale"), L"1.5");
    uselocale(before);
    freelocale(german);
}

TEST_F(GBrowserOptionsTest, RenderingRows)
{
    EXPECT_EQ(get(L"texturing"), L"<false>");
    EXPECT_EQ(notSupported(), 0u);
    withDevice();
    struct Case {
        const wchar_t* value;
        const wchar_t* reply;
    } const sizes[] = {{L"4096", L"4096"}, {L"5000", L"4096"}, {L"0", L"1"}, {L"-3", L"1"}};
    for (const Case& c : sizes) {
        EXPECT_TRUE(set(L"maxTextureSize", c.value)) << c.value;
        EXPECT_EQ(get(L"maxTextureSize"), c.reply) << c.value;
    }
    EXPECT_TRUE(set(L"lodScale", L"0.0005"));
    EXPECT_EQ(player->options().visibilityFactor, 1.0f);
    EXPECT_FALSE(set(L"lodScale", L"-1"));
    EXPECT_FALSE(set(L"lodScale", L"nan"));
    EXPECT_EQ(get(L"lodScale"), L"1");

    EXPECT_TRUE(set(L"viewport", L"1 2 30 20"));
    EXPECT_TRUE(player->options().absoluteViewport);
    // Fewer than four numbers leave the viewport as it is.
    EXPECT_FALSE(set(L"viewport", L"1 2"));
    EXPECT_EQ(get(L"viewport"), L"1 2 30 20");
    EXPECT_TRUE(player->options().absoluteViewport);
    EXPECT_TRUE(set(L"viewport", L"0 0 0 0"));
    EXPECT_FALSE(player->options().absoluteViewport);

    reporter.clear();
    EXPECT_FALSE(set(L"rendermethod:pathes", L"4"));
    EXPECT_EQ(notSupported(), 0u);
    // "texturing" answers the new flag.
    EXPECT_FALSE(set(L"texturing", L"FALSE"));
    EXPECT_EQ(get(L"texturing"), L"FALSE");
    EXPECT_TRUE(set(L"texturing", L"TRUE"));

    // Values that are not finite are refused; Scripts' tessellation is held at its bound.
    EXPECT_FALSE(set(L"occlusionVisiblePixels", L"inf"));
    EXPECT_EQ(player->options().occlusionVisiblePixels, 0);
    GvBrowserViewServices* services = player->worldServices().viewServices();
    EXPECT_TRUE(services->setOption(GString(L"primitiveTessellation"), GString(L"1000000000")));
    EXPECT_EQ(player->options().primitiveTessellation, 128);
    EXPECT_TRUE(set(L"NurbsTesselationScale", L"1000"));
    EXPECT_EQ(get(L"NurbsTesselationScale"), L"50");
}

// The device's answers on both back ends: its driver's description, its texture-stage operations, the
// default line width kept by the browser, and the session's own vector-routine switch.
TEST_F(GBrowserOptionsTest, DeviceAnswersOnBothBackEnds)
{
    EXPECT_EQ(get(L"driver"), L"<false>");
    EXPECT_EQ(get(L"textureBlendModes"), L"<false>");
    struct Case {
        int32_t kind;
        const wchar_t* operation;  // an operation only the device's own list names
    } const devices[] = {{GPlayer::kDeviceOpenGL, L"BLENDCURRENTALPHA "}, {GPlayer::kDeviceDirect3D9, L"LERP "}};
    for (const Case& c : devices) {
        SCOPED_TRACE(c.kind);
        if (player->getRenderDevice() != nullptr) {
            player->shutdown();
            player = GPlayer::create();
        }
        ASSERT_TRUE(createDevice(32, 32, c.kind));
        const std::wstring driver = get(L"driver");
        EXPECT_NE(driver.find(L" - "), std::wstring::npos) << driver;
        const std::wstring modes = get(L"textureBlendModes");
        EXPECT_EQ(modes.rfind(L"DISABLE ", 0), 0u) << modes;
        EXPECT_NE(modes.find(c.operation), std::wstring::npos) << modes;

        auto* line = rtCast<GvLineProperties>(player->frameRenderer().defaultLineProperties());
        ASSERT_NE(line, nullptr);
        EXPECT_TRUE(set(L"lineWidth", L"3"));
        EXPECT_EQ(line->linewidthScaleFactor.getValue(), 3.0f);
        EXPECT_FALSE(line->linewidthScaleFactor.isDefault());
        EXPECT_TRUE(set(L"lineWidth", L"-2"));
        EXPECT_EQ(line->linewidthScaleFactor.getValue(), 3.0f);
    }

    // "ISSE" switches this session only: another browser and the process's routines stay as they were.
    const bool available = simdMatrixRoutinesAvailable();
    const bool inUse = simdMatrixRoutinesInUse();
    GPlayerHandle other = GPlayer::create();
    EXPECT_TRUE(set(L"ISSE", L"FALSE"));
    EXPECT_EQ(get(L"ISSE"), L"FALSE");
    EXPECT_FALSE(player->options().vectorRoutines);
    GString reply;
    ASSERT_TRUE(other->browserOptions().getOption(L"ISSE", reply));
    EXPECT_EQ(std::wstring(reply.text()), available ? L"TRUE" : L"FALSE");
    EXPECT_EQ(simdMatrixRoutinesInUse(), inUse);
    EXPECT_TRUE(set(L"ISSE", L"TRUE"));
    EXPECT_EQ(get(L"ISSE"), available ? L"TRUE" : L"FALSE");
}

TEST_F(GBrowserOptionsTest, TimeLoadingSensorAndStereoRows)
{
    EXPECT_TRUE(set(L"sensorEnable", L"Touch=false,Anchor"));
    EXPECT_EQ(player->options().sensorEnable & 0x2u, 0u);
    EXPECT_NE(player->options().sensorEnable & 0x200u, 0u);
    EXPECT_EQ(get(L"sensorEnable").rfind(L"Touch=false,Plane=true", 0), 0u) << get(L"sensorEnable");
    EXPECT_TRUE(set(L"sensorEnable", L"Wheel=false"));
    EXPECT_TRUE(reporter.saw(Level::Warning, L"setOption sensorEnable: Wheel unknown."));

    reporter.clear();
    EXPECT_FALSE(set(L"stereoMode", L"red-blue"));
    EXPECT_EQ(reporter.records().size(), 0u);
    // A known mode the browser refuses answers false.
    EXPECT_FALSE(set(L"stereoMode", L"QUAD"));
    EXPECT_TRUE(set(L"stereo", L"TRUE"));

    EXPECT_TRUE(set(L"preloadLevel", L"5"));
    EXPECT_EQ(get(L"preload"), L"TRUE");
    EXPECT_TRUE(set(L"preload", L"FALSE"));
    EXPECT_EQ(get(L"preload"), L"FALSE");
    EXPECT_FALSE(set(L"soundVolume", L"50"));
    EXPECT_FALSE(set(L"time", L"soon"));
    EXPECT_FALSE(set(L"device.adapter", L"1"));
    EXPECT_TRUE(set(L"device.multitouch.wantPan", L"FALSE"));
    EXPECT_FALSE(player->options().wantPan);

    // "refreshTime" renews this browser's stamp, not the process's.
    const int64_t processStamp = FileCache::referenceTime();
    EXPECT_TRUE(set(L"refreshTime", L""));
    EXPECT_EQ(FileCache::referenceTime(), processStamp);
    EXPECT_GT(player->options().refreshStamp, 0);
}

TEST_F(GBrowserOptionsTest, NavigationHostAndProductRows)
{
    struct Case {
        const wchar_t* name;
        const wchar_t* value;
        bool answer;
    } const cases[] = {
        {L"collisionResponse.MinAngle", L"120", true},
        {L"navigation.fitToView.precision", L"TOPLEVELNODES", true},
        {L"navigation.fitToView.precision", L"nodes", false},
        {L"thirdPersonCam.mode", L"a", true},
        {L"thirdPersonCam.mode", L"c", false},
        {L"viewpointAnimationDuration", L"-1", true},
        {L"viewpointAnimationCenter", L"DEFAULT", false},
        {L"UI-LANG", L"de", false},
        {L"navigation.rotate.sideways", L"1", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(set(c.name, c.value), c.answer) << c.name << " " << c.value;
    EXPECT_EQ(player->navigation().collisionMinAngle, 90.0f);
    EXPECT_TRUE(set(L"collisionResponse.MinAngle", L"-5"));
    EXPECT_EQ(player->navigation().collisionMinAngle, 0.0f);
    EXPECT_TRUE(player->options().fitToViewTopLevelNodes);
    EXPECT_EQ(get(L"thirdPersonCam.mode"), L"A");
    EXPECT_EQ(player->options().viewpointAnimationDuration, 1.2);
    EXPECT_FALSE(player->options().viewpointAnimationCenterGiven);
    EXPECT_EQ(get(L"UI-LANG"), L"");
    EXPECT_EQ(get(L"product:version"), L"8.300");
    EXPECT_EQ(get(L"timerInterval"), L"<false>");
    EXPECT_FALSE(get(L"languageENG").empty());
    EXPECT_EQ(get(L"language").size(), 3u);
    // "showHideUI": a small s, the rest in any case.
    EXPECT_TRUE(set(L"showHIDEui", L"FALSE"));
    EXPECT_FALSE(set(L"ShowHideUI", L"FALSE"));
}

// Each browser keeps its own options.
TEST_F(GBrowserOptionsTest, BrowsersKeepTheirOwnOptions)
{
    const GPlayerHandle other = GPlayer::create();
    GString before[3];
    const wchar_t* names[] = {L"stereoMode", L"lightScale", L"sensorEnable"};
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(other->browserOptions().getOption(names[i], before[i]));
    EXPECT_TRUE(set(L"stereoMode", L"RED-BLUE"));
    EXPECT_TRUE(set(L"lightScale", L"3"));
    EXPECT_TRUE(set(L"sensorEnable", L"All=false"));
    for (int i = 0; i < 3; ++i) {
        GString after;
        ASSERT_TRUE(other->browserOptions().getOption(names[i], after));
        EXPECT_STREQ(after.text(), before[i].text()) << names[i];
    }
    other->shutdown();
}

// "globalPointLights" FALSE: a PointLight in a group after its Shape's no longer lights it (lights then light
// their own group); the headlight still does.
TEST_F(GBrowserOptionsTest, GlobalPointLightsReachTheFrame)
{
    withDevice();
    ASSERT_TRUE(load("NavigationInfo { headlight FALSE }\n"
                     "Viewpoint { position 0 0 5 }\n"
                     "Transform { children Shape {\n"
                     "  appearance Appearance { material Material { diffuseColor 1 1 1 } }\n"
                     "  geometry Box { size 2 2 0.1 } } }\n"
                     "Transform { children PointLight { location 0 0 3 radius 100 } }\n"));
    const auto red = [this] { return (centre() >> 16) & 0xFFu; };
    ASSERT_TRUE(frames(2));
    EXPECT_GT(red(), 100u);
    EXPECT_TRUE(set(L"globalPointLights", L"FALSE"));
    ASSERT_TRUE(frames(2));
    EXPECT_LT(red(), 40u);
    EXPECT_TRUE(set(L"headlight", L"TRUE"));
    ASSERT_TRUE(frames(2));
    EXPECT_GT(red(), 100u);
}

}  // namespace
