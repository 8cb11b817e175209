#pragma once

// An input event handler of the dispatcher's chain. The dispatcher does not own its handlers.

class IEventHandler {
public:
    // Called once per frame for every handler of the chain, before navigation runs.
    virtual void onIdle() = 0;

protected:
    ~IEventHandler() = default;
};
