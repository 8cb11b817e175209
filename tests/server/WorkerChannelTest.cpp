// A worker's side of the pool asked to retire: it ends only while it serves no connection, and answers that
// it stays while it does, so that a connection handed over is never dropped.

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>

#include "server/HandlerList.h"
#include "server/PoolMessage.h"
#include "server/ServiceSettings.h"
#include "server/WorkerChannel.h"

namespace {

// The channel calls a plain function when the worker is to end.
std::atomic<int32_t> endings{0};

PoolMessage retire()
{
    PoolMessage message;
    message.kind = PoolMessage::Kind::Retire;
    return message;
}

TEST(WorkerChannel, ARetiredWorkerEndsOnlyWithoutAConnection)
{
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair), 0);
    UniqueFd service(pair[0]);
    // A channel that does not answer fails the test rather than hang it.
    const timeval wait{10, 0};
    ASSERT_EQ(::setsockopt(service.get(), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait)), 0);
    UniqueFd table(::memfd_create("worker-channel-test", MFD_CLOEXEC));
    ASSERT_EQ(::ftruncate(table.get(), ServiceSettings::kServerThreads), 0);
    HandlerList handlers;
    const ServiceSettings settings;
    WorkerChannel channel(UniqueFd(pair[1]), std::move(table), handlers, settings, 0);
    endings = 0;
    channel.start([] { ++endings; });

    // A page that has connected and sent nothing yet.
    Poco::Net::ServerSocket listening(Poco::Net::SocketAddress("127.0.0.1", 0));
    auto page = std::make_unique<Poco::Net::StreamSocket>(listening.address());
    Poco::Net::StreamSocket accepted = listening.acceptConnection();
    PoolMessage connection;
    connection.kind = PoolMessage::Kind::Connection;
    connection.token = 7;
    ASSERT_TRUE(sendPoolMessage(service.get(), connection, accepted.impl()->sockfd()));
    accepted.close();

    // What the channel says, apart from the news that it began to read the page's request, which comes
    // from the connection's own thread at its own time.
    bool reading = false;
    const auto next = [&](PoolMessage& message) {
        for (;;) {
            if (receivePoolMessage(service.get(), message) != 1)
                return false;
            if (message.kind != PoolMessage::Kind::Reading)
                return true;
            reading = reading || message.token == 7;
        }
    };
    ASSERT_TRUE(sendPoolMessage(service.get(), retire()));
    PoolMessage answer;
    ASSERT_TRUE(next(answer));
    EXPECT_EQ(answer.kind, PoolMessage::Kind::Staying);
    EXPECT_EQ(endings, 0);

    page.reset();
    ASSERT_TRUE(next(answer));
    EXPECT_EQ(answer.kind, PoolMessage::Kind::Ended);
    EXPECT_EQ(answer.token, 7u);
    // The connection's thread told it began to read before it ended.
    EXPECT_TRUE(reading);
    // The connection's thread may still be on its way out when its end is told: the service asks again.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (endings == 0 && std::chrono::steady_clock::now() < deadline) {
        ASSERT_TRUE(sendPoolMessage(service.get(), retire()));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(endings, 1);
}

}  // namespace
