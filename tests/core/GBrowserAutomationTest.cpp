// The browser's automation interface as an embedding client sees it.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "core/EngineClasses.h"
#include "core/GBrowserAutomation.h"
#include "core/GDeviceDescription.h"
#include "core/GPlayer.h"
#include "core/GPlayerCapabilities.h"
#include "core/GPlayerHandle.h"
#include "core/GPlayerOptions.h"
#include "core/GPlayerView.h"
#include "core/GWorldClock.h"
#include "core/GWorldServices.h"
#include "formats/GSceneFormats.h"
#include "nodes/picking/GvCollisionInfo.h"
#include "support/RecordingReporter.h"
#include "support/WorldPlayer.h"
#include "traversal/GCamera.h"
#include "traversal/GRenderDevice.h"
#include "vrml/GvBrowserViewServices.h"
#include "vrml/GvNameSpace.h"
#include "vrml/GvNodeFactory.h"
#include "vrml/GvScene.h"

namespace {

class GBrowserAutomationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (defaultNodeFactory.load() == nullptr)
            createEngineFactories(engineClassTables());
        // As every host does at start: X3D text reads through the formats layer.
        installSceneFormats();
        player->setReporter(&log);
        IDispatch* dispatch = nullptr;
        ASSERT_EQ(player->queryBrowser(&dispatch), S_OK);
        ASSERT_NE(dispatch, nullptr);
        ASSERT_EQ(dispatch->QueryInterface(IID_Browser, reinterpret_cast<void**>(&browser)), S_OK);
        dispatch->Release();
    }
    void TearDown() override
    {
        browser->Release();
        player->shutdown();
    }
    GvScene* loadWorld(const wchar_t* text)
    {
        auto* world = new GvScene;
        world->setBrowser(player.get());
        world->worldUrl.setValue(L"http://example.org/world.wrl");
        EXPECT_EQ(player->replaceWorld(world, nullptr, true, true), 0);
        EXPECT_TRUE(world->addVrmlFromString(text, &log, nullptr)) << log.all();
        player->updateSceneInfo(0, 1);
        return world;
    }
    GvNode* named(const wchar_t* name) const { return player->getScene()->getNameSpace()->findNode(GAtom(name)); }

    testsupport::RecordingReporter log;
    GPlayerHandle player = GPlayer::create();
    Browser* browser = nullptr;
};

TEST_F(GBrowserAutomationTest, WorldEditsAndQueries)
{
    GvScene* world = loadWorld(L"DEF A Group { } DEF B Group { }");
    // removeNode answers -1 for a node it removed, 0 for one that is no root node any more.
    int16_t removed = 5;
    EXPECT_EQ(browser->removeNode(named(L"A"), &removed), S_OK);
    EXPECT_EQ(removed, -1);
    EXPECT_EQ(browser->removeNode(named(L"A"), &removed), S_OK);
    EXPECT_EQ(removed, 0);
    EXPECT_EQ(browser->removeNode(nullptr, &removed), S_OK);

    // replaceWorld: null keeps the world; a node waits for the pending-change step.
    EXPECT_EQ(browser->replaceWorld(nullptr), S_OK);
    EXPECT_FALSE(player->worldServices().processPendingWorldChanges());
    EXPECT_EQ(player->getScene(), world);
    EXPECT_EQ(browser->replaceWorld(named(L"B")), S_OK);
    EXPECT_EQ(player->getScene(), world);
    EXPECT_TRUE(player->worldServices().processPendingWorldChanges());
    ASSERT_NE(player->getScene(), world);
    EXPECT_STREQ(player->getScene()->worldUrl.getValue().text(), L"http://example.org/world.wrl");

    // The collision queries: no result is S_OK for matrices and S_FALSE for paths.
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    Node* result = nullptr;
    GvNode* b = named(L"B");
    EXPECT_EQ(browser->computeCollision(b, identity, b, identity, 0, &result), S_OK);
    EXPECT_EQ(result, nullptr);
    EXPECT_EQ(browser->computeCollisionByPath(b, nullptr, b, nullptr, 0, &result), S_FALSE);
    EXPECT_EQ(browser->computeCollision(nullptr, identity, b, identity, 0, &result), E_POINTER);

    // saveWorld writes through the formats layer's table and answers -1.
    const std::filesystem::path saved = std::filesystem::temp_directory_path() / "telvora-automation-save.wrl";
    int16_t wrote = 0;
    EXPECT_EQ(browser->saveWorld(const_cast<BSTR>(saved.wstring().c_str()), &wrote), S_OK);
    EXPECT_EQ(wrote, -1);
    EXPECT_TRUE(std::filesystem::exists(saved));
    std::filesystem::remove(saved);

    // A url without cookie: S_FALSE and no text.
    BSTR cookie = nullptr;
    EXPECT_EQ(browser->getCookie(const_cast<BSTR>(L"http://example.org/"), const_cast<BSTR>(L"id"), &cookie), S_FALSE);
    EXPECT_EQ(cookie, nullptr);

    // The browser node's Node interface names it by its "name" field.
    Node* node = nullptr;
    ASSERT_EQ(browser->QueryInterface(IID_Node, reinterpret_cast<void**>(&node)), S_OK);
    BSTR name = nullptr;
    ASSERT_EQ(node->name(&name), S_OK);
    EXPECT_STREQ(name, player->browserName.getValue().text());
    SysFreeString(name);
    node->Release();
}

// createVrmlFromString answers one node holding every root node the text makes, with or without a world,
// for both encodings; addNode of that answer adds each of them.
TEST_F(GBrowserAutomationTest, CreateFromStringAnswersEveryRootNode)
{
    struct Case {
        const wchar_t* text;
        int32_t roots;
    };
    const Case cases[] = {
        {L"Group { } Transform { } Shape { }", 3},
        {L"<X3D><Scene><Group/><Transform/></Scene></X3D>", 2},
        {L"Group { }", 1},
    };
    for (const bool withWorld : {false, true}) {
        if (withWorld)
            loadWorld(L"DEF A Group { }");
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << (withWorld ? "world " : "no world ") << c.text);
            Node* made = nullptr;
            ASSERT_EQ(browser->createVrmlFromString(const_cast<BSTR>(c.text), &made), S_OK) << log.all();
            ASSERT_NE(made, nullptr);
            GvNode* native = nullptr;
            ASSERT_EQ(made->nativeNode(&native), S_OK);
            auto* scene = rtCast<GvScene>(native);
            ASSERT_NE(scene, nullptr);
            ASSERT_EQ(scene->children.getCount(), c.roots);
            for (int32_t i = 0; i < c.roots; ++i)
                EXPECT_NE(scene->children.get1Value(i), nullptr);
            if (withWorld) {
                const int32_t before = player->getScene()->children.getCount();
                EXPECT_EQ(browser->addNode(made), S_OK);
                EXPECT_EQ(player->getScene()->children.getCount(), before + c.roots);
            }
            made->Release();
        }
    }
    Node* none = nullptr;
    EXPECT_EQ(browser->createVrmlFromString(const_cast<BSTR>(L"Group { children [ "), &none), E_POINTER);
    EXPECT_EQ(none, nullptr);
}

// The collision query between two placed nodes: overlapping boxes answer a record with the obstacle on its
// path; moved apart, computeCollision answers S_OK without a node and computeCollisionByPath S_FALSE.
TEST_F(GBrowserAutomationTest, CollisionBetweenTwoPlacedNodes)
{
    loadWorld(L"DEF A Shape { geometry Box { } } DEF B Shape { geometry Box { } } DEF E Group { }\n"
              L"Transform { translation 5 0 0 children DEF C Shape { geometry Box { } } }");
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float nearBy[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float farAway[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    nearBy[12] = 1.5f;   // overlaps the unit-half box by half a unit
    farAway[12] = 5.0f;  // clear of it
    struct Case {
        const char* name;
        const float* matrixA;
        const wchar_t* obstacle;
        bool hit;
    };
    const Case cases[] = {
        {"same place", identity, L"B", true},
        {"overlapping", nearBy, L"B", true},
        {"apart", farAway, L"B", false},
        {"no placement", nullptr, L"B", true},
        {"obstacle without geometry", identity, L"E", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Node* result = nullptr;
        ASSERT_EQ(browser->computeCollision(named(L"A"), c.matrixA, named(c.obstacle), identity, 0, &result), S_OK);
        EXPECT_EQ(result != nullptr, c.hit);
        if (result == nullptr)
            continue;
        GvNode* native = nullptr;
        ASSERT_EQ(result->nativeNode(&native), S_OK);
        auto* info = rtCast<GvCollisionInfo>(native);
        ASSERT_NE(info, nullptr);
        bool onPath = false;
        for (int32_t i = 0; i < info->hitPath.getCount(); ++i)
            onPath = onPath || info->hitPath.get1Value(i) == named(c.obstacle);
        EXPECT_TRUE(onPath);
        result->Release();
    }
    Node* result = nullptr;
    EXPECT_EQ(browser->computeCollisionByPath(named(L"A"), nullptr, named(L"B"), nullptr, 0, &result), S_OK);
    ASSERT_NE(result, nullptr);
    result->Release();
    result = nullptr;
    EXPECT_EQ(browser->computeCollisionByPath(named(L"A"), nullptr, named(L"E"), nullptr, 0, &result), S_FALSE);
    EXPECT_EQ(result, nullptr);

    // The paths findNode answers place each node where the world has it.
    IDispatch* pathA = nullptr;
    IDispatch* pathC = nullptr;
    ASSERT_EQ(browser->findNode(named(L"A"), &pathA), S_OK);
    ASSERT_EQ(browser->findNode(named(L"C"), &pathC), S_OK);
    EXPECT_EQ(browser->computeCollisionByPath(named(L"A"), pathA, named(L"C"), pathC, 0, &result), S_FALSE);
    EXPECT_EQ(result, nullptr);
    EXPECT_EQ(browser->computeCollisionByPath(named(L"A"), pathC, named(L"C"), pathC, 0, &result), S_OK);
    ASSERT_NE(result, nullptr);
    result->Release();
    pathA->Release();
    pathC->Release();
}

TEST_F(GBrowserAutomationTest, ViewpointByValueJumpsOrAnimates)
{
    loadWorld(L"Viewpoint { position 0 0 10 }");
    // A zero axis gives the vector part 0 and the scalar part cos(angle / 2): the camera looks down -z.
    ASSERT_EQ(browser->setViewpointByValue(1, 2, 3, 0, 0, 0, 1.0f, 0.8f, 0), S_OK);
    GCamera& camera = player->getNavigationCamera();
    EXPECT_NEAR(camera.eye.x, 1.0f, 1e-4f);
    EXPECT_NEAR(camera.eye.z, 3.0f, 1e-4f);
    const Point3<float> view = camera.target - camera.eye;
    EXPECT_NEAR(view.x, 0.0f, 1e-4f);
    EXPECT_LT(view.z, 0.0f);
    EXPECT_FALSE(std::isnan(camera.eye.x));

    // Animated: a transition runs (getTour 1) and arrives after the animation's duration.
    int16_t running = 5;
    ASSERT_EQ(browser->setViewpointByValue(20, 0, 5, 0, 1, 0, 0.0f, 0.8f, 1), S_OK);
    ASSERT_EQ(browser->getTour(&running), S_OK);
    EXPECT_EQ(running, 1);
    const double duration = player->options().viewpointAnimationDuration;
    for (double t = 0.0; t <= duration + 0.5; t += 0.1) {
        player->setTime(player->getTime() + 0.1);
        player->view().stepViewpointAnimation();
    }
    ASSERT_EQ(browser->getTour(&running), S_OK);
    EXPECT_EQ(running, 0);
    EXPECT_NEAR(camera.eye.x, 20.0f, 1e-3f);
    EXPECT_NEAR(camera.eye.z, 5.0f, 1e-3f);
    EXPECT_FALSE(std::isnan(camera.eye.y));
}

// Cookies are the browser's own: bounded, one warning past the bound, and never seen by another browser.
TEST_F(GBrowserAutomationTest, CookieStoreIsBoundedAndPerBrowser)
{
    loadWorld(L"Group { }");
    GvBrowserViewServices* services = player->worldServices().viewServices();
    ASSERT_NE(services, nullptr);
    const GString url(L"http://example.org/");
    const GString big(std::wstring(64 * 1024, L'x').c_str());
    int32_t stored = 0;
    for (int32_t i = 0; i < 10000; ++i) {
        const GString name((L"c" + std::to_wstring(i)).c_str());
        stored += services->setCookie(url, name, big) ? 1 : 0;
    }
    EXPECT_GT(stored, 0);
    EXPECT_LT(stored, 100);
    EXPECT_EQ(log.count(testsupport::Level::Warning, L"Cookie store full"), 1u);
    GString value;
    EXPECT_TRUE(services->getCookie(url, GString(L"c0"), value));
    EXPECT_EQ(value.length(), big.length());

    BSTR cookie = nullptr;
    EXPECT_EQ(browser->getCookie(const_cast<BSTR>(L"http://example.org/"), const_cast<BSTR>(L"c0"), &cookie), S_OK);
    SysFreeString(cookie);
    GPlayerHandle second = GPlayer::create();
    EXPECT_FALSE(second->automation().cookies().get(url, GString(L"c0"), value));
    second->shutdown();
}

}  // namespace

namespace {

// The capability query: -1 without a render state; with the OpenGL device the kind, the media switches,
// the memory figures in their ranges and the device's own answer for the rest.
TEST(GPlayerCapabilities, RenderStateMediaAndMemoryItems)
{
    if (defaultNodeFactory.load() == nullptr)
        createEngineFactories(engineClassTables());
    GPlayerHandle player = GPlayer::create();
    EXPECT_EQ(playerCapability(*player, 0), -1);
    EXPECT_EQ(playerCapability(*player, 16), -1);
    const RECT size{0, 0, 32, 32};
    ASSERT_EQ(player->createDevice(GDeviceDescription{}, &size), 0);
    EXPECT_EQ(playerCapability(*player, 0), 1);
    const int32_t load = playerCapability(*player, 16);
    EXPECT_GE(load, 0);
    EXPECT_LE(load, 100);
    EXPECT_GT(playerCapability(*player, 15), 0);
    EXPECT_EQ(playerCapability(*player, 42), -1);
    const int32_t resident = playerCapability(*player, 44);
    EXPECT_GT(resident, 0);
    EXPECT_GE(playerCapability(*player, 45), resident);
    EXPECT_GE(playerCapability(*player, 47), playerCapability(*player, 46));
    EXPECT_EQ(playerCapability(*player, 17), 1);
    player->setUseTextures(false);
    EXPECT_EQ(playerCapability(*player, 17), 0);
    EXPECT_EQ(playerCapability(*player, 99), player->getRenderDevice()->deviceCapability(99));
    player->shutdown();
}

}  // namespace

namespace {

// A world's Script storing 100 cookies of 64 KB (past the 1 M characters of the store) stops at the store's bound with one warning; what was
// stored stays readable, and another browser's store knows none of it.
class GBrowserCookieScript : public testsupport::WorldPlayer {};

TEST_F(GBrowserCookieScript, AScriptFillingTheStoreStopsAtItsBound)
{
    player->setReporter(&reporter);
    // Scripts load with the frames.
    ASSERT_TRUE(createDevice(32, 32));
    ASSERT_TRUE(load("DEF S Script {\n"
                     "  field SFInt32 stored 0\n"
                     "  url \"vrmlscript:\n"
                     "    function initialize() {\n"
                     "      data = 'x';\n"
                     "      while (data.length < 65536) data = data + data;\n"
                     "      n = 0;\n"
                     "      for (i = 0; i < 100; i++)\n"
                     "        n = n + Browser.setCookie('http://example.org/', 'c' + i, data);\n"
                     "      stored = n;\n"
                     "    }\n"
                     "  \"\n"
                     "}\n"));
    ASSERT_TRUE(frames(2));
    const int stored = std::stoi(out(L"S", L"stored"));
    EXPECT_GT(stored, 0);
    EXPECT_LT(stored, 100);
    EXPECT_EQ(reporter.count(testsupport::Level::Warning, L"Cookie store full"), 1u);
    GString value;
    EXPECT_TRUE(player->automation().cookies().get(GString(L"http://example.org/"), GString(L"c0"), value));
    EXPECT_EQ(value.length(), 65536);
    GPlayerHandle other = GPlayer::create();
    BSTR cookie = nullptr;
    EXPECT_EQ(other->automation().getCookie(const_cast<BSTR>(L"http://example.org/"), const_cast<BSTR>(L"c0"),
                                             &cookie),
              S_FALSE);
    other->shutdown();
}

}  // namespace
