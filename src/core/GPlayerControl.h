#pragma once

// The player's control object as the engine holder keeps it: the cursor state the page's pointer shows and
// the link back to its holder. The holder makes it with the player and clears the link before releasing it.

#include <cstdint>

class GPlayerHost;

class GPlayerControl {
public:
    // The cursor state of a new control.
    static constexpr int32_t kInitialCursorState = 4;

    int32_t cursorState = kInitialCursorState;
    GPlayerHost* host = nullptr;  // not owned
};
