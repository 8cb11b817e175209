#include "core/GPlayerControl.h"

#include "core/GPlayer.h"
#include "core/GPlayerHostNotify.h"
#include "core/GPlayerView.h"
#include "core/GWorldServices.h"
#include "navigation/CNavigation.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/CursorFile.h"

bool GPlayerControl::setCursorFromFile(int32_t kind, const wchar_t* path)
{
    if (path == nullptr)
        return false;
    if (hostNotify == nullptr)
        return hostExtension != nullptr && hostExtension->setCursorFile(kind, path);
    CursorBitmaps bitmaps;
    if (loadCursorFile(stdWideToUtf8(path), bitmaps) != 0)
        return false;
    return hostNotify->setCursorImage(kind, bitmaps);
}

bool GPlayerControl::restoreCursor(int32_t kind)
{
    if (hostNotify == nullptr)
        return hostExtension != nullptr && hostExtension->restoreCursorFile(kind);
    return hostNotify->restoreCursor(kind);
}

void GPlayerControl::setControlFlags(uint32_t flagsIn)
{
    flags = flagsIn;
    int32_t cursor = 0;
    if ((flags & kOverSensor) != 0) {
        if ((flags & kOverActive) != 0)
            return;
        cursor = 21;
    } else if ((flags & 0x1u) != 0) {
        cursor = 1;
    } else if ((flags & 0x4u) != 0 && player != nullptr && player->navigation().mode == CNavigation::kModeGame) {
        cursor = kForcedCursor;
    } else {
        static constexpr struct {
            uint32_t bit;
            int32_t cursor;
        } kModeCursors[] = {{0x10000, 4},  {0x20000, 5},   {0x40000, 7},   {0x80000, 8},    {0x100000, 9},
                            {0x200000, 18}, {0x400000, 19}, {0x800000, 12}, {0x1000000, 16}, {0x2000000, 17},
                            {0x4000000, 20}};
        const uint32_t mode = flags & ~0xFFFFu;
        for (const auto& row : kModeCursors) {
            if (mode == row.bit)
                cursor = row.cursor;
        }
    }
    applyCursor(cursor, false);
}

int32_t GPlayerControl::applyCursor(int32_t id, bool force)
{
    if (id == -1)
        id = cursorState;
    if (!force && id == cursorState)
        return 0;
    cursorState = id;
    const int32_t shown = cursorForced ? kForcedCursor : id;
    if (shown < 0)
        return 0;
    applied = shown;
    return hostExtension != nullptr ? hostExtension->showCursor(applied) : 0;
}

bool GPlayerControl::setCursor(int32_t id)
{
    if (hostExtension == nullptr)
        return false;
    applyCursor(id, false);
    return true;
}

bool GPlayerControl::setCursorByMode(const GString& word)
{
    if (hostExtension == nullptr)
        return false;
    static constexpr struct {
        const wchar_t* word;
        uint32_t bit;
    } kModeBits[] = {{L"walk", 0x10000},    {L"slide", 0x20000}, {L"pan", 0x100000},
                     {L"examine", 0x40000}, {L"fly", 0x80000},   {L"beamto", 0x200000}};
    const uint32_t kept = flags & 0xFFFFu;
    for (const auto& row : kModeBits) {
        if (word.equalsText(row.word)) {
            setControlFlags(kept | row.bit);
            return true;
        }
    }
    setControlFlags(kept);
    return false;
}

bool GPlayerControl::showViewType(int32_t viewType, int32_t upAxis, bool keepDistance, bool keepRelative)
{
    return player != nullptr && player->view().showViewType(viewType, upAxis, keepDistance, keepRelative);
}

int32_t GPlayerControl::rotateView(int32_t direction)
{
    return player != nullptr ? player->view().rotateView(direction) : 0;
}

int32_t GPlayerControl::showUserInterface(int32_t mode)
{
    return player != nullptr ? player->worldServices().showUserInterface(mode) : -1;
}
