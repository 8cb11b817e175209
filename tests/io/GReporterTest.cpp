#include "io/GReporter.h"

#include "io/GTrace.h"
#include "support/RecordingReporter.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using testsupport::Level;
using testsupport::Record;
using testsupport::RecordingReporter;

// A reporter whose trace log exists, so that the copies the fronts trace can be read back.
class ReporterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(folder.path().empty());
        logPath = folder.file("qwtelvora-log.txt");
        std::ofstream(logPath).flush();
        setTraceLogPath(logPath.string());
    }
    void TearDown() override { setTraceLogPath(""); }

    // The messages of the trace log's lines, without their process, thread and time fields.
    std::vector<std::string> traced() const
    {
        static const std::regex form(R"(^\d+-\d+ (?:     |\d+\.\d{3}) (.*)$)");
        std::vector<std::string> out;
        std::ifstream in(logPath);
        for (std::string line; std::getline(in, line);) {
            std::smatch m;
            if (std::regex_match(line, m, form))
                out.push_back(m[1]);
        }
        return out;
    }

    RecordingReporter reporter;
    testsupport::TempFolder folder{"reporter-test"};
    fs::path logPath;
};

}

TEST_F(ReporterTest, MutedReporterDropsOnlyWarnings)
{
    reporter.setMuted(true);
    EXPECT_EQ(reportWarning(&reporter, L"careful %d", 1), -1);
    EXPECT_TRUE(reporter.records().empty());
    EXPECT_TRUE(traced().empty());

    reporter.result = 5;
    EXPECT_EQ(reportError(&reporter, L"broken %d", 2), 5);
    EXPECT_EQ(reportStatus(&reporter, L"loading"), 5);
    EXPECT_EQ(reporter.records(), (std::vector<Record>{{Level::Error, L"broken 2\n"}, {Level::Status, L"loading"}}));
    EXPECT_EQ(traced(), (std::vector<std::string>{"Reporter.Error: broken 2", "Reporter.Status: loading"}));
}

TEST_F(ReporterTest, FrontsFormatTraceAndDeliver)
{
    reporter.result = 3;
    EXPECT_EQ(reportWarning(&reporter, L"%s in %S line %d", L"Gr\u00FC\u00DFe", "world.wrl", 7), 3);
    EXPECT_EQ(reportStatus(&reporter, L"%.1f%%", 99.5), 3);
    EXPECT_EQ(reportError(&reporter, L"bad %s", L"node"), 3);
    EXPECT_EQ(reporter.records(), (std::vector<Record>{
                                     {Level::Warning, L"Gr\u00FC\u00DFe in world.wrl line 7\n"},
                                     {Level::Status, L"99.5%"},
                                     {Level::Error, L"bad node\n"},
                                 }));
    EXPECT_EQ(traced(), (std::vector<std::string>{
                            "Reporter.Warning: Gr\xC3\xBC\xC3\x9F" "e in world.wrl line 7",
                            "Reporter.Status: 99.5%",
                            "Reporter.Error: bad node",
                        }));
}

TEST_F(ReporterTest, ErrorEchoSendsTheFirst120CharactersAsStatus)
{
    reporter.setEchoErrorsAsStatus(true);
    const std::wstring text = std::wstring(100, L'a') + std::wstring(100, L'b');
    reportError(&reporter, L"%s", text.c_str());
    reportError(&reporter, L"short");
    EXPECT_EQ(reporter.records(), (std::vector<Record>{
                                     {Level::Status, text.substr(0, 120)},
                                     {Level::Error, text + L"\n"},
                                     {Level::Status, L"short"},
                                     {Level::Error, L"short\n"},
                                 }));
}

TEST_F(ReporterTest, EmptyOrOverlongMessagesAreDropped)
{
    EXPECT_EQ(reportWarning(&reporter, L""), 0);
    EXPECT_EQ(reportStatus(&reporter, L"%s", L""), 0);
    EXPECT_EQ(reportError(&reporter, nullptr), 0);
    const std::wstring tooLong(kReportBufferUnits, L'z');
    EXPECT_EQ(reportError(&reporter, L"%s", tooLong.c_str()), 0);
    EXPECT_TRUE(reporter.records().empty());
    EXPECT_TRUE(traced().empty());
    EXPECT_EQ(reportStatus(nullptr, L"nobody"), 0);
}

TEST_F(ReporterTest, LineFeedOfTheLongestMessagesReplacesTheirLastCharacter)
{
    const std::wstring longest(kReportBufferUnits - 1, L'y');       // 9,999: fits with its terminator
    const std::wstring roomForOne(kReportBufferUnits - 2, L'y');    // 9,998
    reportWarning(&reporter, L"%s", longest.c_str());
    reportError(&reporter, L"%s", roomForOne.c_str());
    EXPECT_EQ(reporter.records(), (std::vector<Record>{{Level::Warning, longest.substr(0, 9998) + L"\n"},
                                                       {Level::Error, roomForOne + L"\n"}}));
}

TEST(LiveHostCount, CountsUpAndDown)
{
    const int32_t before = liveHostCount();
    EXPECT_EQ(incrementLiveHostCount(), before + 1);
    EXPECT_EQ(decrementLiveHostCount(), before);
}

TEST(BuildDate, IsMadeOnceInTheStandardForm)
{
    const GString& first = buildDateText();
    EXPECT_EQ(&first, &buildDateText());
    const std::wstring text = first.text();
    EXPECT_TRUE(std::regex_match(text, std::wregex(LR"(^(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [ 123]\d \d{4}$)")))
        << testing::PrintToString(text);
}
