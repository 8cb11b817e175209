#pragma once
// Event objects shaped after the Win32 calls: manual- or auto-reset, signalled or not, waited on with a
// timeout in milliseconds. A handle is owned by its creator and closed with CloseHandle.

#include <cstdint>

struct EventObject;
using HANDLE = EventObject*;

constexpr uint32_t INFINITE = 0xFFFFFFFFu;
constexpr uint32_t WAIT_OBJECT_0 = 0;
constexpr uint32_t WAIT_TIMEOUT = 258;
constexpr uint32_t WAIT_FAILED = 0xFFFFFFFFu;

// Null when it cannot be made. Attributes and names are not supported and must be null.
HANDLE CreateEventW(void* attributes, bool manualReset, bool initialState, const wchar_t* name);
bool SetEvent(HANDLE event);
bool ResetEvent(HANDLE event);
// WAIT_OBJECT_0 once signalled (an auto-reset event is reset by the wait), WAIT_TIMEOUT, WAIT_FAILED.
uint32_t WaitForSingleObject(HANDLE event, uint32_t milliseconds);
bool CloseHandle(HANDLE event);

// Owns one event handle.
class EventHandle {
public:
    explicit EventHandle(bool manualReset, bool initialState = false)
        : handle_(CreateEventW(nullptr, manualReset, initialState, nullptr))
    {
    }
    ~EventHandle() { CloseHandle(handle_); }
    EventHandle(const EventHandle&) = delete;
    EventHandle& operator=(const EventHandle&) = delete;
    HANDLE get() const { return handle_; }

private:
    HANDLE handle_;
};
