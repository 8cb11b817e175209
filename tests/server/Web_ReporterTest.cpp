#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <Poco/Exception.h>

#include "server/Web_Reporter.h"

namespace {

std::vector<std::string> drainAll(Web_Reporter& reporter)
{
    std::vector<std::string> lines;
    reporter.drain([&](const std::string& line) { lines.push_back(line); });
    return lines;
}

// Levels leave in the fixed order error, warning, status, trace, info; each level keeps arrival order.
TEST(Web_Reporter, DrainsByLevelThenArrival)
{
    Web_Reporter reporter;
    reporter.info(L"i");
    reporter.warning(L"w1\n");
    reporter.trace(L"t");
    reporter.status(L"s");
    reporter.warning(L"w2\n");
    reporter.error(L"e\n");
    EXPECT_EQ(drainAll(reporter), (std::vector<std::string>{"TEXT:ERROR;e\n", "TEXT:WARNING;w1\n",
                                                             "TEXT:WARNING;w2\n", "TEXT:STATUS;s", "TEXT:TRACE;t",
                                                             "TEXT:INFO;i"}));
    EXPECT_TRUE(drainAll(reporter).empty());
}

// A send that fails ends the drain; what was not sent stays for the next one.
TEST(Web_Reporter, AFailedSendKeepsTheRest)
{
    Web_Reporter reporter;
    reporter.error(L"e");
    reporter.warning(L"w");
    reporter.info(L"\u00e4");
    EXPECT_THROW(reporter.drain([](const std::string&) { throw Poco::IOException("closed"); }), Poco::IOException);
    EXPECT_EQ(drainAll(reporter), (std::vector<std::string>{"TEXT:WARNING;w", "TEXT:INFO;\xc3\xa4"}));
}

}  // namespace
