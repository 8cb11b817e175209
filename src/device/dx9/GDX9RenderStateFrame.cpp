#include "device/dx9/GDX9RenderState.h"

#include "device/dx9/GDX9Enumeration.h"

#include <algorithm>

// The frame: scenes, clearing and presenting.

namespace {

constexpr HRESULT kDriverInternalError = static_cast<HRESULT>(0x88760827);
constexpr HRESULT kPresentOccluded = static_cast<HRESULT>(0x08760877);

}  // namespace

int32_t GDX9RenderState::beginScene()
{
    if (d3dDevice_ == nullptr) {
        lastResult = E_POINTER;
        return -1;
    }
    lastResult = d3dDevice_->BeginScene();
    if (FAILED(lastResult))
        return -1;
    ++openScenes_;
    return 0;
}

int32_t GDX9RenderState::endScene()
{
    if (d3dDevice_ == nullptr)
        return -1;
    lastResult = d3dDevice_->EndScene();
    openScenes_ = std::max(openScenes_ - 1, 0);
    return SUCCEEDED(lastResult) ? 0 : -1;
}

// The device clears every channel whatever the colour mask says; with some channels masked off (one eye of
// a coloured stereo pair) the colour is left, as a masked clear would leave the other eye's channels.
int32_t GDX9RenderState::clear(bool color, bool depth, bool stencil, bool)
{
    color = color && (colorWriteMask & 0xFu) == 0xFu;
    if (d3dDevice_ == nullptr)
        return color || depth || stencil ? -1 : 1;
    // A target made without depth clears its colour alone, and one without stencil its colour and depth:
    // the device refuses the whole clear otherwise.
    if (depth || stencil) {
        IDirect3DSurface9* surface = nullptr;
        if (FAILED(d3dDevice_->GetDepthStencilSurface(&surface)) || surface == nullptr) {
            depth = false;
            stencil = false;
        } else {
            D3DSURFACE_DESC desc{};
            if (stencil && (FAILED(surface->GetDesc(&desc)) || dx9StencilBits(desc.Format) == 0))
                stencil = false;
            surface->Release();
        }
    }
    const uint32_t flags =
        (color ? D3DCLEAR_TARGET : 0u) | (depth ? D3DCLEAR_ZBUFFER : 0u) | (stencil ? D3DCLEAR_STENCIL : 0u);
    if (flags == 0)
        return 1;
    lastResult = d3dDevice_->Clear(0, nullptr, flags, clearColorArgb_, clearDepth, static_cast<uint32_t>(clearStencil));
    return SUCCEEDED(lastResult) ? 1 : -1;
}

void GDX9RenderState::setDrawBuffer(int32_t code)
{
    drawBuffer = code;
}

// A scene begun and not yet ended.
bool GDX9RenderState::hasDeviceWork()
{
    return openScenes_ > 0;
}

// Every mode draws into the back buffer, which present shows as it is: mode 2 draws the frame into its
// lower left quarter.
int32_t GDX9RenderState::setDrawBufferMode(int32_t mode)
{
    if (mode < 0 || mode > 2)
        return -1;
    drawBufferMode = mode;
    const int32_t width = windowWidth();
    const int32_t height = windowHeight();
    if (mode == 2)
        setViewport(0, 0, width / 2, height / 2);
    else
        setViewport(0, 0, width, height);
    return mode;
}

// There is no front buffer to copy into: the states a copy would change are sent again.
int32_t GDX9RenderState::copyToFront()
{
    applyDepthTest();
    applyLighting();
    return 0;
}

// Loss, an internal driver error and an occluded window alike drop the frame and mark the device lost.
int32_t GDX9RenderState::present()
{
    if (d3dDevice_ == nullptr)
        return 0;
    IDirect3DSwapChain9* second = device_ != nullptr ? device_->secondSwapChain() : nullptr;
    lastResult = second != nullptr ? second->Present(nullptr, nullptr, nullptr, nullptr, 0)
                                   : d3dDevice_->Present(nullptr, nullptr, nullptr, nullptr);
    if ((lastResult == D3DERR_DEVICELOST || lastResult == kDriverInternalError || lastResult == kPresentOccluded) &&
        device_ != nullptr)
        device_->markLost();
    return 1;
}
