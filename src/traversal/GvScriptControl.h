#pragma once

// What the scene information asks of a Script node.

#include <cstdint>

class GvScriptControl {
public:
    // Loaded and waiting for its initialize call.
    static constexpr int32_t kStateLoaded = 2;
    // Initialised and running.
    static constexpr int32_t kStateRunning = 4;

    virtual int32_t scriptState() const = 0;
    // Runs the script's initialize.
    virtual void initializeScript() = 0;
    // Shuts the script down (state back to 0).
    virtual void unloadScript() = 0;
    // The call after an event cascade that delivered events to the script.
    virtual void scriptEventsProcessed() {}
    // The browser dropped the script from its queue without that call (events switched off, or the
    // cascade's pass limit reached): it may be queued again.
    virtual void scriptDequeued() {}

protected:
    ~GvScriptControl() = default;
};
