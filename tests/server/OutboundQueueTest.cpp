#include "server/OutboundQueue.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include <Poco/Net/WebSocket.h>

namespace {

using Poco::Net::WebSocket;

std::vector<std::string> payloads(OutboundQueue& queue)
{
    std::vector<std::string> texts;
    for (OutboundQueue::Item& item : queue.takeAll())
        texts.emplace_back(static_cast<const char*>(item.data()), item.size());
    return texts;
}

// Control frames first, then the rest in arrival order; a newer frame takes the place of one not yet sent.
TEST(OutboundQueue, ControlFramesFirstThenArrivalOrder)
{
    OutboundQueue queue(8);
    queue.pushFrame("F1", 2);
    queue.pushConsole("TEXT:INFO;a");
    queue.pushMessage("RETURN:1;x");
    queue.pushFrame("F2", 2);
    queue.pushMessage("LOADURL:u");
    queue.pushControl(static_cast<int>(WebSocket::FRAME_FLAG_FIN) | static_cast<int>(WebSocket::FRAME_OP_PONG), "p");
    queue.pushConsole("TEXT:INFO;b");
    EXPECT_EQ(payloads(queue),
              (std::vector<std::string>{"p", "F2", "TEXT:INFO;a", "RETURN:1;x", "LOADURL:u", "TEXT:INFO;b"}));
}

// A page that reads nothing: the console ring stays bounded and says how much it dropped; answers all stay.
TEST(OutboundQueue, ConsoleLinesAreBoundedAnswersAreNot)
{
    OutboundQueue queue(2);
    for (int i = 0; i < 100; ++i) {
        queue.pushConsole("TEXT:INFO;" + std::to_string(i));
        queue.pushMessage("RETURN:" + std::to_string(i) + ";");
    }
    const std::vector<std::string> sent = payloads(queue);
    ASSERT_EQ(sent.size(), 103u);
    EXPECT_EQ(sent[97], "RETURN:97;");
    EXPECT_EQ(std::vector<std::string>(sent.begin() + 98, sent.end()),
              (std::vector<std::string>{"TEXT:WARNING;98 lines dropped", "TEXT:INFO;98", "RETURN:98;",
                                        "TEXT:INFO;99", "RETURN:99;"}));
}

// A load's outcome and the ring's own count of dropped lines are kept, however many lines follow them.
TEST(OutboundQueue, KeptConsoleLinesOutliveTheBound)
{
    OutboundQueue queue(2);
    queue.pushConsole("TEXT:WARNING;7 lines dropped", true);
    queue.pushConsole("TEXT:INFO;a");
    queue.pushConsole("TEXT:STATUS;World loaded: w", true);
    for (int i = 0; i < 10; ++i)
        queue.pushConsole("TEXT:INFO;" + std::to_string(i));
    EXPECT_EQ(payloads(queue),
              (std::vector<std::string>{"TEXT:WARNING;9 lines dropped", "TEXT:WARNING;7 lines dropped",
                                        "TEXT:STATUS;World loaded: w", "TEXT:INFO;8", "TEXT:INFO;9"}));
}

// Nothing follows a close frame; the writer ends once the queue is closed and empty.
TEST(OutboundQueue, ACloseFrameEndsTheQueue)
{
    OutboundQueue queue(4);
    queue.pushMessage("RETURN:1;");
    queue.pushClose(1001);
    queue.pushMessage("RETURN:2;");
    OutboundQueue::Item item;
    std::vector<OutboundQueue::Item> sent;
    std::thread writer([&] {
        while (queue.next(item))
            sent.push_back(item);
    });
    writer.join();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].flags & WebSocket::FRAME_OP_BITMASK, WebSocket::FRAME_OP_CLOSE);
    EXPECT_EQ(sent[0].bytes, std::string("\x03\xe9", 2));
}

}  // namespace
