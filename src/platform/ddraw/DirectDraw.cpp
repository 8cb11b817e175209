#include "platform/ddraw/DirectDraw.h"

#include "platform/com/ComObject.h"
#include "platform/com/ComRef.h"

#include <atomic>
#include <cstring>
#include <new>
#include <vector>

const IID IID_IDirectDraw = {0x6C14DB80, 0xA733, 0x11CE, {0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60}};
const IID IID_IDirectDrawSurface = {0x6C14DB81, 0xA733, 0x11CE, {0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60}};
const IID IID_IDirectDrawPalette = {0x6C14DB84, 0xA733, 0x11CE, {0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60}};

namespace {

class Palette final : public IDirectDrawPalette {
public:
    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        return comQuerySingle(static_cast<IDirectDrawPalette*>(this), iid, IID_IDirectDrawPalette, object);
    }
    COM_REFERENCE_COUNT();

    HRESULT GetEntries(uint32_t, uint32_t first, uint32_t count, PALETTEENTRY* entries) override
    {
        if (entries == nullptr || first > 256 || count > 256 - first)
            return DDERR_INVALIDPARAMS;
        std::memcpy(entries, entries_ + first, count * sizeof(PALETTEENTRY));
        return S_OK;
    }
    HRESULT SetEntries(uint32_t, uint32_t first, uint32_t count, const PALETTEENTRY* entries) override
    {
        if (entries == nullptr || first > 256 || count > 256 - first)
            return DDERR_INVALIDPARAMS;
        std::memcpy(entries_ + first, entries, count * sizeof(PALETTEENTRY));
        return S_OK;
    }

private:
    ~Palette() = default;
    PALETTEENTRY entries_[256] = {};
};

class Surface final : public IDirectDrawSurface {
public:
    explicit Surface(const DDSURFACEDESC& desc) : desc_(desc) {}
    bool allocate()
    {
        try {
            pixels_.resize(static_cast<size_t>(desc_.lPitch) * desc_.dwHeight);
        } catch (const std::bad_alloc&) {
            return false;
        }
        return true;
    }
    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        return comQuerySingle(static_cast<IDirectDrawSurface*>(this), iid, IID_IDirectDrawSurface, object);
    }
    COM_REFERENCE_COUNT();

    HRESULT Lock(RECT* rect, DDSURFACEDESC* desc, uint32_t, void*) override
    {
        if (desc == nullptr || rect != nullptr)
            return DDERR_INVALIDPARAMS;
        if (locked_.exchange(true))
            return DDERR_SURFACEBUSY;
        *desc = desc_;
        desc->dwFlags |= DDSD_LPSURFACE | DDSD_PITCH;
        desc->lpSurface = pixels_.data();
        return S_OK;
    }
    HRESULT Unlock(void*) override { return locked_.exchange(false) ? S_OK : DDERR_NOTLOCKED; }
    HRESULT GetSurfaceDesc(DDSURFACEDESC* desc) override
    {
        if (desc == nullptr)
            return DDERR_INVALIDPARAMS;
        *desc = desc_;
        return S_OK;
    }
    HRESULT GetPalette(IDirectDrawPalette** palette) override
    {
        if (palette == nullptr)
            return DDERR_INVALIDPARAMS;
        *palette = palette_.get();
        if (*palette == nullptr)
            return DDERR_NOPALETTEATTACHED;
        (*palette)->AddRef();
        return S_OK;
    }
    HRESULT SetPalette(IDirectDrawPalette* palette) override
    {
        palette_.assign(palette);
        return S_OK;
    }

private:
    ~Surface() = default;
    DDSURFACEDESC desc_;
    std::vector<uint8_t> pixels_;
    std::atomic<bool> locked_{false};
    ComRef<IDirectDrawPalette> palette_;
};

class DirectDraw final : public IDirectDraw {
public:
    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        return comQuerySingle(static_cast<IDirectDraw*>(this), iid, IID_IDirectDraw, object);
    }
    COM_REFERENCE_COUNT();

    HRESULT CreateSurface(DDSURFACEDESC* desc, IDirectDrawSurface** surface, IUnknown* outer) override
    {
        if (desc == nullptr || surface == nullptr || outer != nullptr)
            return DDERR_INVALIDPARAMS;
        *surface = nullptr;
        if ((desc->dwFlags & (DDSD_WIDTH | DDSD_HEIGHT)) != (DDSD_WIDTH | DDSD_HEIGHT) || desc->dwWidth == 0 ||
            desc->dwHeight == 0 || desc->dwWidth > kMaxDrawSurfaceSide || desc->dwHeight > kMaxDrawSurfaceSide)
            return DDERR_INVALIDPARAMS;
        DDSURFACEDESC made = emptySurfaceDesc();
        made.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT | DDSD_PITCH;
        made.dwWidth = desc->dwWidth;
        made.dwHeight = desc->dwHeight;
        made.ddsCaps.dwCaps = ((desc->dwFlags & DDSD_CAPS) != 0 ? desc->ddsCaps.dwCaps : 0) | DDSCAPS_SYSTEMMEMORY;
        if ((desc->dwFlags & DDSD_PIXELFORMAT) != 0)
            made.ddpfPixelFormat = desc->ddpfPixelFormat;
        else
            made.ddpfPixelFormat = {sizeof(DDPIXELFORMAT), DDPF_RGB, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0};
        const DDPIXELFORMAT& format = made.ddpfPixelFormat;
        const uint32_t bits = format.dwRGBBitCount;
        if ((format.dwFlags & DDPF_FOURCC) != 0 || (bits != 8 && bits != 16 && bits != 24 && bits != 32))
            return DDERR_INVALIDPIXELFORMAT;
        // Rows of whole bytes, padded to four.
        made.lPitch = static_cast<int32_t>((made.dwWidth * (bits / 8) + 3) & ~3u);
        auto* created = new (std::nothrow) Surface(made);
        if (created == nullptr || !created->allocate()) {
            if (created != nullptr)
                created->Release();
            return DDERR_OUTOFMEMORY;
        }
        *desc = made;
        *surface = created;
        return S_OK;
    }
    HRESULT CreatePalette(uint32_t, const PALETTEENTRY* entries, IDirectDrawPalette** palette,
                          IUnknown* outer) override
    {
        if (palette == nullptr || outer != nullptr)
            return DDERR_INVALIDPARAMS;
        auto* created = new (std::nothrow) Palette();
        if (created == nullptr)
            return DDERR_OUTOFMEMORY;
        if (entries != nullptr)
            created->SetEntries(0, 0, 256, entries);
        *palette = created;
        return S_OK;
    }

private:
    ~DirectDraw() = default;
};

}  // namespace

DDSURFACEDESC emptySurfaceDesc()
{
    DDSURFACEDESC desc{};
    desc.dwSize = sizeof desc;
    desc.ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
    return desc;
}

HRESULT DirectDrawCreate(const GUID* guid, IDirectDraw** object, IUnknown* outer)
{
    if (object == nullptr)
        return E_POINTER;
    *object = nullptr;
    if (guid != nullptr || outer != nullptr)
        return DDERR_INVALIDPARAMS;
    *object = new (std::nothrow) DirectDraw();
    return *object != nullptr ? S_OK : DDERR_OUTOFMEMORY;
}
