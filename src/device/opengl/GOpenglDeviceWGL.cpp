#include "device/opengl/GOpenglDeviceWGL.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <tuple>
#include <utility>

#include "device/opengl/GglPBufferTarget.h"
#include "device/opengl/GglRenderState.h"
#include "media/image/GImageBuffer.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/Window.h"

namespace {

constexpr const wchar_t* kProbeClassName = L"QWTelvoraDummyGLWindow";
constexpr const wchar_t* kProbeWindowName = L"QWTelvora Temp Window";

// A "DISPLAY" DC for the length of one call, unless kept.
class DisplayDc {
public:
    DisplayDc() : dc_(CreateDCW(L"DISPLAY", nullptr, nullptr, nullptr)) {}
    DisplayDc(const DisplayDc&) = delete;
    DisplayDc& operator=(const DisplayDc&) = delete;
    ~DisplayDc()
    {
        if (dc_)
            DeleteDC(dc_);
    }
    HDC get() const { return dc_; }
    HDC release() { return std::exchange(dc_, nullptr); }

private:
    HDC dc_;
};

// Little-endian writes of the BMP headers.
void put16(uint8_t*& out, uint16_t value)
{
    out[0] = uint8_t(value);
    out[1] = uint8_t(value >> 8);
    out += 2;
}

void put32(uint8_t*& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out[i] = uint8_t(value >> (8 * i));
    out += 4;
}

uint8_t scaleComponent(uint32_t index, uint8_t bits, uint8_t shift)
{
    static constexpr uint8_t kOneBit[] = {0, 255};
    static constexpr uint8_t kTwoBits[] = {0, 85, 170, 255};
    static constexpr uint8_t kThreeBits[] = {0, 36, 73, 109, 146, 182, 219, 255};
    const uint32_t value = (index >> shift) & ((1u << bits) - 1u);
    switch (bits) {
    case 1:
        return kOneBit[value];
    case 2:
        return kTwoBits[value];
    case 3:
        return kThreeBits[value];
    default:
        return 0;
    }
}

}  // namespace

GOpenglDeviceWGL::GOpenglDeviceWGL(HDC dc_) : dc(dc_)
{
    try {
        renderState = std::make_unique<GglRenderState>();
    } catch (const std::bad_alloc&) {
        renderState.reset();
    }
}

GOpenglDeviceWGL::~GOpenglDeviceWGL()
{
    releaseOffscreenTargets();
    freeContextObjects();
    if (palette) {
        if (oldPalette && dc)
            SelectPalette(dc, oldPalette, false);
        DeleteObject(palette);
    }
}

std::unique_ptr<GRenderState> GOpenglDeviceWGL::createRenderState()
{
    auto state = std::make_unique<GglRenderState>();
    if (!state->openglComplete)
        return nullptr;
    state->renderDevice = this;
    return state;
}

std::unique_ptr<GOffscreenTarget> GOpenglDeviceWGL::createOffscreenTarget()
{
    GglRenderState* gl = getRenderState();
    if (gl == nullptr)
        return nullptr;
    if (!offscreenTargets)
        offscreenTargets = std::make_shared<GglPBufferTargets>();
    return std::make_unique<GglPBufferTarget>(*gl, offscreenTargets);
}

void GOpenglDeviceWGL::releaseOffscreenTargets()
{
    if (offscreenTargets)
        offscreenTargets->releaseAll();
}

GglRenderState* GOpenglDeviceWGL::getRenderState()
{
    if (!renderState)
        renderState = std::make_unique<GglRenderState>();
    if (!renderState->openglComplete)
        return nullptr;
    renderState->renderDevice = this;
    return renderState.get();
}

void GOpenglDeviceWGL::releaseRenderState(std::unique_ptr<GRenderState> state)
{
    // The device's own is held by the device alone: a caller's pointer to it is let go, not deleted.
    if (state.get() == renderState.get())
        std::ignore = state.release();
}

std::wstring GOpenglDeviceWGL::driverDescription()
{
    if (!renderState || !renderState->openglComplete || !context)
        return {};
    const bool wasCurrent = renderState->wglGetCurrentContext() == context;
    if (!wasCurrent && !makeCurrent())
        return {};
    GString text;
    getDescription(text);
    if (!wasCurrent)
        releaseCurrent();
    return text.text();
}

bool GOpenglDeviceWGL::setCursorImage(const GImageBuffer* icon, int32_t hotX, int32_t hotY)
{
    if (icon == nullptr) {
        cursor = {};
        return true;
    }
    if (icon->pixels == nullptr || icon->format != kPixelBGRA || icon->width <= 0 || icon->height <= 0)
        return false;
    CursorPicture picture{icon->width, icon->height, hotX, hotY, {}};
    picture.pixels.resize(size_t(icon->width) * size_t(icon->height));
    const size_t pitch = size_t(icon->pitch > 0 ? icon->pitch : icon->width * 4);
    for (int32_t y = 0; y < icon->height; ++y) {
        // The icon's rows run bottom-up.
        const uint8_t* row = icon->pixels + size_t(icon->height - 1 - y) * pitch;
        for (int32_t x = 0; x < icon->width; ++x) {
            const uint8_t* bgra = row + size_t(x) * 4;
            picture.pixels[size_t(y) * size_t(icon->width) + size_t(x)] =
                uint32_t(bgra[3]) << 24 | uint32_t(bgra[2]) << 16 | uint32_t(bgra[1]) << 8 | bgra[0];
        }
    }
    cursor = std::move(picture);
    return true;
}

HDC GOpenglDeviceWGL::drawingDc() const
{
    if (pbufferDc)
        return pbufferDc;
    return displaySurface ? displaySurface : dc;
}

bool GOpenglDeviceWGL::makeCurrent()
{
    if (!renderState || !context || !renderState->openglComplete)
        return false;
    if (renderState->wglGetCurrentContext() == context)
        return true;
    // The context lives on the pixel buffer when there is one, not on the browser's DC.
    return renderState->wglMakeCurrent(drawingDc(), context) != 0;
}

void GOpenglDeviceWGL::releaseCurrent()
{
    if (renderState && context && renderState->openglComplete && renderState->wglGetCurrentContext() == context)
        renderState->wglMakeCurrent(nullptr, nullptr);
}

void GOpenglDeviceWGL::freeContextObjects()
{
    if (renderState && renderState->openglComplete) {
        if (context) {
            if (renderState->wglGetCurrentContext() == context)
                renderState->wglMakeCurrent(nullptr, nullptr);
            renderState->wglDeleteContext(context);
        }
        if (pbuffer && renderState->wglDestroyPbufferARB) {
            if (renderState->wglReleasePbufferDCARB)
                renderState->wglReleasePbufferDCARB(pbuffer, pbufferDc);
            renderState->wglDestroyPbufferARB(pbuffer);
        }
    }
    context = nullptr;
    pbuffer = nullptr;
    pbufferDc = nullptr;
    if (displaySurface) {
        DeleteDC(displaySurface);
        displaySurface = nullptr;
    }
    contextReady = false;
}

int32_t GOpenglDeviceWGL::releaseContext()
{
    if (!renderState || !contextReady || !context)
        return 0;
    freeContextObjects();
    return 1;
}

void GOpenglDeviceWGL::getDescription(GString& text)
{
    if (!renderState || !renderState->openglComplete)
        return;
    const GLenum names[] = {GL_VENDOR, GL_RENDERER, GL_VERSION};
    for (size_t i = 0; i < std::size(names); ++i) {
        const auto* raw = reinterpret_cast<const char*>(renderState->glGetString(names[i]));
        const std::wstring wide = codePageToWide(CP_ACP, raw ? raw : "");
        if (i == 0) {
            text = wide.c_str();
        } else {
            text.append(L" - ");
            text.append(wide.c_str());
        }
    }
}

int32_t GOpenglDeviceWGL::getDepthBits()
{
    GLint bits = 0;
    if (renderState && renderState->openglComplete)
        renderState->glGetIntegerv(GL_DEPTH_BITS, &bits);
    return bits;
}

int32_t GOpenglDeviceWGL::queryCapability(int32_t code)
{
    if (!renderState || !renderState->openglComplete)
        return -1;
    GglRenderState& gl = *renderState;
    auto integer = [&gl](GLenum name) {
        GLint value = 0;
        gl.glGetIntegerv(name, &value);
        return int32_t(value);
    };
    switch (code) {
    case kCapAccelerated:
        return accelerated ? 1 : 0;
    case kCapRenderToTexture:
        return gl.hasFramebufferObject || gl.hasFramebufferObjectExt || gl.hasPbuffer ? 1 : 0;
    case kCapDepthBits:
        return integer(GL_DEPTH_BITS);
    case kCapColorBits:
        return integer(GL_RED_BITS) + integer(GL_GREEN_BITS) + integer(GL_BLUE_BITS);
    case kCapStencilBits:
        return integer(GL_STENCIL_BITS);
    case kCapAlphaBits:
        return integer(GL_ALPHA_BITS);
    case kCapOcclusionQuery:
        return gl.occlusionAvailable ? 1 : 0;
    case kCapStereo: {
        GLboolean value = GL_FALSE;
        gl.glGetBooleanv(GL_STEREO, &value);
        return value ? 1 : 0;
    }
    case kCapBlendEquation:
        return gl.blendEquationAvailable ? 1 : 0;
    default:
        return -1;
    }
}

bool GOpenglDeviceWGL::saveScreenshot(const wchar_t* fileName)
{
    if (!renderState || !renderState->openglComplete || !fileName)
        return false;
    GglRenderState& gl = *renderState;
    GLint viewport[4] = {};
    gl.glGetIntegerv(GL_VIEWPORT, viewport);
    const int32_t width = std::max(viewport[2], 0);
    const int32_t height = std::max(viewport[3], 0);
    const std::string path = stdWideToUtf8(fileName);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;

    const uint32_t rowBytes = uint32_t((32 * int64_t(width) + 31) / 32 * 4);
    const uint32_t imageSize = rowBytes * uint32_t(height);
    uint8_t headers[54];
    uint8_t* out = headers;
    *out++ = 'B';
    *out++ = 'M';
    put32(out, 54 + imageSize);
    put16(out, 0);
    put16(out, 0);
    put32(out, 54);
    put32(out, 40);
    put32(out, uint32_t(width));
    put32(out, uint32_t(height));
    put16(out, 1);
    put16(out, 32);
    put32(out, 0);
    put32(out, imageSize);
    put32(out, 0);
    put32(out, 0);
    put32(out, 0);
    put32(out, 0);

    auto fail = [&] {
        std::fclose(file);
        std::remove(path.c_str());
        return false;
    };
    if (std::fwrite(headers, 1, sizeof(headers), file) != sizeof(headers))
        return fail();
    gl.glFinish();
    std::vector<uint8_t> row(rowBytes);
    for (int32_t i = 0; i < height; ++i) {
        std::fill(row.begin(), row.end(), uint8_t(0));
        gl.glReadPixels(viewport[0], viewport[1] + i, width, 1, GL_BGRA, GL_UNSIGNED_BYTE, row.data());
        if (std::fwrite(row.data(), 1, row.size(), file) != row.size())
            return fail();
    }
    std::fclose(file);
    return true;
}

bool GOpenglDeviceWGL::readPixels(const BITMAPINFOHEADER& image, void* buffer, const RECT& source)
{
    if (!renderState || !renderState->openglComplete || !buffer)
        return false;
    GLenum format = 0;
    if (image.biBitCount == 24)
        format = GL_BGR;
    else if (image.biBitCount == 32)
        format = GL_BGRA;
    else
        return false;
    GglRenderState& gl = *renderState;
    // Errors left by earlier calls must not be taken for the read's own; a lost context repeats its
    // error, so the queue is emptied a bounded number of times.
    for (int i = 0; i < 64 && gl.glGetError() != GL_NO_ERROR; ++i) {
    }
    gl.glFinish();
    gl.glReadPixels(source.left, source.top, image.biWidth, image.biHeight, format, GL_UNSIGNED_BYTE, buffer);
    return gl.glGetError() == GL_NO_ERROR;
}

bool GOpenglDeviceWGL::readPixels(const BITMAPINFOHEADER& header, void* bits)
{
    return readPixels(header, bits, RECT{});
}

int32_t GOpenglDeviceWGL::getBufferSize(int32_t& width, int32_t& height) const
{
    if (!pbuffer)
        return -1;
    width = pbufferWidth;
    height = pbufferHeight;
    return 0;
}

bool GOpenglDeviceWGL::attach(HDC newDc, HGLRC newContext)
{
    dc = newDc;
    context = newContext;
    contextReady = newContext != nullptr;
    return true;
}

std::array<uint16_t, 256> GOpenglDeviceWGL::gammaCurve(double gamma, double brightness, double contrast)
{
    std::array<uint16_t, 256> curve{};
    for (int i = 0; i < 256; ++i) {
        const double p = gamma == 255.0 ? 0.0 : std::pow(i / 255.0, gamma / (255.0 - gamma));
        double v = 65535.0
                   * ((2.0 * i / 255.0 - 1.0) * (contrast / 255.0 - 0.5) * (2.0 * contrast / 255.0 + 1.0)
                      + (2.0 * brightness / 255.0 - 1.0) + p);
        // NaN (from NaN arguments) goes to 0 like any value below the range.
        if (!(v >= 0.0))
            v = 0.0;
        curve[size_t(i)] = uint16_t(std::min(v, 65535.0));
    }
    return curve;
}

bool GOpenglDeviceWGL::setGamma(double gamma, double brightness, double contrast)
{
    if (!gammaSaved && GetDeviceGammaRamp(dc, savedGammaRamp.data()))
        gammaSaved = true;
    const std::array<uint16_t, 256> curve = gammaCurve(gamma, brightness, contrast);
    for (size_t channel = 0; channel < 3; ++channel)
        std::copy(curve.begin(), curve.end(), gammaRamp.begin() + std::ptrdiff_t(channel * 256));
    return SetDeviceGammaRamp(dc, gammaRamp.data());
}

bool GOpenglDeviceWGL::restoreGamma()
{
    if (!gammaSaved || !dc)
        return false;
    return SetDeviceGammaRamp(dc, savedGammaRamp.data());
}

bool GOpenglDeviceWGL::resize(int32_t width, int32_t height)
{
    return resize(0, width, height);
}

bool GOpenglDeviceWGL::resize(int32_t, int32_t width, int32_t height)
{
    if (!pbuffer || (width == pbufferWidth && height == pbufferHeight))
        return true;
    if (!renderState || !renderState->wglCreatePbufferARB)
        return false;
    GglRenderState& gl = *renderState;
    DisplayDc display;
    const int attributes[] = {WGL_PBUFFER_LARGEST_ARB, 1, 0};
    HPBUFFERARB fresh = gl.wglCreatePbufferARB(display.get(), pbufferFormat, width, height, attributes);
    if (!fresh)
        return false;
    HDC freshDc = gl.wglGetPbufferDCARB(fresh);
    // Keep the old buffer when the context cannot move to the new one.
    if (!freshDc || !gl.wglMakeCurrent(freshDc, context)) {
        gl.wglReleasePbufferDCARB(fresh, freshDc);
        gl.wglDestroyPbufferARB(fresh);
        if (pbufferDc)
            gl.wglMakeCurrent(pbufferDc, context);
        return false;
    }
    gl.wglReleasePbufferDCARB(pbuffer, pbufferDc);
    gl.wglDestroyPbufferARB(pbuffer);
    pbuffer = fresh;
    pbufferDc = freshDc;
    gl.wglQueryPbufferARB(pbuffer, WGL_PBUFFER_WIDTH_ARB, &pbufferWidth);
    gl.wglQueryPbufferARB(pbuffer, WGL_PBUFFER_HEIGHT_ARB, &pbufferHeight);
    return true;
}

bool GOpenglDeviceWGL::probeExtensions()
{
    if (!renderState || !renderState->openglComplete)
        return false;
    GglRenderState& gl = *renderState;
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSW windowClass{};
    windowClass.style = CS_OWNDC;
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconW(nullptr, IDI_WINLOGO);
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.lpszClassName = kProbeClassName;
    RegisterClassW(&windowClass);

    HWND window = CreateWindowExW(0, kProbeClassName, kProbeWindowName, WS_OVERLAPPEDWINDOW, 40, 40, 10, 10, nullptr,
                                  nullptr, instance, nullptr);
    if (!window) {
        UnregisterClassW(kProbeClassName, instance);
        return false;
    }
    ShowWindow(window, SW_HIDE);
    HDC windowDc = GetDC(window);

    PIXELFORMATDESCRIPTOR wanted{};
    wanted.nSize = sizeof(wanted);
    wanted.nVersion = 1;
    wanted.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    wanted.iPixelType = PFD_TYPE_RGBA;
    wanted.cColorBits = 24;
    wanted.cAlphaBits = 8;
    wanted.cDepthBits = 24;
    wanted.cStencilBits = 8;
    const int32_t format = ChoosePixelFormat(windowDc, &wanted);
    DescribePixelFormat(windowDc, format, sizeof(wanted), &wanted);
    if (format > 0)
        SetPixelFormat(windowDc, format, &wanted);

    HGLRC temporary = gl.wglCreateContext(windowDc);
    gl.wglMakeCurrent(windowDc, temporary);
    gl.wglGetExtensionsStringARB =
        reinterpret_cast<WglGetExtensionsStringARBFn>(gl.wglGetProcAddress("wglGetExtensionsStringARB"));
    const bool present = gl.wglGetExtensionsStringARB != nullptr;
    if (present) {
        const char* wglExtensions = gl.wglGetExtensionsStringARB(windowDc);
        gl.hasPixelFormat = gl.loadExtension("WGL_ARB_pixel_format");
        gl.hasWglMultisample = wglExtensions && std::strstr(wglExtensions, "WGL_ARB_multisample") != nullptr;
        gl.hasCreateContext = gl.loadExtension("WGL_ARB_create_context");
        gl.hasPbuffer = gl.loadExtension("WGL_ARB_pbuffer");
    }

    gl.wglMakeCurrent(nullptr, nullptr);
    if (temporary)
        gl.wglDeleteContext(temporary);
    ReleaseDC(window, windowDc);
    DestroyWindow(window);
    UnregisterClassW(kProbeClassName, instance);
    return present;
}

int32_t GOpenglDeviceWGL::chooseArbPixelFormat(HDC target, bool software, bool doubleBuffer, int32_t depthBits,
                                               int32_t alphaBits, int32_t stencilBits, int32_t samples,
                                               bool offscreen)
{
    if (!renderState || !renderState->wglChoosePixelFormatARB)
        return -1;
    std::vector<int> attributes = {
        WGL_DRAW_TO_WINDOW_ARB, offscreen ? 0 : 1,
        WGL_SUPPORT_OPENGL_ARB, 1,
        WGL_ACCELERATION_ARB,   software ? WGL_NO_ACCELERATION_ARB : WGL_FULL_ACCELERATION_ARB,
        WGL_COLOR_BITS_ARB,     24,
        WGL_DEPTH_BITS_ARB,     depthBits,
        WGL_DOUBLE_BUFFER_ARB,  doubleBuffer ? 1 : 0,
    };
    if (offscreen)
        attributes.insert(attributes.end(), {WGL_DRAW_TO_PBUFFER_ARB, 1});
    if (alphaBits > 0)
        attributes.insert(attributes.end(), {WGL_ALPHA_BITS_ARB, alphaBits});
    if (stencilBits > 0)
        attributes.insert(attributes.end(), {WGL_STENCIL_BITS_ARB, stencilBits});
    if (samples > 0)
        attributes.insert(attributes.end(), {WGL_SAMPLE_BUFFERS_ARB, 1, WGL_SAMPLES_ARB, samples});
    attributes.insert(attributes.end(), {0, 0});
    int format = 0;
    uint32_t count = 0;
    if (!renderState->wglChoosePixelFormatARB(target, attributes.data(), nullptr, 1, &format, &count) || count == 0)
        return -1;
    return format;
}

int32_t GOpenglDeviceWGL::setupContext(int32_t width, int32_t height, bool software, bool doubleBuffer, int32_t,
                                       int32_t depthBits, int32_t alphaBits, int32_t stencilBits, int32_t samples,
                                       int32_t, bool offscreen)
{
    if (!renderState || !renderState->openglComplete)
        return -1;
    GglRenderState& gl = *renderState;
    // A second set-up replaces what the first one made.
    freeContextObjects();
    const uint32_t objectType = GetObjectType(dc);
    pixelFormat = PIXELFORMATDESCRIPTOR{};
    if (offscreen)
        doubleBuffer = false;

    pixelFormat.nSize = sizeof(PIXELFORMATDESCRIPTOR);
    pixelFormat.nVersion = 1;
    pixelFormat.iPixelType = PFD_TYPE_RGBA;
    pixelFormat.cDepthBits = uint8_t(std::clamp(depthBits, 0, 255));
    pixelFormat.cAlphaBits = uint8_t(std::clamp(alphaBits, 0, 255));
    pixelFormat.cStencilBits = uint8_t(std::clamp(stencilBits, 0, 255));
    if (objectType == OBJ_DC) {
        pixelFormat.dwFlags |= PFD_DRAW_TO_WINDOW;
        if (doubleBuffer)
            pixelFormat.dwFlags |= PFD_DOUBLEBUFFER;
    } else if (objectType == OBJ_BITMAP || objectType == OBJ_MEMDC) {
        pixelFormat.dwFlags |= PFD_DRAW_TO_BITMAP;
    }
    pixelFormat.dwFlags |= PFD_SUPPORT_OPENGL;
    pixelFormat.dwFlags |= software ? PFD_SUPPORT_GDI | PFD_GENERIC_FORMAT : PFD_GENERIC_ACCELERATED;

    DisplayDc display;
    probeExtensions();

    int32_t format = -1;
    if (gl.hasPixelFormat)
        format = chooseArbPixelFormat(dc, software, doubleBuffer, depthBits, alphaBits, stencilBits, samples,
                                      offscreen);
    if (format <= 0 && samples > 0) {
        samples = 0;
        if (gl.hasPixelFormat)
            format = chooseArbPixelFormat(dc, software, doubleBuffer, depthBits, alphaBits, stencilBits, 0,
                                          offscreen);
    }
    HDC surface = dc;
    if (format <= 0 && offscreen) {
        surface = display.get();
        if (gl.hasPixelFormat)
            format = chooseArbPixelFormat(surface, software, doubleBuffer, depthBits, alphaBits, stencilBits, 0,
                                          offscreen);
    }

    if (format > 0 && offscreen && gl.hasPbuffer) {
        const int attributes[] = {WGL_PBUFFER_LARGEST_ARB, 1, 0};
        pbuffer = gl.wglCreatePbufferARB(surface, format, width, height, attributes);
        if (!pbuffer)
            return -1;
        pbufferFormat = format;
        pbufferDc = gl.wglGetPbufferDCARB(pbuffer);
        context = pbufferDc ? gl.wglCreateContext(pbufferDc) : nullptr;
        gl.wglQueryPbufferARB(pbuffer, WGL_PBUFFER_WIDTH_ARB, &pbufferWidth);
        gl.wglQueryPbufferARB(pbuffer, WGL_PBUFFER_HEIGHT_ARB, &pbufferHeight);
        const int names[] = {WGL_COLOR_BITS_ARB,   WGL_ALPHA_BITS_ARB,    WGL_STENCIL_BITS_ARB, WGL_DEPTH_BITS_ARB,
                             WGL_STEREO_ARB,       WGL_DOUBLE_BUFFER_ARB, WGL_SAMPLES_ARB};
        int values[std::size(names)] = {};
        gl.wglGetPixelFormatAttribivARB(pbufferDc, format, 0, uint32_t(std::size(names)), names, values);
        pixelFormat.cDepthBits = uint8_t(values[3]);
        pixelFormat.cAlphaBits = uint8_t(values[1]);
        pixelFormat.cStencilBits = uint8_t(values[2]);
        stereo = values[4] != 0;
        doubleBuffered = values[5] != 0;
        accelerated = !software;
        // A buffer without a context that can draw on it is no success.
        if (!context || !gl.wglMakeCurrent(pbufferDc, context)) {
            freeContextObjects();
            return -1;
        }
        contextReady = true;
        return format;
    }

    if (format <= 0) {
        listPixelFormats(dc);
        format = matchPixelFormat(pixelFormat);
        if (format <= 0)
            format = ChoosePixelFormat(dc, &pixelFormat);
        if (format <= 0 && depthBits > 0) {
            pixelFormat.dwFlags |= PFD_STEREO_DONTCARE;
            pixelFormat.cDepthBits = 0;
            format = ChoosePixelFormat(dc, &pixelFormat);
        }
    }
    if (format <= 0)
        return format;
    PIXELFORMATDESCRIPTOR described{};
    DescribePixelFormat(surface, format, sizeof(described), &described);
    stereo = (described.dwFlags & PFD_STEREO) != 0;
    doubleBuffered = (described.dwFlags & PFD_DOUBLEBUFFER) != 0;
    accelerated = (described.dwFlags & PFD_GENERIC_ACCELERATED) != 0;
    if (!(described.dwFlags & PFD_DRAW_TO_WINDOW) && (described.dwFlags & PFD_GENERIC_FORMAT))
        return -1;
    pixelFormat = described;
    if (!setFormatAndContext(surface, format))
        return -1;
    // The display DC now carries the context: keep it for as long as the context lives.
    if (surface == display.get())
        displaySurface = display.release();
    contextReady = false;
    return format;
}

bool GOpenglDeviceWGL::setFormatAndContext(HDC surface, int32_t format)
{
    if (!renderState || !renderState->openglComplete)
        return false;
    GglRenderState& gl = *renderState;
    if (format <= 0)
        format = ChoosePixelFormat(surface, &pixelFormat);
    if (format <= 0)
        return false;
    if (!SetPixelFormat(surface, format, &pixelFormat))
        return false;
    setupPalette(surface);
    context = gl.wglCreateContext(surface);
    if (!context)
        return false;
    if (!gl.wglMakeCurrent(surface, context)) {
        gl.wglDeleteContext(context);
        context = nullptr;
        return false;
    }
    const auto* vendor = reinterpret_cast<const char*>(gl.glGetString(GL_VENDOR));
    accelerated = gl.openglComplete && !(vendor && std::strstr(vendor, "Microsoft"));
    return true;
}

std::vector<PALETTEENTRY> GOpenglDeviceWGL::paletteEntries(const PIXELFORMATDESCRIPTOR& format)
{
    if (format.cColorBits == 0 || format.cColorBits > 8)
        return {};
    const uint32_t count = 1u << format.cColorBits;
    std::vector<PALETTEENTRY> entries(count);
    for (uint32_t i = 0; i < count; ++i) {
        entries[i].peRed = scaleComponent(i, format.cRedBits, format.cRedShift);
        entries[i].peGreen = scaleComponent(i, format.cGreenBits, format.cGreenShift);
        entries[i].peBlue = scaleComponent(i, format.cBlueBits, format.cBlueShift);
        entries[i].peFlags = 0;
    }
    const bool systemLayout = format.cColorBits == 8 && format.cRedBits == 3 && format.cRedShift == 0
                              && format.cGreenBits == 3 && format.cGreenShift == 3 && format.cBlueBits == 2
                              && format.cBlueShift == 6;
    if (systemLayout) {
        struct SystemColour {
            uint32_t index;
            uint8_t red, green, blue;
        };
        static constexpr SystemColour kSystemColours[] = {
            {3, 128, 0, 0},      {24, 0, 128, 0},     {27, 128, 128, 0},   {64, 0, 0, 128},
            {67, 128, 0, 128},   {88, 0, 128, 128},   {173, 192, 192, 192}, {181, 192, 220, 192},
            {236, 166, 202, 240}, {247, 255, 251, 240}, {164, 160, 160, 164}, {91, 128, 128, 128},
        };
        for (const SystemColour& c : kSystemColours)
            entries[c.index] = PALETTEENTRY{c.red, c.green, c.blue, 0};
    }
    return entries;
}

void GOpenglDeviceWGL::setupPalette(HDC surface)
{
    PIXELFORMATDESCRIPTOR current{};
    if (!DescribePixelFormat(surface, GetPixelFormat(surface), sizeof(current), &current))
        return;
    if (!(current.dwFlags & PFD_NEED_PALETTE))
        return;
    const std::vector<PALETTEENTRY> entries = paletteEntries(current);
    if (entries.empty())
        return;
    // LOGPALETTE with its entries following in memory.
    std::vector<uint8_t> storage(sizeof(LOGPALETTE) + entries.size() * sizeof(PALETTEENTRY));
    auto* logical = reinterpret_cast<LOGPALETTE*>(storage.data());
    logical->palVersion = 0x300;
    logical->palNumEntries = uint16_t(entries.size());
    std::memcpy(logical->palPalEntry, entries.data(), entries.size() * sizeof(PALETTEENTRY));
    HPALETTE created = CreatePalette(logical);
    if (!created)
        return;
    HPALETTE previous = SelectPalette(surface, created, false);
    RealizePalette(surface);
    if (palette)
        DeleteObject(palette);
    else
        oldPalette = previous;
    palette = created;
}

bool GOpenglDeviceWGL::listPixelFormats(HDC target)
{
    formatList.clear();
    const int32_t count = DescribePixelFormat(target, 0, sizeof(PIXELFORMATDESCRIPTOR), nullptr);
    if (count <= 0)
        return false;
    formatList.resize(size_t(count));
    for (int32_t i = 1; i <= count; ++i)
        DescribePixelFormat(target, i, sizeof(PIXELFORMATDESCRIPTOR), &formatList[size_t(i - 1)]);
    return !formatList.empty();
}

int32_t GOpenglDeviceWGL::matchPixelFormat(const PIXELFORMATDESCRIPTOR& descriptor) const
{
    // The mask goes on the request too: its flags always carry GDI or acceleration bits outside it.
    constexpr uint32_t kMask = PFD_DOUBLEBUFFER | PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_GENERIC_FORMAT;
    const uint32_t wanted = descriptor.dwFlags & kMask;
    // Exact depth first, then the deepest; exact stencil, then the most; 8 alpha bits for 32-bit colour;
    // then the most accumulation bits.
    auto rank = [&descriptor](const PIXELFORMATDESCRIPTOR& f) {
        const bool exactDepth = f.cDepthBits == descriptor.cDepthBits;
        const bool exactStencil = f.cStencilBits == descriptor.cStencilBits;
        const bool alpha = descriptor.cColorBits == 32 && f.cAlphaBits == 8;
        return std::make_tuple(exactDepth, exactDepth ? 0 : int(f.cDepthBits), exactStencil,
                               exactStencil ? 0 : int(f.cStencilBits), alpha, int(f.cAccumBits));
    };
    int32_t best = 0;
    for (size_t i = 0; i < formatList.size(); ++i) {
        const PIXELFORMATDESCRIPTOR& f = formatList[i];
        if ((f.dwFlags & kMask) != wanted || f.iPixelType != descriptor.iPixelType)
            continue;
        if (descriptor.cColorBits != 0 && f.cColorBits != descriptor.cColorBits)
            continue;
        if (best == 0 || rank(f) > rank(formatList[size_t(best - 1)]))
            best = int32_t(i + 1);
    }
    return best;
}
