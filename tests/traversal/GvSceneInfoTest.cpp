#include "traversal/GvSceneInfo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "TraversalTestNodes.h"
#include "nodes/layering/GvLayer3D.h"
#include "nodes/lighting/GvLightNode.h"
#include "support/RecordingBrowserServices.h"
#include "traversal/GGvSceneInfoTraversal.h"
#include "traversal/GvAgingInline.h"
#include "traversal/GvLoadableInline.h"
#include "traversal/GvMediaControl.h"
#include "traversal/GvSceneInfoNode.h"
#include "traversal/GvScriptControl.h"

namespace {

using Kind = GvSceneInfoNode::Kind;

// A node of any kind the scene information sorts; it counts its ticks and may ask to be ticked again.
class ServicedNode : public GvNode, public GvSceneInfoNode, public GvMediaControl {
    RT_DECLARE_TYPE(ServicedNode);

    ServicedNode() = default;
    explicit ServicedNode(Kind k, bool timeDependentClass = false) : kind(k), timeDependent(timeDependentClass) {}

    Kind sceneInfoKind() const override { return kind; }
    bool isTimeDependent() const override { return timeDependent; }
    bool updateConnection() override
    {
        ++updates;
        return changes;
    }
    int32_t tick(double) override
    {
        ++ticks;
        if (again != nullptr)
            again->append(this);
        return changes ? 1 : 0;
    }
    void stopMedia() override { ++stops; }
    void setMediaOption(const wchar_t*) override { ++options; }
    bool soundStarted() const override { return started; }
    double nextSoundUpdateTime() const override { return nextUpdate; }
    void updateSound(double) override { ++soundUpdates; }

    Kind kind = Kind::kOther;
    bool timeDependent = false;
    bool changes = false;
    bool started = true;
    double nextUpdate = 0.0;
    GvMFNode* again = nullptr;
    int ticks = 0;
    int updates = 0;
    int stops = 0;
    int options = 0;
    int soundUpdates = 0;
};

RT_DEFINE_TYPE(ServicedNode, GvNode)

class TestScriptNode : public GvNode, public GvSceneInfoNode, public GvScriptControl {
    RT_DECLARE_TYPE(TestScriptNode);

    Kind sceneInfoKind() const override { return Kind::kScript; }
    int32_t scriptState() const override { return state; }
    void initializeScript() override
    {
        ++initializes;
        state = kStateRunning;
    }
    void unloadScript() override
    {
        ++(*unloads);
        state = 0;
    }
    bool disposeChildren() override
    {
        ++(*disposals);
        return false;
    }

    int32_t state = kStateRunning;
    int initializes = 0;
    int* unloads = nullptr;
    int* disposals = nullptr;
};

RT_DEFINE_TYPE(TestScriptNode, GvNode)

class AgingInlineNode : public GvNode, public GvAgingInline {
    RT_DECLARE_TYPE(AgingInlineNode);

    int32_t inlineLoadState() const override { return state; }
    double lastUseTime() const override { return lastUse; }
    void unloadInline() override
    {
        state = 0;
        unloaded = true;
    }

    int32_t state = GvLoadableInline::kContentLoaded;
    double lastUse = 0.0;
    bool unloaded = false;
};

RT_DEFINE_TYPE(AgingInlineNode, GvNode)

class TestLight : public GvLightNode {
    RT_DECLARE_TYPE(TestLight);
};

RT_DEFINE_TYPE(TestLight, GvLightNode)

// A layer that walks its children on path walks.
class TestLayer : public GvLayer3D {
    RT_DECLARE_TYPE(TestLayer);

    int32_t doPath(GTraversal& traversal) override
    {
        ++traversal.depth;
        const int32_t result = traverseChildrenPath(traversal);
        traversal.popAttributes();
        return result;
    }
};

RT_DEFINE_TYPE(TestLayer, GvLayer3D)

TEST(GvSceneInfoTest, TickTimeSensorsStopsAfterSixPassesOfTickAgain)
{
    GvSceneInfo info;
    GvNodeHandle sensor(new ServicedNode(Kind::kTimeSensor));
    auto& ticking = static_cast<ServicedNode&>(*sensor);
    ticking.again = &info.tickAgain;  // asks for another tick every time it is ticked
    GvNodeHandle stale(new ServicedNode);
    info.tickAgain.append(stale.get());
    info.addSensor(sensor.get());
    info.addSensor(new ServicedNode(Kind::kTimeSensor));  // held by the list alone
    ASSERT_EQ(info.timeSensors.getCount(), 2);
    EXPECT_TRUE(sensor->hasFlag(GvNode::kRegistered));

    info.tickTimeSensors(1.0);
    // Its own tick, then six passes of tickAgain; the list from before the frame is not ticked.
    EXPECT_EQ(ticking.ticks, 1 + GvSceneInfo::kMaxTickAgainPasses);
    EXPECT_EQ(static_cast<ServicedNode&>(*stale).ticks, 0);
    EXPECT_EQ(info.timeSensors.getCount(), 1);
    EXPECT_EQ(info.timeSensors.get1Value(0), sensor.get());

    // A node that asks only once is ticked once more.
    ticking.again = nullptr;
    GvNodeHandle once(new ServicedNode);
    info.tickAgain.append(once.get());
    info.tickNodes(2.0);
    EXPECT_EQ(static_cast<ServicedNode&>(*once).ticks, 1);
    EXPECT_EQ(info.tickAgain.getCount(), 0);
}

TEST(GvSceneInfoTest, ListOperationsServeHeldNodesAndDropOrphans)
{
    struct Case {
        const char* name;
        GvMFNode GvSceneInfo::*list;
        bool (*run)(GvSceneInfo&);
        int (*count)(const ServicedNode&);
    };
    const Case cases[] = {
        {"movies", &GvSceneInfo::movieTextures, [](GvSceneInfo& i) { return i.tickMovies(1.0); },
         [](const ServicedNode& n) { return n.ticks; }},
        {"sounds", &GvSceneInfo::soundNodes, [](GvSceneInfo& i) { return i.tickSounds(1.0); },
         [](const ServicedNode& n) { return n.ticks; }},
        {"time dependent", &GvSceneInfo::timeDependentNodes, [](GvSceneInfo& i) { return i.tickSounds(1.0); },
         [](const ServicedNode& n) { return n.ticks; }},
        {"connections", &GvSceneInfo::netConnections, [](GvSceneInfo& i) { return i.updateNetConnections(); },
         [](const ServicedNode& n) { return n.updates; }},
    };
    for (const Case& c : cases) {
        GvSceneInfo info;
        GvNodeHandle quiet(new ServicedNode(Kind::kNetConnection));
        GvNodeHandle changing(new ServicedNode(Kind::kNetConnection));
        static_cast<ServicedNode&>(*changing).changes = true;
        (info.*c.list).append(quiet.get());
        (info.*c.list).append(new ServicedNode(Kind::kNetConnection));
        EXPECT_FALSE(c.run(info)) << c.name;
        EXPECT_EQ((info.*c.list).getCount(), 1) << c.name;
        (info.*c.list).append(changing.get());
        EXPECT_TRUE(c.run(info)) << c.name;
        EXPECT_EQ(c.count(static_cast<ServicedNode&>(*quiet)), 2) << c.name;
        EXPECT_EQ(c.count(static_cast<ServicedNode&>(*changing)), 1) << c.name;
    }
}

TEST(GvSceneInfoTest, MediaOperationsAndSoundUpdates)
{
    GvSceneInfo info;
    GvNodeHandle sound(new ServicedNode(Kind::kSound));
    GvNodeHandle movie(new ServicedNode(Kind::kMovieTexture));
    GvNodeHandle audio(new ServicedNode(Kind::kAudio));
    auto& s = static_cast<ServicedNode&>(*sound);
    info.soundNodes.append(sound.get());
    info.movieTextures.append(movie.get());
    info.audioNodes.append(audio.get());
    info.audioNodes.append(new ServicedNode(Kind::kAudio));
    EXPECT_TRUE(info.hasTimeDependentNodes());

    s.nextUpdate = 5.0;
    info.updateSoundsForFrame(4.0);  // not due
    EXPECT_EQ(s.soundUpdates, 0);
    EXPECT_EQ(info.audioNodes.getCount(), 1);
    info.updateSoundsForFrame(6.0);
    s.started = false;
    info.updateSoundsForFrame(1.0);  // not started: always
    EXPECT_EQ(s.soundUpdates, 2);

    info.setMediaOption(L"volume");
    info.stopMedia();
    EXPECT_EQ(s.options, 1);
    EXPECT_EQ(static_cast<ServicedNode&>(*movie).options, 1);
    EXPECT_EQ(s.stops, 1);
    EXPECT_EQ(static_cast<ServicedNode&>(*movie).stops, 1);
    EXPECT_EQ(static_cast<ServicedNode&>(*audio).stops, 0);

    info.clear(false);
    EXPECT_FALSE(info.hasTimeDependentNodes());
}

TEST(GvSceneInfoTest, PendingScriptsInitializeAndUnloadWhileReferenced)
{
    GvSceneInfo info;
    int unloads = 0;
    int disposals = 0;
    GvNodeHandle waiting(new TestScriptNode);
    auto& script = static_cast<TestScriptNode&>(*waiting);
    script.state = GvScriptControl::kStateLoaded;
    script.unloads = &unloads;
    script.disposals = &disposals;
    auto* orphan = new TestScriptNode;
    orphan->state = GvScriptControl::kStateLoaded;
    info.addScript(waiting.get());
    info.addScript(orphan);
    EXPECT_EQ(info.scripts.getCount(), 2);
    EXPECT_EQ(info.scriptsToInitialize.getCount(), 2);

    EXPECT_TRUE(info.initializePendingScripts());
    EXPECT_EQ(script.initializes, 1);
    EXPECT_EQ(orphan->initializes, 0);  // held by the lists alone
    EXPECT_EQ(info.scriptsToInitialize.getCount(), 0);
    EXPECT_FALSE(info.initializePendingScripts());

    info.scriptsToUnload.append(waiting.get());
    EXPECT_TRUE(info.unloadPendingScripts());
    EXPECT_EQ(unloads, 1);
    EXPECT_EQ(script.state, 0);
    EXPECT_EQ(info.scriptsToUnload.getCount(), 0);
    info.scripts.removeAll();
}

// count scripts in the list; all but the orphans are held elsewhere as well, by the handles returned.
std::vector<GvNodeHandle> fillScripts(GvSceneInfo& info, int32_t count, const std::set<int32_t>& orphans,
                                      int* unloads, int* disposals)
{
    std::vector<GvNodeHandle> held;
    for (int32_t i = 0; i < count; ++i) {
        auto* script = new TestScriptNode;
        script->unloads = unloads;
        script->disposals = disposals;
        info.scripts.append(script);
        if (orphans.count(i) == 0)
            held.emplace_back(script);
    }
    return held;
}

TEST(GvSceneInfoTest, CollectUnusedScriptsDisposesOrphansSliceBySlice)
{
    int unloads = 0;
    int disposals = 0;
    {
        GvSceneInfo info;
        fillScripts(info, 5, {0, 1, 2, 3, 4}, &unloads, &disposals);
        info.collectUnusedScripts();  // the slice (9 to 10) is longer than the list
        EXPECT_EQ(info.scripts.getCount(), 0);
        EXPECT_EQ(disposals, 5);
        EXPECT_EQ(unloads, 5);
    }

    GvSceneInfo info;
    std::vector<GvNodeHandle> held = fillScripts(info, 120, {}, &unloads, &disposals);
    std::set<int32_t> slices;
    int32_t position = 0;
    for (int round = 0; round < 40; ++round) {
        info.collectUnusedScripts();
        const int32_t slice = info.scriptSlicePosition - position % 120;
        EXPECT_GE(slice, 18);
        EXPECT_LE(slice, 21);
        slices.insert(slice);
        position = info.scriptSlicePosition;
    }
    EXPECT_GT(slices.size(), 1u);  // the slice varies from frame to frame

    // A window that runs past the end wraps to the start of the list.
    disposals = 0;
    GvNode* orphan = info.scripts.get1Value(2);
    held[2].set(nullptr);
    info.scriptSlicePosition = 115;
    info.collectUnusedScripts();
    EXPECT_EQ(disposals, 1);
    EXPECT_EQ(info.scripts.getCount(), 119);
    EXPECT_EQ(info.scripts.indexOf(orphan), -1);
    EXPECT_EQ(info.scripts.get1Value(2), held[3].get());  // order kept
}

TEST(GvSceneInfoTest, UnloadOldInlinesTakesTheOldestFirst)
{
    struct Case {
        int32_t minimum;
        int32_t amount;
        std::vector<int> unloaded;  // by last use
    };
    const Case cases[] = {
        {0, -2000, {1, 2}},
        {0, 500, {1, 2, 3}},
        {0, 0, {1, 2, 3, 4, 5, 6}},
        {7, 0, {}},
        {0, -999, {}},
    };
    for (const Case& c : cases) {
        GvSceneInfo info;
        std::vector<GvNodeHandle> held;
        // Last use 6 down to 1, a not loaded one and one used after the time.
        for (int use = 6; use >= 1; --use) {
            auto* node = new AgingInlineNode;
            node->lastUse = use;
            held.emplace_back(node);
            info.addInline(node);
        }
        auto* notLoaded = new AgingInlineNode;
        notLoaded->state = 0;
        auto* recent = new AgingInlineNode;
        recent->lastUse = 20.0;
        held.emplace_back(notLoaded);
        held.emplace_back(recent);
        info.addInline(notLoaded);
        info.addInline(recent);
        info.addInline(new AgingInlineNode);  // orphan
        EXPECT_EQ(info.unloadOldInlines(c.minimum, c.amount, 10.0), static_cast<int32_t>(c.unloaded.size()))
            << c.amount;
        std::vector<int> unloaded;
        for (const GvNodeHandle& hold : held) {
            const auto& node = static_cast<const AgingInlineNode&>(*hold);
            if (node.unloaded)
                unloaded.push_back(static_cast<int>(node.lastUse));
        }
        std::sort(unloaded.begin(), unloaded.end());
        EXPECT_EQ(unloaded, c.unloaded) << c.amount;
        EXPECT_EQ(info.inlines.getCount(), c.unloaded.empty() && c.minimum > 0 ? 9 : 8) << c.amount;
    }
}

TEST(GvSceneInfoTest, CollectionSortsTheScene)
{
    RecordingBrowserServices browser;
    GvNodeHandle rootHold(new TestGroupNode);
    auto& root = static_cast<TestGroupNode&>(*rootHold);
    auto* light = new TestLight;
    auto* transform = new TestGroupNode;
    transform->hasMatrix = true;
    transform->matrix.initTranslation(Point3<float>{1, 2, 3});
    auto* viewpoint = new ServicedNode(Kind::kViewpoint);
    transform->children.append(viewpoint);
    auto* layer = new TestLayer;
    auto* layerLight = new TestLight;
    auto* layerViewpoint = new ServicedNode(Kind::kViewpoint);
    auto* layerGroup = new TestGroupNode;
    auto* deepViewpoint = new ServicedNode(Kind::kViewpoint);
    layerGroup->children.append(deepViewpoint);
    layer->children.append(layerLight);
    layer->children.append(layerViewpoint);
    layer->children.append(layerGroup);
    auto* background = new ServicedNode(Kind::kBackground);
    auto* secondBackground = new ServicedNode(Kind::kBackground);
    auto* animated = new ServicedNode(Kind::kOther, true);
    auto* sensor = new ServicedNode(Kind::kTimeSensor, true);
    auto* sound = new ServicedNode(Kind::kSound, true);
    auto* loop = new TestGroupNode;
    loop->children.append(loop);
    for (GvNode* node : std::initializer_list<GvNode*>{light, transform, layer, background, secondBackground,
                                                       animated, animated, sensor, sound, loop})
        root.children.append(node);

    GvSceneInfo info;
    {
        GGvSceneInfoTraversal traversal(&info);
        traversal.browser = &browser;
        traversal.initStacks();
        root.traverse(traversal);
    }
    // Every visit counts, the second use of the animated node and the loop's revisit too.
    EXPECT_EQ(info.nodeCount, 17);
    EXPECT_EQ(deepViewpoint->getBrowser(), &browser);

    // The light in the layer lights the layer: its path starts the layer's sub-scene, so it is no global light.
    ASSERT_EQ(info.lights.size(), 2u);
    EXPECT_EQ(info.lights[0].get(), light);
    EXPECT_EQ(info.lights[1].get(), layerLight);
    EXPECT_EQ(info.firstLight.get(), light);
    ASSERT_EQ(info.lightPaths.size(), 2u);
    EXPECT_EQ(info.lightPaths[0].getCount(), 2);
    EXPECT_EQ(info.lightPaths[0].getStartIndex(), 0);
    EXPECT_GT(info.lightPaths[1].getStartIndex(), 0);
    EXPECT_TRUE(layerLight->hasFlag(GvNode::kRegistered));

    // The viewpoint right in the layer is the layer's own; the deeper one gets a path cut at the layer.
    ASSERT_EQ(info.viewpoints.size(), 2u);
    EXPECT_EQ(info.viewpoints[0].get(), viewpoint);
    EXPECT_EQ(info.viewpoints[1].get(), deepViewpoint);
    EXPECT_EQ(info.firstViewpoint.get(), viewpoint);
    Point3<float> origin;
    info.viewpointMatrices[0].transformPoint(Point3<float>{0, 0, 0}, origin);
    EXPECT_FLOAT_EQ(origin.x, 1.0f);
    EXPECT_FLOAT_EQ(origin.z, 3.0f);
    EXPECT_EQ(info.viewpointPaths[0].getStartIndex(), 0);
    EXPECT_EQ(info.viewpointPaths[1].getNodeAt(info.viewpointPaths[1].getStartIndex()), layer);
    // Looked up by node: the listed ones answer their path, the layer's own none.
    EXPECT_EQ(info.findViewpointPath(*deepViewpoint), &info.viewpointPaths[1]);
    EXPECT_EQ(info.findViewpointPath(*viewpoint), &info.viewpointPaths[0]);
    EXPECT_EQ(info.findViewpointPath(*layerViewpoint), nullptr);

    EXPECT_EQ(info.firstBackground.get(), background);
    // Used twice, listed once; time sensors and sounds have lists of their own.
    ASSERT_EQ(info.timeDependentNodes.getCount(), 1);
    EXPECT_EQ(info.timeDependentNodes.get1Value(0), animated);
    ASSERT_EQ(info.loopNodes.getCount(), 1);
    EXPECT_EQ(info.loopNodes.get1Value(0), loop);

    // Releasing breaks the loop's hold on itself, so the whole scene goes (the leak check sees it).
    info.clear(true);
    EXPECT_EQ(info.loopNodes.getCount(), 0);
    EXPECT_TRUE(info.lights.empty());
    EXPECT_FALSE(info.firstBackground);
}

TEST(GvSceneInfoTest, LoopsGoToTheTraversalsLoopOwnerAndBindablesOnlyOutsideInlines)
{
    GvNodeHandle rootHold(new TestGroupNode);
    auto& root = static_cast<TestGroupNode&>(*rootHold);
    auto* loop = new TestGroupNode;
    loop->children.append(loop);
    root.children.append(loop);
    root.children.append(new ServicedNode(Kind::kFog));
    GvMFNode owner;
    GvSceneInfo info;
    {
        GGvSceneInfoTraversal traversal(&info);
        traversal.loopOwner = &owner;
        traversal.inlineLevel = 1;
        traversal.initStacks();
        root.traverse(traversal);
    }
    EXPECT_EQ(info.loopNodes.getCount(), 0);
    ASSERT_EQ(owner.getCount(), 1);
    EXPECT_FALSE(info.firstFog);

    // A traversal's own record forgets the loops it found without breaking them: the scene lives on.
    {
        GGvSceneInfoTraversal traversal;
        traversal.initStacks();
        root.traverse(traversal);
        EXPECT_EQ(traversal.info().loopNodes.getCount(), 1);
    }
    EXPECT_EQ(loop->children.getCount(), 1);
    loop->disposeChildren();
}

}  // namespace
