// telvora-service with two worker processes: sessions spread over the workers, a page joins a session of
// the other worker, a worker that dies (killed, or past its memory limit) closes only its own pages, an idle
// worker is replaced by a fresh one, and the service's end ends the workers. With one process, a session
// past its memory closes alone.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "server/HeapTrim.h"
#include "server/WorkerPool.h"
#include "support/TelvoraServiceClient.h"
#include "support/TempFolder.h"
#include "vrml/FieldTestSupport.h"

namespace {

namespace fs = std::filesystem;
using servicetest::commandMessage;
using servicetest::Page;
using servicetest::ServiceProcess;

constexpr const char* kPoolBoxWorld = "#VRML V2.0 utf8\nShape { geometry Box { } }\n";
constexpr const char* kPoolAnimatedWorld =
    "#VRML V2.0 utf8\n"
    "DEF T Transform { children Shape { geometry Box { } } }\n"
    "DEF Clock TimeSensor { loop TRUE cycleInterval 2 }\n"
    "DEF Mover PositionInterpolator { key [ 0 1 ] keyValue [ -1 0 0 1 0 0 ] }\n"
    "ROUTE Clock.fraction_changed TO Mover.set_fraction\n"
    "ROUTE Mover.value_changed TO T.set_translation\n";

// The file's text; empty when it cannot be read, as when its process ends while it is read (ESRCH).
std::string readProcFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    try {
        return std::string(std::istreambuf_iterator<char>(in), {});
    } catch (const std::ios_base::failure&) {
        return {};
    }
}

// Whether the process is gone or only waits to be reaped.
bool processEnded(pid_t pid)
{
    const std::string stat = readProcFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    return stat.empty() || (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z');
}

template <typename Condition>
bool poolEventually(Condition condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(servicetest::kTimeoutSeconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

class WorkerPoolService : public ::testing::Test {
protected:
    void SetUp() override { startService(""); }

    void startService(const std::string& moreSettings)
    {
        const std::string settings = folder.path() + "/pool.properties";
        std::ofstream(settings) << "Service.workers=2\n" << moreSettings;
        service = std::make_unique<ServiceProcess>(folder.path(), "0", settings);
        ASSERT_NE(service->port(), 0);
    }

    // Opens a page, hands it the world (the box world by default) and waits for its first frame; the
    // session's id.
    std::string openWithWorld(Page& page, const char* world = kPoolBoxWorld)
    {
        const std::optional<std::string> hello = page.receiveStartingWith("SESSION:");
        if (!hello || hello->size() < 44)
            return "";
        page.send(commandMessage(R"({"0":"MAINFILE","1":"http://example.test/","2":"box.wrl","3":"","4":""})",
                                 world));
        return page.receiveFrame().ok ? hello->substr(8, 36) : "";
    }

    // Opens two pages with the box world: their sessions' ids, or empty ones unless both draw, each in a
    // worker of its own.
    std::pair<std::string, std::string> openApart(Page& first, Page& second)
    {
        const std::string a = openWithWorld(first);
        const std::string b = openWithWorld(second);
        if (a.empty() || b.empty() || workerOf(a) == 0 || workerOf(b) == 0 || workerOf(a) == workerOf(b))
            return {};
        return {a, b};
    }

    // The worker (1 or 2) whose cache holds the files of the session; 0 when none does.
    int workerOf(const std::string& id) const
    {
        for (int worker = 1; worker <= 2; ++worker) {
            if (fs::exists(folder.path() + "/tmp/Library/Caches/com.quellwerk.telvora/worker-" +
                           std::to_string(worker) + "/~" + id))
                return worker;
        }
        return 0;
    }

    // The process of worker n of the service; -1 when it has none. The list of children may miss one while
    // another starts or ends: a check that a worker stays asks until it has an answer.
    pid_t workerProcess(int worker) const
    {
        const std::string self = std::to_string(service->pid());
        std::istringstream children(readProcFile("/proc/" + self + "/task/" + self + "/children"));
        const std::string title = "telvora-service worker " + std::to_string(worker) + '\0';
        for (pid_t child = 0; children >> child;) {
            if (readProcFile("/proc/" + std::to_string(child) + "/cmdline").starts_with(title))
                return child;
        }
        return -1;
    }

    testsupport::TempFolder folder{"telvora-pool"};
    std::unique_ptr<ServiceProcess> service;
};

TEST_F(WorkerPoolService, SessionsSpreadOverTheWorkers)
{
    Page first(service->port());
    Page second(service->port());
    EXPECT_FALSE(openApart(first, second).first.empty());
}

// The page moves to the owner's worker with what it sent right behind the join, and goes on there.
TEST_F(WorkerPoolService, APageJoinsASessionOfTheOtherWorker)
{
    Page owner(service->port());
    Page viewer(service->port());
    const auto [id, own] = openApart(owner, viewer);
    ASSERT_FALSE(id.empty());

    viewer.send(commandMessage(R"({"0":"SHARE_SESSION","1":")" + id + R"("})"));
    viewer.send(commandMessage(R"({"0":"VERSION","1":41})"));
    EXPECT_EQ(viewer.receiveStartingWith("SESSION_SHARED"), "SESSION_SHARED");
    EXPECT_EQ(viewer.receiveStartingWith("RETURN:"), "RETURN:41;8.300");
    EXPECT_TRUE(poolEventually([&, own = own] { return workerOf(own) == 0; }));

    // The session's file requests go to its viewer, and the viewer's questions reach the session.
    owner.send(commandMessage(R"({"0":"MAINFILE","1":"http://example.test/","2":"w.wrl","3":"","4":""})",
                              "#VRML V2.0 utf8\nInline { url \"part.wrl\" }\n"));
    EXPECT_EQ(viewer.receiveStartingWith("LOADURL:"), "LOADURL:http://example.test/part.wrl");
    viewer.send(commandMessage(R"({"0":"getNodeEventOut","1":"X","2":"y","3":42})"));
    EXPECT_EQ(owner.receiveStartingWith("RETURN:42;"), "RETURN:42;undefined");
}

TEST_F(WorkerPoolService, AWorkerThatDiesClosesOnlyItsPages)
{
    Page lost(service->port());
    Page kept(service->port());
    const std::string a = openWithWorld(lost);
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(openWithWorld(kept).empty());
    const int worker = workerOf(a);
    const pid_t process = workerProcess(worker);
    ASSERT_GT(process, 0);
    kill(process, SIGKILL);
    EXPECT_EQ(lost.receiveCloseCode(), 1011);

    kept.send(commandMessage(R"({"0":"VERSION","1":7})"));
    EXPECT_EQ(kept.receiveStartingWith("RETURN:"), "RETURN:7;8.300");
    Page next(service->port());
    EXPECT_FALSE(openWithWorld(next).empty());
    // The worker comes back.
    EXPECT_TRUE(poolEventually([&] {
        const pid_t restarted = workerProcess(worker);
        return restarted > 0 && restarted != process;
    }));
}

// The sanitizer's shadow memory counts as data: there no data segment can be bounded.
#ifndef TELVORA_HEAP_IS_SANITIZED
// Hands the page an 8 KB world of four million heights, whose grid takes well over a gigabyte to draw.
void sendHugeGrid(Page& page)
{
    constexpr int kSide = 2000;
    std::string grid = "#VRML V2.0 utf8\nShape { geometry ElevationGrid { xDimension " + std::to_string(kSide) +
                       " zDimension " + std::to_string(kSide) + " height [";
    for (int i = 0; i < kSide * kSide; ++i)
        grid += "0 ";
    grid += "] } }\n";
    ASSERT_TRUE(page.receiveStartingWith("SESSION:"));
    const std::string world = commandMessage(
        R"({"0":"MAINFILE","1":"http://example.test/","2":"grid.wrl.gz","3":"","4":""})", fieldtest::gzipped(grid));
    page.send(commandMessage(R"({"0":"COMMANDSIZE","1":)" + std::to_string(world.size()) + "}"));
    page.send(world);
}

// Each worker may take 1 GiB of data and each world far more: a world whose first frame needs more than its
// worker has ends that worker alone.
class MemoryBoundWorkerPool : public WorkerPoolService {
protected:
    void SetUp() override { startService("Service.workerMemoryLimit=1073741824\nBrowser.memoryLimit=68719476736\n"); }
};

TEST_F(MemoryBoundWorkerPool, AWorkerPastItsLimitEndsAloneAndANewPageIsServed)
{
    Page kept(service->port());
    const std::string keptId = openWithWorld(kept, kPoolAnimatedWorld);
    ASSERT_FALSE(keptId.empty());
    const pid_t keptProcess = workerProcess(workerOf(keptId));
    const pid_t otherProcess = workerProcess(3 - workerOf(keptId));
    ASSERT_GT(otherProcess, 0);

    Page hostile(service->port());
    sendHugeGrid(hostile);
    EXPECT_EQ(hostile.receiveCloseCode(), 1011);
    EXPECT_TRUE(poolEventually([&] { return processEnded(otherProcess); }));

    // A new page is served while the ended worker starts again, and the animated box in the other worker
    // draws on.
    Page next(service->port());
    EXPECT_FALSE(openWithWorld(next).empty());
    EXPECT_TRUE(poolEventually([&] { return workerProcess(workerOf(keptId)) == keptProcess; }));
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(kept.receiveFrame().ok);
}

// One process for every session, bounded to 1.5 GiB of data from outside: a session whose frame needs more
// gets close 1011 with its reason, and the service goes on with the other page and new ones.
TEST(SingleProcessService, ASessionOutOfMemoryClosesAloneAndTheServiceGoesOn)
{
    testsupport::TempFolder folder{"telvora-single"};
    const std::string settings = folder.path() + "/single.properties";
    std::ofstream(settings) << "Service.workers=1\nBrowser.memoryLimit=68719476736\n";
    ServiceProcess service(folder.path(), "0", settings);
    ASSERT_NE(service.port(), 0);
    const rlimit data{rlim_t{3} << 29, rlim_t{3} << 29};
    ASSERT_EQ(prlimit(service.pid(), RLIMIT_DATA, &data, nullptr), 0);

    Page kept(service.port());
    ASSERT_TRUE(kept.receiveStartingWith("SESSION:"));
    kept.send(commandMessage(R"({"0":"MAINFILE","1":"http://example.test/","2":"box.wrl","3":"","4":""})",
                             kPoolAnimatedWorld));
    ASSERT_TRUE(kept.receiveFrame().ok);
    Page hostile(service.port());
    sendHugeGrid(hostile);
    EXPECT_EQ(hostile.receiveCloseCode(), 1011);

    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(kept.receiveFrame().ok);
    Page next(service.port());
    ASSERT_TRUE(next.receiveStartingWith("SESSION:"));
    next.send(commandMessage(R"({"0":"MAINFILE","1":"http://example.test/","2":"box.wrl","3":"","4":""})",
                             kPoolBoxWorld));
    EXPECT_TRUE(next.receiveFrame().ok);
}
#endif

// A 150-byte world asking for a texture of 16384x16384 (or the device's largest) gets its one refusal and draws without it, in a
// worker that goes on; the animated box in the other worker keeps its frames.
TEST_F(WorkerPoolService, AWorldPastItsMemoryLimitIsRefusedWhileAnotherPageDraws)
{
    Page kept(service->port());
    Page hostile(service->port());
    const auto [keptId, hostileId] = openApart(kept, hostile);
    ASSERT_FALSE(keptId.empty());
    const pid_t processes[] = {workerProcess(workerOf(keptId)), workerProcess(workerOf(hostileId))};
    kept.send(commandMessage(R"({"0":"MAINFILE","1":"http://example.test/","2":"animated.wrl","3":"","4":""})",
                             kPoolAnimatedWorld));
    hostile.send(commandMessage(
        R"({"0":"MAINFILE","1":"http://example.test/","2":"composite.wrl","3":"","4":""})",
        "#VRML V2.0 utf8\nShape { appearance Appearance { texture CompositeTexture3D { pixelWidth 16384 "
        "pixelHeight 16384 } } geometry Box { } }\n"));
    const std::optional<std::string> refusal = hostile.receiveStartingWith("TEXT:ERROR;CompositeTexture3D");
    ASSERT_TRUE(refusal.has_value());
    // The size asked for is held to the device's largest texture first: 16384 on OpenGL, 8192 on Direct3D 9.
    EXPECT_TRUE(refusal->find("at line 2: 2.0 GiB for a 16384x16384 texture passes the world's memory limit") !=
                    std::string::npos ||
                refusal->find("at line 2: 512 MB for a 8192x8192 texture passes the world's memory limit") !=
                    std::string::npos)
        << *refusal;
    // The world is still: its frame may have come before the message.
    EXPECT_TRUE(hostile.currentFrame().ok);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(kept.receiveFrame().ok);
    EXPECT_EQ(workerProcess(workerOf(keptId)), processes[0]);
    EXPECT_EQ(workerProcess(workerOf(hostileId)), processes[1]);
}

// ps shows each worker by its number, and the program's name for its threads.
TEST_F(WorkerPoolService, WorkersShowInPsByNumber)
{
    for (int worker = 1; worker <= 2; ++worker) {
        ASSERT_TRUE(poolEventually([&] { return workerProcess(worker) > 0; })) << worker;
        const std::string process = "/proc/" + std::to_string(workerProcess(worker));
        const std::string line = readProcFile(process + "/cmdline");
        EXPECT_EQ(line.substr(0, line.find('\0')), "telvora-service worker " + std::to_string(worker));
        EXPECT_EQ(readProcFile(process + "/comm"), "telvora-service\n");
    }
}

// The inode of the socket listening on 127.0.0.1:port; 0 when there is none.
uint64_t listeningInode(uint16_t port)
{
    std::istringstream table(readProcFile("/proc/net/tcp"));
    std::string line;
    std::getline(table, line);
    char local[16];
    std::snprintf(local, sizeof(local), "0100007F:%04X", port);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, address, remote, state, queues, timer, retransmits, user, timeout;
        uint64_t inode = 0;
        fields >> slot >> address >> remote >> state >> queues >> timer >> retransmits >> user >> timeout >> inode;
        if (address == local && state == "0A")
            return inode;
    }
    return 0;
}

// A worker, made from the service's own process, keeps none of its descriptors but the two it is handed:
// not the listening socket, which would keep the port open past the service's end.
TEST_F(WorkerPoolService, WorkersHoldNoneOfTheServicesDescriptors)
{
    const uint64_t inode = listeningInode(static_cast<uint16_t>(service->port()));
    ASSERT_NE(inode, 0u);
    const std::string listening = "socket:[" + std::to_string(inode) + "]";
    for (int worker = 1; worker <= 2; ++worker) {
        ASSERT_TRUE(poolEventually([&] { return workerProcess(worker) > 0; })) << worker;
        const std::string folder = "/proc/" + std::to_string(workerProcess(worker)) + "/fd";
        std::error_code error;
        for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
            const std::string target = fs::read_symlink(entry.path(), error).string();
            EXPECT_NE(target, listening) << "worker " << worker << " descriptor " << entry.path().filename();
        }
    }
}

TEST_F(WorkerPoolService, TheServicesEndEndsTheWorkers)
{
    Page page(service->port());
    ASSERT_FALSE(openWithWorld(page).empty());
    const pid_t workers[] = {workerProcess(1), workerProcess(2)};
    ASSERT_GT(workers[0], 0);
    ASSERT_GT(workers[1], 0);
    EXPECT_EQ(service->terminate(SIGTERM), 0);
    EXPECT_EQ(page.receiveCloseCode(), 1001);
    EXPECT_TRUE(processEnded(workers[0]));
    EXPECT_TRUE(processEnded(workers[1]));

    // Killed without a word, the service still takes its workers with it.
    service = std::make_unique<ServiceProcess>(folder.path(), "0", folder.path() + "/pool.properties");
    ASSERT_NE(service->port(), 0);
    ASSERT_TRUE(poolEventually([&] { return workerProcess(1) > 0 && workerProcess(2) > 0; }));
    const pid_t orphans[] = {workerProcess(1), workerProcess(2)};
    service->terminate(SIGKILL);
    EXPECT_TRUE(poolEventually([&] { return processEnded(orphans[0]) && processEnded(orphans[1]); }));
}

// Workers are retired one second after their last connection.
class RetiringWorkerPool : public WorkerPoolService {
protected:
    void SetUp() override { startService("Service.workerIdleSeconds=1\n"); }

    // Waits until worker n runs in another process than before.
    bool replaced(int worker, pid_t before)
    {
        return poolEventually([&] {
            const pid_t now = workerProcess(worker);
            return now > 0 && now != before;
        });
    }
};

TEST_F(RetiringWorkerPool, AnIdleWorkerIsReplacedAndOneHoldingAPageIsKept)
{
    auto closed = std::make_unique<Page>(service->port());
    Page kept(service->port());
    const auto [closedId, keptId] = openApart(*closed, kept);
    ASSERT_FALSE(keptId.empty());
    const int idle = workerOf(closedId);
    const pid_t idleProcess = workerProcess(idle);
    const pid_t keptProcess = workerProcess(workerOf(keptId));
    closed->close();
    closed.reset();

    EXPECT_TRUE(replaced(idle, idleProcess));
    // The page open all along, past the idle time, keeps its worker and its frames.
    EXPECT_EQ(workerProcess(workerOf(keptId)), keptProcess);
    kept.send(commandMessage(R"({"0":"SCREENSIZE","1":200,"2":150})"));
    const jpegtest::Image resized = kept.receiveFrame();
    ASSERT_TRUE(resized.ok);
    EXPECT_EQ(resized.width, 200);
    Page next(service->port());
    EXPECT_FALSE(openWithWorld(next).empty());
}

// The viewer leaves its worker idle, which is replaced; the session's worker, holding both pages, stays, and
// a page of the fresh worker joins the session there.
TEST_F(RetiringWorkerPool, SharedSessionsOutliveTheRetiredWorker)
{
    Page owner(service->port());
    Page viewer(service->port());
    const auto [id, own] = openApart(owner, viewer);
    ASSERT_FALSE(id.empty());
    const int left = workerOf(own);
    const pid_t leftProcess = workerProcess(left);
    const pid_t ownerProcess = workerProcess(workerOf(id));
    viewer.send(commandMessage(R"({"0":"SHARE_SESSION","1":")" + id + R"("})"));
    ASSERT_EQ(viewer.receiveStartingWith("SESSION_SHARED"), "SESSION_SHARED");

    EXPECT_TRUE(replaced(left, leftProcess));
    EXPECT_EQ(workerProcess(workerOf(id)), ownerProcess);
    viewer.send(commandMessage(R"({"0":"VERSION","1":5})"));
    EXPECT_EQ(viewer.receiveStartingWith("RETURN:"), "RETURN:5;8.300");
    Page late(service->port());
    ASSERT_TRUE(late.receiveStartingWith("SESSION:"));
    late.send(commandMessage(R"({"0":"SHARE_SESSION","1":")" + id + R"("})"));
    EXPECT_EQ(late.receiveStartingWith("SESSION_SHARED"), "SESSION_SHARED");
    owner.send(commandMessage(R"({"0":"MAINFILE","1":"http://example.test/","2":"w.wrl","3":"","4":""})",
                              "#VRML V2.0 utf8\nInline { url \"part.wrl\" }\n"));
    EXPECT_EQ(late.receiveStartingWith("LOADURL:"), "LOADURL:http://example.test/part.wrl");
}

}  // namespace
