#include <gtest/gtest.h>

#include <Poco/Net/IPAddress.h>

#include "server/RequestHandlerFactory.h"
#include "server/ServerLog.h"

namespace {

TEST(RequestHandlerFactory, AdmitsOnlyLoopbackWithThisServersHost)
{
    const Poco::Net::IPAddress loopback("127.0.0.1");
    struct Case {
        const char* client;
        const char* host;
        bool admitted;
    };
    const Case cases[] = {
        {"127.0.0.1", "localhost:9980", true},
        {"127.0.0.1", "127.0.0.1:9980", true},
        {"127.0.0.1", "localhost", false},
        {"127.0.0.1", "localhost:09980", false},
        {"127.0.0.1", "localhost:9981", false},
        {"127.0.0.1", "evil.example:9980", false},
        {"127.0.0.1", ":9980", false},
        {"127.0.0.1", "", false},
        {"10.0.0.2", "localhost:9980", false},
        {"127.0.0.2", "127.0.0.1:9980", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RequestHandlerFactory::admits(Poco::Net::IPAddress(c.client), c.host, 9980), c.admitted)
            << c.client << " " << c.host;
}

TEST(ServerLog, CredentialsAreHidden)
{
    EXPECT_EQ(ServerLog::headerValueForLog("Cookie", "sid=1"), "***");
    EXPECT_EQ(ServerLog::headerValueForLog("authorization", "Basic eA=="), "***");
    EXPECT_EQ(ServerLog::headerValueForLog("Host", "localhost:9980"), "localhost:9980");
}

}  // namespace
