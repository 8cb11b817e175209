#include "core/GPlayerControl.h"

#include "core/GPlayerHostNotify.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/CursorFile.h"

bool GPlayerControl::setCursorFromFile(int32_t kind, const wchar_t* path)
{
    if (hostNotify == nullptr || path == nullptr)
        return false;
    CursorBitmaps bitmaps;
    if (loadCursorFile(stdWideToUtf8(path), bitmaps) != 0)
        return false;
    return hostNotify->setCursorImage(kind, bitmaps);
}

bool GPlayerControl::restoreCursor(int32_t kind)
{
    return hostNotify != nullptr && hostNotify->restoreCursor(kind);
}
