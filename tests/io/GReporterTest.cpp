#include "io/GReporter.h"

#include "io/GTrace.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Keeps every message it receives, in order, tagged by kind.
class RecordingReporter : public GReporter {
public:
    int32_t warning(const wchar_t* text) override { return record(L"warning", text); }
    int32_t status(const wchar_t* text) override { return record(L"status", text); }
    int32_t error(const wchar_t* text) override { return record(L"error", text); }
    int32_t info(const wchar_t* text) override { return record(L"info", text); }
    int32_t trace(const wchar_t* text) override { return record(L"trace", text); }
    void showConsole(bool, int32_t) override {}
    bool isConsoleShown() override { return false; }

    struct Message {
        std::wstring kind;
        std::wstring text;
        bool operator==(const Message&) const = default;
    };
    std::vector<Message> messages;
    int32_t result = 0;

private:
    int32_t record(const wchar_t* kind, const wchar_t* text)
    {
        messages.push_back({kind, text});
        return result;
    }
};

void PrintTo(const RecordingReporter::Message& m, std::ostream* os)
{
    *os << testing::PrintToString(m.kind) << ":" << testing::PrintToString(m.text);
}

// A reporter whose trace log exists, so that the copies the fronts trace can be read back.
class ReporterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "reporter-test-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        logPath = folder / "qwtelvora-log.txt";
        std::ofstream(logPath).flush();
        setTraceLogPath(logPath.string());
    }
    void TearDown() override
    {
        setTraceLogPath("");
        fs::remove_all(folder);
    }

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
    fs::path folder;
    fs::path logPath;
};

using Message = RecordingReporter::Message;

}

TEST_F(ReporterTest, MutedReporterDropsOnlyWarnings)
{
    reporter.setMuted(true);
    EXPECT_EQ(reportWarning(&reporter, L"careful %d", 1), -1);
    EXPECT_TRUE(reporter.messages.empty());
    EXPECT_TRUE(traced().empty());

    reporter.result = 5;
    EXPECT_EQ(reportError(&reporter, L"broken %d", 2), 5);
    EXPECT_EQ(reportStatus(&reporter, L"loading"), 5);
    EXPECT_EQ(reporter.messages, (std::vector<Message>{{L"error", L"broken 2\n"}, {L"status", L"loading"}}));
    EXPECT_EQ(traced(), (std::vector<std::string>{"Reporter.Error: broken 2", "Reporter.Status: loading"}));
}

TEST_F(ReporterTest, FrontsFormatTraceAndDeliver)
{
    reporter.result = 3;
    EXPECT_EQ(reportWarning(&reporter, L"%s in %S line %d", L"Gr\u00FC\u00DFe", "world.wrl", 7), 3);
    EXPECT_EQ(reportStatus(&reporter, L"%.1f%%", 99.5), 3);
    EXPECT_EQ(reportError(&reporter, L"bad %s", L"node"), 3);
    EXPECT_EQ(reporter.messages, (std::vector<Message>{
                                     {L"warning", L"Gr\u00FC\u00DFe in world.wrl line 7\n"},
                                     {L"status", L"99.5%"},
                                     {L"error", L"bad node\n"},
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
    EXPECT_EQ(reporter.messages, (std::vector<Message>{
                                     {L"status", text.substr(0, 120)},
                                     {L"error", text + L"\n"},
                                     {L"status", L"short"},
                                     {L"error", L"short\n"},
                                 }));
}

TEST_F(ReporterTest, EmptyOrOverlongMessagesAreDropped)
{
    EXPECT_EQ(reportWarning(&reporter, L""), 0);
    EXPECT_EQ(reportStatus(&reporter, L"%s", L""), 0);
    EXPECT_EQ(reportError(&reporter, nullptr), 0);
    const std::wstring tooLong(kReportBufferUnits, L'z');
    EXPECT_EQ(reportError(&reporter, L"%s", tooLong.c_str()), 0);
    EXPECT_TRUE(reporter.messages.empty());
    EXPECT_TRUE(traced().empty());
    EXPECT_EQ(reportStatus(nullptr, L"nobody"), 0);
}

TEST_F(ReporterTest, LineFeedOfTheLongestMessagesReplacesTheirLastCharacter)
{
    const std::wstring longest(kReportBufferUnits - 1, L'y');       // 9,999: fits with its terminator
    const std::wstring roomForOne(kReportBufferUnits - 2, L'y');    // 9,998
    reportWarning(&reporter, L"%s", longest.c_str());
    reportError(&reporter, L"%s", roomForOne.c_str());
    ASSERT_EQ(reporter.messages.size(), 2u);
    EXPECT_EQ(reporter.messages[0].text, longest.substr(0, 9998) + L"\n");
    EXPECT_EQ(reporter.messages[1].text, roomForOne + L"\n");
}

TEST(CurrentReporter, IsOneProcessWidePointer)
{
    class Silent : public GReporter {
        int32_t warning(const wchar_t*) override { return 0; }
        int32_t status(const wchar_t*) override { return 0; }
        int32_t error(const wchar_t*) override { return 0; }
        int32_t info(const wchar_t*) override { return 0; }
        int32_t trace(const wchar_t*) override { return 0; }
        void showConsole(bool, int32_t) override {}
        bool isConsoleShown() override { return false; }
    } silent;
    EXPECT_EQ(currentReporter(), nullptr);
    setCurrentReporter(&silent);
    EXPECT_EQ(currentReporter(), &silent);
    setCurrentReporter(nullptr);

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
