/*
 * Creates memory contexts and the 32-bit bitmaps that are selected into them. A section is checked
 * against the one supported layout, then allocated with zeroed pixels whose address goes to the
 * caller. A context stores only the bitmap's pointer, so select the bitmap out before deleting it.
 */
#include "platform/win32/DibSection.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/win32/LastError.h"

namespace {

constexpr uint32_t kDibInvalidHandle = 6;
constexpr uint32_t kDibNoMemory = 8;

// Uncompressed, or bit fields that name the section's own B, G, R, A byte order.
bool sectionLayout(const BITMAPINFO& info)
{
    if (info.bmiHeader.biCompression == BI_RGB)
        return true;
    if (info.bmiHeader.biCompression != BI_BITFIELDS)
        return false;
    // The masks follow the header, as in BITMAPINFO_BITFIELDS.
    uint32_t masks[3] = {};
    // Copied by offset because BITMAPINFO declares room for just one colour. With BI_BITFIELDS the
    // caller must supply all 12 mask bytes.
    std::memcpy(masks, reinterpret_cast<const uint8_t*>(&info) + offsetof(BITMAPINFO_BITFIELDS, masks), sizeof masks);
    return masks[0] == 0x00FF0000 && masks[1] == 0x0000FF00 && masks[2] == 0x000000FF;
}

}  // namespace

HDC CreateCompatibleDC(HDC)
{
    try {
        return new HDC__(HDC__::Kind::memory, nullptr, 1, 1);
    } catch (const std::bad_alloc&) {
        SetLastError(kDibNoMemory);
        return nullptr;
    }
}

HBITMAP CreateDIBSection(HDC, const BITMAPINFO* info, uint32_t usage, void** bits, void*, uint32_t)
{
    // Cleared first, so every failure path leaves the caller with a null pixel pointer.
    if (bits)
        *bits = nullptr;
    if (!info || usage != DIB_RGB_COLORS) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    const BITMAPINFOHEADER& header = info->bmiHeader;
    // Widened before taking the absolute value, since the lowest 32-bit height has no positive
    // counterpart in 32 bits.
    const int64_t height = std::llabs(int64_t(header.biHeight));
    if (header.biBitCount != 32 || !sectionLayout(*info) || header.biWidth <= 0 || header.biWidth > kMaxDibSide ||
        height == 0 || height > kMaxDibSide) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    try {
        auto* bitmap = new HBITMAP__;
        bitmap->width = header.biWidth;
        bitmap->height = header.biHeight;
        bitmap->compression = header.biCompression;
        bitmap->bits.assign(size_t(header.biWidth) * size_t(height) * 4, 0);
        // The address holds as long as the vector is not resized and the bitmap is not deleted.
        if (bits)
            *bits = bitmap->bits.data();
        return bitmap;
    } catch (const std::bad_alloc&) {
        SetLastError(kDibNoMemory);
        return nullptr;
    }
}

// A null bitmap is accepted and leaves the context with none selected.
HBITMAP SelectObject(HDC dc, HBITMAP bitmap)
{
    if (!dc) {
        SetLastError(kDibInvalidHandle);
        return nullptr;
    }
    HBITMAP previous = dc->bitmap;
    dc->bitmap = bitmap;
    return previous;
}

bool DeleteObject(HBITMAP bitmap)
{
    if (!bitmap) {
        SetLastError(kDibInvalidHandle);
        return false;
    }
    delete bitmap;
    return true;
}

int32_t SetMapMode(HDC dc, int32_t mode)
{
    if (!dc)
        return 0;
    const int32_t previous = dc->mapMode;
    dc->mapMode = mode;
    return previous;
}

int32_t GetDeviceCaps(HDC dc, int32_t index)
{
    if (!dc)
        return 0;
    return index == LOGPIXELSX || index == LOGPIXELSY ? kScreenDotsPerInch : 0;
}
