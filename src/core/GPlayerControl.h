#pragma once

// The player's control object as the engine holder keeps it: the cursor state the page's pointer shows,
// the forced cursor, the cursors a world replaces, the pointer it places and the link back to its holder.
// The holder makes it with the player and clears the links before releasing it.

#include <cstdint>

#include "base/GString.h"
#include "navigation/IInputHost.h"
#include "vrml/GvPointerServices.h"

class GPlayer;
class GPlayerHost;
class GPlayerHostNotify;
class GvMFString;
class GvNode;

// What the engine holder's host offers the control: showing a cursor, placing the pointer and opening what
// a link names elsewhere (a page, or an "OnEvent" event for the page).
class GPlayerHostExtension {
public:
    virtual int32_t showCursor(int32_t id) = 0;
    virtual int32_t setPointerPosition(int32_t a, int32_t b, int32_t c) = 0;
    // A URL (or an event name) with its value, target window and application; whether the host took it.
    virtual bool openUrl(const wchar_t* /*url*/, const wchar_t* /*value*/, const wchar_t* /*target*/,
                         int32_t /*flags*/, const wchar_t* /*application*/)
    {
        return false;
    }
    // A "SHOW-" option handed on by name.
    virtual void setShowOption(const wchar_t* /*name*/, const wchar_t* /*value*/) {}
    // A cursor kind's picture from a local cursor file, and the kind's own cursor again, where no
    // notification host shows cursors; false when the host keeps no pictures or the file holds none.
    virtual bool setCursorFile(int32_t /*kind*/, const wchar_t* /*path*/) { return false; }
    virtual bool restoreCursorFile(int32_t /*kind*/) { return false; }

protected:
    ~GPlayerHostExtension() = default;
};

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

    // Stores the flags and shows the cursor they choose: over a sensor 21 (unchanged while also over an
    // active one), collision 1, 2 for 0x4 in GAME mode, else the one navigation mode bit's cursor (0 for
    // none or several).
    void setControlFlags(uint32_t flagsIn);
    // Passes a cursor on (-1: the current one); unchanged cursors only when forced. The host extension's
    // answer, 0 without one.
    int32_t applyCursor(int32_t id, bool force);
    // The browser's cursor by id and by navigation-mode word ("walk", "slide", "pan", "examine", "fly",
    // "beamto"). Both reach the pointer only through the host extension: false without one, and false for
    // a word of no mode, which leaves the flags without a mode bit.
    bool setCursor(int32_t id);
    bool setCursorByMode(const GString& word);
    // Three values for the host extension; 0 without one.
    int32_t setPointerPosition(int32_t a, int32_t b, int32_t c)
    {
        return hostExtension != nullptr ? hostExtension->setPointerPosition(a, b, c) : 0;
    }
    // The world seen from a side after an animated fit; whether it fitted.
    bool showViewType(int32_t viewType, int32_t upAxis, bool keepDistance, bool keepRelative);
    // A quarter turn of the view (GPlayerView::rotateView); 0 without a browser.
    int32_t rotateView(int32_t direction);
    // The user-interface switch (GWorldServices::showUserInterface); -1 without a browser.
    int32_t showUserInterface(int32_t mode);

    bool viewSize(int32_t& width, int32_t& height) override
    {
        return pointer != nullptr && pointer->clientSize(width, height);
    }
    // While forced, every cursor passed on is kForcedCursor.
    void setForcedCursor(bool on) override
    {
        cursorForced = on;
        applyCursor(cursorState, true);
    }
    bool isCursorForced() const override { return cursorForced; }
    // The machine's pointer is never moved: the session's own pointer is placed, and the input chain
    // reports it from then on.
    bool setPointerPosition(int32_t x, int32_t y) override
    {
        return pointer != nullptr &&
               pointer->placePointer({static_cast<float>(x), static_cast<float>(y), 0.0f});
    }
    // A cursor kind from a local cursor file (ICO, CUR or ANI), handed to the host notifier, else to the
    // host extension; false without either or when the file holds no usable cursor.
    bool setCursorFromFile(int32_t kind, const wchar_t* path) override;
    bool restoreCursor(int32_t kind) override;
    // The cursor last passed on.
    int32_t appliedCursor() const { return applied; }

    // Link activation (GPlayerControlLinks.cpp). An Anchor follows its url with its parameters and base; 0
    // for any other node. A link: a "#" viewpoint of the world, an "OnEvent" event for the host, a world
    // loaded here, or a URL handed to the observer or the host extension; 1 when one was handled, else 0
    // or the host's answer. A local file loads only where the world may read it; "javascript:" never runs.
    int32_t activateAnchor(GvNode* node);
    int32_t activateLink(const GvMFString& urls, const GvMFString& parameters, const wchar_t* base);

    // The cursor last requested, and the one last passed on.
    int32_t cursorState = kInitialCursorState;
    int32_t applied = 0;
    // The browser the holder attached (not owned); null: no view operations.
    GPlayer* player = nullptr;
    // Where cursors and pointer positions go; null: nowhere (not owned).
    GPlayerHostExtension* hostExtension = nullptr;
    GPlayerHost* host = nullptr;  // not owned
    // Where replaced cursors are shown; null: none are (not owned).
    GPlayerHostNotify* hostNotify = nullptr;
    // The session's pointer; null: the pointer cannot be placed (not owned).
    IInputHost* pointer = nullptr;
    uint32_t flags = 0;
    bool cursorForced = false;
};
