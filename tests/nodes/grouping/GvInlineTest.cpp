#include "nodes/grouping/GvInline.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/BBox.h"
#include "core/GPlayerOptions.h"
#include "core/GWorldClock.h"
#include "core/GWorldLoader.h"
#include "formats/GioTraversal.h"
#include "io/GFile.h"
#include "nodes/grouping/GvGroup.h"
#include "nodes/grouping/GvInlineRegistry.h"
#include "nodes/grouping/GvTransform.h"
#include "support/Corpus.h"
#include "support/TempFolder.h"
#include "support/WorldPlayer.h"
#include "traversal/GRaySelectTraversal.h"
#include "traversal/GvSceneInfo.h"
#include "vrml/GvMemoryBudget.h"

namespace {

using testsupport::Level;

constexpr int32_t kSize = 32;
constexpr uint32_t kClear = 0xFF0000FFu;
const std::string kRedBox = "#VRML V2.0 utf8\n"
                            "Shape { appearance Appearance { material Material { diffuseColor 0 0 0 emissiveColor "
                            "1 0 0 } } geometry Box { size 2 2 2 } }\n";

bool isRed(uint32_t pixel)
{
    return ((pixel >> 16) & 0xFF) > 0xC0 && ((pixel >> 8) & 0xFF) < 0x40 && (pixel & 0xFF) < 0x40;
}

// A browser on an off-screen device that clears to blue, its files in a temporary folder it may read.
class InlineWorld : public testsupport::WorldPlayer {
protected:
    void SetUp() override
    {
        addAllowedLocalRoot(std::filesystem::path(folder_.path()).wstring().c_str());
        player->setReporter(&reporter);
        player->startLoader();
        ASSERT_TRUE(attachDevice(kSize, kSize));
    }
    void TearDown() override
    {
        WorldPlayer::TearDown();
        resetAllowedLocalRoots();
    }

    std::string path(const std::string& name) const { return (std::filesystem::path(folder_.path()) / name).string(); }
    void write(const std::string& name, const std::string& content) { std::ofstream(path(name)) << content; }
    // Writes the world beside its files and loads it through the background loader, as a session does.
    ::testing::AssertionResult loadHere(const std::string& body)
    {
        const std::string name = "world" + std::to_string(++worlds_) + ".wrl";
        write(name, body.rfind("#", 0) == 0 ? body : "#VRML V2.0 utf8\n" + body);
        return loadFile(std::filesystem::path(path(name)));
    }
    ::testing::AssertionResult loadFile(const std::filesystem::path& file)
    {
        GvScene* before = player->getScene();
        player->loadScene(file.wstring().c_str());
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (std::chrono::steady_clock::now() < deadline) {
            player->lock();
            player->worldLoader().completeLoads();
            const bool arrived = player->getScene() != nullptr && player->getScene() != before;
            player->unlock();
            if (arrived)
                return ::testing::AssertionSuccess();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return ::testing::AssertionFailure() << "the world did not arrive: " << reporter.all();
    }

    // Frames after the loads that arrived; the last centre pixel.
    uint32_t frameCentre(int32_t frameCount = 1)
    {
        player->lock();
        uint32_t pixel = kClear;
        for (int32_t i = 0; i < frameCount; ++i) {
            player->worldLoader().completeLoads();
            player->getRenderState()->setClearColor({0.0f, 0.0f, 1.0f, 1.0f});
            EXPECT_TRUE(frames());
            pixel = centre();
        }
        player->unlock();
        return pixel;
    }
    // Frames until the red content shows, at most for a while; the last centre pixel.
    uint32_t waitForContent()
    {
        uint32_t pixel = kClear;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (!isRed(pixel) && std::chrono::steady_clock::now() < deadline) {
            pixel = frameCentre();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return pixel;
    }
    // A world with the Inline I of a red box (its further fields given), drawn once the box shows; I.
    GvInline* loadRedBoxInline(const std::string& fields)
    {
        write("box.wrl", kRedBox);
        EXPECT_TRUE(loadHere("Viewpoint { position 0 0 6 }\nDEF I Inline { url \"box.wrl\" " + fields + " }\n"));
        EXPECT_TRUE(isRed(waitForContent()));
        return named<GvInline>(L"I");
    }
    // Frames until the Inline named I has given up its url list, at most for a while; the last centre pixel.
    uint32_t waitForGivingUp()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (std::chrono::steady_clock::now() < deadline) {
            frameCentre();
            player->lock();
            const auto* node = named<GvInline>(L"I");
            const bool done = node != nullptr && node->fileState() == GvInline::kStateGivenUp;
            player->unlock();
            if (done)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return frameCentre(3);
    }

    testsupport::TempFolder folder_{"gv-inline"};
    int32_t worlds_ = 0;
};

}  // namespace

// The url list falls through to the first file that reads; only a list where every file fails reports, and
// once, whatever the number of frames, after one more pass over the whole list. A file that arrived and did
// not read is read once and its reader says why; a file outside the allowed folders says so, also when its
// name climbs out with escaped dot segments.
TEST_F(InlineWorld, TheUrlListFallsThroughAndOnlyAWhollyFailedListReportsOnce)
{
    write("box.wrl", kRedBox);
    write("broken.wrl", "not a world at all\n");
    write("v1.wrl", "#VRML V1.0 ascii\nSeparator { Cube {} }\n");
    write("box%2D.wrl", kRedBox);
    struct Case {
        std::string urls;
        bool draws;
        size_t notFound;
        const wchar_t* said;
        size_t saidCount;
    };
    // A file that exists, but outside the folders the browser may read.
    const testsupport::TempFolder elsewhere{"gv-inline-outside"};
    const std::string outside = (std::filesystem::path(elsewhere.path()) / "box.wrl").string();
    std::ofstream(outside) << kRedBox;
    // Enough ".." to reach the root from the world's folder, escaped as a page would plant them.
    std::string escapedSlashes;
    std::string escapedDots;
    for (int32_t i = 0; i < 32; ++i) {
        escapedSlashes += "..%2F";
        escapedDots += "%2E%2E/";
    }
    const wchar_t* const header = L"valid header string";
    const wchar_t* const refused = L"lies outside the allowed folders";
    for (const Case& c : {
             Case{R"("missing.wrl" "box.wrl")", true, 0, header, 0},
             Case{R"("broken.wrl" "box.wrl")", true, 0, header, 1},
             // Escapes decode once: "%252D" names the file "box%2D.wrl".
             Case{R"("box%252D.wrl")", true, 0, header, 0},
             Case{R"("missing.wrl" "gone.wrl")", false, 1, header, 0},
             Case{R"("broken.wrl")", false, 0, header, 1},
             Case{R"("v1.wrl")", false, 0, L"v1.wrl:\nVRML 1.0 support is not available", 1},
             Case{"\"" + outside + "\"", false, 0, refused, 1},
             Case{"\"" + escapedSlashes + outside.substr(1) + "\"", false, 0, refused, 1},
             Case{"\"" + escapedDots + outside.substr(1) + "\"", false, 0, refused, 1},
         }) {
        SCOPED_TRACE(c.urls);
        reporter.clear();
        ASSERT_TRUE(loadHere("Viewpoint { position 0 0 6 }\nDEF I Inline { url [ " + c.urls + " ] }\n"));
        const uint32_t pixel = c.draws ? waitForContent() : waitForGivingUp();
        EXPECT_EQ(isRed(pixel), c.draws) << std::hex << pixel;
        EXPECT_EQ(reporter.count(Level::Error, L"File not found"), c.notFound) << reporter.all();
        EXPECT_EQ(reporter.count(Level::Error, c.said), c.saidCount) << reporter.all();
        EXPECT_EQ(out(L"I", L"isLoaded"), c.draws ? L"TRUE" : L"FALSE");
    }
}

// load FALSE unloads and TRUE loads again on the next frame; set_unload TRUE unloads, FALSE does nothing.
TEST_F(InlineWorld, LoadAndSetUnloadDropAndBringBackTheContent)
{
    auto* node = loadRedBoxInline("");
    ASSERT_NE(node, nullptr);

    send(L"I", L"load", L"FALSE");
    EXPECT_EQ(out(L"I", L"isLoaded"), L"FALSE");
    EXPECT_EQ(node->children.getCount(), 0);
    EXPECT_EQ(frameCentre(3), kClear);
    send(L"I", L"load", L"TRUE");
    EXPECT_TRUE(isRed(waitForContent()));
    EXPECT_EQ(out(L"I", L"isLoaded"), L"TRUE");

    send(L"I", L"set_unload", L"FALSE");
    EXPECT_EQ(out(L"I", L"isLoaded"), L"TRUE");
    EXPECT_GT(node->children.getCount(), 0);
    send(L"I", L"set_unload", L"TRUE");
    EXPECT_EQ(out(L"I", L"isLoaded"), L"FALSE");
    EXPECT_EQ(node->children.getCount(), 0);
    // Unloaded content comes back when a frame reaches the node again.
    EXPECT_TRUE(isRed(waitForContent()));
}

// A loaded Inline is written as the node naming its file, without the file's content.
TEST_F(InlineWorld, TheWriterWritesTheInlineNotItsContent)
{
    ASSERT_NE(loadRedBoxInline("bboxSize 2 2 2"), nullptr);
    const std::string out = path("written.wrl");
    {
        GioTraversal writer(std::filesystem::path(out).wstring().c_str());
        writer.writeHeader(nullptr, 2.0f);
        writer.beginScene(player->getScene());
        player->getScene()->traverse(writer);
        writer.endScene();
    }
    std::ifstream in(out);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("DEF I Inline"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("url \"box.wrl\""), std::string::npos) << text.str();
    EXPECT_EQ(text.str().find("Box"), std::string::npos) << text.str();
}

// A declared box stands for the content before the file has arrived.
TEST_F(InlineWorld, ADeclaredBoxIsTheBoxBeforeTheFileArrives)
{
    ASSERT_TRUE(loadHere("DEF I Inline { url \"later.wrl\" bboxCenter 1 0 0 bboxSize 2 4 6 }\n"));
    auto* node = named<GvInline>(L"I");
    ASSERT_NE(node, nullptr);
    BBox box;
    ASSERT_TRUE(player->computeBBox(*node, box, false));
    EXPECT_FLOAT_EQ(box.minimum.x, 0.0f);
    EXPECT_FLOAT_EQ(box.maximum.y, 2.0f);
    EXPECT_FLOAT_EQ(box.maximum.z, 3.0f);
    EXPECT_NE(node->fileState(), GvInline::kStateRead);
}

// A declared box outside the view culls the Inline before its file is even asked for; in view, it loads.
TEST_F(InlineWorld, ADeclaredBoxOutOfViewCullsTheInlineBeforeItLoads)
{
    write("box.wrl", kRedBox);
    ASSERT_TRUE(loadHere("Viewpoint { position 0 0 6 }\n"
                         "DEF I Inline { url \"box.wrl\" bboxCenter 100 0 0 bboxSize 2 2 2 }\n"));
    auto* node = named<GvInline>(L"I");
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(frameCentre(3), kClear);
    EXPECT_EQ(node->fileState(), 0);
    player->lock();
    node->bboxCenter.setValue({0, 0, 0});
    player->unlock();
    EXPECT_TRUE(isRed(waitForContent()));
}

// A frame reads at most the browser's per-frame number of Inline files (10 while the viewer stands still);
// the rest follow in later frames.
TEST_F(InlineWorld, AFrameReadsAtMostItsShareOfInlines)
{
    write("box.wrl", kRedBox);
    constexpr int32_t kCount = 25;
    std::string body = "Viewpoint { position 0 0 6 }\n";
    for (int32_t i = 0; i < kCount; ++i)
        body += "DEF I" + std::to_string(i) + " Inline { url \"box.wrl\" }\n";
    ASSERT_TRUE(loadHere(body));
    auto readCount = [this] {
        int32_t read = 0;
        for (int32_t i = 0; i < kCount; ++i) {
            const auto* node = named<GvInline>(std::wstring(L"I" + std::to_wstring(i)).c_str());
            read += node != nullptr && node->fileState() == GvInline::kStateRead ? 1 : 0;
        }
        return read;
    };
    int32_t before = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (before < kCount && std::chrono::steady_clock::now() < deadline) {
        // Time for the loader to deliver every file before the frame.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        frameCentre();
        const int32_t after = readCount();
        EXPECT_LE(after - before, 10);
        before = after;
    }
    EXPECT_EQ(before, kCount);
}

// A pick ray that misses the declared box skips the content; in box mode the box stands for the content.
TEST_F(InlineWorld, PickingGoesThroughTheDeclaredBox)
{
    auto* node = loadRedBoxInline("bboxSize 2 2 2");
    ASSERT_NE(node, nullptr);
    struct Case {
        const char* name;
        Point3<float> center;
        int32_t mode;
        int32_t result;
        bool inlineHit;  // else a hit on the content, when not culled
    };
    const Case cases[] = {
        {"pointer mode reaches the content", {0, 0, 0}, GRaySelectTraversal::kPickPointer, 1, false},
        {"box mode hits the Inline", {0, 0, 0}, GRaySelectTraversal::kPickDeclaredBoxes, 1, true},
        {"box beside the ray", {5, 0, 0}, GRaySelectTraversal::kPickPointer, GvGroup::kCulled, false},
        {"box beside the ray, box mode", {5, 0, 0}, GRaySelectTraversal::kPickDeclaredBoxes, GvGroup::kCulled, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        player->lock();
        node->bboxCenter.setValue(c.center);
        GRaySelectTraversal picker;
        picker.initStacks();
        picker.setRay({0, 0, 10}, {0, 0, -10});
        picker.pickMode = c.mode;
        const int32_t result = node->traverse(picker);
        player->unlock();
        EXPECT_EQ(result < 0 ? result : 1, c.result);
        EXPECT_EQ(picker.depth, 0);
        if (c.result == GvGroup::kCulled) {
            EXPECT_TRUE(picker.hits.empty());
            continue;
        }
        ASSERT_FALSE(picker.hits.empty());
        if (c.inlineHit) {
            ASSERT_EQ(picker.hits.size(), 1u);
            EXPECT_EQ(picker.hits[0].node, node);
        } else {
            EXPECT_NE(picker.hits[0].node, node);
            ASSERT_FALSE(picker.hits[0].path.empty());
            EXPECT_EQ(picker.hits[0].path[0], node);
        }
    }
}

// A file that inlines itself twice stops at the browser's cap of loaded Inlines, reported once.
TEST_F(InlineWorld, AFileInliningItselfStopsAtTheCap)
{
    write("self.wrl", "#VRML V2.0 utf8\nInline { url \"self.wrl\" }\nInline { url \"self.wrl\" }\n");
    player->options().maxLoadedInlines = 40;
    ASSERT_TRUE(loadHere("Inline { url \"self.wrl\" }\n"));
    const GvInlineRegistry* registry = player->getInlineRegistry();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (registry->loadedCount() < 40 && std::chrono::steady_clock::now() < deadline) {
        frameCentre();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    frameCentre(4);
    EXPECT_EQ(registry->loadedCount(), 40);
    EXPECT_EQ(reporter.count(Level::Error, L"Inlines are loaded"), 1u) << reporter.all();
}

// An inlined world reads into the budget of the world that holds it, so a world inlining itself meets
// one limit instead of one per level: one message, and no file is read after it.
TEST_F(InlineWorld, AnInlinedWorldChargesTheWorldThatHoldsIt)
{
    auto* node = loadRedBoxInline("");
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->memoryBudget(), player->getScene()->memoryBudget());

    write("self.wrl", "#VRML V2.0 utf8\nInline { url \"self.wrl\" }\nInline { url \"self.wrl\" }\n");
    player->options().maxLoadedInlines = 4000;
    ASSERT_TRUE(loadHere("Inline { url \"self.wrl\" }\n"));
    const std::shared_ptr<GvMemoryBudget> budget = player->getScene()->memoryBudget();
    budget->setLimit(budget->charged() + (256 << 10));
    const GvInlineRegistry* registry = player->getInlineRegistry();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (reporter.count(Level::Error, L"memory limit") == 0 && registry->loadedCount() < 4000 &&
           std::chrono::steady_clock::now() < deadline) {
        frameCentre();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    frameCentre(2);
    const int32_t loaded = registry->loadedCount();
    frameCentre(4);
    EXPECT_LT(loaded, 4000);
    EXPECT_EQ(registry->loadedCount(), loaded);
    EXPECT_LE(budget->charged(), budget->limit());
    EXPECT_EQ(reporter.count(Level::Error, L"memory limit"), 1u) << reporter.all();
    EXPECT_EQ(reporter.count(Level::Error, L"Couldn't read"), 0u) << reporter.all();
}

// createVrmlFromURL from a Script: the root nodes of the file arrive at the group's addChildren.
TEST_F(InlineWorld, CreateVrmlFromUrlDeliversTheRootNodesToTheEvent)
{
    write("b.wrl", "#VRML V2.0 utf8\nDEF One Group { }\nDEF Two Transform { }\n");
    ASSERT_TRUE(loadHere("DEF G Group { }\n"
                         "DEF S Script { eventIn SFBool go field SFNode g USE G\n"
                         "  url \"vrmlscript: function go(v) { Browser.createVrmlFromURL(new MFString('b.wrl'), g, "
                         "'addChildren'); }\" }\n"));
    send(L"S", L"go", L"TRUE");
    auto* group = named<GvGroupingNode>(L"G");
    ASSERT_NE(group, nullptr);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (group->children.getCount() == 0 && std::chrono::steady_clock::now() < deadline) {
        frameCentre();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ(group->children.getCount(), 2) << reporter.all();
    EXPECT_EQ(std::wstring(group->children.get1Value(0)->getName().text()), L"One");
    EXPECT_EQ(std::wstring(group->children.get1Value(1)->getName().text()), L"Two");
}

// An IMPORT of an Inline's EXPORT: the route to it is connected once the file has arrived, and the
// interpolator moves the inlined box. The same through the XML reader, and from inside a PROTO body, whose
// instance imports from its own copy of the Inline.
TEST_F(InlineWorld, ImportRoutesMoveTheInlinedBox)
{
    const std::string clock = "DEF TS TimeSensor { cycleInterval 10 loop TRUE }\n"
                              "DEF PI PositionInterpolator { key [ 0 0.25 0.5 ] keyValue [ 0 0 0 -1 0 0 -1 1 0 ] }\n";
    const std::string routes = "IMPORT MVB_INLINE.BOX_TRANSFORM AS BOX_TG\n"
                               "ROUTE TS.fraction_changed TO PI.set_fraction\n"
                               "ROUTE PI.value_changed TO BOX_TG.set_translation\n";
    write("export.x3dv", "#X3D V3.0 utf8\nPROFILE Immersive\nDEF TG Transform { children Shape { geometry Box { } } }\n"
                         "EXPORT TG AS BOX_TRANSFORM\n");
    write("classic.x3dv", "#X3D V3.0 utf8\nPROFILE Immersive\n" + clock +
                              "DEF MVB_INLINE Inline { url \"export.x3dv\" }\n" + routes);
    write("proto.x3dv", "#X3D V3.0 utf8\nPROFILE Immersive\nPROTO Mover [ ] {\n" + clock +
                            "DEF MVB_INLINE Inline { url \"export.x3dv\" }\n" + routes + "}\nMover { }\n");
    write("xml.x3d", "<?xml version='1.0' encoding='UTF-8'?>\n<X3D profile='Immersive' version='3.0'><Scene>"
                     "<TimeSensor DEF='TS' cycleInterval='10' loop='true'/>"
                     "<PositionInterpolator DEF='PI' key='0 0.25 0.5' keyValue='0 0 0 -1 0 0 -1 1 0'/>"
                     "<Inline DEF='MVB_INLINE' url='\"export.x3dv\"'/>"
                     "<IMPORT inlineDEF='MVB_INLINE' importedDEF='BOX_TRANSFORM' AS='BOX_TG'/>"
                     "<ROUTE fromNode='TS' fromField='fraction_changed' toNode='PI' toField='set_fraction'/>"
                     "<ROUTE fromNode='PI' fromField='value_changed' toNode='BOX_TG' toField='set_translation'/>"
                     "</Scene></X3D>\n");
    std::vector<std::filesystem::path> worlds = {path("classic.x3dv"), path("xml.x3d"), path("proto.x3dv")};
    if (testsupport::corpusPresent()) {
        const std::filesystem::path folder = testsupport::corpusFolder() / "xj3d" / "parsetest";
        for (const char* world : {"import_export/moving_box_import1.x3dv", "exporter/proto_import1.x3dv"}) {
            addAllowedLocalRoot(std::filesystem::canonical(folder / world).parent_path().wstring().c_str());
            worlds.push_back(std::filesystem::canonical(folder / world));
        }
    }
    for (const std::filesystem::path& world : worlds) {
        SCOPED_TRACE(world.string());
        reporter.clear();
        ASSERT_TRUE(loadFile(world));
        // The Inline whose content holds the box, once read.
        GvTransform* box = nullptr;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (box == nullptr && std::chrono::steady_clock::now() < deadline) {
            frameCentre();
            player->lock();
            const GvMFNode& inlines = player->getSceneInfo(true)->inlines;
            for (int32_t i = 0; i < inlines.getCount() && box == nullptr; ++i) {
                auto* node = rtCast<GvInline>(inlines.get1Value(i));
                if (node != nullptr && node->fileState() == GvInline::kStateRead)
                    box = rtCast<GvTransform>(node->getNameSpace()->findNodeByText(L"TG"));
            }
            player->unlock();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ASSERT_NE(box, nullptr) << reporter.all();
        player->lock();
        // A quarter into a cycle of the looping clock, which started at time 0.
        player->setTime(std::floor(player->getTime() / 10.0) * 10.0 + 12.5);
        player->worldClock().processEvents();
        player->unlock();
        frameCentre(1);
        EXPECT_NEAR(box->translation.getValue().x, -1.0f, 0.01f) << reporter.all();
    }
}

// Registered Inlines loaded, with their last use spread over time 0 ... count - 1.
class InlinePolicies : public InlineWorld {
protected:
    void loadInlines(int32_t count)
    {
        write("box.wrl", kRedBox);
        std::string body = "Viewpoint { position 0 0 6 }\n";
        for (int32_t i = 0; i < count; ++i)
            body += "DEF I" + std::to_string(i) + " Inline { url \"box.wrl\" }\n";
        ASSERT_TRUE(loadHere(body));
        ASSERT_TRUE(isRed(waitForContent()));
        for (int32_t i = 0; i < count; ++i) {
            auto* node = named<GvInline>(std::wstring(L"I" + std::to_wstring(i)).c_str());
            ASSERT_NE(node, nullptr);
            ASSERT_EQ(node->fileState(), GvInline::kStateRead);
            node->setLastUseTime(static_cast<double>(i));
            nodes.push_back(node);
        }
    }
    std::vector<int32_t> unloadedIndexes() const
    {
        std::vector<int32_t> out;
        for (size_t i = 0; i < nodes.size(); ++i) {
            if (nodes[i]->fileState() == 0)
                out.push_back(static_cast<int32_t>(i));
        }
        return out;
    }

    std::vector<GvInline*> nodes;
};

// By age: the oldest share of the candidates, none below the minimum.
TEST_F(InlinePolicies, UnloadingByAgeTakesTheOldestShare)
{
    struct Case {
        int32_t minimum;
        int32_t share;
        double before;
        std::vector<int32_t> unloaded;
    };
    for (const Case& c : {Case{2, 500, 100.0, {0, 1, 2, 3, 4}}, Case{2, -3000, 100.0, {0, 1, 2}},
                          Case{2, 500, 0.5, {}}, Case{2, 0, 100.0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}}}) {
        SCOPED_TRACE(c.share);
        nodes.clear();
        ASSERT_NO_FATAL_FAILURE(loadInlines(10));
        GvSceneInfo* info = player->getSceneInfo(false);
        ASSERT_NE(info, nullptr);
        const int32_t count = GvInlineRegistry::unloadLeastRecentlyUsed(*info, c.minimum, c.share, c.before);
        EXPECT_EQ(count, static_cast<int32_t>(c.unloaded.size()));
        EXPECT_EQ(unloadedIndexes(), c.unloaded);
    }
}

// Memory pressure: nothing while both figures are low; otherwise the shown, unkept Inlines, oldest first,
// until memory is no longer short.
TEST_F(InlinePolicies, MemoryPressureUnloadsShownUnkeptInlinesOldestFirst)
{
    ASSERT_NO_FATAL_FAILURE(loadInlines(4));
    GvInlineRegistry* registry = player->getInlineRegistry();
    registry->clearKept();
    for (GvInline* node : nodes)
        registry->markShown(node);
    registry->markKept(nodes[0]);

    uint32_t load = 75;
    double figure = 350000000.0;
    registry->setMemoryProbe({[&] { return load; }, [&] { return figure; }});
    EXPECT_EQ(registry->unloadUnderMemoryPressure(), 0);
    EXPECT_TRUE(unloadedIndexes().empty());

    // Short of memory until the second unload.
    load = 90;
    figure = 400000000.0;
    int32_t calls = 0;
    registry->setMemoryProbe({[&] { return load; },
                              [&] {
                                  ++calls;
                                  return calls > 2 ? 1000.0 : figure;
                              }});
    EXPECT_EQ(registry->unloadUnderMemoryPressure(), 2);
    EXPECT_EQ(unloadedIndexes(), (std::vector<int32_t>{1, 2}));
}
