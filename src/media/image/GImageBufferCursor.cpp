#include "media/image/GImageBuffer.h"

#include "platform/d3d9/D3D9.h"

#include <algorithm>
#include <cstring>

namespace {

// The "D3D" stamp, one 16-bit row pattern per row; pixel x tests bit 15 - x.
constexpr uint16_t kStampRows[5] = {0xCCC0, 0xA2A0, 0xA4A0, 0xA2A0, 0xCCC0};
constexpr uint32_t kStampWidth = 12;
constexpr uint32_t kStampMark = 0xFF808080u;

}  // namespace

HRESULT GImageBuffer::iconToDeviceCursor(IDirect3DDevice9* device, uint32_t hotSpotX, uint32_t hotSpotY) const
{
    if (!device || !pixels || format != kPixelBGRA || width <= 0 || height <= 0)
        return E_FAIL;
    const uint32_t w = uint32_t(width);
    const uint32_t h = uint32_t(height);
    IDirect3DSurface9* surface = nullptr;
    HRESULT result = device->CreateOffscreenPlainSurface(w, h, D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH, &surface, nullptr);
    if (FAILED(result))
        return result;
    D3DLOCKED_RECT locked{};
    result = surface->LockRect(&locked, nullptr, 0);
    if (SUCCEEDED(result)) {
        const size_t sourcePitch = size_t(pitch > 0 ? pitch : int32_t(w * 4));
        for (uint32_t y = 0; y < h; ++y) {
            // Surface rows go top first; the icon's rows are stored bottom-up.
            const uint8_t* source = pixels + size_t(h - 1 - y) * sourcePitch;
            uint32_t* target = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch);
            for (uint32_t x = 0; x < w; ++x) {
                const uint8_t* bgra = source + x * 4;
                target[x] = bgra[3] == 0 ? 0u
                                         : 0xFF000000u | uint32_t(bgra[2]) << 16 | uint32_t(bgra[1]) << 8 | bgra[0];
            }
        }
        // The stamp is clipped to the cursor: a cursor smaller than the stamp keeps its size.
        for (uint32_t y = 0; y < std::min<uint32_t>(5, h); ++y) {
            uint32_t* target = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch);
            for (uint32_t x = 0; x < std::min(kStampWidth, w); ++x) {
                if (kStampRows[y] & (1u << (15 - x)))
                    target[x] |= kStampMark;
            }
        }
        surface->UnlockRect();
        result = device->SetCursorProperties(hotSpotX, hotSpotY, surface);
    }
    surface->Release();
    return result;
}
