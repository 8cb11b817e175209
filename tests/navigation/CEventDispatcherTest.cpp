/*
 * Checks how a CEventDispatcher keeps its chain of handlers: where adding puts an entry, what
 * removing takes away, and that the idle pass copes with a chain that changes under it. The
 * handlers share one log string, so the order of letters in it is the order of the calls.
 */
#include "navigation/CEventDispatcher.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "navigation/GEventHandler.h"

namespace {

// Writes its name into a shared log on every idle call and runs an optional action then.
class LoggingHandler : public GEventHandler {
public:
    LoggingHandler(std::string name, std::string& log) : name_(std::move(name)), log_(log) {}

    int32_t onIdle() override
    {
        log_ += name_;
        // The name is logged before the action runs, so a handler that removes itself still shows
        // up in the log for that pass.
        if (action)
            action();
        return 0;
    }

    std::function<void()> action;

private:
    std::string name_;
    std::string& log_;
};

// Turns the chain into letters by matching each entry's handler to its place in the array. The
// names string sets the length, so the array needs at least as many handlers; a handler entered
// twice yields its letter twice.
std::string chainOrder(const CEventDispatcher& d, const LoggingHandler* const* handlers, const char* names)
{
    std::string order;
    for (const HandlerEntry& e : d.entries) {
        for (int i = 0; names[i] != 0; ++i) {
            if (e.handler == handlers[i])
                order += names[i];
        }
    }
    return order;
}

}  // namespace

TEST(CEventDispatcher, StartsEmptyWithEverySensorKindEnabled)
{
    const CEventDispatcher d;
    EXPECT_TRUE(d.entries.empty());
    EXPECT_EQ(d.sensorEnable, 0xBFFFFFFFu);
    EXPECT_EQ(d.sensorEnable & 0x40000000u, 0u);
    EXPECT_EQ(d.lastPoint.x, 0.0f);
    EXPECT_EQ(d.lastPoint.y, 0.0f);
    EXPECT_EQ(d.lastPoint.z, 0.0f);
    EXPECT_EQ(d.player, nullptr);
}

TEST(CEventDispatcher, ChainIsOrderedByPriorityWithTheNewestOfEqualsFirst)
{
    std::string log;
    LoggingHandler a("a", log), b("b", log), c("c", log), e("e", log);
    const LoggingHandler* const handlers[] = {&a, &b, &c, &e};
    CEventDispatcher d;
    d.addHandler(&c, 0x2A0BFF, 4);
    d.addHandler(&a, 0xBFFFFFFF, 1);
    d.addHandler(&b, 0x8080B1F, 2);
    EXPECT_EQ(chainOrder(d, handlers, "abce"), "abc");
    // Equal to b in priority, yet placed before it, which turns abc into aebc.
    d.addHandler(&e, 0x2, 2);
    EXPECT_EQ(chainOrder(d, handlers, "abce"), "aebc");
    EXPECT_EQ(d.entries[1].mask, 0x2u);
    EXPECT_EQ(d.entries[1].priority, 2);

    // This gives a second entry to a handler already in the chain. The single removal that follows
    // must take out both.
    d.addHandler(&a, 0x1, 9);
    d.removeHandler(&a);
    EXPECT_EQ(chainOrder(d, handlers, "abce"), "ebc");
    // Removing a handler that is no longer in the chain changes nothing.
    d.removeHandler(&a);
    EXPECT_EQ(d.entries.size(), 3u);
}

TEST(CEventDispatcher, IdleReachesEveryHandlerInChainOrderWhateverItsMask)
{
    std::string log;
    LoggingHandler a("a", log), b("b", log), c("c", log), x("x", log);
    CEventDispatcher d;
    d.addHandler(&x, 0, 5);
    d.addHandler(&c, 0, 4);
    d.addHandler(&a, 0, 1);
    d.addHandler(&b, 0, 2);
    d.idleHandlers();
    EXPECT_EQ(log, "abcx");

    // A handler that leaves the chain while idling does not cost the next one its call.
    log.clear();
    // With b at index 1 gone, c moves into index 1, and simply stepping on to index 2 would skip
    // it.
    b.action = [&] { d.removeHandler(&b); };
    d.idleHandlers();
    EXPECT_EQ(log, "abcx");
    log.clear();
    // Here the chain is a, c, x and c removes the entry before its own, so x slides from index 2
    // to 1 and must still be called.
    c.action = [&] { d.removeHandler(&a); };
    d.idleHandlers();
    EXPECT_EQ(log, "acx");
    EXPECT_EQ(d.entries.size(), 2u);

    CEventDispatcher empty;
    empty.idleHandlers();
}
