#pragma once

// A connection without a socket whose session the test thread drives, pass by pass; the session's files go
// to a cache folder of its own.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "base/GString.h"
#include "io/FileCache.h"
#include "server/HandlerList.h"
#include "server/Q_QWTelvora.h"
#include "server/ServiceSettings.h"
#include "server/WebSocketRequestHandler.h"
#include "support/TelvoraServiceClient.h"
#include "support/TempFolder.h"

namespace servicetest {

class SocketlessSession : public ::testing::Test {
protected:
    explicit SocketlessSession(const char* folderName) : root(folderName) {}

    void SetUp() override
    {
        const std::string cache = root.path() + "/cache/";
        std::filesystem::create_directories(cache);
        ASSERT_TRUE(FileCache::setCacheFolder(stringFromUtf8(cache).text()));
        session = std::make_shared<Q_QWTelvora>(connection);
        ASSERT_TRUE(session->init(connection.id().toString()));
        connection.adoptSession(session);
    }

    void dispatch(const std::string& message)
    {
        connection.dispatchCommand(reinterpret_cast<const uint8_t*>(message.data()), message.size());
    }

    // Passes until the world being read has arrived.
    void passUntilLoaded()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kTimeoutSeconds);
        do {
            ASSERT_TRUE(session->runPass());
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        } while ((session->isLoading() || !session->isLoaded()) && std::chrono::steady_clock::now() < deadline);
        ASSERT_TRUE(session->isLoaded());
        ASSERT_FALSE(session->isLoading());
    }

    testsupport::TempFolder root;
    HandlerList handlers;
    WebSocketRequestHandler connection{handlers, ServiceSettings()};
    std::shared_ptr<Q_QWTelvora> session;
};

}  // namespace servicetest
