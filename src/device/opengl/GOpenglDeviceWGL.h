#pragma once

// The OpenGL render device over WGL: chooses the pixel format of the browser's device context (through
// WGL_ARB_pixel_format when offered, else through GDI), creates the rendering context on the window or on
// an off-screen pixel buffer, answers capability queries, writes BMP screenshots, reads frames back and
// drives the gamma ramp. It owns its OpenGL render state and calls WGL and OpenGL only through that
// state's entry-point table. Used by the one thread that renders its browser's frames, which has the
// context current while it draws and releases it (releaseCurrent) before it leaves the browser's lock.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/GString.h"
#include "device/opengl/GglRenderState.h"
#include "platform/win32/DeviceContext.h"
#include "platform/wgl/PixelFormat.h"
#include "platform/wgl/Wgl.h"
#include "traversal/GRenderDevice.h"

class GglPBufferTargets;
class GReporter;

class GOpenglDeviceWGL : public GRenderDevice {
public:
    // Capability codes of queryCapability.
    static constexpr int32_t kCapAccelerated = 2;
    static constexpr int32_t kCapRenderToTexture = 28;
    static constexpr int32_t kCapDepthBits = 30;
    static constexpr int32_t kCapColorBits = 31;
    static constexpr int32_t kCapStencilBits = 32;
    static constexpr int32_t kCapAlphaBits = 33;
    static constexpr int32_t kCapOcclusionQuery = 34;
    static constexpr int32_t kCapStereo = 36;
    static constexpr int32_t kCapBlendEquation = 37;

    using GammaRamp = std::array<uint16_t, 3 * 256>;

    // The cursor picture the device holds for its view: 0xAARRGGBB, rows top first; empty for the
    // system's own cursor.
    struct CursorPicture {
        int32_t width = 0;
        int32_t height = 0;
        int32_t hotX = 0;
        int32_t hotY = 0;
        std::vector<uint32_t> pixels;
    };

    // dc: the browser's device context, not owned. The render state (and with it the GL libraries) is made
    // here; no context exists until setupContext or attach.
    explicit GOpenglDeviceWGL(HDC dc);
    ~GOpenglDeviceWGL() override;

    // GRenderDevice.
    int32_t kind() const override { return kKindOpenGL; }
    // Capability 0: the device draws with OpenGL.
    int32_t deviceCapability(int32_t id) const override { return id == 0 ? 1 : 0; }
    // A render state of the caller's own, apart from the device's; null when GL cannot be loaded.
    std::unique_ptr<GRenderState> createRenderState() override;
    // Reads image's width x height pixels from (source.left, source.top), GL window coordinates.
    bool readPixels(const BITMAPINFOHEADER& image, void* buffer, const RECT& source) override;
    bool makeCurrent() override;
    // Only a pixel buffer changes size; see resize (kind, width, height).
    bool resize(int32_t width, int32_t height) override;
    int32_t testCooperativeLevel() override { return 0; }
    // Keeps the picture (a copy) as the view's cursor; null clears it. False for an icon that is not BGRA.
    bool setCursorImage(const GImageBuffer* icon, int32_t hotX, int32_t hotY) override;
    const CursorPicture& cursorPicture() const { return cursor; }
    // Every context of this device filters textures.
    bool supportsTextureFiltering() const override { return true; }

    // Ends the context and the pixel buffer; 0 (nothing done) without a render state, while contextReady
    // is clear or without a context.
    int32_t releaseContext();
    // "vendor - renderer - version" of the current context.
    void getDescription(GString& text);
    // getDescription's text, read with the device's context made current for the call when it is not.
    std::wstring driverDescription() override;
    // The device's own render state with the device stored in it; null when the GL table is not complete.
    GglRenderState* getRenderState() override;
    // Deletes the given render state unless it is the device's own, which the device keeps.
    void releaseRenderState(std::unique_ptr<GRenderState> state) override;
    void setReporter(GReporter* value) { reporter = value; }
    GReporter* getReporter() const { return reporter; }
    bool hasContext() const { return context != nullptr; }
    int32_t getDepthBits() override;
    // -1 for codes it does not know.
    int32_t queryCapability(int32_t code);
    // The current viewport as an uncompressed 32-bit BMP file; false when it cannot be written.
    bool saveScreenshot(const wchar_t* fileName);
    bool resize(int32_t kind, int32_t width, int32_t height);
    bool setDisplayMode(const wchar_t*) { return false; }
    bool isAccelerated() const { return accelerated; }
    HDC getBackBufferDc() { return nullptr; }
    void releaseBackBufferDc(HDC) {}
    // The frame into a 24- or 32-bit bottom-up DIB of header's size; false for other depths and when GL
    // reports an error for the read itself.
    bool readPixels(const BITMAPINFOHEADER& header, void* bits);
    // With a pixel buffer: its size and 0; without: -1.
    int32_t getBufferSize(int32_t& width, int32_t& height) const;
    // Adopts a DC and context made elsewhere.
    bool attach(HDC newDc, HGLRC newContext);
    // gamma, brightness and contrast on a 0 ... 255 scale; the first call saves the ramp in use.
    bool setGamma(double gamma, double brightness, double contrast);
    bool restoreGamma();
    // Makes no context current on the calling thread when the device's is.
    void releaseCurrent() override;
    // A pixel buffer drawing with the device's context; null without a complete render state.
    std::unique_ptr<GOffscreenTarget> createOffscreenTarget() override;
    void releaseOffscreenTargets() override;

    // Chooses the pixel format and creates the context; the format number (above 0) or 0 / -1 on failure.
    int32_t setupContext(int32_t width, int32_t height, bool software, bool doubleBuffer, int32_t ignored,
                         int32_t depthBits, int32_t alphaBits, int32_t stencilBits, int32_t samples,
                         int32_t ignored2, bool offscreen);
    // Resolves the WGL extensions on a throw-away hidden window; true when the extension string is offered.
    bool probeExtensions();
    int32_t chooseArbPixelFormat(HDC target, bool software, bool doubleBuffer, int32_t depthBits, int32_t alphaBits,
                                 int32_t stencilBits, int32_t samples, bool offscreen);
    bool setFormatAndContext(HDC surface, int32_t format);
    void setupPalette(HDC surface);
    bool listPixelFormats(HDC target);
    // The best listed format for descriptor (1-based), 0 for none.
    int32_t matchPixelFormat(const PIXELFORMATDESCRIPTOR& descriptor) const;

    // The logical palette a palettised format needs: 2^colour bits entries from the channel masks.
    static std::vector<PALETTEENTRY> paletteEntries(const PIXELFORMATDESCRIPTOR& format);
    // The ramp setGamma computes for one channel.
    static std::array<uint16_t, 256> gammaCurve(double gamma, double brightness, double contrast);

    // Read by the browser.
    bool doubleBuffered = false;
    bool accelerated = false;
    bool stereo = false;
    // A context is attached and not yet released; the browser sets it after the window path.
    bool contextReady = false;

    // The render state as it is, complete or not.
    GglRenderState* ownRenderState() const { return renderState.get(); }
    // The DC the context draws on: the pixel buffer's, a kept display DC, or the browser's.
    HDC drawingDc() const;
    HPBUFFERARB pbufferHandle() const { return pbuffer; }
    HGLRC contextHandle() const { return context; }
    // The descriptor of the accepted format (depth, alpha and stencil bits of a pixel buffer's format).
    const PIXELFORMATDESCRIPTOR& chosenFormat() const { return pixelFormat; }

private:
    // Frees the context, the pixel buffer and a kept display DC whatever contextReady says.
    void freeContextObjects();

    std::unique_ptr<GglRenderState> renderState;
    // The targets handed out, released before the render state goes (a kept bitmap method may outlive the
    // device).
    std::shared_ptr<GglPBufferTargets> offscreenTargets;
    GReporter* reporter = nullptr;
    HGLRC context = nullptr;
    HDC dc = nullptr;
    HPBUFFERARB pbuffer = nullptr;
    HDC pbufferDc = nullptr;
    int32_t pbufferFormat = 0;
    int32_t pbufferWidth = 0;
    int32_t pbufferHeight = 0;
    // A "DISPLAY" DC that became the drawing surface (off-screen without pixel buffers).
    HDC displaySurface = nullptr;
    PIXELFORMATDESCRIPTOR pixelFormat{};
    HPALETTE oldPalette = nullptr;
    HPALETTE palette = nullptr;
    GammaRamp gammaRamp{};
    bool gammaSaved = false;
    GammaRamp savedGammaRamp{};
    std::vector<PIXELFORMATDESCRIPTOR> formatList;
    CursorPicture cursor;
};
