#include "platform/win32/Event.h"

#include <gtest/gtest.h>

#include <thread>

TEST(Event, ManualEventsStaySignalledAndAutoEventsResetOnTheWait)
{
    struct Case {
        bool manual;
        uint32_t secondWait;
    };
    for (const Case c : {Case{true, WAIT_OBJECT_0}, Case{false, WAIT_TIMEOUT}}) {
        EventHandle event(c.manual);
        ASSERT_NE(event.get(), nullptr);
        EXPECT_EQ(WaitForSingleObject(event.get(), 0), WAIT_TIMEOUT);
        std::thread setter([&] { SetEvent(event.get()); });
        EXPECT_EQ(WaitForSingleObject(event.get(), INFINITE), WAIT_OBJECT_0);
        setter.join();
        EXPECT_EQ(WaitForSingleObject(event.get(), 10), c.secondWait);
        ResetEvent(event.get());
        EXPECT_EQ(WaitForSingleObject(event.get(), 0), WAIT_TIMEOUT);
    }
    EXPECT_EQ(WaitForSingleObject(nullptr, 0), WAIT_FAILED);
    int attributes = 0;
    EXPECT_EQ(CreateEventW(&attributes, true, false, nullptr), nullptr);
}
