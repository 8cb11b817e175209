#pragma once

// What scene nodes that hold the pointer (a MouseSensor centring it) may ask of the browser's view: its
// size, a forced cursor and placing the pointer. The browser's player control implements it
// (GvBrowserServices::getPointerServices); tests hand a recording implementation.

#include <cstdint>

class GvPointerServices {
public:
    // The view's size in window pixels; false when it cannot be read.
    virtual bool viewSize(int32_t& width, int32_t& height) = 0;
    // While forced the pointer shows the forced (hidden) cursor whatever else asks for one.
    virtual void setForcedCursor(bool on) = 0;
    virtual bool isCursorForced() const = 0;
    // Moves the pointer to a window position; false when it cannot be moved.
    virtual bool setPointerPosition(int32_t x, int32_t y) = 0;
    // Whether a placed pointer reports its new position as a move of its own, as a desktop pointer does;
    // the one move that reports it is then not the user's.
    virtual bool placingReportsMove() const { return false; }
    // The cursor of a kind (GvCursorNames.h) from a local cursor file, and back to the built-in one; false
    // when no host shows cursors or the file is no usable cursor.
    virtual bool setCursorFromFile(int32_t /*kind*/, const wchar_t* /*path*/) { return false; }
    virtual bool restoreCursor(int32_t /*kind*/) { return false; }

protected:
    ~GvPointerServices() = default;
};
