#include "media/image/GMemoryDC.h"

bool GMemoryDC::create(int32_t newWidth, int32_t newHeight)
{
    release();
    dc = CreateCompatibleDC(nullptr);
    if (dc == nullptr)
        return false;
    dpiX = GetDeviceCaps(dc, LOGPIXELSX);
    dpiY = GetDeviceCaps(dc, LOGPIXELSY);
    width = newWidth;
    height = newHeight;
    BITMAPINFO_BITFIELDS info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = newWidth;
    info.bmiHeader.biHeight = newHeight;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_BITFIELDS;
    info.masks[0] = 0x00FF0000;
    info.masks[1] = 0x0000FF00;
    info.masks[2] = 0x000000FF;
    bitmap = CreateDIBSection(dc, reinterpret_cast<const BITMAPINFO*>(&info), DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bitmap == nullptr)
        return false;
    SelectObject(dc, bitmap);
    return true;
}

void GMemoryDC::release()
{
    if (dc != nullptr) {
        SelectObject(dc, static_cast<HBITMAP>(nullptr));
        DeleteDC(dc);
        dc = nullptr;
    }
    // The section goes with its context: nothing else owns it.
    if (bitmap != nullptr) {
        DeleteObject(bitmap);
        bitmap = nullptr;
    }
    bits = nullptr;
}
