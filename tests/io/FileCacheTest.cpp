#include "io/FileCache.h"

#include "base/GFileTime.h"
#include "io/GFileInfo.h"
#include "platform/win32/FileTimes.h"
#include "platform/win32/Clock.h"
#include "platform/win32/CodePage.h"

#include "support/FolderTestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string narrow(const GString& text) { return stringToUtf8(text); }

std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

int64_t nowMicroseconds()
{
    FILETIME time{};
    GetSystemTimeAsFileTime(&time);
    return timestampFromFileTime(time);
}

// Runs a test's function on each of the cache's file steps while it lives.
class FileHookScope {
public:
    using Step = std::function<int(FileCache::FileStep, const std::string&)>;
    explicit FileHookScope(Step step) : step_(std::move(step)) { FileCache::setFileHook(&call, this); }
    ~FileHookScope()
    {
        // A running clean-up may still call in.
        FileCache::waitForCleanUp();
        FileCache::setFileHook(nullptr, nullptr);
    }
    FileHookScope(const FileHookScope&) = delete;
    FileHookScope& operator=(const FileHookScope&) = delete;

private:
    static int call(void* context, FileCache::FileStep step, const char* path)
    {
        return static_cast<FileHookScope*>(context)->step_(step, path);
    }
    Step step_;
};

// A one-way signal that a waiter gives up on after a generous time.
class Signal {
public:
    void raise()
    {
        {
            std::lock_guard<std::mutex> hold(lock_);
            raised_ = true;
        }
        changed_.notify_all();
    }
    bool wait()
    {
        std::unique_lock<std::mutex> hold(lock_);
        return changed_.wait_for(hold, std::chrono::seconds(10), [this] { return raised_; });
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool raised_ = false;
};

// The cache folder below the fresh temporary folder.
class FileCacheTest : public foldertest::HomeFolderTest {
protected:
    FileCacheTest() : HomeFolderTest("telvora-cache") {}

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(HomeFolderTest::SetUp());
        cacheFolder_ = root_ + "/tmp/cache/";
        FileCache::setStoringEnabled(true);
        FileCache::setCachingEnabled(true);
        ASSERT_TRUE(FileCache::setCacheFolder(stringFromUtf8(cacheFolder_).text()));
        // Start from an empty index: a full clean-up forgets what earlier tests stored.
        FileCache::setSizeLimits(0, 0);
        FileCache::startCleanUp();
        FileCache::waitForCleanUp();
        FileCache::setSizeLimits(FileCache::kDefaultMinimumFreeSpace, FileCache::kDefaultMaximumSize);
    }

    void TearDown() override
    {
        FileCache::waitForCleanUp();
        FileCache::setCacheFolder(L"");
        FileCache::setStoringEnabled(true);
        HomeFolderTest::TearDown();
    }

    std::string writeFile(const std::string& relative, const std::string& text) const
    {
        const std::string path = root_ + "/" + relative;
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    GString store(const wchar_t* url, const std::string& content, int64_t time)
    {
        const std::string source = writeFile("source/" + std::to_string(++sources_), content);
        GString cachePath;
        EXPECT_TRUE(FileCache::store(url, stringFromUtf8(source).text(), time, cachePath)) << narrow(GString(url));
        return cachePath;
    }

    std::string cacheFolder_;
    int sources_ = 0;
};

TEST_F(FileCacheTest, RelativeNamesKeepHostAndPathAsFolders)
{
    struct Case {
        const wchar_t* url;
        const wchar_t* name;
    };
    const Case cases[] = {
        {L"http://host/a/b.wrl", L"host/a/b.wrl"},
        {L"https://host/a", L"https_/_host/a"},
        {L"http://host/a/b.wrl?x=1/2", L"host/a/b.wrl_x=1_2"},
        {L"http://host/a/b.wrl#view", L"host/a/b.wrl"},
        {L"http://host/w.wrl?a=1#frag", L"host/w.wrl_a=1"},
        {L"http://host/a//b", L"host/a/_b"},
        {L"http://host:8080/a,b;c*<d>|e~f", L"host_8080/a_b_c__d__e_f"},
        {L"http://host\\a\\b.wrl", L"host/a/b.wrl"},
        {L"HTTP://host/a", L"HTTP_/_host/a"},
        {L"http://host/../x/./y/.../z", L"host/__/x/_/y/___/z"},
        {L"..", L"__"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(narrow(FileCache::relativeNameForUrl(c.url)), narrow(GString(c.name))) << narrow(GString(c.url));
}

TEST_F(FileCacheTest, EveryUrlMapsInsideTheCacheFolder)
{
    GString path;
    GString relative;
    ASSERT_TRUE(FileCache::cacheFileForUrl(L"http://host/a/b.wrl", path, &relative));
    EXPECT_EQ(narrow(path), cacheFolder_ + "host/a/b.wrl");
    EXPECT_EQ(narrow(relative), "host/a/b.wrl");
    EXPECT_FALSE(fs::exists(cacheFolder_ + "host")) << "mapping alone creates no folders";

    const std::string canonicalFolder = fs::canonical(cacheFolder_).string() + "/";
    for (const wchar_t* url : {L"/etc/x", L"\\x", L"../../x", L"http:///x", L"http://../../../etc/passwd",
                               L"file:///etc/passwd", L"\\\\server\\share\\x"}) {
        ASSERT_TRUE(FileCache::cacheFileForUrl(url, path)) << narrow(GString(url));
        const std::string mapped = fs::weakly_canonical(narrow(path)).string();
        EXPECT_EQ(mapped.rfind(canonicalFolder, 0), 0u) << narrow(GString(url)) << " -> " << mapped;
    }
    ASSERT_TRUE(FileCache::cacheFileForUrl(L"/etc/x", path));
    EXPECT_EQ(narrow(path), cacheFolder_ + "etc/x");

    // cachePathForUrl creates the folders on the way, still below the cache folder.
    ASSERT_TRUE(FileCache::cachePathForUrl(L"http:///x/y.wrl", path));
    EXPECT_EQ(narrow(path), cacheFolder_ + "x/y.wrl");
    EXPECT_TRUE(fs::is_directory(cacheFolder_ + "x"));
}

TEST_F(FileCacheTest, LinksInsideTheCacheNeverLeadOut)
{
    const std::string outside = root_ + "/outside";
    fs::create_directories(outside);
    // Mapped while its folder does not exist yet, a name is still checked again once the folder is a link.
    GString path;
    EXPECT_TRUE(FileCache::cacheFileForUrl(L"http://evil/x.wrl", path));
    fs::create_directory_symlink(outside, cacheFolder_ + "evil");
    EXPECT_FALSE(FileCache::cacheFileForUrl(L"http://evil/x.wrl", path));
    EXPECT_FALSE(FileCache::cachePathForUrl(L"http://evil/sub/x.wrl", path));
    GString stored;
    const std::string source = writeFile("source.wrl", "x");
    EXPECT_FALSE(FileCache::store(L"http://evil/x.wrl", stringFromUtf8(source).text(), 0, stored));
    EXPECT_TRUE(fs::is_empty(outside));
}

TEST_F(FileCacheTest, LongNamesAreCutAndKeptApart)
{
    const std::wstring longName(300, L'a');
    const std::wstring wideChars(200, L'\u00e9');  // two bytes each in UTF-8
    const GString first = FileCache::relativeNameForUrl((L"http://h/" + longName + L"1.wrl").c_str());
    const GString second = FileCache::relativeNameForUrl((L"http://h/" + longName + L"2.wrl").c_str());
    const GString third = FileCache::relativeNameForUrl((L"http://h/" + wideChars + L"/x").c_str());
    EXPECT_NE(narrow(first), narrow(second));
    for (const GString* name : {&first, &second, &third}) {
        std::stringstream parts(narrow(*name));
        for (std::string part; std::getline(parts, part, '/');)
            EXPECT_LE(part.size(), 255u) << part;
    }
    EXPECT_EQ(narrow(first).substr(0, 2), "h/");
    EXPECT_EQ(narrow(first).substr(narrow(first).size() - 4), ".wrl") << "a short extension is kept";
    EXPECT_EQ(narrow(third).substr(narrow(third).size() - 2), "/x");

    // Both can be stored side by side.
    const GString a = store((L"http://h/" + longName + L"1.wrl").c_str(), "one", 0);
    const GString b = store((L"http://h/" + longName + L"2.wrl").c_str(), "two", 0);
    EXPECT_EQ(readAll(narrow(a)), "one");
    EXPECT_EQ(readAll(narrow(b)), "two");
}

TEST_F(FileCacheTest, RefusesRootsSystemAndUserFolders)
{
    fs::create_directory_symlink("/etc", root_ + "/etc-link");
    const std::string home = root_ + "/home";
    const std::string temp = root_ + "/tmp";
    const std::vector<std::string> refused = {
        "", "   ", "C:\\", "/", "/etc", "/etc/telvora-cache", "/usr/share/telvora", "/proc", "/bin/",
        "/home", "/tmp", home, home + "/", temp, root_, root_ + "/etc-link/telvora", " /etc "};
    for (const std::string& folder : refused) {
        FileCache::setStoringEnabled(true);
        EXPECT_FALSE(FileCache::setCacheFolder(stringFromUtf8(folder).text())) << folder;
        EXPECT_FALSE(FileCache::isStoringEnabled()) << folder;
        EXPECT_TRUE(FileCache::cacheFolder().isEmpty()) << folder;
        GString path;
        EXPECT_FALSE(FileCache::cacheFileForUrl(L"http://host/a.wrl", path)) << folder;
    }
    EXPECT_FALSE(fs::exists("/etc/telvora-cache"));
    EXPECT_FALSE(fs::exists("/etc/telvora"));

    EXPECT_TRUE(FileCache::setCacheFolder(stringFromUtf8(home + "/cache").text()));
    EXPECT_EQ(narrow(FileCache::cacheFolder()), home + "/cache/");
    EXPECT_TRUE(FileCache::setCacheFolder(stringFromUtf8(" " + temp + "\\other ").text()));
    EXPECT_EQ(narrow(FileCache::cacheFolder()), temp + "/other/");
}

TEST_F(FileCacheTest, StoreCopiesIndexesAndKeepsTheResourceTime)
{
    const int64_t resourceTime = 1000000000LL * 1000000;  // 2001
    const GString path = store(L"http://host/a/b.wrl", "content", resourceTime);
    EXPECT_EQ(narrow(path), cacheFolder_ + "host/a/b.wrl");
    EXPECT_EQ(readAll(narrow(path)), "content");

    GFileInfo info;
    ASSERT_TRUE(getFileInfo(path.text(), &info));
    EXPECT_EQ(info.size, 7);
    EXPECT_EQ(info.creationTime, resourceTime);
    EXPECT_GE(info.lastWriteTime, FileCache::referenceTime()) << "the copy is as new as its store";

    int64_t time = 0;
    int64_t size = 0;
    ASSERT_TRUE(FileCache::indexedFile(path.text(), &time, &size));
    EXPECT_EQ(time, resourceTime);
    EXPECT_EQ(size, 7);

    // Storing again replaces the copy and keeps one entry with the later time.
    const int32_t count = FileCache::indexedFileCount();
    store(L"http://host/a/b.wrl", "new content", resourceTime - 5);
    EXPECT_EQ(readAll(narrow(path)), "new content");
    EXPECT_EQ(FileCache::indexedFileCount(), count);
    ASSERT_TRUE(FileCache::indexedFile(path.text(), &time, &size));
    EXPECT_EQ(time, resourceTime);
    EXPECT_EQ(size, 11);

    // A file already at its cache path stays as it is and is not indexed again.
    GString same;
    const std::string placed = cacheFolder_ + "host/placed.wrl";
    writeFile("tmp/cache/host/placed.wrl", "placed");
    EXPECT_TRUE(FileCache::store(L"http://host/placed.wrl", stringFromUtf8(placed).text(), 0, same));
    EXPECT_EQ(narrow(same), placed);
    EXPECT_FALSE(FileCache::indexedFile(same.text(), nullptr, nullptr));
}

TEST_F(FileCacheTest, StoreFailsWithoutSourceOrWhenStoringIsOff)
{
    GString path;
    EXPECT_FALSE(FileCache::store(L"http://host/x.wrl", stringFromUtf8(root_ + "/missing").text(), 0, path));
    EXPECT_FALSE(fs::exists(cacheFolder_ + "host/x.wrl"));
    for (const auto& entry : fs::directory_iterator(cacheFolder_ + "host"))
        ADD_FAILURE() << "left behind: " << entry.path();

    const std::string source = writeFile("s.wrl", "x");
    FileCache::setStoringEnabled(false);
    EXPECT_FALSE(FileCache::store(L"http://host/x.wrl", stringFromUtf8(source).text(), 0, path));
    EXPECT_TRUE(FileCache::cacheFileForUrl(L"http://host/x.wrl", path)) << "names are still given";
}

TEST_F(FileCacheTest, ConcurrentStoresLeaveOneWholeCopy)
{
    // Large enough that an unguarded copy would interleave.
    std::vector<std::string> sources;
    for (int i = 0; i < 4; ++i)
        sources.push_back(writeFile("big/" + std::to_string(i), std::string(256 * 1024, char('a' + i))));
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&sources, i] {
            for (int round = 0; round < 5; ++round) {
                GString path;
                EXPECT_TRUE(FileCache::store(L"http://host/big.wrl", stringFromUtf8(sources[size_t(i)]).text(),
                                             1000 + i, path));
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    const std::string content = readAll(cacheFolder_ + "host/big.wrl");
    ASSERT_EQ(content.size(), 256u * 1024);
    EXPECT_EQ(content.find_first_not_of(content[0]), std::string::npos) << "one source, whole";
    EXPECT_EQ(FileCache::indexedFileCount(), 1);
    int64_t time = 0;
    ASSERT_TRUE(FileCache::indexedFile(stringFromUtf8(cacheFolder_ + "host/big.wrl").text(), &time, nullptr));
    EXPECT_EQ(time, 1003);
    EXPECT_EQ(FileCache::bytesStored(), 256 * 1024);
    for (const auto& entry : fs::directory_iterator(cacheFolder_ + "host"))
        EXPECT_EQ(entry.path().filename(), "big.wrl") << "no partial copies are left";
}

TEST_F(FileCacheTest, ConcurrentStoresOfDifferentUrlsAllLand)
{
    constexpr int kThreads = 4;
    constexpr int kPerThread = 25;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        const std::string source = writeFile("many/" + std::to_string(t), std::string(size_t(1000 + t), char('a' + t)));
        threads.emplace_back([source, t] {
            for (int i = 0; i < kPerThread; ++i) {
                const std::wstring url = L"http://h/" + std::to_wstring(t) + L"/" + std::to_wstring(i);
                GString path;
                EXPECT_TRUE(FileCache::store(url.c_str(), stringFromUtf8(source).text(), 100 + i, path));
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();

    EXPECT_EQ(FileCache::indexedFileCount(), kThreads * kPerThread);
    int64_t total = 0;
    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < kPerThread; ++i) {
            const std::string path = cacheFolder_ + "h/" + std::to_string(t) + "/" + std::to_string(i);
            EXPECT_EQ(readAll(path), std::string(size_t(1000 + t), char('a' + t))) << path;
            int64_t time = 0;
            EXPECT_TRUE(FileCache::indexedFile(stringFromUtf8(path).text(), &time, nullptr)) << path;
            EXPECT_EQ(time, 100 + i) << path;
            total += 1000 + t;
        }
    }
    EXPECT_EQ(FileCache::bytesStored(), total);
}

TEST_F(FileCacheTest, ACopyDoesNotWaitForAnother)
{
    const std::string slowTarget = cacheFolder_ + "h/slow";
    Signal slowStarted;
    Signal otherStarted;
    bool sawOther = false;
    FileHookScope hook([&](FileCache::FileStep step, const std::string& path) {
        if (step != FileCache::FileStep::Copy)
            return 0;
        if (path == slowTarget) {
            slowStarted.raise();
            sawOther = otherStarted.wait();
        } else {
            otherStarted.raise();
        }
        return 0;
    });
    std::thread slow([this] { store(L"http://h/slow", "slow", 0); });
    ASSERT_TRUE(slowStarted.wait());
    store(L"http://h/other", "other", 0);
    slow.join();
    EXPECT_TRUE(sawOther) << "the second copy began while the first was still copying";
    EXPECT_EQ(readAll(slowTarget), "slow");
    EXPECT_EQ(readAll(cacheFolder_ + "h/other"), "other");
}

TEST_F(FileCacheTest, LookupsAndStoresGoOnWhileTheCleanUpDeletes)
{
    std::vector<GString> stored;
    for (int i = 0; i < 20; ++i)
        stored.push_back(store((L"http://h/old" + std::to_wstring(i)).c_str(), "old", 1000 + i));
    Signal deleting;
    Signal release;
    FileHookScope hook([&](FileCache::FileStep step, const std::string&) {
        if (step == FileCache::FileStep::Delete) {
            deleting.raise();
            release.wait();
        }
        return 0;
    });
    FileCache::setSizeLimits(0, 0);
    FileCache::startCleanUp();
    ASSERT_TRUE(deleting.wait());

    // Held inside the first deletion, the clean-up must not keep the index from others.
    std::future<void> others = std::async(std::launch::async, [&] {
        EXPECT_FALSE(FileCache::indexedFile(stored.back().text(), nullptr, nullptr)) << "taken for deletion";
        EXPECT_LE(FileCache::indexedFileCount(), 1);
        store(L"http://h/new", "new", 5000);
    });
    const bool finished = others.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    release.raise();
    others.get();
    EXPECT_TRUE(finished) << "the index waited for the deletion";
    FileCache::waitForCleanUp();

    for (const GString& path : stored)
        EXPECT_FALSE(fs::exists(narrow(path))) << narrow(path);
    EXPECT_EQ(readAll(cacheFolder_ + "h/new"), "new") << "stored during the clean-up, kept";
    EXPECT_EQ(FileCache::indexedFileCount(), 1);
    EXPECT_EQ(FileCache::bytesStored(), 3);
}

TEST_F(FileCacheTest, OutOfSpaceRetriesOnceAfterTheCleanUpHasFinished)
{
    for (int i = 0; i < 3; ++i)
        store((L"http://h/old" + std::to_wstring(i)).c_str(), "old", 1000 + i);
    const std::string target = cacheFolder_ + "h/new";
    // Each clean-up deletes every stored file: the three old ones, then the new one stored the first time.
    struct Case {
        int failures;
        bool stored;
        std::vector<std::string> steps;
    };
    const Case cases[] = {{1, true, {"copy", "delete", "delete", "delete", "copy"}},
                          {2, false, {"copy", "delete", "copy"}}};
    for (const Case& c : cases) {
        std::mutex lock;
        std::vector<std::string> steps;
        int failures = c.failures;
        FileHookScope hook([&](FileCache::FileStep step, const std::string& path) {
            if (step == FileCache::FileStep::Delete) {
                // Widens the window in which an early retry would show up before the deletion.
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                std::lock_guard<std::mutex> hold(lock);
                steps.push_back("delete");
                return 0;
            }
            std::lock_guard<std::mutex> hold(lock);
            if (path != target)
                return 0;
            steps.push_back("copy");
            return failures-- > 0 ? ENOSPC : 0;
        });
        GString path;
        const std::string source = writeFile("s.wrl", "new");
        EXPECT_EQ(FileCache::store(L"http://h/new", stringFromUtf8(source).text(), 0, path), c.stored);
        FileCache::waitForCleanUp();
        std::lock_guard<std::mutex> hold(lock);
        EXPECT_EQ(steps, c.steps) << c.failures;
    }
    EXPECT_EQ(FileCache::indexedFileCount(), 0);
}

TEST_F(FileCacheTest, FindsFreshAndStaleCopies)
{
    const GString stored = store(L"http://host/w.wrl", "w", 0);
    GString path;
    GFileInfo info;
    bool reload = true;
    ASSERT_TRUE(FileCache::findCachedFile(L"http://host/w.wrl", FileCache::referenceTime(), path, &info, reload));
    EXPECT_EQ(narrow(path), narrow(stored));
    EXPECT_FALSE(reload);

    // Once the reference time has moved past the copy, it must be fetched again.
    while (nowMicroseconds() <= info.latestTime()) {
    }
    FileCache::refreshReferenceTime();
    ASSERT_TRUE(FileCache::findCachedFile(L"http://host/w.wrl", FileCache::referenceTime(), path, &info, reload));
    EXPECT_TRUE(reload);
    // A copy stored after the refresh is fresh again.
    store(L"http://host/w.wrl", "w2", 0);
    ASSERT_TRUE(FileCache::findCachedFile(L"http://host/w.wrl", FileCache::referenceTime(), path, &info, reload));
    EXPECT_FALSE(reload);

    store(L"http://host/cgi-bin/q?x=1", "q", 0);
    ASSERT_TRUE(FileCache::findCachedFile(L"http://host/cgi-bin/q?x=1", 0, path, nullptr, reload));
    EXPECT_EQ(narrow(path), cacheFolder_ + "host/cgi-bin/q_x=1");
    EXPECT_TRUE(reload);

    EXPECT_FALSE(FileCache::findCachedFile(L"http://host/none.wrl", 0, path, nullptr, reload));
    FileCache::setCachingEnabled(false);
    EXPECT_FALSE(FileCache::findCachedFile(L"http://host/w.wrl", 0, path, nullptr, reload));
}

TEST_F(FileCacheTest, DeleteOlderThanStaysInsideTheCache)
{
    const std::string old = writeFile("tmp/cache/h/d/old.wrl", "o");
    const std::string fresh = writeFile("tmp/cache/h/d/e/fresh.wrl", "f");
    const FILETIME longAgo = fileTimeFromUnix(1000);
    ASSERT_TRUE(setFileAccessAndWriteTimes(old.c_str(), &longAgo, &longAgo));
    const int64_t cutoff = nowMicroseconds() / 1000000 - 100;

    EXPECT_TRUE(FileCache::deleteOlderThan(stringFromUtf8(cacheFolder_ + "h/").text(), cutoff));
    EXPECT_FALSE(fs::exists(old));
    EXPECT_TRUE(fs::exists(fresh));

    // Paths outside the cache are refused, also through links and climbing names.
    const std::string outsideFile = writeFile("outside/keep.txt", "k");
    fs::create_directory_symlink(root_ + "/outside", cacheFolder_ + "link");
    for (const std::string& path : {std::string("/"), root_ + "/outside/", outsideFile, cacheFolder_ + "../outside/",
                                    cacheFolder_ + "link/", cacheFolder_ + "link/keep.txt"})
        EXPECT_FALSE(FileCache::deleteOlderThan(stringFromUtf8(path).text(), 0)) << path;
    EXPECT_TRUE(fs::exists(outsideFile));

    // The link itself lies inside and goes; what it points at stays.
    EXPECT_TRUE(FileCache::deleteOlderThan(stringFromUtf8(cacheFolder_ + "link").text(), 0));
    EXPECT_FALSE(fs::exists(fs::symlink_status(cacheFolder_ + "link")));
    EXPECT_TRUE(fs::exists(outsideFile));

    // The URL "/" maps to the cache folder: everything in it goes, nothing above it.
    GString path;
    ASSERT_TRUE(FileCache::cacheFileForUrl(L"/", path));
    EXPECT_EQ(narrow(path), cacheFolder_);
    EXPECT_TRUE(FileCache::deleteOlderThan(path.text(), 0));
    EXPECT_FALSE(fs::exists(fresh));
    EXPECT_FALSE(fs::exists(cacheFolder_ + "h"));
    EXPECT_TRUE(fs::exists(outsideFile));
    EXPECT_FALSE(FileCache::deleteOlderThan(stringFromUtf8(cacheFolder_ + "none.wrl").text(), 0));
}

TEST_F(FileCacheTest, CleanUpDeletesOldestStoredFilesFirst)
{
    const GString a = store(L"http://h/a", std::string(10, 'a'), 1000);
    const GString b = store(L"http://h/b", std::string(10, 'b'), 3000);
    const GString c = store(L"http://h/c", std::string(10, 'c'), 2000);
    const std::string untracked = writeFile("tmp/cache/h/untracked", "u");
    ASSERT_EQ(FileCache::bytesStored(), 30);

    // 30 bytes stored against a limit of 15: the two oldest go.
    FileCache::setSizeLimits(0, 15);
    FileCache::startCleanUp();
    FileCache::waitForCleanUp();
    EXPECT_FALSE(fs::exists(narrow(a)));
    EXPECT_FALSE(fs::exists(narrow(c)));
    EXPECT_TRUE(fs::exists(narrow(b)));
    EXPECT_TRUE(fs::exists(untracked)) << "only files this process stored are deleted";
    EXPECT_EQ(FileCache::indexedFileCount(), 1);
    EXPECT_EQ(FileCache::bytesStored(), 10);
    EXPECT_TRUE(FileCache::indexedFile(b.text(), nullptr, nullptr));

    // Within the limits, a clean-up after a failed copy frees every stored file.
    FileCache::setSizeLimits(0, 0);
    FileCache::startCleanUp();
    FileCache::waitForCleanUp();
    EXPECT_FALSE(fs::exists(narrow(b)));
    EXPECT_EQ(FileCache::indexedFileCount(), 0);
    EXPECT_EQ(FileCache::bytesStored(), 0);
}

TEST_F(FileCacheTest, FreeSpaceIsKnownOnceAFolderIsAccepted)
{
    EXPECT_GT(freeSpace(), 0u);
    FileCache::setCacheFolder(L"");
    EXPECT_EQ(freeSpace(), 0u);
}

}  // namespace
