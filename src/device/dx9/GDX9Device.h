#pragma once
// The Direct3D 9 render device: loads the runtime, enumerates what the machine offers, applies the user's
// settings and creates the device with its fall-backs, and keeps it across loss and resizing. Drawing is
// the render state's. Everything here belongs to one device: no state is shared between sessions.

#include "device/dx9/GDX9DeviceSettings.h"
#include "device/dx9/GDX9Enumeration.h"
#include "platform/com/ComRef.h"
#include "platform/d3d9/D3D9.h"
#include "platform/d3d9/D3DX9.h"
#include "platform/d3d9/D3DXShader.h"
#include "platform/loader/DynamicLibrary.h"
#include "platform/win32/Window.h"
#include "traversal/GRenderDevice.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

class GDX9RenderTargets;
class GReporter;

namespace Poco::Util {
class AbstractConfiguration;
}

class GDX9Device : public GRenderDevice {
public:
    // Codes of the device's own failures.
    static constexpr HRESULT kNoCompatibleDevice = GDX9Enumeration::kNoCompatibleDevice;
    static constexpr HRESULT kResetFailed = static_cast<HRESULT>(0x8200000Cu);
    static constexpr HRESULT kNullReference = static_cast<HRESULT>(0x8200000Du);

    explicit GDX9Device(GReporter* ownerReporter = nullptr);
    ~GDX9Device() override;

    void setWindow(HWND window) { window_ = window; }
    void setReporter(GReporter* reporter) { reporter_ = reporter; }
    GReporter* getReporter() const { return reporter_ != nullptr ? reporter_ : ownerReporter_; }
    // name=value pairs joined by ",", applied by the next create after the user's settings.
    void setSettingsText(std::wstring text) { settingsText_ = std::move(text); }

    // Loads the runtime and creates the device from the enumeration, the "DirectX9." values of settings
    // (none for null) and the settings text; true when a usable device exists.
    bool create(const Poco::Util::AbstractConfiguration* settings);
    bool isDirect3D9Ex() const { return static_cast<bool>(direct3dEx_); }
    // Whether the textures should avoid the managed pool (no Direct3D 9Ex object was obtained).
    bool noDirect3D9Ex() const { return !direct3dEx_; }
    bool isActive() const { return pauseCount_ == 0; }
    bool isLost() const { return lost_; }
    // A present found the device lost: the frame cycle recovers it before the next frame.
    void markLost() { lost_ = true; }
    bool isReadyToRender() const { return pauseCount_ == 0 && !inSizeMove_; }
    // "description - driver - device name - a.b.c.d" of the device's adapter; "<Invalid>" when unknown.
    std::wstring getDescription() const;
    std::wstring driverDescription() override { return getDescription(); }
    // Window notifications: 1 size/move begins, 2 it ends, 0 a new client size, others re-read the client
    // size. Always true.
    bool onWindowEvent(int32_t kind, int32_t width, int32_t height);
    // The back buffer's device context, none without a back buffer; each is given back to releaseBackBufferDC.
    HDC getBackBufferDC();
    void releaseBackBufferDC(HDC dc);

    struct CursorOptions {
        bool showWhenFullscreen = false;
        bool clipWhenFullscreen = true;
    };
    // Applied at the next creation, reset or mode switch.
    CursorOptions& cursorOptions() { return cursorOptions_; }
    // What the shader compiles of this device's render states may take: the owner's stop request and the
    // compile time of its world's shaders together.
    D3DXCompileBounds& compileBounds() { return compileBounds_; }
    bool isCursorClipped() const { return cursorClipped_; }
    // A picture becomes the device's cursor and is shown; null hides the device's cursor again.
    bool setCursorImage(const GImageBuffer* icon, int32_t hotX, int32_t hotY) override;
    // The swap chain presenting to the second window; empty without one.
    IDirect3DSwapChain9* secondSwapChain() const { return secondSwapChain_.get(); }

    // The attribute by id, -1 for an id without one.
    int32_t getAttribute(int32_t id);
    // Resets the device with the current present parameters; true when it can draw again.
    bool recover();
    // Switches between windowed and full-screen, with a new device window and a second window when given;
    // 0, or the failure, after which the device is windowed and active again.
    HRESULT setFullscreen(bool fullscreen, HWND window = nullptr, HWND secondWindow = nullptr);
    bool isFullscreen() const { return !windowed_; }
    // Re-creates the device from a changed settings record; 1 when nothing changed, else the result.
    HRESULT applySettings(const GDX9DeviceSettings& settings);

    // The fewest bits of a colour channel of the back-buffer format; 8 for a format without a description.
    int32_t backBufferChannelBits() const;
    // The multisample types of the current settings, each with its count of quality levels.
    std::vector<std::pair<int32_t, int32_t>> multisampleLevels() const;
    // Re-creates the device with that multisample type and quality; false when it cannot.
    bool resetMultisample(int32_t type, int32_t quality);

    const GDX9DeviceSettings& settings() const { return settings_; }
    GDX9DeviceSettings& settings() { return settings_; }
    const GDX9Enumeration& enumeration() const { return enumeration_; }
    const D3DPRESENT_PARAMETERS& presentParameters() const { return present_; }
    const D3DCAPS9& caps() const { return caps_; }
    uint32_t behaviorFlags() const { return behaviorFlags_; }
    IDirect3DDevice9* device() const { return device_.get(); }
    // The Direct3D object the device was made from; null before create.
    IDirect3D9* direct3D() const { return direct3d_.get(); }
    const std::wstring& statistics() const { return statistics_; }
    // Whether the device takes format as resourceType with usage on its adapter, type and display format.
    bool checkFormat(D3DFORMAT format, D3DRESOURCETYPE resourceType, uint32_t usage) const;
    // The back buffer of the current swap chain, else of the device; empty without a device.
    ComRef<IDirect3DSurface9> getBackBuffer() const;
    // The back buffer's size; false without a back buffer.
    bool getBackBufferSize(uint32_t& width, uint32_t& height) const;

    // Reports code by kind (0 report, 1 fatal, 2 switching to the reference rasterizer) unless this
    // device already made a fatal report; answers the code.
    HRESULT reportDeviceError(HRESULT code, int32_t kind);

    // GRenderDevice
    int32_t kind() const override { return kKindDirect3D9; }
    // Capability 1: the device draws with Direct3D.
    int32_t deviceCapability(int32_t id) const override { return id == 1 ? 1 : 0; }
    bool isInitialized() const override { return static_cast<bool>(device_); }
    std::unique_ptr<GRenderState> createRenderState() override;
    int32_t getDepthBits() override;
    int32_t testCooperativeLevel() override;
    bool resetDevice() override { return recover(); }
    // Lets another thread draw next: the layer's context stays current on the last thread that drew.
    void releaseCurrent() override;
    bool resize(int32_t width, int32_t height) override;
    // Reads the bound render target: the back buffer, or an off-screen target while one is bound.
    bool readPixels(const BITMAPINFOHEADER& image, void* buffer, const RECT& source) override;
    // A render-target texture of the last render state this device made; it fails to create without one.
    // None while the back buffer is multisampled, so that frames keep their multisampling.
    std::unique_ptr<GOffscreenTarget> createOffscreenTarget() override;
    void releaseOffscreenTargets() override;
    // The back buffer as an image file of the system's file-type code (JPEG 32 and 33, TGA 38, PPM 39,
    // PNG 41, DDS 42, HDR 44, PFM 45, BMP for any other); E_POINTER without a back buffer.
    HRESULT captureBackBuffer(int32_t fileType, std::vector<uint8_t>& bytes) override;
    HRESULT saveBackBuffer(const wchar_t* path, int32_t fileType) override;
    bool saveBackBufferBmp(const wchar_t* path);
    // 1 when the size is already the back buffer's, else the result of the new swap chain.
    HRESULT resizeSwapChain(int32_t width, int32_t height);

private:
    static D3DXIMAGE_FILEFORMAT imageFileFormat(int32_t fileType);
    // A surface, or for a multisampled one a plain render-target copy of it (kept for the next read); empty on
    // failure.
    ComRef<IDirect3DSurface9> resolved(ComRef<IDirect3DSurface9> surface);
    ComRef<IDirect3DSurface9> readableBackBuffer();
    // The surface drawn into (render target 0), resolved as the back buffer is; empty on failure.
    ComRef<IDirect3DSurface9> readableRenderTarget();
    // A kept surface of the size, format and pool, made anew only when those differ; null on failure.
    IDirect3DSurface9* keptSurface(ComRef<IDirect3DSurface9>& kept, uint32_t width, uint32_t height,
                                   D3DFORMAT format, D3DPOOL pool, bool renderTarget);
    // The surface's area as 32-bit A8R8G8B8 rows in a kept system-memory surface, locked; null on failure.
    IDirect3DSurface9* lockBackBuffer(IDirect3DSurface9* back, const RECT& area, D3DLOCKED_RECT& locked,
                                      bool& opaque);
    void releaseReadBack();
    HRESULT initialize3DEnvironment();
    HRESULT createWithFallbacks();
    void buildPresentParameters();
    HRESULT reset();
    // Reads the new back buffer and tells the callback the device is ready again.
    void onDeviceRestored();
    void release3DEnvironment();
    void readSettings(const Poco::Util::AbstractConfiguration& settings);
    void readClientRect();
    void applyCursorOptions();
    // Replaces the second window's swap chain, made anew when a second window is set.
    void createSecondSwapChain();
    // Resizes to the window's client size when it changed, unless size changes are ignored.
    void checkClientSize();

    GReporter* ownerReporter_ = nullptr;
    GReporter* reporter_ = nullptr;
    HWND window_ = nullptr;
    HWND secondWindow_ = nullptr;
    DynamicLibrary library_;
    ComRef<IDirect3D9Ex> direct3dEx_;
    ComRef<IDirect3D9> direct3d_;
    ComRef<IDirect3DDevice9> device_;
    ComRef<IDirect3DDevice9Ex> deviceEx_;
    ComRef<IDirect3DSwapChain9> swapChain_;
    ComRef<IDirect3DSwapChain9> secondSwapChain_;
    ComRef<IDirect3DSurface9> depthStencil_;
    // Read-back surfaces kept across frames: the resolved copy of a multisampled back buffer, its
    // system-memory copy and, for formats other than 32-bit ARGB, the A8R8G8B8 conversion.
    ComRef<IDirect3DSurface9> readResolved_;
    ComRef<IDirect3DSurface9> readCopy_;
    ComRef<IDirect3DSurface9> readArgb_;
    GDX9Enumeration enumeration_;
    GDX9DeviceSettings settings_;
    std::wstring settingsText_;
    bool windowed_ = true;
    bool lost_ = false;
    bool startFullscreen_ = false;
    bool ignoreSizeChanges_ = false;
    bool lockableOverride_ = false;
    bool inSizeMove_ = false;
    bool sizeMoveEnded_ = false;
    bool cursorClipped_ = false;
    CursorOptions cursorOptions_;
    // One fatal report silences this device's later reports; other devices keep theirs.
    bool fatalErrorShown_ = false;
    int32_t pauseCount_ = 1;
    RECT client_{};
    D3DPRESENT_PARAMETERS present_{};
    D3DCAPS9 caps_{};
    D3DSURFACE_DESC backBuffer_{};
    uint32_t behaviorFlags_ = 0;
    std::wstring statistics_;
    std::shared_ptr<GDX9RenderTargets> offscreenTargets_;
    D3DXCompileBounds compileBounds_;
};

// The text of a Direct3D result code.
const wchar_t* dx9ErrorText(HRESULT code);
// "Direct3D: <message>: <the text of code>", without the place in the code or the raw code.
std::wstring d3dErrorLine(const wchar_t* message, HRESULT code);
// Reports a failed call with the text for code when reporter is verbose, its place and code to the trace
// log; answers code (0 at once).
HRESULT traceD3DError(GReporter* reporter, const wchar_t* message, HRESULT code, const char* file, int32_t line);
