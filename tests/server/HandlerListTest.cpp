// A shutdown waits for connections that still run a session, not for those left only freeing one.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>

#include "server/HandlerList.h"
#include "server/ServiceSettings.h"
#include "server/WebSocketRequestHandler.h"

namespace {

constexpr std::chrono::milliseconds kNoWait{0};

TEST(HandlerListQuiet, QuietOnceEveryLeftConnectionOnlyFrees)
{
    HandlerList handlers;
    EXPECT_TRUE(handlers.waitUntilQuiet(kNoWait));
    auto first = std::make_unique<WebSocketRequestHandler>(handlers, ServiceSettings());
    auto second = std::make_unique<WebSocketRequestHandler>(handlers, ServiceSettings());
    EXPECT_FALSE(handlers.waitUntilQuiet(kNoWait));

    handlers.markFreeing(first.get());
    handlers.markFreeing(first.get());
    EXPECT_FALSE(handlers.waitUntilQuiet(kNoWait));
    handlers.markFreeing(second.get());
    EXPECT_TRUE(handlers.waitUntilQuiet(kNoWait));
    EXPECT_FALSE(handlers.waitUntilEmpty(kNoWait));

    // A destroyed connection leaves the freeing ones too; a new one is not quiet.
    first.reset();
    auto third = std::make_unique<WebSocketRequestHandler>(handlers, ServiceSettings());
    EXPECT_FALSE(handlers.waitUntilQuiet(kNoWait));
    third.reset();
    EXPECT_TRUE(handlers.waitUntilQuiet(kNoWait));
    second.reset();
    EXPECT_TRUE(handlers.waitUntilEmpty(kNoWait));

    // A connection already gone is never counted.
    // The address is kept as a number: the list only compares it, and an optimising compiler rejects a use of a
    // pointer to a freed object.
    auto ended = std::make_unique<WebSocketRequestHandler>(handlers, ServiceSettings());
    const auto gone = reinterpret_cast<std::uintptr_t>(ended.get());
    ended.reset();
    handlers.markFreeing(reinterpret_cast<WebSocketRequestHandler*>(gone));
    auto fourth = std::make_unique<WebSocketRequestHandler>(handlers, ServiceSettings());
    EXPECT_FALSE(handlers.waitUntilQuiet(kNoWait));
}

}  // namespace
