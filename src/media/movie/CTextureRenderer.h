#pragma once
// A video renderer that writes each sample into a Direct3D 9 texture for the scene to show. The graph's
// streaming thread negotiates the type, makes the textures and copies samples, touching only the device's
// CPU copies; the frame thread takes the newest texture by reference, and after a device loss releases the
// textures and has them made again from the stored type. The two meet under the texture lock and through
// the interlocked counters.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "media/movie/CTextureRendererInputPin.h"
#include "platform/com/ComRef.h"
#include "platform/d3d9/D3D9.h"
#include "platform/dshow/Renderers.h"

class CTextureRenderer final : public RendererBase {
public:
    // Where failures are told (the player's reporter); may be empty.
    using FailureSink = std::function<void(HRESULT hr, const wchar_t* text)>;

    // Made with one reference; the device gets one of its own.
    static ComRef<CTextureRenderer> create(IDirect3DDevice9* device, FailureSink sink);

    int32_t GetPinCount() const { return 1; }
    // The input pin's offers for index 0, null for others.
    CTextureRendererInputPin* GetPin(int32_t index);
    HRESULT CheckMediaType(const AM_MEDIA_TYPE* type);
    HRESULT SetMediaType(const AM_MEDIA_TYPE* type);
    HRESULT DoRenderSample(IMediaSample* sample);
    HRESULT OnReceiveFirstSample(IMediaSample* sample) { return DoRenderSample(sample); }

    // Frame thread.
    void setDevice(IDirect3DDevice9* device);
    void releaseTextures();
    // The texture at currentTexture with a reference of its own; null when there is none.
    ComRef<IDirect3DTexture9> currentTextureRef();
    // A copy of the last type CheckMediaType was offered.
    MediaType storedMediaType();

    HRESULT checkInput(PinBase& pin, const AM_MEDIA_TYPE& type) override;
    HRESULT onConnected(PinBase& pin) override;
    std::vector<MediaType> inputTypes(PinBase& pin) override;

    // Read by the player.
    int32_t textureWidth = 0;
    int32_t textureHeight = 0;
    int32_t videoWidth = 0;
    int32_t videoHeight = 0;
    int32_t sourcePitch = 0;
    double aspectRatio = 1.0;
    bool topDownTexture = false;
    bool doubleBuffered = true;
    bool dynamicTextures = false;
    bool yuvSource = false;
    D3DFORMAT textureFormat = 0;
    uint32_t textureUsage = 0;
    D3DFORMAT surfaceFormat = 0;
    D3DFORMAT sourceFormat = 0;
    uint32_t sourceBits = 0;
    bool allowYuv = true;
    bool allowFourCC = true;
    bool restrictFormats = false;
    std::atomic<int32_t> currentTexture{0};
    std::atomic<int32_t> texturesReleased{0};
    std::atomic<int32_t> texturesCreated{0};
    std::atomic<int32_t> framesRendered{0};

private:
    CTextureRenderer(IDirect3DDevice9* device, FailureSink sink);
    ~CTextureRenderer() override;
    void present(IMediaSample* sample) override;
    void onReceiveFirstSample(IMediaSample* sample) override;

    struct Choice {
        D3DFORMAT source = 0;
        uint32_t bits = 0;
        D3DFORMAT texture = 0;
        bool yuv = false;
        D3DFORMAT surface = 0;
        bool fourCC = false;
    };
    HRESULT chooseTextureFormat(const GUID& subtype, Choice& choice) const;
    // What a video type's format block says; texture sizes 0 when the frame passes the device's largest.
    struct Layout {
        const BITMAPINFOHEADER* header = nullptr;
        double pictureAspect = 0.0;
        int64_t width = 0;
        int64_t height = 0;
        int32_t textureWidth = 0;
        int32_t textureHeight = 0;
        Choice choice;
    };
    HRESULT layoutOf(const AM_MEDIA_TYPE& type, Layout& layout);
    // The texture size for a video size on the device; false when it passes the device's largest texture.
    bool textureSizeFor(int64_t width, int64_t height, int32_t& textureW, int32_t& textureH);
    HRESULT createTexture(ComRef<IDirect3DTexture9>& slot);
    void releaseLocked();
    void fail(HRESULT hr, const wchar_t* format, ...);

    std::recursive_mutex textureLock_;
    ComRef<IDirect3DDevice9> device_;
    ComRef<IDirect3DTexture9> textures_[2];
    ComRef<IDirect3DSurface9> surfaces_[2];
    MediaType stored_;
    FailureSink sink_;
    bool sizeReported_ = false;
    CTextureRendererInputPin pin_;
};
