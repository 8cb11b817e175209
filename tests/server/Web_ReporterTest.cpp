#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/Web_Reporter.h"

namespace {

std::vector<std::string> texts(const std::vector<ConsoleLine>& lines)
{
    std::vector<std::string> out;
    for (const ConsoleLine& line : lines)
        out.push_back(line.text);
    return out;
}

// One queue in arrival order, whatever the kind.
TEST(Web_Reporter, KeepsArrivalOrderAcrossKinds)
{
    Web_Reporter reporter;
    reporter.info(L"i");
    reporter.warning(L"w1\n");
    reporter.trace(L"t");
    reporter.status(L"s");
    reporter.error(L"e\n");
    reporter.warning(L"\u00e4\n");
    EXPECT_EQ(texts(reporter.takeLines()),
              (std::vector<std::string>{"TEXT:INFO;i", "TEXT:WARNING;w1\n", "TEXT:TRACE;t", "TEXT:STATUS;s",
                                        "TEXT:ERROR;e\n", "TEXT:WARNING;\xc3\xa4\n"}));
    EXPECT_TRUE(reporter.takeLines().empty());
}

// A world that reports without end keeps only the newest lines, and the page learns how many went.
TEST(Web_Reporter, AnOverflowDropsTheOldestAndSaysSo)
{
    Web_Reporter reporter(3);
    for (int i = 0; i < 5; ++i)
        reporter.error(std::to_wstring(i).c_str());
    EXPECT_EQ(texts(reporter.takeLines()), (std::vector<std::string>{"TEXT:WARNING;2 lines dropped", "TEXT:ERROR;2",
                                                              "TEXT:ERROR;3", "TEXT:ERROR;4"}));
    reporter.info(L"next");
    EXPECT_EQ(texts(reporter.takeLines()), (std::vector<std::string>{"TEXT:INFO;next"}));
}

// A load that reports more lines than the ring holds still tells its outcome, and the count of the lines
// dropped goes to the page as kept as the outcome.
TEST(Web_Reporter, TheOutcomeIsNeverDropped)
{
    Web_Reporter reporter(3);
    reporter.warning(L"before");
    reporter.outcome(false, L"World loaded: a");
    for (int i = 0; i < 1100; ++i)
        reporter.warning(std::to_wstring(i).c_str());
    const std::vector<ConsoleLine> lines = reporter.takeLines();
    EXPECT_EQ(texts(lines), (std::vector<std::string>{"TEXT:WARNING;1099 lines dropped", "TEXT:STATUS;World loaded: a",
                                                      "TEXT:WARNING;1098", "TEXT:WARNING;1099"}));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_TRUE(lines[0].kept && lines[1].kept);
    EXPECT_FALSE(lines[2].kept);
    reporter.outcome(true, L"World not loaded: b\n");
    EXPECT_EQ(texts(reporter.takeLines()), (std::vector<std::string>{"TEXT:ERROR;World not loaded: b\n"}));
}

}  // namespace
