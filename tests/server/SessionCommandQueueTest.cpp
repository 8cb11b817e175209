// The session thread runs the page's commands between passes; a world is read off that thread, so the
// page's questions are answered from the old world while a new one reads.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/GString.h"
#include "io/FileCache.h"
#include "server/HandlerList.h"
#include "server/Q_QWTelvora.h"
#include "server/ServiceSettings.h"
#include "server/WebSocketRequestHandler.h"
#include "support/SocketlessSession.h"
#include "support/TelvoraServiceClient.h"
#include "support/TempFolder.h"

namespace {

using servicetest::commandMessage;

std::string titledWorld(const std::string& title)
{
    return "#VRML V2.0 utf8\nDEF LABEL WorldInfo { title \"" + title + "\" }\nShape { geometry Box { } }\n";
}

class SessionCommands : public servicetest::SocketlessSession {
protected:
    SessionCommands() : SocketlessSession("telvora-session-commands") {}

    // The answers queued for the page so far.
    std::vector<std::string> answers()
    {
        std::vector<std::string> found;
        for (OutboundQueue::Item& item : connection.outbound().takeAll()) {
            if (item.bytes.starts_with("RETURN:"))
                found.push_back(item.bytes);
        }
        return found;
    }
};

TEST_F(SessionCommands, TheOldWorldAnswersWhileANewOneReads)
{
    dispatch(commandMessage(R"({"0":"MAINFILE","1":"http://example.test/","2":"a.wrl","3":"model/vrml","4":""})",
                            titledWorld("first")));
    passUntilLoaded();

    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    session->setReadGate([&entered, released] {
        entered.set_value();
        released.wait();
    });
    dispatch(commandMessage(R"({"0":"MAINFILE","1":"http://example.test/","2":"b.wrl","3":"model/vrml","4":""})",
                            titledWorld("second")));
    ASSERT_TRUE(session->runPass());
    entered.get_future().wait();

    // The connection answers at once; the session answers between its passes, from the old world.
    dispatch(commandMessage(R"({"0":"VERSION","1":1})"));
    dispatch(commandMessage(R"({"0":"getNodeEventOut","1":"LABEL","2":"title","3":2})"));
    EXPECT_EQ(answers(), (std::vector<std::string>{"RETURN:1;8.300"}));
    ASSERT_TRUE(session->runPass());
    ASSERT_TRUE(session->runPass());
    EXPECT_TRUE(session->isLoading());
    EXPECT_EQ(answers(), (std::vector<std::string>{"RETURN:2;first"}));

    release.set_value();
    passUntilLoaded();
    dispatch(commandMessage(R"({"0":"getNodeEventOut","1":"LABEL","2":"title","3":3})"));
    ASSERT_TRUE(session->runPass());
    EXPECT_EQ(answers(), (std::vector<std::string>{"RETURN:3;second"}));
}

// Commands run in the order they came, a resize among them.
TEST_F(SessionCommands, CommandsRunInArrivalOrder)
{
    dispatch(commandMessage(R"({"0":"MAINFILE","1":"http://example.test/","2":"a.wrl","3":"model/vrml","4":""})",
                            titledWorld("first")));
    dispatch(commandMessage(R"({"0":"getNodeEventOut","1":"LABEL","2":"title","3":1})"));
    passUntilLoaded();
    dispatch(commandMessage(R"({"0":"setNodeEventIn","1":"LABEL","2":"title","3":"x","4":2})"));
    dispatch(commandMessage(R"({"0":"SCREENSIZE","1":100,"2":80})"));
    dispatch(commandMessage(R"({"0":"getNodeEventOut","1":"LABEL","2":"title","3":3})"));
    ASSERT_TRUE(session->runPass());
    // The first question came while no world had arrived.
    EXPECT_EQ(answers(), (std::vector<std::string>{"RETURN:1;undefined", "RETURN:2;false", "RETURN:3;first"}));
}

}  // namespace
