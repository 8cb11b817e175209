#include "io/GDownload.h"

#include "io/FileCache.h"
#include "io/GFile.h"
#include "io/GLoadSequence.h"
#include "platform/win32/CodePage.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "HttpTestSupport.h"
#include "support/FolderTestSupport.h"
#include "support/TempFolder.h"

namespace {

namespace fs = std::filesystem;
using Poco::Net::HTTPResponse;
using Poco::Net::HTTPServerRequest;
using Poco::Net::HTTPServerResponse;
using httptest::LoopbackServer;
using httptest::Seen;

std::string patternBytes(size_t count)
{
    std::string bytes(count, '\0');
    std::mt19937 random(7);
    for (char& b : bytes)
        b = char(random() & 0xFF);
    return bytes;
}

// Sends body, or the slice a "bytes=a-b" / "bytes=a-" range asks for as 206.
void sendRanged(HTTPServerRequest& request, HTTPServerResponse& response, const std::string& body)
{
    const std::string range = request.get("Range", "");
    size_t from = 0;
    size_t to = body.size() - 1;
    if (range.rfind("bytes=", 0) == 0) {
        const size_t dash = range.find('-');
        from = std::stoul(range.substr(6, dash - 6));
        if (dash + 1 < range.size())
            to = std::min<size_t>(std::stoul(range.substr(dash + 1)), body.size() - 1);
        response.setStatus(HTTPResponse::HTTP_PARTIAL_CONTENT);
        response.set("Content-Range", "bytes " + std::to_string(from) + "-" + std::to_string(to) + "/" +
                                          std::to_string(body.size()));
    }
    response.setContentType("application/zip");
    response.setContentLength(std::streamsize(to - from + 1));
    response.send().write(body.data() + from, std::streamsize(to - from + 1));
}

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Segments handed to the background loader: run at once on their own threads, or kept unstarted (a pool
// whose threads are all busy) until the test lets them run.
struct SegmentRunner {
    static inline std::mutex lock;
    static inline std::vector<std::thread> threads;
    static inline std::vector<GFile*> parked;
    static inline bool park = false;

    // As the load sequence does, without the segment's lock.
    static void run(GFile* segment)
    {
        downloadFile(*segment);
        segment->release();
    }

    static bool queue(GResourceManager*, GFile* segment, float)
    {
        segment->AddRef();
        std::lock_guard<std::mutex> hold(lock);
        if (park)
            parked.push_back(segment);
        else
            threads.emplace_back(run, segment);
        return true;
    }

    static void joinAll()
    {
        std::vector<std::thread> running;
        {
            std::lock_guard<std::mutex> hold(lock);
            running.swap(threads);
        }
        for (std::thread& t : running)
            t.join();
    }
};

class GDownloadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(folder_.empty());
        environment_.save(kEnvironment);
        for (const char* name : kEnvironment)
            setenv(name, folder_.c_str(), 1);
        setHttpTimeoutMilliseconds(3000);
        setSegmentQueue(&SegmentRunner::queue);
        SegmentRunner::park = false;
    }

    void TearDown() override
    {
        SegmentRunner::joinAll();
        setSegmentQueue(nullptr);
        setHttpTimeoutMilliseconds(kDefaultHttpTimeoutMilliseconds);
        environment_.restore();
    }

    // A file set up as load leaves it before downloading.
    GFileHolder makeFile(const std::wstring& url, const char* localName, int32_t type = 108)
    {
        GFileHolder file(new GFile());
        file->url = url.c_str();
        file->localPath = utf8ToStdWide((folder_ / localName).string()).c_str();
        file->type = type;
        file->flags = 0;
        return file;
    }

    static constexpr const char* kEnvironment[] = {"TMPDIR", "HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME",
                                                   "XDG_DATA_HOME"};

    testsupport::TempFolder temp_{"telvora-download"};
    const fs::path folder_{temp_.path()};
    foldertest::SavedEnvironment environment_;
};

TEST_F(GDownloadTest, ZipUpToOneMegabyteIsFetchedInOneRequest)
{
    const std::string body = patternBytes(1048576);
    LoopbackServer server([&](HTTPServerRequest& rq, HTTPServerResponse& rs) { sendRanged(rq, rs, body); });
    GFileHolder file = makeFile(server.url("/world.zip"), "world.zip");

    EXPECT_EQ(downloadFile(*file), 0);
    EXPECT_EQ(file->loadState, kLoadStateLoaded);
    EXPECT_EQ(file->local, 1);
    EXPECT_EQ(file->httpStatus, 200);
    EXPECT_EQ(file->contentLength, 1048576);
    EXPECT_EQ(file->archive, 0);
    ASSERT_EQ(server.seen().size(), 1u);
    EXPECT_EQ(server.seen()[0].range, "");
    EXPECT_TRUE(readFile(folder_ / "world.zip") == body);
}

TEST_F(GDownloadTest, LargerZipIsFetchedInEightParts)
{
    const std::string body = patternBytes(1048577);
    LoopbackServer server([&](HTTPServerRequest& rq, HTTPServerResponse& rs) { sendRanged(rq, rs, body); });
    GFileHolder file = makeFile(server.url("/big.zip"), "big.zip");

    EXPECT_EQ(downloadFile(*file), 0);
    EXPECT_EQ(file->loadState, kLoadStateLoaded);
    EXPECT_EQ(file->archive, 1);
    EXPECT_EQ(file->finishedSegments.load(), 7);
    SegmentRunner::joinAll();

    const std::vector<Seen> seen = server.seen();
    ASSERT_EQ(seen.size(), 8u);
    std::vector<std::string> ranges;
    for (const Seen& s : seen)
        ranges.push_back(s.range);
    std::sort(ranges.begin(), ranges.end());
    EXPECT_EQ(ranges.front(), "");
    EXPECT_NE(std::find(ranges.begin(), ranges.end(), "bytes=917504-"), ranges.end());
    EXPECT_NE(std::find(ranges.begin(), ranges.end(), "bytes=131072-262143"), ranges.end());
    EXPECT_TRUE(readFile(folder_ / "big.zip") == body);
}

// 2^32 + 100: cut to 32 bits, this length reads as 100.
constexpr int64_t kBeyondFourGigabytes = 4294967396;

TEST_F(GDownloadTest, BodyShortOfALengthAboveFourGigabytesFails)
{
    LoopbackServer server([](HTTPServerRequest&, HTTPServerResponse& rs) {
        rs.setKeepAlive(false);
        rs.setContentLength64(kBeyondFourGigabytes);
        rs.send() << std::string(100, 'k');
    });
    GFileHolder file = makeFile(server.url("/huge.kmz"), "huge.kmz", 109);
    EXPECT_EQ(downloadFile(*file), -1);
    EXPECT_EQ(file->loadState, kLoadStateFailed);
    EXPECT_EQ(file->contentLength, kBeyondFourGigabytes);
}

TEST_F(GDownloadTest, SegmentsOfABodyAboveFourGigabytesAskForExactRanges)
{
    std::mutex lock;
    std::condition_variable arrived;
    int ranged = 0;
    LoopbackServer server([&](HTTPServerRequest& rq, HTTPServerResponse& rs) {
        rs.setKeepAlive(false);
        if (!rq.get("Range", "").empty()) {
            {
                std::lock_guard<std::mutex> hold(lock);
                ++ranged;
            }
            arrived.notify_all();
            rs.setStatus(HTTPResponse::HTTP_PARTIAL_CONTENT);
            rs.setContentLength64(536870924);
            rs.send().flush();
            return;
        }
        // The whole body's headers, then (once every segment has asked) a short piece of it.
        rs.setContentType("application/zip");
        rs.setContentLength64(kBeyondFourGigabytes);
        std::ostream& out = rs.send();
        out.flush();
        std::unique_lock<std::mutex> hold(lock);
        arrived.wait_for(hold, std::chrono::seconds(10), [&] { return ranged == kDownloadSegments - 1; });
        hold.unlock();
        out << std::string(100, 'z');
    });
    GFileHolder file = makeFile(server.url("/huge.zip"), "huge.zip");
    EXPECT_EQ(downloadFile(*file), -1);
    EXPECT_EQ(file->loadState, kLoadStateFailed);
    SegmentRunner::joinAll();

    std::vector<std::string> ranges;
    for (const Seen& seen : server.seen())
        ranges.push_back(seen.range);
    std::sort(ranges.begin(), ranges.end());
    const std::vector<std::string> expected = {"",
                                               "bytes=1073741848-1610612771",
                                               "bytes=1610612772-2147483695",
                                               "bytes=2147483696-2684354619",
                                               "bytes=2684354620-3221225543",
                                               "bytes=3221225544-3758096467",
                                               "bytes=3758096468-",
                                               "bytes=536870924-1073741847"};
    EXPECT_EQ(ranges, expected);
    EXPECT_LE(fs::file_size(folder_ / "huge.zip"), 100u) << "no segment wrote anything";
}

TEST_F(GDownloadTest, SegmentsThatNeverStartAreTakenOverWithoutASecondWriter)
{
    setHttpTimeoutMilliseconds(300);
    SegmentRunner::park = true;
    const std::string body = patternBytes(1048577);
    LoopbackServer server([&](HTTPServerRequest& rq, HTTPServerResponse& rs) { sendRanged(rq, rs, body); });
    GFileHolder file = makeFile(server.url("/busy.zip"), "busy.zip");

    EXPECT_EQ(downloadFile(*file), 0);
    EXPECT_EQ(file->loadState, kLoadStateLoaded);
    EXPECT_TRUE(readFile(folder_ / "busy.zip") == body);
    const size_t requests = server.seen().size();
    EXPECT_EQ(requests, 8u);

    // The pool frees up late: the parked segments must not fetch or write anything any more.
    std::vector<GFile*> parked;
    {
        std::lock_guard<std::mutex> hold(SegmentRunner::lock);
        parked.swap(SegmentRunner::parked);
    }
    ASSERT_EQ(parked.size(), 7u);
    fs::resize_file(folder_ / "busy.zip", 0);
    for (GFile* segment : parked) {
        segment->lock();
        EXPECT_EQ(downloadFile(*segment), -1);
        EXPECT_EQ(segment->loadState, kLoadStateCancelled);
        segment->unlock();
        segment->release();
    }
    EXPECT_EQ(server.seen().size(), requests);
    EXPECT_EQ(fs::file_size(folder_ / "busy.zip"), 0u);
}

TEST_F(GDownloadTest, SegmentOfAServerIgnoringRangesFailsInsteadOfMisplacingTheBody)
{
    const std::string body = patternBytes(1048577);
    LoopbackServer server([&](HTTPServerRequest&, HTTPServerResponse& rs) {
        rs.setContentLength(std::streamsize(body.size()));
        rs.send() << body;
    });
    GFileHolder file = makeFile(server.url("/norange.zip"), "norange.zip");
    EXPECT_EQ(downloadFile(*file), -1);
    EXPECT_EQ(file->loadState, kLoadStateFailed);
    SegmentRunner::joinAll();
    EXPECT_LE(fs::file_size(folder_ / "norange.zip"), body.size());
}

void redirectChain(HTTPServerRequest& request, HTTPServerResponse& response)
{
    const std::string uri = request.getURI();
    if (uri == "/secure.zip") {
        response.redirect("https://127.0.0.1:1/secure.zip", HTTPResponse::HTTP_SEE_OTHER);
        return;
    }
    const int n = std::stoi(uri.substr(uri.rfind('/') + 1));
    if (n > 0) {
        response.redirect("/r/" + std::to_string(n - 1), HTTPResponse::HTTP_MOVED_PERMANENTLY);
        return;
    }
    response.setContentLength(4);
    response.send() << "PK!!";
}

TEST_F(GDownloadTest, RedirectsAreFollowedUpToTheLimit)
{
    LoopbackServer server(redirectChain);
    struct Case {
        const char* path;
        int32_t result;
        int32_t state;
    };
    const Case cases[] = {
        {"/r/9", 0, kLoadStateLoaded}, {"/r/10", -1, kLoadStateFailed}, {"/secure.zip", -1, kLoadStateFailed}};
    for (const Case& c : cases) {
        GFileHolder file = makeFile(server.url(c.path), "chain.zip");
        EXPECT_EQ(downloadFile(*file), c.result) << c.path;
        EXPECT_EQ(file->loadState, c.state) << c.path;
    }
    EXPECT_EQ(readFile(folder_ / "chain.zip"), "PK!!");
}

TEST_F(GDownloadTest, UrlIsNormalisedBeforeTheRequest)
{
    LoopbackServer server([](HTTPServerRequest&, HTTPServerResponse& rs) {
        rs.setContentLength(2);
        rs.send() << "ok";
    });
    std::wstring url = server.url("//a\\b//c.kmz");
    GFileHolder file = makeFile(url, "c.kmz", 109);
    EXPECT_EQ(downloadFile(*file), 0);
    ASSERT_EQ(server.seen().size(), 1u);
    EXPECT_EQ(server.seen()[0].uri, "/a/b/c.kmz");
}

TEST_F(GDownloadTest, NotModifiedKeepsTheLocalCopy)
{
    const bool caching = FileCache::isCachingEnabled();
    FileCache::setCachingEnabled(true);
    LoopbackServer server([](HTTPServerRequest& rq, HTTPServerResponse& rs) {
        if (!rq.get("If-Modified-Since", "").empty()) {
            rs.setStatus(HTTPResponse::HTTP_NOT_MODIFIED);
            rs.send();
            return;
        }
        rs.set("Last-Modified", "Sun, 06 Nov 1994 08:49:37 GMT");
        rs.setContentLength(3);
        rs.send() << "new";
    });

    GFileHolder first = makeFile(server.url("/kept.zip"), "kept.zip");
    EXPECT_EQ(downloadFile(*first), 0);
    EXPECT_EQ(first->lastModified, 784111777LL * 1000000);
    EXPECT_EQ(server.seen().at(0).ifModifiedSince, "");

    {
        std::ofstream(folder_ / "kept.zip", std::ios::binary) << "old copy";
    }
    GFileHolder second = makeFile(server.url("/kept.zip"), "kept.zip");
    const int32_t result = downloadFile(*second);
    const std::vector<Seen> seen = server.seen();
    FileCache::setCachingEnabled(caching);
    // Revalidation needs a stored resource time; without extended attributes the copy has none.
    if (seen.at(1).ifModifiedSince.empty())
        GTEST_SKIP() << "the temporary folder keeps no creation times";
    EXPECT_EQ(result, 0);
    EXPECT_EQ(second->httpStatus, 304);
    EXPECT_EQ(second->loadState, kLoadStateLoaded);
    EXPECT_EQ(second->localCopyValid, 1);
    EXPECT_EQ(readFile(folder_ / "kept.zip"), "old copy");
}

TEST_F(GDownloadTest, BrokenTransfersFailTheDownload)
{
    setHttpTimeoutMilliseconds(400);
    std::promise<void> release;
    const std::shared_future<void> released = release.get_future().share();
    LoopbackServer server([&](HTTPServerRequest& rq, HTTPServerResponse& rs) {
        const std::string uri = rq.getURI();
        if (uri == "/missing.zip") {
            rs.setStatusAndReason(HTTPResponse::HTTP_NOT_FOUND);
            rs.send();
            return;
        }
        rs.setContentLength(100000);
        std::ostream& out = rs.send();
        out << std::string(1000, 'x');
        out.flush();
        if (uri == "/stall.zip") {
            // Stops sending mid-body until the test ends.
            released.wait_for(std::chrono::seconds(20));
            return;
        }
        rs.setKeepAlive(false);
    });
    for (const char* path : {"/stall.zip", "/cut.zip", "/missing.zip"}) {
        GFileHolder file = makeFile(server.url(path), "broken.zip");
        EXPECT_EQ(downloadFile(*file), -1) << path;
        EXPECT_EQ(file->loadState, kLoadStateFailed) << path;
    }
    release.set_value();
}

TEST_F(GDownloadTest, UnwritableLocalPathFails)
{
    LoopbackServer server([](HTTPServerRequest&, HTTPServerResponse& rs) {
        rs.setContentLength(2);
        rs.send() << "ok";
    });
    GFileHolder file = makeFile(server.url("/x.zip"), "no/such/folder/x.zip");
    EXPECT_EQ(downloadFile(*file), -1);
    EXPECT_EQ(file->loadState, kLoadStateFailed);
}

// A server that sends the headers and the first part of a body, then holds the rest back until the test
// opens the gate. Only the request with gatedRange ("" for the whole body) is held; others are served.
class GatedServer {
public:
    explicit GatedServer(std::string body, std::string gatedRange = "")
        : body_(std::move(body)), gatedRange_(std::move(gatedRange)), gated_(gate_.get_future().share()),
          server_([this](HTTPServerRequest& rq, HTTPServerResponse& rs) { handle(rq, rs); })
    {
    }
    ~GatedServer() { open(); }

    std::wstring url(const std::string& path) const { return server_.url(path); }
    size_t requests() { return server_.seen().size(); }
    // True once the held response stopped mid-body (within a generous bound).
    bool waitUntilBlocked()
    {
        return blocked_.get_future().wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    }
    void open()
    {
        std::call_once(opened_, [this] { gate_.set_value(); });
    }

private:
    void handle(HTTPServerRequest& request, HTTPServerResponse& response)
    {
        const std::string range = request.get("Range", "");
        if (range != gatedRange_) {
            sendRanged(request, response, body_);
            return;
        }
        size_t from = 0;
        size_t end = body_.size();
        if (!range.empty()) {
            const size_t dash = range.find('-');
            from = std::stoul(range.substr(6, dash - 6));
            if (dash + 1 < range.size())
                end = std::stoul(range.substr(dash + 1)) + 1;
            response.setStatus(HTTPResponse::HTTP_PARTIAL_CONTENT);
        }
        response.setContentType("application/zip");
        response.setContentLength(std::streamsize(end - from));
        std::ostream& out = response.send();
        out.write(body_.data() + from, kSentFirst);
        out.flush();
        blocked_.set_value();
        gated_.wait_for(std::chrono::seconds(30));
        out.write(body_.data() + from + kSentFirst, std::streamsize(end - from - kSentFirst));
    }

    static constexpr size_t kSentFirst = 1000;
    std::string body_;
    std::string gatedRange_;
    std::promise<void> gate_;
    std::shared_future<void> gated_;
    std::promise<void> blocked_;
    std::once_flag opened_;
    LoopbackServer server_;
};

// Runs action on another thread; true when it returned within a generous bound. A call that stays blocked
// is waited for after the gate opens, so the test fails instead of hanging.
bool returnsPromptly(const std::function<void()>& action, GatedServer& server)
{
    std::future<void> done = std::async(std::launch::async, action);
    const bool prompt = done.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    server.open();
    done.wait();
    return prompt;
}

TEST_F(GDownloadTest, BlockedBodyLeavesTheFileLockFreeAndCancelEndsIt)
{
    // The held body must outlast the watchdog rather than time out.
    setHttpTimeoutMilliseconds(30000);
    struct Case {
        const char* name;
        bool throughLoad;  // the background load's path: the load sequence holds the lock around the download
        bool cancel;
    };
    const Case cases[] = {
        {"lock", false, false}, {"cancel", false, true}, {"load lock", true, false}, {"load cancel", true, true}};
    const std::string body = patternBytes(40000);
    for (const Case& c : cases) {
        GatedServer server(body);
        GFileHolder file = makeFile(server.url("/gated.zip"), "gated.zip");
        file->local = 0;
        std::future<int32_t> download = std::async(std::launch::async, [&] {
            return c.throughLoad ? file->load() : downloadFile(*file);
        });
        ASSERT_TRUE(server.waitUntilBlocked()) << c.name;

        int32_t status = 0;
        int32_t state = 0;
        const bool prompt = returnsPromptly(
            [&] {
                if (c.cancel) {
                    file->cancel();
                    return;
                }
                // The response's headers are published while the body is still on its way.
                for (int i = 0; i < 1000 && status != 200; ++i) {
                    file->lock();
                    status = file->httpStatus;
                    state = file->loadState;
                    file->unlock();
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
            },
            server);
        EXPECT_TRUE(prompt) << c.name;
        const int32_t result = download.get();
        if (c.cancel) {
            EXPECT_EQ(result, -1) << c.name;
            EXPECT_EQ(file->loadState, kLoadStateCancelled) << c.name;
        } else {
            EXPECT_EQ(status, 200) << c.name;
            EXPECT_EQ(state, kLoadStateRequested) << c.name;
            EXPECT_TRUE(readFile(folder_ / "gated.zip") == body) << c.name;
            // The load goes on to unpack the archive, which these bytes are not.
            if (!c.throughLoad) {
                EXPECT_EQ(result, 0) << c.name;
                EXPECT_EQ(file->loadState, kLoadStateLoaded) << c.name;
            }
        }
        EXPECT_EQ(server.requests(), 1u) << c.name;
    }
}

// Another thread's download holds the file's claim; a second download waits for it and acts on how it ended.
TEST_F(GDownloadTest, SecondDownloadWaitsForTheRunningOne)
{
    struct Case {
        const char* name;
        int32_t ending;  // how the running download ends; 0: it is cancelled instead
        int32_t result;
        size_t requests;
    };
    const Case cases[] = {
        {"loaded", kLoadStateLoaded, 0, 0},   // its content serves the second call
        {"failed", kLoadStateFailed, 0, 1},   // the second call downloads itself
        {"cancelled", 0, -1, 0},             // the waiting call ends at once and leaves the state to the runner
    };
    const std::string body = patternBytes(5000);
    for (const Case& c : cases) {
        LoopbackServer server([&](HTTPServerRequest& rq, HTTPServerResponse& rs) { sendRanged(rq, rs, body); });
        GFileHolder file = makeFile(server.url("/claimed.zip"), "claimed.zip");
        file->lock();
        file->downloading = 1;
        file->loadState = kLoadStateRequested;
        file->unlock();
        std::future<int32_t> second = std::async(std::launch::async, [&] { return downloadFile(*file); });
        // Time to reach its wait: while the claim is held it must not fetch anything.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_EQ(server.seen().size(), 0u) << c.name;
        if (c.ending == 0) {
            file->cancel();
        } else {
            file->lock();
            file->loadState = c.ending;
            file->downloading = 0;
            file->unlock();
        }
        ASSERT_EQ(second.wait_for(std::chrono::seconds(10)), std::future_status::ready) << c.name;
        EXPECT_EQ(second.get(), c.result) << c.name;
        EXPECT_EQ(server.seen().size(), c.requests) << c.name;
        EXPECT_EQ(file->loadState, c.ending == 0 ? kLoadStateRequested : kLoadStateLoaded) << c.name;
        if (c.requests > 0) {
            EXPECT_TRUE(readFile(folder_ / "claimed.zip") == body) << c.name;
        }
        file->lock();
        file->downloading = 0;
        file->unlock();
    }
}

TEST_F(GDownloadTest, RunningSegmentPastTheDeadlineIsWaitedForNotTakenOver)
{
    setHttpTimeoutMilliseconds(500);
    const std::string body = patternBytes(1048577);
    const std::string slowRange = httpRangeValue(downloadSegmentRange(int64_t(body.size()), 3));
    LoopbackServer server([&](HTTPServerRequest& rq, HTTPServerResponse& rs) {
        if (rq.get("Range", "") != slowRange) {
            sendRanged(rq, rs, body);
            return;
        }
        // A byte at a time, well past the parent's wait, without ever stalling long enough to time out.
        const GByteRange range = downloadSegmentRange(int64_t(body.size()), 3);
        rs.setStatus(HTTPResponse::HTTP_PARTIAL_CONTENT);
        rs.setContentLength64(range.last - range.first + 1);
        std::ostream& out = rs.send();
        int64_t at = range.first;
        for (int i = 0; i < 30; ++i, ++at) {
            out.put(body[size_t(at)]);
            out.flush();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        out.write(body.data() + at, std::streamsize(range.last + 1 - at));
    });
    GFileHolder file = makeFile(server.url("/slow.zip"), "slow.zip");

    EXPECT_EQ(downloadFile(*file), 0);
    EXPECT_EQ(file->loadState, kLoadStateLoaded);
    SegmentRunner::joinAll();
    EXPECT_EQ(server.seen().size(), 8u) << "the parent fetched a running segment's part a second time";
    EXPECT_TRUE(readFile(folder_ / "slow.zip") == body);
}

TEST_F(GDownloadTest, CancelledParentCancelsItsRunningSegments)
{
    setHttpTimeoutMilliseconds(30000);
    const std::string body = patternBytes(1048577);
    GatedServer server(body, httpRangeValue(downloadSegmentRange(int64_t(body.size()), 5)));
    GFileHolder file = makeFile(server.url("/stopped.zip"), "stopped.zip");
    std::future<int32_t> download = std::async(std::launch::async, [&] { return downloadFile(*file); });
    ASSERT_TRUE(server.waitUntilBlocked());

    EXPECT_TRUE(returnsPromptly([&] { file->cancel(); }, server));
    EXPECT_EQ(download.get(), -1);
    EXPECT_EQ(file->loadState, kLoadStateCancelled);
    SegmentRunner::joinAll();
    // Segments not started by the cancel never ask; no part is fetched a second time.
    EXPECT_LE(server.requests(), 8u);
}

TEST_F(GDownloadTest, WithoutASystemDownloadOtherTypesFail)
{
    ASSERT_EQ(systemDownloadFunction(), nullptr);
    GFileHolder file = makeFile(L"http://127.0.0.1:1/world.wrl", "world.wrl", 10);
    EXPECT_EQ(downloadFile(*file), -1);
    EXPECT_EQ(file->loadState, kLoadStateFailed);
    EXPECT_EQ(file->lastResult, -1);
    EXPECT_FALSE(fs::exists(folder_ / "world.wrl"));
}

// The built-in URL download fetches the other types, tells the file what the server answered, revalidates a
// cached copy and fails on error statuses and other schemes.
TEST_F(GDownloadTest, TheUrlDownloadFetchesOtherTypesAndTellsTheFileTheResponse)
{
    struct Installed {
        Installed() { setSystemDownloadFunction(&downloadUrlToTempFile); }
        ~Installed() { setSystemDownloadFunction(nullptr); }
    } installed;
    constexpr int64_t kModified = 784111777LL * 1000000;
    LoopbackServer server([](HTTPServerRequest& rq, HTTPServerResponse& rs) {
        if (rq.getURI() == "/gone.wrl") {
            rs.setStatus(HTTPResponse::HTTP_NOT_FOUND);
            rs.send();
        } else if (!rq.get("If-Modified-Since", "").empty()) {
            rs.setStatus(HTTPResponse::HTTP_NOT_MODIFIED);
            rs.send();
        } else {
            rs.set("Last-Modified", "Sun, 06 Nov 1994 08:49:37 GMT");
            rs.setContentType("model/vrml");
            rs.setContentLength(15);
            rs.send() << "#VRML V2.0 utf8";
        }
    });

    GFileHolder world = makeFile(server.url("/world.wrl"), "world.wrl", 10);
    EXPECT_EQ(downloadFile(*world), 0);
    EXPECT_EQ(world->loadState, kLoadStateLoaded);
    EXPECT_EQ(readFile(stdWideToUtf8(world->localPath.text())), "#VRML V2.0 utf8");
    EXPECT_EQ(world->httpStatus, 200);
    EXPECT_TRUE(world->contentType.equalsText(L"model/vrml"));
    EXPECT_EQ(world->lastModified, kModified);
    EXPECT_EQ(world->contentLength, 15);
    EXPECT_EQ(server.seen().back().ifModifiedSince, "");

    GFileHolder cached = makeFile(server.url("/world.wrl"), "cached.wrl", 10);
    cached->cacheFileTime = kModified;
    EXPECT_EQ(downloadFile(*cached), 0);
    EXPECT_EQ(server.seen().back().ifModifiedSince, "Sun, 06 Nov 1994 08:49:37 GMT");
    EXPECT_EQ(cached->httpStatus, 304);
    EXPECT_EQ(cached->localCopyValid, 1);

    struct Failing {
        std::wstring url;
        int32_t status;
    };
    for (const Failing& c : {Failing{server.url("/gone.wrl"), 404}, Failing{L"ftp://127.0.0.1:1/x.wrl", 0},
                             Failing{L"http://127.0.0.1:1/x.wrl", 0}}) {
        GFileHolder file = makeFile(c.url, "failed.wrl", 10);
        EXPECT_EQ(downloadFile(*file), -1) << stdWideToUtf8(c.url);
        EXPECT_EQ(file->loadState, kLoadStateFailed) << stdWideToUtf8(c.url);
        EXPECT_EQ(file->httpStatus, c.status) << stdWideToUtf8(c.url);
    }
}

TEST(GDownloadSegments, RangesTileTheBodyAndNameTheirBytes)
{
    struct Case {
        int64_t length;
        int32_t index;
        const char* header;
    };
    const Case cases[] = {
        {1048577, 1, "bytes=131072-262143"},
        {1048577, 7, "bytes=917504-"},
        {kBeyondFourGigabytes, 4, "bytes=2147483696-2684354619"},
        {kBeyondFourGigabytes, 7, "bytes=3758096468-"},
        {1099511627776, 5, "bytes=687194767360-824633720831"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(httpRangeValue(downloadSegmentRange(c.length, c.index)), c.header) << c.length;
        // Each segment starts where the one before ended; only the last runs open to the end.
        int64_t next = 0;
        for (int32_t j = 0; j < kDownloadSegments; ++j) {
            const GByteRange range = downloadSegmentRange(c.length, j);
            EXPECT_EQ(range.first, next) << c.length << " segment " << j;
            EXPECT_EQ(range.last < 0, j == kDownloadSegments - 1) << c.length << " segment " << j;
            next = range.last + 1;
        }
    }
}

TEST(GDownloadErrorNames, TableAndUnknown)
{
    EXPECT_STREQ(downloadErrorName(HRESULT(0x800C0002u)), L"Invalid url");
    EXPECT_STREQ(downloadErrorName(HRESULT(0x800C0007u)), L"Data not available");
    EXPECT_STREQ(downloadErrorName(HRESULT(0x800C000Bu)), L"Connection timeout");
    EXPECT_STREQ(downloadErrorName(HRESULT(0x800C0010u)), L"Cannot instantiate object");
    EXPECT_STREQ(downloadErrorName(HRESULT(0x800C0001u)), L"unknown");
    EXPECT_STREQ(downloadErrorName(HRESULT(0x800C0011u)), L"unknown");
    EXPECT_STREQ(downloadErrorName(E_FAIL), L"unknown");
}

TEST(GDownloadBinding, ProgressStatusAndAbort)
{
    GFileHolder file(new GFile());
    file->flags = kFileFetchNewest;
    GFileHolder second(file.get());  // somebody besides the binding holds the file

    EXPECT_EQ(fileOnProgress(*file, 5, 10, kBindStatusDownloading, L"part"), S_OK);
    float fraction = 0;
    EXPECT_EQ(file->getProgress(&fraction), S_OK);
    EXPECT_FLOAT_EQ(fraction, 0.5f);
    EXPECT_TRUE(file->statusText.equalsText(L"part"));
    EXPECT_EQ(fileOnProgress(*file, 0, 0, kBindStatusMimeTypeAvailable, L"application/zip"), S_OK);
    EXPECT_TRUE(file->contentType.equalsText(L"application/zip"));
    EXPECT_TRUE(file->statusText.equalsText(L"part"));  // an unnamed code keeps the status text

    uint32_t bindFlags = 0;
    EXPECT_EQ(fileGetBindInfo(*file, &bindFlags, nullptr), S_OK);
    EXPECT_EQ(bindFlags, kBindFlagGetNewestVersion);

    EXPECT_EQ(fileOnResponse(*file, 304, L"HTTP/1.1 304\r\n", nullptr, nullptr), S_OK);
    EXPECT_EQ(file->httpStatus, 304);

    wchar_t* headers = reinterpret_cast<wchar_t*>(1);
    EXPECT_EQ(fileBeginningTransaction(*file, L"u", L"", 0, &headers), S_OK);
    EXPECT_EQ(headers, nullptr);
    file->cacheFileTime = 784111777LL * 1000000;
    EXPECT_EQ(fileBeginningTransaction(*file, L"u", L"", 0, &headers), S_OK);
    ASSERT_NE(headers, nullptr);
    EXPECT_STREQ(headers, L"If-Modified-Since: Sun, 06 Nov 1994 08:49:37 GMT\r\n");
    SysFreeString(headers);

    second.reset();  // only the binding's reference is left
    EXPECT_EQ(fileOnProgress(*file, 6, 10, kBindStatusDownloading, L"part"), E_ABORT);
    EXPECT_EQ(fileOnProgress(*file, 6, 10, 99, L"other"), S_OK);

    GFileHolder third(file.get());
    file->cancel();
    EXPECT_EQ(fileOnProgress(*file, 7, 10, kBindStatusDownloading, L"part"), E_ABORT);
    EXPECT_EQ(fileOnResponse(*file, 200, L"", nullptr, nullptr), E_ABORT);
    EXPECT_EQ(fileBeginningTransaction(*file, L"u", L"", 0, nullptr), E_ABORT);
}

}  // namespace
