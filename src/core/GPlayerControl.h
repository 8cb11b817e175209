#pragma once

// The player's control object as the engine holder keeps it: the cursor state the page's pointer shows,
// the forced cursor, the cursors a world replaces, the pointer it places and the link back to its holder.
// The holder makes it with the player and clears the links before releasing it.

#include <cstdint>

#include "navigation/IInputHost.h"
#include "vrml/GvPointerServices.h"

class GPlayerHost;
class GPlayerHostNotify;

class GPlayerControl final : public GvPointerServices {
public:
    // The cursor state of a new control, and the cursor every one passed on becomes while forced.
    static constexpr int32_t kInitialCursorState = 4;
    static constexpr int32_t kForcedCursor = 2;
    // Flags picking sets and clears: the pointer is over a sensor or Anchor; over an active one.
    static constexpr uint32_t kOverSensor = 0x8;
    static constexpr uint32_t kOverActive = 0x10;

    void setFlags(uint32_t mask) { flags |= mask; }
    void clearFlags(uint32_t mask) { flags &= ~mask; }

    bool viewSize(int32_t& width, int32_t& height) override
    {
        return pointer != nullptr && pointer->clientSize(width, height);
    }
    void setForcedCursor(bool on) override { cursorForced = on; }
    bool isCursorForced() const override { return cursorForced; }
    // The machine's pointer is never moved: the session's own pointer is placed, and the input chain
    // reports it from then on.
    bool setPointerPosition(int32_t x, int32_t y) override
    {
        return pointer != nullptr &&
               pointer->placePointer({static_cast<float>(x), static_cast<float>(y), 0.0f});
    }
    // A cursor kind from a local cursor file (ICO, CUR or ANI), handed to the host notifier; false without
    // one (the service links none) or when the file holds no usable cursor.
    bool setCursorFromFile(int32_t kind, const wchar_t* path) override;
    bool restoreCursor(int32_t kind) override;
    // The cursor the page is to show.
    int32_t appliedCursor() const { return cursorForced ? kForcedCursor : cursorState; }

    int32_t cursorState = kInitialCursorState;
    GPlayerHost* host = nullptr;  // not owned
    // Where replaced cursors are shown; null: none are (not owned).
    GPlayerHostNotify* hostNotify = nullptr;
    // The session's pointer; null: the pointer cannot be placed (not owned).
    IInputHost* pointer = nullptr;
    uint32_t flags = 0;
    bool cursorForced = false;
};
