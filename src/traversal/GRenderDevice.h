#pragma once

// The render device of one browser: it owns the binding to the window or off-screen target, creates the
// render state that draws on it and reads the finished image back. The Direct3D 9 and the OpenGL back
// ends derive from it; the operations with a body here answer for a back end that has nothing to add.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/com/ComTypes.h"
#include "platform/win32/Bitmap.h"
#include "traversal/GOffscreenTarget.h"

class GImageBuffer;
class GRenderDeviceCallback;
class GRenderState;

class GRenderDevice {
public:
    // Render-state kinds (GRenderState::kind).
    static constexpr int32_t kKindOpenGL = 2;
    static constexpr int32_t kKindDirect3D9 = 6;

    virtual ~GRenderDevice() = default;

    GRenderDevice(const GRenderDevice&) = delete;
    GRenderDevice& operator=(const GRenderDevice&) = delete;

    virtual bool isInitialized() const { return true; }
    virtual bool supportsStereo() const { return false; }
    virtual void setOwnerValue(int32_t value) { ownerValue = value; }
    // 0 while the device can draw; a back end's negative code when it is lost or must be reset.
    virtual int32_t testCooperativeLevel() { return 0; }
    // The back buffer as an encoded image file (file-type code, e.g. 32 JPEG) in memory, or written to path;
    // E_NOTIMPL where the device encodes none (the base).
    virtual HRESULT captureBackBuffer(int32_t fileType, std::vector<uint8_t>& bytes);
    virtual HRESULT saveBackBuffer(const wchar_t* path, int32_t fileType);
    virtual bool supportsTextureFiltering() const { return false; }
    virtual void onSizeChanged(int32_t width, int32_t height);
    virtual bool makeCurrent() { return true; }
    virtual bool resetDevice() { return true; }
    virtual bool resize(int32_t width, int32_t height);

    // 2 OpenGL, 6 Direct3D 9.
    virtual int32_t kind() const = 0;
    // A numbered capability of the device for the browser's capability query; 0 when it knows none.
    virtual int32_t deviceCapability(int32_t /*id*/) const { return 0; }
    // A render state for this device; null when none can be made.
    virtual std::unique_ptr<GRenderState> createRenderState() = 0;
    // The render state the device keeps for itself (the OpenGL device does); null when it keeps none.
    virtual GRenderState* getRenderState() { return nullptr; }
    // Gives back a render state the caller held; one the device keeps for itself stays, any other goes.
    virtual void releaseRenderState(std::unique_ptr<GRenderState> state);
    // The driver's own description (vendor, renderer, version or adapter); empty when it tells none.
    virtual std::wstring driverDescription() { return {}; }
    // The pointer's cursor picture: a BGRA icon, rows bottom-up, alpha 0 where transparent, with its hot spot;
    // null gives the device's own cursor back. False when the device takes no cursor picture.
    virtual bool setCursorImage(const GImageBuffer* /*icon*/, int32_t /*hotX*/, int32_t /*hotY*/) { return false; }
    // Bits of the depth buffer; -1 when the device does not tell.
    virtual int32_t getDepthBits() { return -1; }
    // Makes the device's context current on no thread when it is current on the calling one.
    virtual void releaseCurrent() {}
    // A new off-screen target for the bitmap methods, drawing with this device's render state; null when
    // the device offers none.
    virtual std::unique_ptr<GOffscreenTarget> createOffscreenTarget() { return nullptr; }
    // Frees every off-screen target handed out; they stay empty. Called before the render state goes.
    virtual void releaseOffscreenTargets() {}
    // Copies the source region of the back buffer into buffer, rows bottom-up, B, G, R bytes per pixel
    // (biBitCount 24) or B, G, R, A (32); image gives the buffer's width and height.
    virtual bool readPixels(const BITMAPINFOHEADER& image, void* buffer, const RECT& source) = 0;

    void setCallback(GRenderDeviceCallback* callback) { callback_ = callback; }
    GRenderDeviceCallback* callback() const { return callback_; }

    int32_t ownerValue = 0;

protected:
    GRenderDevice() = default;

private:
    GRenderDeviceCallback* callback_ = nullptr;
};
