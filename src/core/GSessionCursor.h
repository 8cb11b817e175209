#pragma once

// The cursor of one session where no host shows one: the player control's host extension that keeps the
// cursor last shown, the pointer position last asked for and the pictures a world's Cursor nodes gave its
// cursor kinds, and hands the shown cursor's picture to the browser's render device.

#include <array>
#include <cstdint>
#include <memory>

#include "core/GPlayerControl.h"

class GImageBuffer;
class GPlayer;

class GSessionCursor final : public GPlayerHostExtension {
public:
    // The cursor ids a picture may replace (GvCursorNames.h): 0 ... kKinds - 1.
    static constexpr int32_t kKinds = 29;

    explicit GSessionCursor(GPlayer& player);
    ~GSessionCursor();
    GSessionCursor(const GSessionCursor&) = delete;
    GSessionCursor& operator=(const GSessionCursor&) = delete;

    // Keeps the id and gives the device its picture (the device's own cursor for an id without one); 1.
    int32_t showCursor(int32_t id) override;
    // Keeps the three values; 1.
    int32_t setPointerPosition(int32_t a, int32_t b, int32_t c) override;
    // The kind's picture from an icon or cursor file; false for a kind out of range or a file without one.
    bool setCursorFile(int32_t kind, const wchar_t* path) override;
    bool restoreCursorFile(int32_t kind) override;

    int32_t shownCursor() const { return shown_; }
    const std::array<int32_t, 3>& pointerPosition() const { return pointer_; }

private:
    // The shown cursor's picture, or none, to the render device.
    void applyToDevice();

    GPlayer& player_;
    int32_t shown_ = 0;
    std::array<int32_t, 3> pointer_{};
    std::array<std::unique_ptr<GImageBuffer>, kKinds> pictures_;
};
