/*
 * Checks which requests the service lets in and what its log shows of their headers, calling the
 * functions directly with no server or socket. A connection is judged by its client address and
 * Host header, a page by its Origin against a list of allowed origins. The table rows are checked
 * with EXPECT, so one failing row does not hide those after it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <Poco/Net/IPAddress.h>

#include "server/RequestHandlerFactory.h"
#include "server/ServerLog.h"
#include "server/ServiceSettings.h"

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

TEST(RequestHandlerFactory, AdmitsPagesOfAllowedOrigins)
{
    // Taken from default-constructed settings, so a changed default list shows up in this table.
    const std::vector<std::string> byDefault = ServiceSettings().allowedOrigins;
    struct Case {
        const char* origin;
        bool admitted;
    };
    const Case cases[] = {
        {"http://127.0.0.1:8000", true},
        {"https://localhost", true},
        {"HTTP://LocalHost:3000", true},
        {"http://[::1]:9", true},
        {"null", true},
        {"file://", true},
        {"http://evil.example", false},
        {"http://localhost.evil.example", false},
        {"http://127.0.0.1.evil.example:80", false},
        {"http://localhost:80/path", false},
        {"http://localhost:", false},
        {"ws://localhost:9980", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RequestHandlerFactory::admitsOrigin(c.origin, byDefault), c.admitted) << c.origin;
    EXPECT_FALSE(RequestHandlerFactory::admitsOrigin("null", {"loopback", "file://"}));
    EXPECT_TRUE(RequestHandlerFactory::admitsOrigin("https://app.example:8443", {"https://app.example:8443"}));
}

TEST(ServerLog, CredentialsAreHidden)
{
    // The lower-case "authorization" below shows that header names match whatever their case.
    EXPECT_EQ(ServerLog::headerValueForLog("Cookie", "sid=1"), "***");
    EXPECT_EQ(ServerLog::headerValueForLog("authorization", "Basic eA=="), "***");
    EXPECT_EQ(ServerLog::headerValueForLog("Host", "localhost:9980"), "localhost:9980");
}

}  // namespace
