#pragma once

// The browser's host notification object: what an embedding host offers the browser to show messages and
// run its own commands. The rendering service attaches none; every use checks for one.

#include <cstdint>

struct CursorBitmaps;

class GPlayerHostNotify {
public:
    // A message for the user; level 0 is a plain notice.
    virtual void showMessage(const wchar_t* text, int32_t level) = 0;
    // The host's command of the F7 key.
    virtual void runF7Command() = 0;
    // Shows a cursor file's picture for a cursor kind, and the built-in cursor of a kind again; false when
    // the host shows no cursors of its own.
    virtual bool setCursorImage(int32_t /*kind*/, const CursorBitmaps& /*bitmaps*/) { return false; }
    virtual bool restoreCursor(int32_t /*kind*/) { return false; }

protected:
    ~GPlayerHostNotify() = default;
};
