#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/Web_Reporter.h"

namespace {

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
    EXPECT_EQ(reporter.takeLines(),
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
    EXPECT_EQ(reporter.takeLines(), (std::vector<std::string>{"TEXT:WARNING;2 lines dropped", "TEXT:ERROR;2",
                                                              "TEXT:ERROR;3", "TEXT:ERROR;4"}));
    reporter.info(L"next");
    EXPECT_EQ(reporter.takeLines(), (std::vector<std::string>{"TEXT:INFO;next"}));
}

}  // namespace
