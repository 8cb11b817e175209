/*
 * Exercises what a player offers its loaded world: creating nodes from text, routing events by
 * name, replacing the world, following links, finding paths, prototypes and viewpoints, posing the
 * camera and cleaning the cache. Most tests share a fixture that owns one player and a recording
 * log, reads a small world from text and then reaches its nodes by their DEF names. Replacing the
 * world, and following a plain link, only queue a request, so those tests check the state before
 * and after a later step carries it out. Two small node types defined between the tests supply
 * inline content and count traversals where the built-in nodes would not show the result.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numbers>

#include "core/EngineClasses.h"
#include "core/GFrameRenderer.h"
#include "core/GPicker.h"
#include "core/GPlayer.h"
#include "core/GPlayerHandle.h"
#include "core/GViewpointBinding.h"
#include "core/GWorldServices.h"
#include "io/FileCache.h"
#include "support/FolderTestSupport.h"
#include "support/RecordingReporter.h"
#include "traversal/GCamera.h"
#include "traversal/GRaySelectTraversal.h"
#include "traversal/GvSceneInfo.h"
#include "vrml/GvFieldTable.h"
#include "vrml/GvNameSpace.h"
#include "vrml/GvNodeFactory.h"
#include "vrml/GvProto.h"
#include "vrml/GvSFPath.h"
#include "vrml/GvScene.h"

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// A browser with a loaded world read from classic text.
class GPlayerWorldServices : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The node factory is global to the process, so only the first test to get here creates it
        // and later ones reuse it.
        if (defaultNodeFactory.load() == nullptr)
            createEngineFactories(engineClassTables());
        // The reporter is set before any text is read, so parse messages of every test in this
        // fixture land in the log.
        player->setReporter(&log);
    }
    void TearDown() override { player->shutdown(); }

    // A world of the text's nodes (DEF names kept in the world's names); the world.
    GvScene* loadWorld(const wchar_t* text, const wchar_t* url = L"http://example.org/world.wrl")
    {
        // The order matters: the scene gets its browser and URL, is installed empty, and only then
        // receives its nodes from the text. The scene info is updated last, so that it meets the
        // nodes just read. The pointer handed back is a plain one that tests use for looking and
        // comparing, not for deleting.
        auto* world = new GvScene;
        world->setBrowser(player.get());
        world->worldUrl.setValue(url);
        EXPECT_EQ(player->replaceWorld(world, nullptr, true, true), 0);
        EXPECT_TRUE(world->addVrmlFromString(text, &log, nullptr)) << log.all();
        player->updateSceneInfo(0, 1);
        return world;
    }
    // Looks in the scene that is current at the time of the call, so after a replacement it
    // searches the new world and not the one loadWorld() returned.
    GvNode* named(const wchar_t* name) const { return player->getScene()->getNameSpace()->findNode(GAtom(name)); }

    static GvField& field(GvNode* node, const wchar_t* name)
    {
        GvField* found = node->getFieldByName(name);
        EXPECT_NE(found, nullptr) << "no field";
        return *found;
    }
    static Point3<float> translationOf(GvNode* node)
    {
        return static_cast<GvSFVec3f&>(field(node, L"translation")).getValue();
    }
    // Puts the node at (x, 0, 0). The value is stored before touch(), so that whatever the touch
    // sets off already sees the new position.
    static void moveTo(GvNode* node, float x)
    {
        auto& translation = static_cast<GvSFVec3f&>(field(node, L"translation"));
        translation.setValue(Point3<float>{x, 0.0f, 0.0f});
        translation.touch();
    }

    // Declared before the player because members are destroyed in reverse order: the player holds
    // the log's address as its reporter, so the log has to outlive it.
    testsupport::RecordingReporter log;
    GPlayerHandle player = GPlayer::create();
};

}  // namespace

TEST_F(GPlayerWorldServices, NodesFromTextJoinTheBrowserAndAnInternalSceneGoesAfterTheCall)
{
    // Without a world only an internal scene can take the text.
    EXPECT_EQ(player->createVrmlFromString(L"Transform { }", L"", L"test", false, false, nullptr), nullptr);
    GvScene* world = loadWorld(L"Group { }");

    const std::unique_ptr<GvMFNode> made =
        player->createVrmlFromString(L"Transform { translation 1 2 3 }", L"", L"test", false, false, nullptr);
    ASSERT_NE(made, nullptr) << log.all();
    ASSERT_EQ(made->getCount(), 1);
    // The list still owns the node, so this plain pointer is good only while the list lives.
    GvNode* transform = made->get1Value(0);
    EXPECT_STREQ(transform->typeName(), L"Transform");
    EXPECT_EQ(transform->getBrowser(), static_cast<GvBrowserServices*>(player.get()));
    // The count is still 1, the Group from the text: new nodes are handed to the caller and are
    // not added to the world's children.
    EXPECT_EQ(world->children.getCount(), 1);

    // The marked text parses into a scene of its own: the world does not learn its names, and once the call
    // is over nothing but the caller's list holds the node.
    const std::unique_ptr<GvMFNode> internal =
        player->createVrmlFromString(L"DEF Marked Group { }", L"", L"test", false, true, nullptr);
    ASSERT_NE(internal, nullptr);
    ASSERT_EQ(internal->getCount(), 1);
    EXPECT_EQ(named(L"Marked"), nullptr);
    EXPECT_TRUE(internal->get1Value(0)->getParents().empty());
    EXPECT_EQ(internal->get1Value(0)->refCount(), 1);
    EXPECT_EQ(internal->get1Value(0)->getBrowser(), static_cast<GvBrowserServices*>(player.get()));

    // The interface scene needs a user-interface bridge; a parse failure answers none with its message.
    EXPECT_EQ(player->createVrmlFromString(L"Group { }", L"", L"test", true, false, nullptr), nullptr);
    // Earlier calls may have logged errors, so the log is emptied first. The check below can then
    // only be met by the text whose closing brace is missing.
    log.clear();
    EXPECT_EQ(player->createVrmlFromString(L"Transform { translation 1 2 3 ", L"", L"test", false, false, nullptr),
              nullptr);
    EXPECT_FALSE(log.errors().empty());
}

TEST_F(GPlayerWorldServices, RoutesByNameCarryEventsUntilDeleted)
{
    loadWorld(L"DEF A Transform { } DEF B Transform { }");
    GvNode* a = named(L"A");
    GvNode* b = named(L"B");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);

    // An event name the node does not have and a null source are both refused with false.
    EXPECT_FALSE(player->addRoute(a, L"no_such_event", b, L"set_translation", false));
    EXPECT_FALSE(player->addRoute(nullptr, L"translation_changed", b, L"set_translation", false));
    ASSERT_TRUE(player->addRoute(a, L"translation_changed", b, L"set_translation", false));
    // B follows A to 4 while the route exists. Once it is deleted A moves on to 7, and B staying
    // at 4 shows that the event no longer arrives.
    moveTo(a, 4.0f);
    EXPECT_EQ(translationOf(b).x, 4.0f);

    ASSERT_TRUE(player->deleteRoute(a, L"translation_changed", b, L"set_translation"));
    moveTo(a, 7.0f);
    EXPECT_EQ(translationOf(b).x, 4.0f);
}

TEST_F(GPlayerWorldServices, WithoutBuiltInScenesEverySceneNameActsOnTheWorld)
{
    GvScene* world = loadWorld(L"DEF A Transform { } DEF B Transform { } DEF T TextureTransform { }");
    GvNode* a = named(L"A");
    GvNode* b = named(L"B");
    // The names vary in case, include one that is unknown, and end with null. The cast gives null
    // the same type as the literals, without which the type of the braced list could not be
    // deduced.
    for (const wchar_t* scene : {L"LOGO", L"ui", L"Logo", L"OTHER", static_cast<const wchar_t*>(nullptr)}) {
        SCOPED_TRACE(testing::Message() << (scene != nullptr ? "named" : "none"));
        // Taken anew in each pass, so the check for one more route does not rest on what earlier
        // passes left behind.
        const int32_t routes = world->routes.getCount();
        EXPECT_TRUE(player->addRouteInScene(a, L"translation_changed", b, L"set_translation", false, scene));
        EXPECT_EQ(world->routes.getCount(), routes + 1);
        // From the second pass on A already stands at 2, so this also shows that setting an equal
        // value still sends an event.
        moveTo(a, 2.0f);
        EXPECT_EQ(translationOf(b).x, 2.0f);
        EXPECT_TRUE(player->deleteRouteInScene(a, L"translation_changed", b, L"set_translation", scene));
        // B goes back to 0, otherwise the 2 left from this pass would satisfy the next one even if
        // its route carried nothing.
        moveTo(b, 0.0f);
    }

    // A route from the window size is made from the render size.
    GvNode* texture = named(L"T");
    // The source is the player itself, which takes part in routes like any node.
    ASSERT_TRUE(player->addRouteInScene(player.get(), L"windowSize", texture, L"set_translation", false, L"UI"));
    player->renderSize.setValue(Point2d<float>{3.0f, 4.0f});
    player->renderSize.touch();
    // A texture's translation has two components, so the three-component helper translationOf()
    // cannot read it.
    const auto& moved = static_cast<GvSFVec2f&>(field(texture, L"translation")).getValue();
    EXPECT_EQ(moved.x, 3.0f);
    EXPECT_EQ(moved.y, 4.0f);
}

TEST_F(GPlayerWorldServices, AReplacedWorldArrivesAtTheNextPendingChangeStep)
{
    GvScene* old = loadWorld(L"Group { }", L"http://example.org/old.wrl");
    // Parsed as an internal scene, so neither the nodes nor the name Kept belong to the current
    // world before the replacement.
    const std::unique_ptr<GvMFNode> nodes =
        player->createVrmlFromString(L"DEF Kept Transform { } Shape { }", L"", L"test", false, true, nullptr);
    ASSERT_NE(nodes, nullptr);
    // This only queues the nodes; the old scene stays current until the next frame step.
    player->worldServices().replaceWorldNodes(*nodes);
    EXPECT_EQ(player->getScene(), old);

    player->advanceFrame();
    // The scene has to be fetched again after the step. From here on the old pointer serves only
    // as an address to compare with.
    GvScene* replaced = player->getScene();
    ASSERT_NE(replaced, old);
    ASSERT_NE(replaced, nullptr);
    EXPECT_EQ(replaced->children.getCount(), 2);
    // The new scene takes over the URL of the one it replaces.
    EXPECT_STREQ(replaced->worldUrl.getValue().text(), L"http://example.org/old.wrl");
    // The name travels with the node into the new world, and it leads to the very node that was
    // passed in, not to a copy.
    EXPECT_EQ(named(L"Kept"), nodes->get1Value(0));
    // False means that nothing was waiting: the frame step has already used up the request.
    EXPECT_FALSE(player->worldServices().processPendingWorldChanges());

    // A replacement still waiting when the browser shuts down goes with it.
    player->worldServices().replaceWorldNodes(*nodes);
}

TEST_F(GPlayerWorldServices, LinksWaitUnlessTheyTargetAFrameOrAnEvent)
{
    struct Case {
        const char* name;
        const wchar_t* url;
        const wchar_t* parameter;  // null: none
        bool waits;
    };
    // With nothing else pending, either a target parameter or a URL starting with OnEvent: is
    // enough to skip the wait.
    const Case cases[] = {
        {"plain link waits", L"next.wrl", nullptr, true},
        {"target activates at once", L"next.wrl", L"target=_blank", false},
        {"OnEvent activates at once", L"OnEvent:clicked", nullptr, false},
    };
    loadWorld(L"Group { }");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A warning left from an earlier case would otherwise count for this one.
        log.clear();
        GvMFString urls;
        urls.setValue(c.url);
        GvMFString parameters;
        if (c.parameter != nullptr)
            parameters.setValue(c.parameter);
        player->loadURL(urls, c.parameter != nullptr ? &parameters : nullptr, nullptr);
        EXPECT_EQ(player->worldServices().isLinkPending(), c.waits);
        // Activation needs a host link handler: it is reported and dropped.
        EXPECT_EQ(log.saw(testsupport::Level::Warning, L"Link activation is not available"), !c.waits);
        // The result is true just where a link had been waiting, and in every case nothing is
        // pending afterwards.
        EXPECT_EQ(player->worldServices().processPendingWorldChanges(), c.waits);
        EXPECT_FALSE(player->worldServices().isLinkPending());
    }

    // A second link while one waits replaces it, whatever it targets.
    GvMFString first;
    first.setValue(L"a.wrl");
    GvMFString second;
    // On its own this URL would activate at once, as the table above shows. Here it has to wait
    // because it takes the place of a link that is already waiting.
    second.setValue(L"OnEvent:b");
    player->loadURL(first, nullptr, nullptr);
    player->loadURL(second, nullptr, nullptr);
    ASSERT_TRUE(player->worldServices().isLinkPending());
    EXPECT_STREQ(player->worldServices().pendingLinkUrls()[0].text(), L"OnEvent:b");
    // An empty URL list is no link: it neither replaces nor cancels the one that waits.
    GvMFString none;
    player->loadURL(none, nullptr, nullptr);
    EXPECT_STREQ(player->worldServices().pendingLinkUrls()[0].text(), L"OnEvent:b");
}

TEST_F(GPlayerWorldServices, PathsHitsAndViewpointsOfTheWorld)
{
    loadWorld(L"DEF G Group { children [ DEF V1 Viewpoint { } DEF V2 Viewpoint { } ] }");
    GvNode* inner = named(L"V2");
    const std::unique_ptr<GvSFPath> path = player->worldServices().findNode(inner);
    ASSERT_NE(path, nullptr);
    const GvPath& found = path->getValue();
    ASSERT_GT(found.getCount(), 0);
    // The path ends at the node that was asked for.
    EXPECT_EQ(found.getNodeAt(found.getCount() - 1), inner);

    // Made straight from the factory and never added to the world, so there is no path to it. The
    // handle keeps it alive for the test.
    GvNodeHandle outside(defaultNodeFactory.load()->create(GAtom(L"Group")));
    ASSERT_TRUE(outside);
    EXPECT_EQ(player->worldServices().findNode(outside.get()), nullptr);
    EXPECT_EQ(player->worldServices().findNode(nullptr), nullptr);
    EXPECT_TRUE(log.saw(testsupport::Level::Warning, L"Browser.findNode(): node undefined."));

    // The handle is empty until a hit has been recorded.
    EXPECT_FALSE(player->getLastHit());
    // Even a record with nothing filled in gives a RayHitInfo node, so callers cannot take a node
    // here as proof of meaningful hit data.
    const GRayHit record;
    player->picker().setLastHit(&record);
    const GvNodeHandle hit = player->getLastHit();
    ASSERT_TRUE(hit);
    EXPECT_STREQ(hit->typeName(), L"RayHitInfo");

    GvMFNode viewpoints;
    // The result is 1 although two viewpoints are found, so it is not a count; the number comes
    // from the list. The viewpoints are listed in the order of the text, which puts V2 at index 1.
    EXPECT_EQ(player->worldServices().getViewpoints(viewpoints), 1);
    ASSERT_EQ(viewpoints.getCount(), 2);
    EXPECT_EQ(viewpoints.get1Value(1), inner);
    // A null node is answered with -1.
    EXPECT_EQ(player->worldServices().loadInlinesOfNode(nullptr), -1);
}

TEST_F(GPlayerWorldServices, OnlyBoundNodesRaiseTheirChangedFlags)
{
    loadWorld(L"DEF V1 Viewpoint { } DEF V2 Viewpoint { } DEF N NavigationInfo { }");
    GViewpointBinding& binding = player->binding();
    binding.bindViewpoint(named(L"V1"));
    binding.bindNavigationInfo(named(L"N"));
    const auto clearFlags = [&binding] {
        binding.viewpointChanged = binding.navigationInfoChanged = binding.fogChanged = binding.backgroundChanged =
            false;
    };
    // Binding may raise flags of its own, so they are cleared to leave only what childChanged()
    // does.
    clearFlags();
    // V2 is a viewpoint of the same world but not the bound one, so its change raises nothing; a
    // null node is accepted and ignored.
    EXPECT_EQ(player->childChanged(named(L"V2")), 0);
    EXPECT_EQ(player->childChanged(nullptr), 0);
    EXPECT_FALSE(binding.viewpointChanged || binding.navigationInfoChanged || binding.fogChanged ||
                 binding.backgroundChanged);

    player->childChanged(named(L"V1"));
    EXPECT_TRUE(binding.viewpointChanged);
    EXPECT_FALSE(binding.navigationInfoChanged);
    // Without this the viewpoint flag raised by V1 would still be set when the change of N is
    // checked.
    clearFlags();
    player->childChanged(named(L"N"));
    EXPECT_TRUE(binding.navigationInfoChanged);
    EXPECT_FALSE(binding.viewpointChanged);
}

TEST_F(GPlayerWorldServices, PosesMoveTheNavigationCamera)
{
    // Held by reference, so the checks below see the same camera that the pose calls move.
    GCamera& view = player->getNavigationCamera();
    const auto reset = [&view] {
        // The start pose has the eye at z = 10 looking down the negative z axis at the origin,
        // which makes the eye-to-target distance 10. Every expected number below is worked out
        // from it.
        view.setEyeTargetUp({0.0f, 0.0f, 10.0f}, {}, {0.0f, 1.0f, 0.0f}, GCamera::kFitModeFit, kPi / 4.0f);
    };
    const auto expectNear = [](const Point3<float>& actual, const Point3<float>& expected) {
        EXPECT_NEAR(actual.x, expected.x, 1e-4f);
        EXPECT_NEAR(actual.y, expected.y, 1e-4f);
        EXPECT_NEAR(actual.z, expected.z, 1e-4f);
    };

    // Relative with no turn: only the position values move the camera, along its own axes.
    reset();
    EXPECT_EQ(player->worldServices().setViewpointPose({1.0f, 2.0f, 3.0f}, Rotation{0.0f, 0.0f, 0.0f, 0.0f},
                                                       GWorldServices::kPoseRelative),
              0);
    // A positive z moves the camera forward, not back: the eye goes from 10 to 10 - 3 = 7 and the
    // target from 0 to 0 - 3 = -3. Eye and target shift by the same amount, so the distance stays
    // 10.
    expectNear(view.eye, {1.0f, 2.0f, 7.0f});
    expectNear(view.target, {1.0f, 2.0f, -3.0f});
    // Only the direction of the up vector is compared, as its length is not part of what is
    // promised.
    expectNear(view.up.normalized(), {0.0f, 1.0f, 0.0f});

    // Relative turns: the first number turns about the up axis.
    reset();
    // In relative mode the four numbers are not an axis and an angle. A quarter turn about up
    // swings the view from -z to -x around the fixed eye, so the target lands at (0 - 10, 0, 10).
    player->worldServices().setViewpointPose({}, Rotation{kPi / 2.0f, 0.0f, 0.0f, 0.0f}, GWorldServices::kPoseRelative);
    expectNear(view.eye, {0.0f, 0.0f, 10.0f});
    expectNear(view.target, {-10.0f, 0.0f, 10.0f});

    // Absolute: the eye at the position looking along the orientation, the eye-to-target distance and the
    // field of view kept; the pose reads back.
    reset();
    const double fieldOfView = view.getFieldOfView();
    // Without the relative flag the rotation is an axis and an angle. A quarter turn about y makes
    // the camera look along -x, and the kept distance of 10 puts the target at x = 1 - 10 = -9.
    player->worldServices().setViewpointPose({1.0f, 2.0f, 3.0f}, Rotation{0.0f, 1.0f, 0.0f, kPi / 2.0f}, 0);
    expectNear(view.eye, {1.0f, 2.0f, 3.0f});
    expectNear(view.target, {-9.0f, 2.0f, 3.0f});
    EXPECT_NEAR(view.getFieldOfView(), fieldOfView, 1e-5);
    Point3<float> position{};
    Rotation orientation{};
    player->worldServices().getCameraPose(position, orientation, 0);
    expectNear(position, {1.0f, 2.0f, 3.0f});
    EXPECT_NEAR(orientation.y, 1.0f, 1e-4f);
    EXPECT_NEAR(orientation.angle, kPi / 2.0f, 1e-4f);
    // Moving the camera this way also asks for a redraw, so callers need not do so themselves.
    EXPECT_TRUE(player->isRedrawRequested());
}

namespace {

// An Inline of the test's own: its loaded content is the scene in its "content" field.
class FakeInline : public GvNode {
    RT_DECLARE_TYPE(FakeInline);
    GV_DECLARE_FIELD_TABLE();

    FakeInline()
    {
        // Registers the member under the name "content", which lets code that knows only GvNode
        // reach it through getFieldByName().
        GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
        table.addField(L"content", content, GvFieldEntry::kField);
    }

    GvSFNode content;
};

RT_DEFINE_TYPE(FakeInline, GvNode)
GV_DEFINE_FIELD_TABLE(FakeInline)

}  // namespace

TEST_F(GPlayerWorldServices, PrototypesAreFoundInTheWorldProtoWorldsAndInlineContent)
{
    GvScene* world = loadWorld(L"PROTO Local [ ] { Group { } } Local { }");

    GvNodeHandle inlineNode(new FakeInline);
    GvNodeHandle content(new GvScene);
    auto& inlineScene = static_cast<GvScene&>(*content);
    inlineScene.setBrowser(player.get());
    inlineScene.worldUrl.setValue(L"http://example.org/inline.wrl");
    ASSERT_TRUE(inlineScene.addVrmlFromString(L"PROTO Inner [ ] { Group { } }", &log, nullptr));
    static_cast<FakeInline&>(*inlineNode).content.setValue(&inlineScene);
    // The inline is registered with the scene info by hand, since it is not among the nodes of the
    // world's text.
    player->getSceneInfo(false)->addInline(inlineNode.get());

    struct Case {
        const wchar_t* url;
        const wchar_t* name;
        const GvNode* expected;
    };
    // The expected nodes are taken straight from each scene's own names, so the lookup under test
    // is compared with an independent answer.
    GvNode* local = world->getNameSpace()->findProto(GAtom(L"Local"), false);
    GvNode* inner = inlineScene.getNameSpace()->findProto(GAtom(L"Inner"), false);
    ASSERT_NE(local, nullptr);
    ASSERT_NE(inner, nullptr);
    // An empty or null URL means the world itself, the same as its full URL. A URL that names the
    // inline searches only there: Local is not found through it, because the search does not fall
    // back to the world. An unknown URL finds nothing.
    for (const Case& c : {Case{L"", L"Local", local}, Case{nullptr, L"Local", local},
                          Case{L"http://example.org/world.wrl", L"Local", local},
                          Case{L"http://example.org/inline.wrl", L"Inner", inner},
                          Case{L"http://example.org/inline.wrl", L"Local", nullptr},
                          Case{L"http://example.org/other.wrl", L"Local", nullptr}}) {
        SCOPED_TRACE(testing::Message() << (c.url != nullptr ? "url" : "no url"));
        EXPECT_EQ(player->worldServices().findSceneProto(c.url, c.name), c.expected);
        // The player's own lookup has to agree with the service in every case, including those
        // without a result.
        EXPECT_EQ(player->findProto(c.url, c.name), c.expected);
    }
}

namespace {

// Counts the unload walks that reach it.
class UnloadProbe : public GvNode {
    RT_DECLARE_TYPE(UnloadProbe);

    // Counts every action applied to the node, whatever the traversal, so a test must not run
    // others over it before it reads the count.
    int32_t doAction(GTraversal&) override
    {
        ++unloads;
        return 0;
    }

    int32_t unloads = 0;
};

RT_DEFINE_TYPE(UnloadProbe, GvNode)

}  // namespace

TEST_F(GPlayerWorldServices, UnloadingUnusedPrototypesWalksOnlyBodiesNoInstanceUses)
{
    GvScene* world = loadWorld(L"PROTO Unused [ ] { Group { } } PROTO Used [ ] { Group { } } Used { }");
    // Keeps the probes alive and in the order of the names below: index 0 belongs to Unused, index
    // 1 to Used.
    std::vector<GvNodeHandle> probes;
    for (const wchar_t* name : {L"Unused", L"Used"}) {
        auto* proto = rtCast<GvProto>(world->getNameSpace()->findProto(GAtom(name), false));
        ASSERT_NE(proto, nullptr);
        probes.emplace_back(new UnloadProbe);
        // The probe joins the body of the declaration itself, so it is reached only when that body
        // is walked.
        proto->body().append(probes.back().get());
    }
    player->worldServices().worldUnloadUnusedProtos();
    // The unused body is walked exactly once, while the one with a living instance is left alone.
    EXPECT_EQ(static_cast<UnloadProbe&>(*probes[0]).unloads, 1);
    EXPECT_EQ(static_cast<UnloadProbe&>(*probes[1]).unloads, 0);
}

namespace {

// Gives the cache test a cache folder of its own. It does not share the player fixture, so its
// test creates and shuts down a player itself.
class GPlayerCleanCache : public foldertest::CacheFolderTest {
protected:
    GPlayerCleanCache() : CacheFolderTest("gplayer-clean") {}
};

}  // namespace

TEST_F(GPlayerCleanCache, TheStampCountsInMicrosecondsAndOnlyTheUrlsFileGoes)
{
    testsupport::RecordingReporter log;
    const GPlayerHandle player = GPlayer::create();
    player->setReporter(&log);
    const wchar_t* url = L"http://example.org/models/a.wrl";
    GString cached;
    ASSERT_TRUE(FileCache::cachePathForUrl(url, cached));
    GString other;
    ASSERT_TRUE(FileCache::cachePathForUrl(L"http://example.org/models/b.wrl", other));
    // Both entries are written by hand where the cache would look for them, so nothing has to be
    // downloaded. The stream creates files but no folders, so the folder has to exist by now.
    for (const GString* path : {&cached, &other})
        std::ofstream(std::filesystem::path(path->text())) << "#VRML V2.0 utf8\n";
    // Whole seconds are exact enough, because the stamps below lie 1000 seconds to either side of
    // the files' age.
    const int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();

    // Made after the stamp: kept.
    EXPECT_TRUE(player->cleanCache(url, (now - 1000) * 1000000));
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(cached.text())));
    EXPECT_TRUE(log.saw(testsupport::Level::Warning, L"cleanCache for url:http://example.org/models/a.wrl"));
    // Made before it: gone, and nothing else with it.
    EXPECT_TRUE(player->cleanCache(url, (now + 1000) * 1000000));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(cached.text())));
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(other.text())));
    // The same call now answers false, because the URL no longer has a file in the cache.
    EXPECT_FALSE(player->cleanCache(url, (now + 1000) * 1000000));
    player->shutdown();
}
