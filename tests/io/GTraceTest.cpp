#include "io/GTrace.h"

#include "platform/win32/KnownFolders.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

struct TraceLine {
    long pid = 0;
    long tid = 0;
    std::string interval;
    std::string rest;  // indentation and message
};

// Points the trace log at a private folder; the file exists only when a test creates it.
class TraceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(folder.empty());
        path = folder / "qwtelvora-log.txt";
        setTraceLogPath(path.string());
    }
    void TearDown() override
    {
        setTraceLogPath("");
        setTraceEnabled(true);
    }

    void createLog() { std::ofstream(path).flush(); }

    std::vector<std::string> rawLines() const
    {
        std::vector<std::string> lines;
        std::ifstream in(path);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    std::vector<TraceLine> lines() const
    {
        static const std::regex form(R"(^(\d+)-(\d+) (     |\d+\.\d{3}) (.*)$)");
        std::vector<TraceLine> parsed;
        for (const std::string& raw : rawLines()) {
            std::smatch m;
            EXPECT_TRUE(std::regex_match(raw, m, form)) << raw;
            if (!m.empty())
                parsed.push_back({std::stol(m[1]), std::stol(m[2]), m[3], m[4]});
        }
        return parsed;
    }

    testsupport::TempFolder temp{"trace-test"};
    const fs::path folder{temp.path()};
    fs::path path;
};

// Each thread starts at depth 0, so scenarios that change the depth run on their own thread.
template <class F>
void onFreshThread(F f)
{
    std::thread(f).join();
}

}

TEST_F(TraceTest, WritesOnlyWhileTheFileExists)
{
    traceLog("nobody listens %d", 1);
    EXPECT_FALSE(fs::exists(path));

    createLog();
    traceLog("first %d", 2);
    fs::remove(path);
    traceLog("lost %d", 3);
    EXPECT_FALSE(fs::exists(path));

    createLog();
    setTraceEnabled(false);
    traceLog("switched off");
    setTraceEnabled(true);
    traceLog("second %s", "line");
    const auto parsed = lines();
    ASSERT_EQ(parsed.size(), 1u);
    EXPECT_EQ(parsed[0].rest, "second line");
}

TEST_F(TraceTest, LineNamesProcessAndThreadAndConvertsWideText)
{
    createLog();
    long tid = 0;
    onFreshThread([&] {
        tid = ::gettid();
        traceLog("file %S, size %d, ratio %.2f", L"Gr\u00FC\u00DFe.wrl", 42, 0.5);
        traceLog("again");
    });
    const auto parsed = lines();
    ASSERT_EQ(parsed.size(), 2u);
    EXPECT_EQ(parsed[0].pid, ::getpid());
    EXPECT_EQ(parsed[0].tid, tid);
    EXPECT_EQ(parsed[0].rest, "file Gr\xC3\xBC\xC3\x9F" "e.wrl, size 42, ratio 0.50");
    EXPECT_NE(parsed[1].interval, "     ");
}

TEST_F(TraceTest, NestingIndentsPerThread)
{
    createLog();
    onFreshThread([] {
        traceLog(">>> enter %d", 1);
        traceLog("inside");
        traceLog(">>> deeper");
        traceLog("two levels");
        traceLog(">>>> not a level");
        traceLog("<<<< not a level either");
        traceLog("<<< back");
        traceLog("<<< out");
        traceLog("<<< already at the top");
        traceLog("top");
    });
    std::vector<std::string> rests;
    for (const TraceLine& line : lines())
        rests.push_back(line.rest);
    EXPECT_EQ(rests, (std::vector<std::string>{
                         ">>> enter 1",
                         "    inside",
                         "    >>> deeper",
                         "       two levels",
                         "       >>>> not a level",
                         "       <<<< not a level either",
                         "    <<< back",
                         "<<< out",
                         "<<< already at the top",
                         "top",
                     }));
}

TEST_F(TraceTest, OnlyTheUsersOwnRegularFileSwitchesTracingOn)
{
    const fs::path target = folder / "elsewhere.txt";
    std::ofstream(target).flush();
    fs::create_symlink(target, path);
    traceLog("through a link");
    EXPECT_EQ(fs::file_size(target), 0u);
    fs::remove(path);

    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    traceLog("into a pipe nobody reads");
    fs::remove(path);

    fs::create_directory(path);
    traceLog("into a folder");
    fs::remove(path);

    if (::geteuid() == 0) {
        createLog();
        ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
        traceLog("into someone else's file");
        EXPECT_EQ(fs::file_size(path), 0u);
    }
}

TEST_F(TraceTest, ConcurrentWritersNeverMixLines)
{
    createLog();
    constexpr int kThreads = 6;
    constexpr int kProcesses = 2;
    constexpr int kLinesEach = 150;
    const std::string payload(300, 'x');

    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (int i = 0; i < kLinesEach; ++i)
                traceLog("P%d %d %s", p, i, payload.c_str());
            ::_exit(0);
        }
        children.push_back(child);
    }
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kLinesEach; ++i)
                traceLog("T%d %d %s", t, i, payload.c_str());
        });
    }
    for (std::thread& th : threads)
        th.join();
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    static const std::regex message(R"(^([PT]\d) (\d+) (x+)$)");
    std::map<std::string, int> perWriter;
    const auto parsed = lines();
    ASSERT_EQ(parsed.size(), size_t((kThreads + kProcesses) * kLinesEach));
    for (const TraceLine& line : parsed) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line.rest, m, message)) << line.rest.substr(0, 80);
        EXPECT_EQ(m[3].length(), 300);
        EXPECT_EQ(std::stoi(m[2]), perWriter[m[1]]++) << "lines of one writer keep their order";
    }
    EXPECT_EQ(perWriter.size(), size_t(kThreads + kProcesses));
}

TEST(TraceLogPath, DefaultsToTheUsersStateFolder)
{
    const char* saved = std::getenv("XDG_STATE_HOME");
    const std::string savedValue = saved ? saved : "";

    ::setenv("XDG_STATE_HOME", "/home/someone/state/", 1);
    setTraceLogPath("");
    EXPECT_EQ(traceLogPath(), "/home/someone/state/qwtelvora-log.txt");

    // Only absolute folders count, as for the other per-user folders.
    ::setenv("XDG_STATE_HOME", "relative", 1);
    setTraceLogPath("");
    EXPECT_EQ(traceLogPath(), knownFolderPath(KnownFolder::Profile) + "/.local/state/qwtelvora-log.txt");

    if (saved)
        ::setenv("XDG_STATE_HOME", savedValue.c_str(), 1);
    else
        ::unsetenv("XDG_STATE_HOME");
    setTraceLogPath("");
}
