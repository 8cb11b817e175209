#include "platform/win32/Event.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>

struct EventObject {
    std::mutex lock;
    std::condition_variable changed;
    bool manualReset = false;
    bool signalled = false;
};

HANDLE CreateEventW(void* attributes, bool manualReset, bool initialState, const wchar_t* name)
{
    if (attributes != nullptr || name != nullptr)
        return nullptr;
    auto* event = new (std::nothrow) EventObject();
    if (event != nullptr) {
        event->manualReset = manualReset;
        event->signalled = initialState;
    }
    return event;
}

bool SetEvent(HANDLE event)
{
    if (event == nullptr)
        return false;
    {
        std::lock_guard<std::mutex> hold(event->lock);
        event->signalled = true;
    }
    event->changed.notify_all();
    return true;
}

bool ResetEvent(HANDLE event)
{
    if (event == nullptr)
        return false;
    std::lock_guard<std::mutex> hold(event->lock);
    event->signalled = false;
    return true;
}

uint32_t WaitForSingleObject(HANDLE event, uint32_t milliseconds)
{
    if (event == nullptr)
        return WAIT_FAILED;
    std::unique_lock<std::mutex> hold(event->lock);
    const auto signalled = [event] { return event->signalled; };
    if (milliseconds == INFINITE)
        event->changed.wait(hold, signalled);
    else if (!event->changed.wait_for(hold, std::chrono::milliseconds(milliseconds), signalled))
        return WAIT_TIMEOUT;
    if (!event->manualReset)
        event->signalled = false;
    return WAIT_OBJECT_0;
}

bool CloseHandle(HANDLE event)
{
    if (event == nullptr)
        return false;
    delete event;
    return true;
}
