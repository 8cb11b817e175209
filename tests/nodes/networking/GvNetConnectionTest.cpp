#include "nodes/networking/GvNetConnection.h"

#include <gtest/gtest.h>

#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/Util/MapConfiguration.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "nodes/keydevicesensor/EventLog.h"
#include "net/IColaborateClientEvents.h"
#include "support/ClosedPort.h"
#include "support/CollabTestServer.h"
#include "support/RecordingBrowserServices.h"
#include "support/RecordingReporter.h"
#include "CollabNodeSupport.h"

namespace {

using collabnodetest::RecordingEndpoint;

// Only a ceiling for a hung test: every wait ends on what it waits for.
constexpr std::chrono::minutes kHangCeiling{2};

// Counts the server's attention flags and takes every other call of the client.
class AttentionCount final : public IColaborateClientEvents {
public:
    void onAttention() override { ++count; }
    void onDisconnected(int32_t) override {}
    void onLoginResult(bool, const GString&, int32_t, const GString&) override {}
    void onUserPose(int32_t, const Point3<float>&, const Rotation&) override {}
    void onUserRecord(int32_t, int32_t, const GString&, const GString&, const Point3<float>&, const Rotation&) override
    {
    }
    void onChat(const std::vector<GString>&, int32_t) override {}
    void onConnectionStatus(bool) override {}
    void onMessage(int32_t, bool, const GString&) override {}
    void onAnnouncement(const GString&, uint16_t, const Poco::UUID&) override {}
    IColaborateUser* findUser(int32_t) override { return nullptr; }
    IColaborateUser* getOwnUser() override { return nullptr; }

    int count = 0;
};
using collabnodetest::TestCollaborationHost;
using keysensortest::EventLog;

struct NetConnectionTest : ::testing::Test {
    NetConnectionTest()
    {
        browser.worldServices = &host;
        browser.reporter = &reporter;
        collabtest::addTestKeys(host.config());
    }

    GvNetConnection& make(int32_t protocolNumber, uint16_t portNumber, const wchar_t* host = L"127.0.0.1")
    {
        auto* node = new GvNetConnection;
        held.emplace_back(node);
        node->setBrowser(&browser);
        node->protocol.setValue(protocolNumber);
        node->port.setValue(portNumber);
        node->address.setValue(GString(host));
        return *node;
    }

    // Steps the node until it leaves the connecting state (the socket's answer takes a moment).
    static void settle(GvNetConnection& node)
    {
        const auto ceiling = std::chrono::steady_clock::now() + kHangCeiling;
        while (node.state() == GvNetConnection::kConnecting && std::chrono::steady_clock::now() < ceiling) {
            node.updateConnection();
            if (node.state() == GvNetConnection::kConnecting)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    // A port nothing listens on, held for the whole test.
    uint16_t closedPort() const { return closed.port(); }

    // World times of the attempts each node makes while world time runs to end in steps.
    std::vector<std::vector<double>> attempts(const std::vector<GvNetConnection*>& nodes, double end, double step)
    {
        std::vector<std::vector<double>> times(nodes.size());
        for (browser.time = step; browser.time <= end; browser.time += step) {
            for (size_t i = 0; i < nodes.size(); ++i) {
                const int32_t before = nodes[i]->state();
                nodes[i]->updateConnection();
                if (before == GvNetConnection::kIdle && nodes[i]->state() == GvNetConnection::kConnecting) {
                    times[i].push_back(browser.time);
                    settle(*nodes[i]);
                }
            }
        }
        return times;
    }

    testsupport::ClosedPort closed;
    TestCollaborationHost host;
    RecordingBrowserServices browser;
    testsupport::RecordingReporter reporter;
    std::vector<GvNodeHandle> held;
};

TEST_F(NetConnectionTest, NoPortNoAddressOrDisabledStaysIdle)
{
    GvNetConnection& noPort = make(GvNetConnection::kCollaboration, 0);
    GvNetConnection& noAddress = make(GvNetConnection::kTcp, 9);
    noAddress.address.setValues(0, nullptr);
    GvNetConnection& disabled = make(GvNetConnection::kHttp, 9);
    disabled.enabled.setValue(false);
    for (browser.time = 1; browser.time < 100; browser.time += 10) {
        for (GvNetConnection* node : {&noPort, &noAddress, &disabled}) {
            node->updateConnection();
            EXPECT_EQ(node->state(), GvNetConnection::kIdle);
            EXPECT_FALSE(node->isActive.getValue());
        }
    }
}

TEST_F(NetConnectionTest, HttpAndUdpAreConnectedAtOnceButNotActive)
{
    for (const int32_t protocolNumber : {GvNetConnection::kHttp, GvNetConnection::kUdp}) {
        GvNetConnection& node = make(protocolNumber, 80, L"example.invalid");
        EventLog log;
        log.watch(node, {L"isActive"});
        node.updateConnection();
        EXPECT_EQ(node.state(), GvNetConnection::kConnected);
        EXPECT_FALSE(node.isActive.getValue());
        EXPECT_TRUE(log.take().empty());
        RecordingEndpoint late;
        node.registerStreamer(GString(L"s"), &late);
        EXPECT_EQ(late.told, std::vector<int32_t>{1});
        node.unregisterStreamer(GString(L"s"), &late);
    }
}

TEST_F(NetConnectionTest, TcpConnectsToAnAllowedHostAndIsActive)
{
    collabtest::CollabTestServer server;
    host.allow(server.port());
    GvNetConnection& node = make(GvNetConnection::kTcp, server.port());
    RecordingEndpoint endpoint;
    node.registerStreamer(GString(L"s"), &endpoint);
    EventLog log;
    log.watch(node, {L"isActive"});
    node.updateConnection();
    settle(node);
    EXPECT_EQ(node.state(), GvNetConnection::kConnected);
    EXPECT_EQ(log.take(), std::vector<std::string>{"isActive=TRUE"});
    EXPECT_EQ(endpoint.told, std::vector<int32_t>{1});
}

TEST_F(NetConnectionTest, UnlistedHostsGetNoSocketAndOneMessage)
{
    collabtest::CollabTestServer server;
    host.config().setString("Network.allowedHosts", "127.0.0.1:1 localhost:" + std::to_string(server.port()));
    GvNetConnection& tcp = make(GvNetConnection::kTcp, server.port());
    GvNetConnection& collaboration = make(GvNetConnection::kCollaboration, server.port());
    for (browser.time = 1; browser.time < 300; browser.time += 7) {
        tcp.updateConnection();
        collaboration.updateConnection();
        EXPECT_EQ(tcp.state(), GvNetConnection::kIdle);
        EXPECT_EQ(collaboration.state(), GvNetConnection::kIdle);
    }
    // A connection of the test's own, made after every attempt: once the server has it, it would have had
    // any the nodes made before.
    const Poco::Net::StreamSocket witness(Poco::Net::SocketAddress("127.0.0.1", server.port()));
    const auto ceiling = std::chrono::steady_clock::now() + kHangCeiling;
    while (server.connectionCount() == 0 && std::chrono::steady_clock::now() < ceiling) {
        server.pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(server.connectionCount(), 1u);
    EXPECT_EQ(collaboration.collaborationClient(), nullptr);
    const auto records = reporter.records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_NE(records[0].text.find(L"127.0.0.1:" + std::to_wstring(server.port())), std::wstring::npos);
}

TEST_F(NetConnectionTest, FailedCollaborationAttemptsBackOffByFiveSecondsUpToAMinute)
{
    const uint16_t port = closedPort();
    host.allow(port);
    GvNetConnection& node = make(GvNetConnection::kCollaboration, port);
    const std::vector<double> times = attempts({&node}, 400, 0.5)[0];
    ASSERT_GE(times.size(), 10u);
    EXPECT_GT(times[0], 0);
    for (size_t i = 1; i < times.size(); ++i) {
        const double wait = std::min(5.0 * static_cast<double>(i), 60.0);
        EXPECT_GT(times[i] - times[i - 1], wait) << i;
        EXPECT_LE(times[i] - times[i - 1], wait + 1.0) << i;
    }
}

// timeOut lengthens the waits between attempts, and never shortens them below the growing back-off.
TEST_F(NetConnectionTest, ATimeOutLengthensTheWaitsButNeverShortensThem)
{
    const uint16_t port = closedPort();
    host.allow(port);
    GvNetConnection& node = make(GvNetConnection::kCollaboration, port);
    node.timeOut.setValue(7.5);
    const std::vector<double> times = attempts({&node}, 60, 0.25)[0];
    ASSERT_GE(times.size(), 4u);
    for (size_t i = 1; i < times.size(); ++i) {
        const double wait = std::max(7.5, 5.0 * static_cast<double>(i));
        EXPECT_GT(times[i] - times[i - 1], wait) << i;
        EXPECT_LE(times[i] - times[i - 1], wait + 1.0) << i;
    }
}

TEST_F(NetConnectionTest, ManyConnectionsToAClosedPortKeepTheirWaits)
{
    const uint16_t port = closedPort();
    host.allow(port);
    std::vector<GvNetConnection*> nodes;
    for (int i = 0; i < 200; ++i)
        nodes.push_back(&make(GvNetConnection::kCollaboration, port));
    // 0.5, then past 5.5, 15.5 and 30.5: four attempts each in 40 s, not one a frame.
    for (const std::vector<double>& times : attempts(nodes, 40, 0.5))
        EXPECT_EQ(times.size(), 4u);
}

// A server that accepts and at once closes: each drop says so in one line and waits longer before the next
// attempt, instead of reconnecting every frame.
TEST_F(NetConnectionTest, DroppedConnectionsBackOffWithOneLineEach)
{
    collabtest::CollabTestServer server;
    host.allow(server.port());
    GvNetConnection& node = make(GvNetConnection::kCollaboration, server.port());
    std::vector<double> attemptTimes;
    for (browser.time = 1; browser.time < 40 && attemptTimes.size() < 3; browser.time += 0.5) {
        const int32_t before = node.state();
        node.updateConnection();
        if (before != GvNetConnection::kIdle || node.state() != GvNetConnection::kConnecting)
            continue;
        attemptTimes.push_back(browser.time);
        settle(node);
        ASSERT_EQ(node.state(), GvNetConnection::kConnected);
        for (int i = 0; i < 2000 && server.connectionCount() < attemptTimes.size(); ++i) {
            server.pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_EQ(server.connectionCount(), attemptTimes.size());
        server.closeNewest();
        CColaborateClient_impl* client = node.collaborationClient();
        for (int i = 0; i < 2000 && client->getState() != CColaborateClientCore::kIdle; ++i) {
            client->process();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        node.updateConnection();
        ASSERT_EQ(node.state(), GvNetConnection::kDisconnected);
    }
    ASSERT_EQ(attemptTimes.size(), 3u);
    EXPECT_GT(attemptTimes[1] - attemptTimes[0], 5.0);
    EXPECT_GT(attemptTimes[2] - attemptTimes[1], 10.0);
    EXPECT_EQ(reporter.count(L"dropped; the next attempt in"), 3u) << reporter.all();
}

TEST_F(NetConnectionTest, ADestroyedConnectionIsNoLongerTheClientsDirectory)
{
    collabtest::CollabTestServer server;
    host.allow(server.port());
    GvNetConnection& node = make(GvNetConnection::kCollaboration, server.port());
    RecordingEndpoint endpoint;
    node.registerStreamer(GString(L"s"), &endpoint);
    browser.time = 1;
    node.updateConnection();
    settle(node);
    ASSERT_EQ(node.state(), GvNetConnection::kConnected);
    EXPECT_EQ(endpoint.told, std::vector<int32_t>{1});
    ComRef<CColaborateClient_impl> client;
    client.assign(node.collaborationClient());
    held.clear();

    const auto ceiling = std::chrono::steady_clock::now() + kHangCeiling;
    while ((server.connectionCount() == 0 || server.messages().empty()) && std::chrono::steady_clock::now() < ceiling) {
        client.get()->process();
        server.pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(server.connectionCount(), 1u);
    // The event for the node's stream, then the same with the attention flag: once the flag has reached
    // the client's consumer, the event before it has been handled.
    AttentionCount attention;
    client.get()->setEventConsumer(&attention);
    const collabtest::Bytes event = collabtest::Bytes('e').define(1, "s").define(2, "f").u8(9).f32(1);
    server.send(event);
    server.send(event, true);
    while (attention.count == 0 && std::chrono::steady_clock::now() < ceiling) {
        client.get()->process();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(attention.count, 1);
    EXPECT_EQ(client.get()->getState(), CColaborateClientCore::kConnected);
    client.get()->setEventConsumer(nullptr);
}

}  // namespace
