#pragma once

// The player's control object as the engine holder keeps it: the cursor state the page's pointer shows and
// the link back to its holder. The holder makes it with the player and clears the link before releasing it.

#include <cstdint>

class GPlayerHost;

class GPlayerControl {
public:
    // The cursor state of a new control.
    static constexpr int32_t kInitialCursorState = 4;
    // Flags picking sets and clears: the pointer is over a sensor or Anchor; over an active one.
    static constexpr uint32_t kOverSensor = 0x8;
    static constexpr uint32_t kOverActive = 0x10;

    void setFlags(uint32_t mask) { flags |= mask; }
    void clearFlags(uint32_t mask) { flags &= ~mask; }

    int32_t cursorState = kInitialCursorState;
    GPlayerHost* host = nullptr;  // not owned
    uint32_t flags = 0;
};
