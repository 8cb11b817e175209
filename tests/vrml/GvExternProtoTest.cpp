/*
 * Checks how an EXTERNPROTO declaration finds its PROTO in another file, and what happens when it
 * cannot. Fixture worlds are read into a player's scene; expanding an instance then makes its
 * declaration load the file its url names. Without a background loader a local file is loaded
 * within that visit, while with one the visit only queues it and later frames take the result
 * back. Loaded worlds are kept in the player's protoScenes and shared between declarations, so the
 * tests count loads and scenes as well as comparing names. The last tests read declarations from
 * plain text without a browser, for interfaces, error messages and URNs that stand for built-in
 * nodes.
 */
#include "vrml/GvExternProto.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <Poco/ThreadPool.h>

#include "FieldTestSupport.h"
#include "core/EngineClasses.h"
#include "core/GPlayer.h"
#include "core/GPlayerHandle.h"
#include "core/GPlayerResources.h"
#include "core/GWorldLoader.h"
#include "io/GFile.h"
#include "io/GLoadSequence.h"
#include "io/GResourceManager.h"
#include "nodes/core/GvMetadataDouble.h"
#include "nodes/core/GvMetadataFloat.h"
#include "nodes/core/GvMetadataInteger.h"
#include "nodes/core/GvMetadataSet.h"
#include "nodes/core/GvMetadataString.h"
#include "support/FolderTestSupport.h"
#include "vrml/GTraversal.h"
#include "vrml/GSceneFile.h"
#include "vrml/GvNameSpace.h"
#include "vrml/GvNodeFactory.h"
#include "vrml/GvProto.h"
#include "vrml/GvReader.h"
#include "vrml/GvScene.h"

namespace {

using fieldtest::Level;
using fieldtest::RecordingReporter;

// Only a source to copy from: the worlds are read from the copy in the test's own folder, so paths
// in messages are those of the copy.
const std::string kFixtures = std::string(TELVORA_TEST_DATA) + "/vrml/externproto";

// Counts the remote requests of the files that inherit it from the world's file.
int gRequests = 0;
// Counts and does nothing else, so a requested file stays unanswered until the test calls deliver.
// That leaves time to look at the loading state in between.
void countRequest(void*, const wchar_t*) { ++gRequests; }

// A browser with one world read from a copy of the fixture folder, and a traversal that may load.
class ExternProtoWorld : public foldertest::CacheFolderTest {
protected:
    ExternProtoWorld() : CacheFolderTest("externproto") {}

    void SetUp() override
    {
        CacheFolderTest::SetUp();
        // The node factory belongs to the whole process, so it is created by the first test that
        // needs it and kept for the others.
        if (defaultNodeFactory.load() == nullptr)
            createEngineFactories(engineClassTables());
        // Copied without the recursive option, so files directly in the fixture folder arrive but
        // the contents of subfolders do not.
        std::filesystem::copy(kFixtures, base_);
        addAllowedLocalRoot(utf8ToStdWide(base_).c_str());
        player.setReporter(&log);
        traversal.browser = &player;
        traversal.registerWWWElements();
        // At level 2 a visit may start loading a declaration's file. At level 1 it leaves the
        // declaration alone, which a later test relies on.
        traversal.loadLevel[kLoadPrototypes] = 2;
        // The counter is global and would otherwise carry over requests from an earlier test.
        gRequests = 0;
    }

    void TearDown() override
    {
        // Drops the world while the base class has not yet cleaned up the folder it was read from.
        player.replaceWorld(nullptr, nullptr, false, false);
        CacheFolderTest::TearDown();
    }

    // Reads the fixture world into the browser's scene; false when the read failed.
    bool read(const std::string& name)
    {
        // The handle keeps the new scene alive until the player has taken it over.
        GvNodeHandle held(new GvScene);
        auto& scene = static_cast<GvScene&>(*held);
        scene.setBrowser(&player);
        const std::wstring path = wide(name);
        scene.worldUrl.setValue(path.c_str());
        scene.baseUrl.setValue(wide("").c_str());
        // The scene becomes the player's world before the file is read into it, so it already has
        // its browser and its place there when the declarations arrive. If the read fails, the
        // player is left with this scene and whatever had been read.
        player.replaceWorld(&scene, nullptr, false, false);
        return readSceneFile(path.c_str(), 10, nullptr, &log, &scene, 0) == 0;
    }

    GvScene& scene() const { return *player.getScene(); }
    // Null when the name is unknown and also when it belongs to an ordinary PROTO, because the
    // cast only lets external declarations through.
    GvExternProto* declaration(const wchar_t* name) const
    {
        return rtCast<GvExternProto>(scene().getNameSpace()->findProto(GAtom(name), false));
    }
    // Null when child i is not a prototype instance, for example a built-in node.
    GvProtoInstance* instance(int32_t i) const { return rtCast<GvProtoInstance>(scene().children.get1Value(i)); }
    // The "name" of the first expansion node of instance i, empty when it did not expand.
    std::wstring expandedName(int32_t i)
    {
        // This is a visit and not a plain query: expand may start a load, move the declaration to
        // its next state or report an error. Tests therefore call it repeatedly on purpose, and
        // the order of the calls matters. A first node of another class gives "?", so it cannot be
        // mistaken for an instance that did not expand.
        GvProtoInstance* node = instance(i);
        if (node == nullptr || !node->expand(&traversal) || node->expansion().getCount() == 0)
            return L"";
        auto* meta = rtCast<GvMetadataString>(node->expansion().get1Value(0));
        return meta != nullptr ? std::wstring(meta->name.getValue().text()) : L"?";
    }
    int countMessages(const std::wstring& part) const
    {
        return static_cast<int>(log.count(Level::Error, part));
    }

    // Declared first so that it is destroyed last: the player and the traversal are both connected
    // to it.
    RecordingReporter log;
    GPlayerHandle browser_ = GPlayer::create();
    // Refers to the object behind browser_, so it has to be declared after that handle.
    GPlayer& player = *browser_;
    GTraversal traversal;
};

TEST_F(ExternProtoWorld, SecondDeclarationForTheSameFileFindsTheLoadedWorld)
{
    ASSERT_TRUE(read("twice.wrl")) << log.all();
    GvExternProto* p = declaration(L"P");
    GvExternProto* q = declaration(L"Q");
    ASSERT_NE(p, nullptr);
    ASSERT_NE(q, nullptr);
    // The scene lists external declarations among its protos too, not only PROTOs defined in the
    // file.
    EXPECT_TRUE(scene().protos.indexOf(p) >= 0);

    EXPECT_EQ(expandedName(0), L"first");
    EXPECT_EQ(p->state(), GvExternProto::kStateDone);
    EXPECT_EQ(p->protoName(), GString(L"P"));
    ASSERT_EQ(player.protoScenes.getCount(), 1);
    // Loading the shared file for P does not touch Q, which starts only when one of its own
    // instances is visited.
    EXPECT_EQ(q->state(), GvExternProto::kStateNotStarted);

    EXPECT_EQ(expandedName(1), L"q");
    EXPECT_EQ(q->state(), GvExternProto::kStateDone);
    // Still one scene and one started load: Q was served from the world that P had loaded.
    EXPECT_EQ(player.protoScenes.getCount(), 1);
    EXPECT_EQ(player.worldLoader().loadsStarted(), 1);
    EXPECT_EQ(player.worldLoader().pendingExternProtos().getCount(), 0);
    EXPECT_TRUE(log.errors().empty()) << log.all();
}

TEST_F(ExternProtoWorld, RemoteFileIsRequestedAndParsedOnce)
{
    GFileHolder worldFile(new GSceneFile);
    // The hook is set on the world's file before anything is read, because the remote files take
    // it over from there.
    worldFile->setRequestHook(&countRequest, nullptr);
    player.resources().setWorldFile(worldFile.get());
    ASSERT_TRUE(read("remote.wrl")) << log.all();
    GvExternProto* p = declaration(L"P");
    GvExternProto* q = declaration(L"Q");
    ASSERT_NE(p, nullptr);
    ASSERT_NE(q, nullptr);

    // The first visit can only send the request. It returns nothing, and the declaration waits in
    // the loader's pending list.
    EXPECT_EQ(expandedName(0), L"");
    EXPECT_EQ(gRequests, 1);
    EXPECT_EQ(p->state(), GvExternProto::kStateLoading);
    EXPECT_EQ(player.worldLoader().pendingExternProtos().indexOf(p), 0);
    EXPECT_EQ(traversal.pendingLoads, 1);

    // The page answers with the file; the next visit parses it.
    GFile* file = p->fileRef().file();
    ASSERT_NE(file, nullptr);
    // The remote address only names the file; its content comes from the local copy of lib.wrl, so
    // no network is involved.
    ASSERT_TRUE(file->deliver(L"http://example.test/protos/lib.wrl", L"model/vrml", 0, wide("lib.wrl").c_str()));
    EXPECT_EQ(expandedName(0), L"p");
    EXPECT_EQ(player.worldLoader().pendingExternProtos().getCount(), 0);

    // Q needs neither a request nor a parse of its own, so both counters stay at 1.
    EXPECT_EQ(expandedName(1), L"q");
    EXPECT_EQ(gRequests, 1);
    EXPECT_EQ(player.worldLoader().loadsStarted(), 1);
    EXPECT_EQ(player.protoScenes.getCount(), 1);
    EXPECT_TRUE(log.errors().empty()) << log.all();
}

TEST_F(ExternProtoWorld, FailingUrlsFallBackToTheNextOne)
{
    ASSERT_TRUE(read("fallback.wrl")) << log.all();
    GvExternProto* p = declaration(L"P");
    ASSERT_NE(p, nullptr);
    // A missing file, then a file that does not read, then the library.
    EXPECT_EQ(expandedName(0), L"fell back");
    // The index counts from 0, so 2 is the third url.
    EXPECT_EQ(p->urlIndex(), 2);
    EXPECT_EQ(p->state(), GvExternProto::kStateDone);
    // Two urls were passed over but only one counts as a failed load, so this counter is not the
    // number of urls tried in vain.
    EXPECT_EQ(player.worldLoader().loadsFailed(), 1);
    EXPECT_EQ(player.protoScenes.getCount(), 1);
    EXPECT_EQ(player.worldLoader().pendingExternProtos().getCount(), 0);
}

TEST_F(ExternProtoWorld, AllUrlsFailingGivesUpQuietly)
{
    ASSERT_TRUE(read("give-up.wrl")) << log.all();
    GvExternProto* g = declaration(L"G");
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(expandedName(0), L"");
    // Giving up is a state of its own, and the index stays at 1 on the last url.
    EXPECT_EQ(g->state(), GvExternProto::kStateGivenUp);
    EXPECT_EQ(g->urlIndex(), 1);
    EXPECT_EQ(player.worldLoader().pendingExternProtos().getCount(), 0);
    // The count is remembered to show that another visit neither tries again nor reports anything
    // new.
    const size_t messages = log.errors().size();
    EXPECT_EQ(expandedName(0), L"");
    EXPECT_EQ(log.errors().size(), messages);
    // The declaration adds no message of its own, though the log may hold messages about the
    // files.
    EXPECT_EQ(countMessages(L"EXTERNPROTO"), 0);
}

TEST_F(ExternProtoWorld, MissingProtoIsReportedOnceAndInstancesStayEmpty)
{
    ASSERT_TRUE(read("missing-proto.wrl")) << log.all();
    // Three visits over two instances of the same declaration must produce a single message.
    EXPECT_EQ(expandedName(0), L"");
    EXPECT_EQ(expandedName(1), L"");
    EXPECT_EQ(expandedName(0), L"");
    const std::wstring expected = L"EXTERNPROTO:Can't find proto 'Nope' in '" + wide("lib.wrl") + L"'\n";
    ASSERT_EQ(countMessages(L"Can't find proto"), 1) << log.all();
    // Only the beginning is compared, so text that follows the message does not matter.
    EXPECT_EQ(log.errors()[0].substr(0, expected.size()), expected);
    // The file did load, so the state is done and not given up, even though the PROTO was not in
    // it.
    EXPECT_EQ(declaration(L"N")->state(), GvExternProto::kStateDone);
}

TEST_F(ExternProtoWorld, FragmentOnlyUrlsUseTheMainWorld)
{
    ASSERT_TRUE(read("local.wrl")) << log.all();
    EXPECT_EQ(expandedName(0), L"local");
    // One that names itself, and two that name each other, end with nothing instead of recursing.
    EXPECT_EQ(expandedName(1), L"");
    EXPECT_EQ(expandedName(2), L"");
    // A declaration that leads only to itself still finishes. Done therefore does not promise a
    // PROTO, and loadedProto can be null, as it is for A.
    EXPECT_EQ(declaration(L"S")->state(), GvExternProto::kStateDone);
    EXPECT_EQ(declaration(L"A")->loadedProto(), nullptr);
    EXPECT_EQ(declaration(L"A")->typeNode(), nullptr);
    // The main world is in memory already, so a url with only a fragment must not start a load.
    EXPECT_EQ(player.worldLoader().loadsStarted(), 0);
}

TEST_F(ExternProtoWorld, DeclarationsThatLeadBackToThemselvesAreRefusedWithTheirPlace)
{
    // declaredIn is the file with the refused EXTERNPROTO, definedIn the file with the PROTO it
    // leads to. They differ when two files refer to each other.
    struct Case {
        std::string world;
        const wchar_t* declaration;
        std::string declaredIn;
        std::string definedIn;
    };
    const Case cases[] = {
        {"self.wrl", L"X", "self.wrl", "self.wrl"},
        {"mutual-a.wrl", L"A", "mutual-b.wrl", "mutual-a.wrl"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.world);
        // Both cases share one recorder, so it is emptied for errors()[0] to be the message of the
        // current case.
        log.clear();
        ASSERT_TRUE(read(c.world)) << log.all();
        // Each pass would have built one more level; the walk ends after the first refused one.
        fieldtest::expandAll(scene().children, traversal);
        const std::wstring expected = L"EXTERNPROTO " + std::wstring(c.declaration) + L" of line 3 in " +
                                      wide(c.declaredIn) + L": PROTO ";
        ASSERT_EQ(countMessages(L"holds an instance of it"), 1) << log.all();
        EXPECT_EQ(log.errors()[0].substr(0, expected.size()), expected) << log.all();
        EXPECT_NE(log.errors()[0].find(L"of line 4 in " + wide(c.definedIn)), std::wstring::npos) << log.all();
        // Only the nested instance is refused; the outer one still expands.
        EXPECT_TRUE(instance(0)->isExpanded());
    }
}

TEST_F(ExternProtoWorld, WithoutABrowserAFileReadAgainStopsWhereItsDefinitionIsExpandedAlready)
{
    // Without a browser every load reads the file into a scene of its own, so each level is a new PROTO
    // object; the place it was read from tells it is the one being expanded.
    GvNodeHandle held(new GvScene);
    auto& world = static_cast<GvScene&>(*held);
    const std::wstring path = wide("self.wrl");
    world.worldUrl.setValue(path.c_str());
    world.baseUrl.setValue(wide("").c_str());
    ASSERT_EQ(readSceneFile(path.c_str(), 10, nullptr, &log, &world, 0), 0) << log.all();
    GTraversal alone;
    // There is no player to pass the recorder on, so the traversal needs it directly.
    alone.setReporter(&log);
    alone.registerWWWElements();
    alone.loadLevel[kLoadPrototypes] = 2;
    fieldtest::expandAll(world.children, alone);
    // The wording differs from the browser case because another check stops the recursion: the
    // PROTO objects are not the same, but the place they were read from is.
    ASSERT_EQ(countMessages(L"leads back to itself through X"), 1) << log.all();
    const std::wstring expected = L"PROTO Y of line 4 in " + path;
    EXPECT_EQ(log.errors()[0].substr(0, expected.size()), expected) << log.all();
}

TEST_F(ExternProtoWorld, TraversalsThatMayNotLoadLeaveTheDeclarationAlone)
{
    ASSERT_TRUE(read("twice.wrl")) << log.all();
    // Only the prototype family's level counts.
    traversal.loadLevel[kLoadPrototypes] = 1;
    traversal.loadLevel[kLoadInlines] = 2;
    EXPECT_EQ(expandedName(0), L"");
    // A visit that may not load must not mark the declaration as tried, or raising the level
    // afterwards would have no effect.
    EXPECT_EQ(declaration(L"P")->state(), GvExternProto::kStateNotStarted);
    traversal.loadLevel[kLoadPrototypes] = 2;
    EXPECT_EQ(expandedName(0), L"first");
}

// The same worlds with a background loader: loads are queued with a real resource manager over a small
// pool, parsed on its workers, and taken back once per frame on the test's thread.
class ExternProtoBackground : public ExternProtoWorld {
protected:
    void SetUp() override
    {
        // A fatal failure inside a called function only ends that function. The macro stops this
        // one too, so no loader is started on a fixture that is half set up.
        ASSERT_NO_FATAL_FAILURE(ExternProtoWorld::SetUp());
        player.startLoader();
        // Fetched only after the loader has been started.
        manager_ = player.getResourceManager();
        player.resources().setReporter(&log);
    }

    void TearDown() override
    {
        // Shut down first, so the background loader is stopped before the base class drops the
        // world and cleans up the folder.
        player.shutdown();
        ExternProtoWorld::TearDown();
    }

    // Runs frames (take back the finished loads, then visit) until done says so. The bound only ends a
    // hung run; the condition decides.
    bool runFramesUntil(const std::function<bool()>& done)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        for (;;) {
            // Taking back loads and calling done happen under one lock, as in a frame. done may
            // therefore visit the scene, and usually does so through expandedName, which is what
            // starts the next load.
            player.lock();
            player.worldLoader().completeLoads();
            const bool finished = done();
            player.unlock();
            if (finished)
                return true;
            // Checked after done, so at least one frame runs and a result that arrives late still
            // counts.
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            // Sleeps with the lock released, so a worker that needs it can get on.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    // Belongs to the player and must not be deleted here.
    GResourceManager* manager_ = nullptr;
};

TEST_F(ExternProtoBackground, FileIsParsedOnAWorkerAndTakenBackOnTheFrameThread)
{
    ASSERT_TRUE(read("twice.wrl")) << log.all();
    // The world's first frame is behind it: the loading progress may show.
    player.worldLoader().setFreshWorld(false);
    GvExternProto* p = declaration(L"P");
    GvExternProto* q = declaration(L"Q");
    ASSERT_NE(p, nullptr);
    ASSERT_NE(q, nullptr);

    // The first visit queues the file; nothing expands until its result has been taken back.
    EXPECT_EQ(expandedName(0), L"");
    // Queued, not loading as for the remote file: the work is waiting for a worker, not for an
    // answer from the page.
    EXPECT_EQ(p->state(), GvExternProto::kStateQueued);
    EXPECT_EQ(player.worldLoader().pendingExternProtos().indexOf(p), 0);
    EXPECT_EQ(player.worldLoader().loadsStarted(), 1);
    // Holds on to the file so that its parsed scene can still be compared after the load has been
    // taken back.
    GFileHolder file(p->fileRef().file());
    ASSERT_NE(rtCast<GSceneFile>(file.get()), nullptr);
    const std::wstring libUrl = wide("lib.wrl");
    EXPECT_EQ(manager_->queuedFileCount(libUrl.c_str()), 1);

    // A second declaration for the same file while it loads shares the queued file.
    EXPECT_EQ(expandedName(1), L"");
    EXPECT_EQ(q->fileRef().file(), file.get());
    // Q's exact state is left open; what matters is that sharing the file does not make it done
    // before the result is there.
    EXPECT_NE(q->state(), GvExternProto::kStateDone);
    EXPECT_EQ(manager_->queuedFileCount(libUrl.c_str()), 1);

    ASSERT_TRUE(runFramesUntil([&] { return expandedName(0) == L"first"; })) << log.all();
    EXPECT_EQ(p->state(), GvExternProto::kStateDone);
    // The world the worker parsed is the one the PROTO came from: the frame thread did not read it again.
    auto* parsed = rtCast<GSceneFile>(file.get());
    EXPECT_TRUE(parsed->isParsed());
    ASSERT_EQ(player.protoScenes.getCount(), 1);
    // The same scene object, not merely an equal one, so nothing was parsed a second time.
    EXPECT_EQ(player.protoScenes.get1Value(0), parsed->getScene());
    EXPECT_EQ(manager_->queuedFileCount(libUrl.c_str()), 0);
    EXPECT_EQ(manager_->loadedFileCount(libUrl.c_str()), 1);

    // The file has been loaded by now, so Q only has to find its PROTO in the shared world.
    ASSERT_TRUE(runFramesUntil([&] { return expandedName(1) == L"q"; })) << log.all();
    EXPECT_EQ(q->state(), GvExternProto::kStateDone);
    EXPECT_EQ(player.protoScenes.getCount(), 1);
    EXPECT_EQ(player.worldLoader().loadsStarted(), 1);
    EXPECT_EQ(player.worldLoader().loadsFinished(), 1);
    EXPECT_EQ(player.worldLoader().pendingExternProtos().getCount(), 0);
    // queuedCount is a running total and stays at 1 after the load, whereas queuedFileCount above
    // has gone back to 0.
    EXPECT_EQ(manager_->queuedCount(), 1);
    EXPECT_EQ(manager_->completedCount(), 1);
    EXPECT_EQ(player.resources().statusText(), GString(L"Loaded 1 resources"));
    EXPECT_TRUE(log.errors().empty()) << log.all();
}

TEST_F(ExternProtoBackground, FailedBackgroundLoadsFallBackToTheNextUrl)
{
    ASSERT_TRUE(read("fallback.wrl")) << log.all();
    GvExternProto* p = declaration(L"P");
    ASSERT_NE(p, nullptr);
    // A missing file, then a file that does not read, then the library; each one through the workers.
    ASSERT_TRUE(runFramesUntil([&] { return expandedName(0) == L"fell back"; })) << log.all();
    EXPECT_EQ(p->urlIndex(), 2);
    EXPECT_EQ(p->state(), GvExternProto::kStateDone);
    // One load for each url, since each of the three has to go through the workers before the next
    // is tried.
    EXPECT_EQ(player.worldLoader().loadsStarted(), 3);
    EXPECT_EQ(player.worldLoader().loadsFailed(), 1);
    EXPECT_EQ(player.worldLoader().loadsFinished(), 1);
    EXPECT_EQ(player.protoScenes.getCount(), 1);
    EXPECT_EQ(player.worldLoader().pendingExternProtos().getCount(), 0);
    // Failed loads count as completed here, so the total is 3 although only one load finished with
    // a usable world.
    EXPECT_EQ(manager_->completedCount(), 3);
    EXPECT_EQ(manager_->queuedFileCount(wide("missing.wrl").c_str()), 0);
    EXPECT_EQ(manager_->queuedFileCount(wide("broken.wrl").c_str()), 0);
    EXPECT_EQ(manager_->loadedFileCount(wide("lib.wrl").c_str()), 1);
}

// Declarations read from text, without a browser.
struct Declarations {
    // Instances end up in nodes and declarations in record, so the sink has to be set before
    // reading starts. ok turns true only if the whole text was read.
    explicit Declarations(const std::string& body) : input(body)
    {
        // These tests do not use the browser fixture and may be the first to need the factory.
        if (defaultNodeFactory.load() == nullptr)
            createEngineFactories(engineClassTables());
        input.parser.statementSink = &record;
        ok = nodes.readValues(input.parser, -1);
    }
    GvExternProto* find(const wchar_t* name) const
    {
        // There is no scene here, so the name is looked up in the parser's own name space.
        return rtCast<GvExternProto>(input.parser.nameSpace->findProto(GAtom(name), false));
    }

    fieldtest::ByteInput input;
    GvStatementRecord record;
    GvMFNode nodes;
    bool ok = false;
};

TEST(GvExternProtoRead, DeclarationKeepsInterfaceAndUrls)
{
    Declarations world("EXTERNPROTO E [ field SFString s eventIn SFBool go ] [ \"a.wrl#E\" \"b.wrl\" ]\nE { s \"x\" }\n");
    ASSERT_TRUE(world.ok) << world.input.log.all();
    GvExternProto* e = world.find(L"E");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->getName(), GAtom(L"E"));
    EXPECT_EQ(e->interfaceTable().getNumFields(), 2);
    ASSERT_EQ(e->url.getCount(), 2);
    EXPECT_EQ(e->url[1], GString(L"b.wrl"));
    EXPECT_EQ(world.record.protos.indexOf(e), 0);
    auto* instance = rtCast<GvProtoInstance>(world.nodes.get1Value(0));
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->getProto(), e);
    // The instance has both fields from the interface written in the declaration, although neither
    // file has been loaded.
    EXPECT_EQ(instance->getNumFields(), 2);
    // Without a traversal that may load, nothing resolves.
    EXPECT_EQ(e->resolve(nullptr), nullptr);
    EXPECT_FALSE(instance->expand(nullptr));
}

TEST(GvExternProtoRead, ErrorsAreReported)
{
    // declared tells whether E can be found in spite of the message.
    struct Case {
        const char* text;
        const wchar_t* message;
        bool declared;
    };
    // One message per line: the reader's own message comes first where the value reader reports.
    const Case cases[] = {
        {"EXTERNPROTO [ ] \"a.wrl\"\n", L"EXTERNPROTO name expected", false},
        {"EXTERNPROTO E [ field SFNoSuchType s ]\n\"a.wrl\"\n", L"Unknown field type \"SFNoSuchType\"", false},
        {"EXTERNPROTO E [ ] [ \"a.wrl\"\n", L"Couldn't read value 1 of MFString field", false},
        {"EXTERNPROTO E [ ] \"a.wrl\"\nEXTERNPROTO E [ ] \"b.wrl\"\n", L"Warning: duplicate EXTERNPROTO in context E",
         true},
    };
    for (const Case& c : cases) {
        Declarations world(c.text);
        EXPECT_TRUE(world.input.log.saw(Level::Error, c.message)) << c.text << "\n" << world.input.log.all();
        // In the last case the text says warning but is recorded at error level, and E still
        // exists.
        EXPECT_EQ(world.find(L"E") != nullptr, c.declared) << c.text;
    }
    // The second declaration replaces the first.
    Declarations twice("EXTERNPROTO E [ ] \"a.wrl\"\nEXTERNPROTO E [ ] \"b.wrl\"\n");
    ASSERT_NE(twice.find(L"E"), nullptr);
    EXPECT_EQ(twice.find(L"E")->url[0], GString(L"b.wrl"));
}

TEST(GvExternProtoUrn, RecognisedPrefixesMakeNativeNodes)
{
    struct Case {
        const char* urls;
        const wchar_t* type;  // null: no native node
    };
    // The type name is what follows a recognised prefix, and the prefix must stand at the very
    // start. Entries that give no node are passed over, so in the second case the unknown URN is
    // skipped and the next one makes a MetadataFloat. An unknown or empty type name gives nothing.
    const Case cases[] = {
        {"\"urn:inet:quellwerk.de:node:MetadataString\"", L"MetadataString"},
        {"[ \"urn:unrecognized\" \"urn:inet:quellwerk.com:node:MetadataFloat\" ]", L"MetadataFloat"},
        {"[ \"lib.wrl#P\" \"urn:inet:vorsa.org:node:MetadataInteger\" ]", L"MetadataInteger"},
        {"\"urn:inet:quellwerk.de:node:NoSuchNode\"", nullptr},
        {"\"urn:inet:quellwerk.de:node:\"", nullptr},
        // The follower library's prefix names dampers only.
        {"\"urn:inet:followerkit.org:node:MetadataString\"", nullptr},
        {"\"urn:unrecognized\"", nullptr},
        {"\"quellwerk.de:node:MetadataString\"", nullptr},
    };
    for (const Case& c : cases) {
        Declarations world(std::string("EXTERNPROTO E [ ] ") + c.urls + "\n");
        GvExternProto* e = world.find(L"E");
        ASSERT_NE(e, nullptr) << c.urls;
        // The handle takes the new node, so it is released at the end of each pass.
        GvNodeHandle node(e->nativeNodeForUrn());
        if (c.type == nullptr) {
            EXPECT_FALSE(node) << c.urls;
        } else {
            ASSERT_TRUE(node) << c.urls;
            EXPECT_STREQ(node->typeName(), c.type);
        }
    }
}

TEST(GvExternProtoUrn, InstancesOfANativeUrnAreNativeNodes)
{
    Declarations world("EXTERNPROTO E [ ] \"urn:inet:quellwerk.de:node:MetadataString\"\n"
                       "EXTERNPROTO F [ ] \"lib.wrl#F\"\nE { } F { }\n");
    ASSERT_TRUE(world.ok) << world.input.log.all();
    // E and F each give one node, but of different kinds: E's URN is resolved while reading, so a
    // plain MetadataString takes the instance's place, while F stays an instance waiting for its
    // file.
    ASSERT_EQ(world.nodes.getCount(), 2);
    EXPECT_STREQ(world.nodes.get1Value(0)->typeName(), L"MetadataString");
    EXPECT_NE(rtCast<GvProtoInstance>(world.nodes.get1Value(1)), nullptr);
}

TEST(GvExternProtoUrn, PrefixListIsConfigurable)
{
    // A copy and not a reference, because the list is replaced on the next line and has to be put
    // back afterwards.
    const std::vector<GvNativeUrnPrefix> saved = nativeUrnPrefixes();
    // Replaces the whole list and does not add to it. The first url, which would give a
    // MetadataString with the usual prefixes, is passed over and the second gives a
    // MetadataDouble.
    setNativeUrnPrefixes({{GString(L"urn:inet:example.org:node:"), false}});
    Declarations world("EXTERNPROTO E [ ] [ \"urn:inet:quellwerk.de:node:MetadataString\" "
                       "\"urn:inet:example.org:node:MetadataDouble\" ]\n");
    GvNodeHandle node(world.find(L"E")->nativeNodeForUrn());
    // Restored before the first assertion: ASSERT_TRUE leaves the function on failure, and the
    // changed list would then stay in force for later tests.
    setNativeUrnPrefixes(saved);
    ASSERT_TRUE(node);
    EXPECT_STREQ(node->typeName(), L"MetadataDouble");
}

}  // namespace
