// The built-in start scene, the user-interface switch and its bridge, the scene selectors and the fade
// layer, and how a frame draws them.

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "core/GPlayer.h"
#include "core/GPlayerControl.h"
#include "core/GPlayerView.h"
#include "core/GWorldLoader.h"
#include "core/GWorldServices.h"
#include "io/GFileType.h"
#include "nodes/grouping/GvSwitch.h"
#include "platform/win32/CodePage.h"
#include "support/TempFolder.h"
#include "support/WorldPlayer.h"
#include "traversal/GCamera.h"
#include "traversal/GRenderState.h"
#include "vrml/GvBrowserViewServices.h"
#include "vrml/GvNameSpace.h"
#include "vrml/GvNumericFields.h"
#include "vrml/GvScene.h"
#include "vrml/GvStringFields.h"
#include "vrml/GvVectorFields.h"

namespace {

using testsupport::WorldPlayer;

// A full-window layer of one emissive colour.
std::wstring layerOfColour(const wchar_t* colour)
{
    return std::wstring(L"Layer3D { viewpoint ViewVolume { perspective FALSE aspectMode \"STRETCH\" } children "
                        L"Shape { appearance Appearance { material Material { diffuseColor 0 0 0 emissiveColor ") +
           colour + L" } } geometry Rectangle { size 2.1 2.1 } } }";
}

class BuiltinScenes : public WorldPlayer {
protected:
    GWorldServices& services() { return player->worldServices(); }

    // A scene of the text, attached to the browser, held by the caller.
    GvNodeHandle sceneOf(const std::wstring& text)
    {
        const GvNodeHandle temporary(new GvScene);
        auto& maker = static_cast<GvScene&>(*temporary);
        maker.setBrowser(player.get());
        GvNodeHandle made(maker.createVrmlFromString(text.c_str(), &reporter, L"test", nullptr));
        EXPECT_NE(made.get(), nullptr);
        return made;
    }
    GvSwitch* interfaceSwitch()
    {
        GvScene* scene = services().interfaceScene();
        return scene != nullptr ? rtCast<GvSwitch>(scene->getNameSpace()->findNodeByText(L"__interface_ON_OFF"))
                                : nullptr;
    }
    static int32_t routeCount(GvScene* scene) { return scene != nullptr ? scene->routes.getCount() : -1; }
};

}  // namespace

TEST_F(BuiltinScenes, DeviceCreationReadsTheLogoSceneAndShowsItUntilAWorldComes)
{
    ASSERT_TRUE(createDevice(32, 32));
    GvScene* builtin = services().builtinScene();
    ASSERT_NE(builtin, nullptr) << "no logoScene.wrl beside the test binary";
    EXPECT_STREQ(builtin->worldUrl.getValue().text(), L"vesk://[2]");
    EXPECT_STREQ(builtin->baseUrl.getValue().text(), L"vesk://[2]");
    EXPECT_NE(builtin->vrml2.getValue(), 0);
    GvNode* logo = builtin->getNameSpace()->findNodeByText(L"LogoScene");
    ASSERT_NE(logo, nullptr);
    EXPECT_STREQ(logo->typeName(), L"LogoScene");
    for (const wchar_t* eventIn : {L"set_move", L"set_rotate_automatically", L"set_rotate_manually",
                                   L"set_rotateOften"})
        EXPECT_GE(logo->getFieldTable()->findEventIn(eventIn, false), 0) << std::wstring(eventIn).c_str();
    EXPECT_TRUE(reporter.texts(testsupport::Level::Error).empty());
    EXPECT_TRUE(player->worldServices().isBuiltinSceneShown());

    ASSERT_TRUE(load("Group { }"));
    EXPECT_FALSE(player->worldServices().isBuiltinSceneShown());
}

// The start scene goes only once a world takes its place: a read that fails or a sound file leaves it shown,
// and a world hides it but keeps it for the overlay.
TEST_F(BuiltinScenes, TheLogoSceneStaysUntilAWorldReplacesItAndIsKeptForTheOverlay)
{
    ASSERT_TRUE(createDevice(32, 32));
    ASSERT_NE(services().builtinScene(), nullptr) << "no logoScene.wrl beside the test binary";
    testsupport::TempFolder folder;
    std::ofstream(folder.file("sound.wav")) << "RIFF";
    const std::wstring missing = utf8ToStdWide(folder.file("missing.wrl"));
    EXPECT_LT(player->worldLoader().readFile(missing.c_str(), fileTypeCode(GFileType::Vrml), nullptr), 0);
    EXPECT_TRUE(services().isBuiltinSceneShown());
    const std::wstring sound = utf8ToStdWide(folder.file("sound.wav"));
    EXPECT_LT(player->worldLoader().readFile(sound.c_str(), 55, nullptr), 0) << "a sound type";
    EXPECT_TRUE(services().isBuiltinSceneShown());

    ASSERT_TRUE(load("Group { }"));
    EXPECT_FALSE(services().isBuiltinSceneShown());
    ASSERT_NE(services().builtinScene(), nullptr);
    services().setOverlayRequested(true);
    EXPECT_TRUE(services().isBuiltinSceneShown());
}

// Flags: 32 the overlay is asked for and not withdrawn; 16 no logo scene; 15 a logo that does not show as
// the start scene while there is one or the overlay is asked for.
TEST_F(BuiltinScenes, LogoFlagsFollowTheStartSceneTheLogoAndTheOverlay)
{
    ASSERT_TRUE(load(R"(DEF S Script { eventIn SFFloat go field SFString r ""
                          url "vrmlscript: function go(v) { r = '' + Browser.temporary_internal_getLogoFlags(); }" })"));
    int32_t sent = 0;
    // Each call sends another value, so that no event is taken for a repeat.
    const auto flags = [&] {
        send(L"S", L"go", std::to_wstring(++sent).c_str());
        return out(L"S", L"r");
    };
    EXPECT_EQ(flags(), L"16");
    services().setOverlayRequested(true);
    EXPECT_EQ(flags(), L"63");
    services().setOverlayRequested(false);

    const GvNodeHandle builtin = sceneOf(L"Group { }");
    services().setBuiltinScene(static_cast<GvScene*>(builtin.get()));
    services().setStartSceneShown(true);
    EXPECT_EQ(flags(), L"0");
    services().setStartSceneShown(false);
    EXPECT_EQ(flags(), L"15");
    services().setOverlayRequested(true);
    EXPECT_EQ(flags(), L"47");
    services().withdrawOverlay();
    EXPECT_EQ(flags(), L"15");
}

TEST_F(BuiltinScenes, TheInterfaceSwitchShowsHidesAndToggles)
{
    ASSERT_TRUE(load("Group { }"));
    GPlayerControl control;
    EXPECT_EQ(control.showUserInterface(1), -1);
    control.player = player.get();
    EXPECT_EQ(services().uiBridge(), nullptr);
    EXPECT_EQ(player->worldServices().viewServices()->userInterfaceBridge(), nullptr);

    // The first call makes the bridge; without an address the Inline has no url.
    EXPECT_EQ(control.showUserInterface(2), 0);
    ASSERT_NE(services().uiBridge(), nullptr);
    GvSwitch* shown = interfaceSwitch();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(player->worldServices().viewServices()->userInterfaceBridge(), shown);
    EXPECT_EQ(rtCast<GvMFString>(shown->choice.get1Value(0)->getFieldByName(L"url"))->getCount(), 0);
    EXPECT_EQ(control.showUserInterface(2), -1);
    EXPECT_EQ(control.showUserInterface(1), 0);
    EXPECT_EQ(control.showUserInterface(1), 0);
    EXPECT_EQ(control.showUserInterface(0), -1);
    EXPECT_FALSE(shown->whichChoice.isDefault());
    EXPECT_EQ(interfaceSwitch(), shown) << "the bridge is made once";

    // The option: true shows, false hides; the first letter must be small.
    EXPECT_TRUE(player->setOption(L"showHIDEui", L"TRUE"));
    EXPECT_EQ(shown->whichChoice.getValue(), 0);
    EXPECT_TRUE(player->setOption(L"showHideUI", L"FALSE"));
    EXPECT_EQ(shown->whichChoice.getValue(), -1);
    EXPECT_FALSE(player->setOption(L"ShowHideUI", L"TRUE"));
    EXPECT_EQ(shown->whichChoice.getValue(), -1);
}

// The address is one string of the Inline whatever it holds.
TEST_F(BuiltinScenes, TheInterfaceAddressIsASettingQuotedIntoTheInline)
{
    testsupport::TempFolder folder;
    const std::string address = "http://localhost/ui.wrl\" } ] } Group { children [ Inline { url \"x";
    std::ofstream(folder.file("telvora.properties")) << "Browser.userInterfaceUrl = " << address << "\n";
    player->loadConfiguration(folder.wide("telvora.properties").c_str());
    ASSERT_TRUE(load("Group { }"));
    EXPECT_EQ(services().showUserInterface(1), 0);
    GvScene* scene = services().interfaceScene();
    ASSERT_NE(scene, nullptr);
    EXPECT_EQ(scene->children.getCount(), 1);
    const auto* urls = rtCast<GvMFString>(interfaceSwitch()->choice.get1Value(0)->getFieldByName(L"url"));
    ASSERT_EQ(urls->getCount(), 1);
    EXPECT_EQ(std::wstring((*urls)[0].text()), std::wstring(address.begin(), address.end()));
}

TEST_F(BuiltinScenes, SelectorsChooseTheBuiltinScenesOrTheWorld)
{
    ASSERT_TRUE(load("DEF A Transform { } DEF B Transform { }"));
    GvScene* world = player->getScene();
    for (const wchar_t* selector : {L"LOGO", L"logo", L"UI", L"WORLD", static_cast<const wchar_t*>(nullptr)})
        EXPECT_EQ(services().sceneForSelector(selector), world) << "without built-in scenes";

    const GvNodeHandle builtin = sceneOf(L"Group { }");
    services().setBuiltinScene(static_cast<GvScene*>(builtin.get()));
    ASSERT_EQ(services().showUserInterface(1), 0);
    GvScene* logo = services().builtinScene();
    GvScene* interface = services().interfaceScene();
    const struct {
        const wchar_t* selector;
        GvScene* scene;
    } cases[] = {{L"LOGO", logo}, {L"logo", logo}, {L"Ui", interface}, {L"WORLD", world}, {L"", world}};
    for (const auto& c : cases)
        EXPECT_EQ(services().sceneForSelector(c.selector), c.scene) << std::wstring(c.selector).c_str();

    // The browser's own route services reach the chosen scene, a world's Script only its world.
    GvNode* a = named(L"A");
    GvNode* b = named(L"B");
    ASSERT_TRUE(player->addRouteInScene(a, L"translation_changed", b, L"set_translation", false, L"logo"));
    EXPECT_EQ(routeCount(logo), 1);
    EXPECT_EQ(routeCount(world), 0);
    ASSERT_TRUE(player->deleteRouteInScene(a, L"translation_changed", b, L"set_translation", L"LOGO"));
    EXPECT_EQ(routeCount(logo), 0);
    ASSERT_TRUE(player->worldServices().worldAddRouteInScene(a, L"translation_changed", b, L"set_translation",
                                                             false, L"LOGO"));
    EXPECT_EQ(routeCount(logo), 0);
    EXPECT_EQ(routeCount(world), 1);
}

TEST_F(BuiltinScenes, AWorldScriptRoutesInsideItsWorldWhateverSceneItNames)
{
    const GvNodeHandle builtin = sceneOf(L"Group { }");
    services().setBuiltinScene(static_cast<GvScene*>(builtin.get()));
    ASSERT_TRUE(load(R"(
DEF A Transform { }
DEF B Transform { }
DEF S Script {
  field SFNode a USE A
  field SFNode b USE B
  eventIn SFFloat logo
  url "vrmlscript:
    function logo(v) { Browser.addRoute_in_logoScene(a, 'translation_changed', b, 'set_translation'); }"
}
)"));
    send(L"S", L"logo", L"1");
    EXPECT_EQ(routeCount(services().builtinScene()), 0);
    EXPECT_EQ(routeCount(player->getScene()), 1);
    send(L"A", L"set_translation", L"3 0 0");
    EXPECT_EQ(out(L"B", L"translation"), L"3 0 0");
}

TEST_F(BuiltinScenes, TheFadeLayerIsBuiltOnceAndOnlyInAWorld)
{
    services().ensureFadeLayer();
    EXPECT_EQ(services().fadeNodes(), nullptr);
    EXPECT_EQ(services().fadeTransparency(), nullptr);

    ASSERT_TRUE(load("Group { }"));
    services().ensureFadeLayer();
    const GvMFNode* nodes = services().fadeNodes();
    ASSERT_NE(nodes, nullptr);
    ASSERT_EQ(nodes->getCount(), 1);
    EXPECT_STREQ(nodes->get1Value(0)->typeName(), L"Layer3D");
    ASSERT_NE(services().fadeTransparency(), nullptr);
    EXPECT_FLOAT_EQ(services().fadeTransparency()->getValue(), 0.3f);
    ASSERT_NE(services().fadeColor(), nullptr);
    services().ensureFadeLayer();
    EXPECT_EQ(services().fadeNodes(), nodes);

    ASSERT_TRUE(player->setOption(L"viewpointAnimationFadeColor", L"0.5 0.25 1"));
    const Point3<float> colour = services().fadeColor()->getValue();
    EXPECT_EQ(colour.x, 0.5f);
    EXPECT_EQ(colour.y, 0.25f);
    EXPECT_EQ(colour.z, 1.0f);
}

TEST_F(BuiltinScenes, OverlayRequestAndWithdrawal)
{
    services().setStartSceneShown(false);
    services().setOverlayRequested(true);
    EXPECT_TRUE(player->worldServices().isOverlayRequestedOnly());
    services().withdrawOverlay();
    EXPECT_FALSE(player->worldServices().isBuiltinSceneShown());
    services().setStartSceneShown(true);
    EXPECT_TRUE(player->worldServices().isBuiltinSceneShown());
    EXPECT_FALSE(player->worldServices().isOverlayRequestedOnly());
    // Clearing the request clears the withdrawal; a withdrawal without a request is nothing.
    services().setOverlayRequested(false);
    services().withdrawOverlay();
    services().setOverlayRequested(true);
    EXPECT_TRUE(player->worldServices().isOverlayRequestedOnly());
}

class BuiltinSceneFrames : public BuiltinScenes {
protected:
    static constexpr int32_t kSide = 32;
    void SetUp() override
    {
        ASSERT_TRUE(attachDevice(kSide, kSide));
        player->getRenderState()->setClearColor({0.0f, 0.0f, 1.0f, 1.0f});
    }
};

TEST_F(BuiltinSceneFrames, TheBuiltinSceneIsDrawnOverTheWorldOnlyWhileShown)
{
    ASSERT_TRUE(load("Background { skyColor 0 0 1 }"));
    const GvNodeHandle builtin = sceneOf(layerOfColour(L"1 0 0"));
    services().setBuiltinScene(static_cast<GvScene*>(builtin.get()));
    services().setOverlayRequested(true);
    services().withdrawOverlay();
    const struct {
        bool startShown;
        uint32_t centre;
    } cases[] = {{false, 0xFF0000FFu}, {true, 0xFFFF0000u}};
    for (const auto& c : cases) {
        services().setStartSceneShown(c.startShown);
        ASSERT_TRUE(frames());
        EXPECT_EQ(centre(), c.centre) << "start scene shown " << c.startShown;
    }
    services().setStartSceneShown(false);
    services().setOverlayRequested(false);
    services().setOverlayRequested(true);
    ASSERT_TRUE(frames());
    EXPECT_EQ(centre(), 0xFFFF0000u) << "requested and not withdrawn";
}

// The world's render mode draws no faces; the overlay draws its own, and the world's mode stays.
TEST_F(BuiltinSceneFrames, TheOverlayDrawsItsFacesOverAWireframeWorld)
{
    ASSERT_TRUE(load("Background { skyColor 0 0 1 }"));
    ASSERT_TRUE(player->setOption(L"renderMode", L"wireframe"));
    const GvNodeHandle builtin = sceneOf(layerOfColour(L"1 0 0"));
    services().setBuiltinScene(static_cast<GvScene*>(builtin.get()));
    services().setStartSceneShown(true);
    ASSERT_TRUE(frames());
    EXPECT_EQ(centre(), 0xFFFF0000u);
    const GPassStyle& faces = player->getRenderState()->style(GDrawPass::faces);
    EXPECT_EQ(faces.flags & GRenderModeSettings::kStyleDrawn, 0u);
}

TEST_F(BuiltinSceneFrames, AFadeInTheMiddleOfATransitionCoversTheFrame)
{
    ASSERT_TRUE(load("Background { skyColor 1 1 1 } Shape { geometry Box { } }"));
    ASSERT_TRUE(frames());
    EXPECT_EQ(pixel(1, 1) & 0xFFFFFFu, 0xFFFFFFu);
    ASSERT_TRUE(player->setOption(L"viewpointAnimationFade", L"TRUE"));
    player->setTime(10.0);
    GCamera goal = player->getNavigationCamera();
    goal.setEyeTargetUp({0, 0, 30}, {}, {0, 1, 0}, GCamera::kFitModeFit, 0.8);
    ASSERT_EQ(player->view().animateToCamera(goal, 1.0), 1);
    player->setTime(10.5);
    ASSERT_EQ(player->view().stepViewpointAnimation(), 1);
    ASSERT_TRUE(frames());
    // The fade is near its full strength: the layer's black is all but opaque.
    EXPECT_LT(services().fadeTransparency()->getValue(), 0.1f);
    for (const uint32_t value : {pixel(1, 1), centre()})
        EXPECT_LT(value & 0xFFu, 32u) << std::hex << value;
}

TEST_F(BuiltinScenes, TheBridgeHoldsTheModeFieldsOfItsFirstRootNode)
{
    const GvNodeHandle scene = sceneOf(
        L"PROTO Ui [ eventIn SFString setMode field SFBool ModeAccepted TRUE field SFString Mode \"\" "
        L"field SFNode Scene NULL ] { Group { } } Ui { } Group { }");
    ComRef<VADU_UI> bridge;
    bridge.assign(new VADU_UI(static_cast<GvScene*>(scene.get())));
    ASSERT_NE(bridge.get()->getRoot(), nullptr);
    EXPECT_STREQ(bridge.get()->getRoot()->typeName(), L"Ui");
    EXPECT_NE(bridge.get()->sceneField(), nullptr);
    auto* sent = rtCast<GvSFString>(bridge.get()->getRoot()->getFieldByName(L"setMode"));
    ASSERT_NE(sent, nullptr);
    EXPECT_TRUE(bridge.get()->setMode(L"EXPERT"));
    EXPECT_STREQ(sent->getValue().text(), L"EXPERT");
    EXPECT_FALSE(sent->isDefault());

    // Without the fields, or without a scene, there is nothing to set.
    const GvNodeHandle plain = sceneOf(L"Group { }");
    ComRef<VADU_UI> bare;
    bare.assign(new VADU_UI(static_cast<GvScene*>(plain.get())));
    EXPECT_FALSE(bare.get()->setMode(L"EXPERT"));
    EXPECT_EQ(bare.get()->sceneField(), nullptr);
    ComRef<VADU_UI> none;
    none.assign(new VADU_UI(nullptr));
    EXPECT_EQ(none.get()->getScene(), nullptr);
    EXPECT_EQ(none.get()->getRoot(), nullptr);
}
