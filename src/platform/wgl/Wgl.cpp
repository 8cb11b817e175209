#include "platform/wgl/Wgl.h"

#include "platform/posix/LibrarySymbol.h"
#include "platform/win32/LastError.h"

#include <GL/osmesa.h>
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t kErrorInvalidHandle = 6;
constexpr uint32_t kErrorNotSupported = 50;
constexpr uint32_t kErrorBusy = 170;
constexpr uint32_t kErrorNoSystemResources = 1450;

constexpr const char* kOsMesaLibrary = "libOSMesa.so.8";

constexpr const char* kWglExtensions =
    "WGL_ARB_extensions_string WGL_EXT_extensions_string WGL_ARB_pixel_format WGL_ARB_pbuffer "
    "WGL_ARB_render_texture WGL_ARB_create_context WGL_ARB_create_context_profile";

// Mesa's off-screen entry points. The library stays mapped once loaded (unloading a renderer with its code
// generator is not safe); each holder takes and drops one reference.
class OsMesaApi {
public:
    OsMesaApi()
    {
        library_ = dlopen(kOsMesaLibrary, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        if (!library_)
            return;
        bindLibrarySymbol(library_, "OSMesaCreateContextAttribs", createContextAttribs);
        bindLibrarySymbol(library_, "OSMesaDestroyContext", destroyContext);
        bindLibrarySymbol(library_, "OSMesaMakeCurrent", makeCurrent);
        bindLibrarySymbol(library_, "OSMesaGetProcAddress", getProcAddress);
        bindLibrarySymbol(library_, "glFinish", finish);
    }
    OsMesaApi(const OsMesaApi&) = delete;
    OsMesaApi& operator=(const OsMesaApi&) = delete;
    ~OsMesaApi()
    {
        if (library_)
            dlclose(library_);
    }

    bool isLoaded() const { return createContextAttribs && destroyContext && makeCurrent && getProcAddress && finish; }

    OSMesaContext (*createContextAttribs)(const int*, OSMesaContext) = nullptr;
    void (*destroyContext)(OSMesaContext) = nullptr;
    GLboolean (*makeCurrent)(OSMesaContext, void*, GLenum, GLsizei, GLsizei) = nullptr;
    OSMESAproc (*getProcAddress)(const char*) = nullptr;
    // The renderer writes a surface's memory when the drawing is finished, not as it goes.
    void (*finish)() = nullptr;

private:
    void* library_ = nullptr;
};

struct ContextRequest {
    int32_t depthBits = 0;
    int32_t stencilBits = 0;
    int32_t profile = OSMESA_COMPAT_PROFILE;
    int32_t major = 1;
    int32_t minor = 0;
};

}  // namespace

// In a unity batch GCC takes this file for a header and would warn that the context holds file-local types.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wsubobject-linkage"
#endif
struct HGLRC__ {
    OsMesaApi api;
    OSMesaContext osmesa = nullptr;
    ContextRequest request;
    std::atomic<std::thread::id> owner{};
    bool everCurrent = false;
};
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

struct HPBUFFERARB__ {
    HPBUFFERARB__(int32_t format, int32_t width, int32_t height) : dc(HDC__::Kind::pbuffer, nullptr, width, height)
    {
        dc.pixelFormat = format;
    }
    HDC__ dc;
    int32_t textureFormat = WGL_NO_TEXTURE_ARB;
    int32_t textureTarget = WGL_NO_TEXTURE_ARB;
    bool mipmapTexture = false;
    int32_t mipmapLevel = 0;
};

namespace {

// What is current on this thread. The surface stays alive while a context draws into it, even when its DC
// or pixel buffer goes away meanwhile.
struct CurrentBinding {
    HGLRC context = nullptr;
    HDC dc = nullptr;
    std::shared_ptr<DrawSurface> surface;

    // A thread that ends with a context current gives it up while the surface still exists, so that Mesa
    // finishes its drawing into live memory.
    ~CurrentBinding()
    {
        if (!context)
            return;
        context->api.finish();
        context->api.makeCurrent(nullptr, nullptr, 0, 0, 0);
        context->owner.store(std::thread::id{});
    }
};

// Per thread, as WGL binds a context to the calling thread.
thread_local CurrentBinding tCurrent;

OSMesaContext createOsMesa(OsMesaApi& api, const ContextRequest& request, OSMesaContext share)
{
    const int attributes[] = {OSMESA_FORMAT,
                              OSMESA_BGRA,
                              OSMESA_DEPTH_BITS,
                              request.depthBits,
                              OSMESA_STENCIL_BITS,
                              request.stencilBits,
                              OSMESA_ACCUM_BITS,
                              0,
                              OSMESA_PROFILE,
                              request.profile,
                              OSMESA_CONTEXT_MAJOR_VERSION,
                              request.major,
                              OSMESA_CONTEXT_MINOR_VERSION,
                              request.minor,
                              0};
    return api.createContextAttribs(attributes, share);
}

HGLRC createContext(HDC dc, HGLRC share, const ContextRequest& base)
{
    if (!dc) {
        SetLastError(kErrorInvalidHandle);
        return nullptr;
    }
    const PixelFormatInfo* info = pixelFormatInfo(dc->pixelFormat);
    if (!info) {
        SetLastError(ERROR_INVALID_PIXEL_FORMAT);
        return nullptr;
    }
    auto context = std::make_unique<HGLRC__>();
    if (!context->api.isLoaded()) {
        SetLastError(kErrorNotSupported);
        return nullptr;
    }
    context->request = base;
    context->request.depthBits = info->depthBits;
    context->request.stencilBits = info->stencilBits;
    context->osmesa = createOsMesa(context->api, context->request, share ? share->osmesa : nullptr);
    if (!context->osmesa) {
        SetLastError(base.major > 1 ? ERROR_INVALID_VERSION_ARB : kErrorNoSystemResources);
        return nullptr;
    }
    return context.release();
}

// The drawing so far lands in the surface the context leaves.
void finishCurrent()
{
    if (tCurrent.context)
        tCurrent.context->api.finish();
}

void releaseCurrent()
{
    if (!tCurrent.context)
        return;
    finishCurrent();
    tCurrent.context->api.makeCurrent(nullptr, nullptr, 0, 0, 0);
    tCurrent.context->owner.store(std::thread::id{});
    tCurrent.context = nullptr;
    tCurrent.dc = nullptr;
    tCurrent.surface.reset();
}

bool isTrue(int32_t value)
{
    return value != 0;
}

std::optional<int32_t> formatAttribute(const PixelFormatInfo& info, int32_t attribute)
{
    switch (attribute) {
    case WGL_NUMBER_PIXEL_FORMATS_ARB:
        return int32_t(pixelFormatTable().size());
    case WGL_DRAW_TO_WINDOW_ARB:
        return int32_t(info.drawToWindow);
    case WGL_DRAW_TO_BITMAP_ARB:
        return int32_t(info.drawToBitmap);
    case WGL_DRAW_TO_PBUFFER_ARB:
        return int32_t(info.drawToPbuffer);
    case WGL_ACCELERATION_ARB:
        return info.generic ? WGL_NO_ACCELERATION_ARB : WGL_FULL_ACCELERATION_ARB;
    case WGL_SUPPORT_GDI_ARB:
        return int32_t(info.generic);
    case WGL_SUPPORT_OPENGL_ARB:
        return 1;
    case WGL_SWAP_METHOD_ARB:
        return WGL_SWAP_UNDEFINED_ARB;
    case WGL_PIXEL_TYPE_ARB:
        return WGL_TYPE_RGBA_ARB;
    case WGL_COLOR_BITS_ARB:
        return 32;
    case WGL_RED_BITS_ARB:
    case WGL_GREEN_BITS_ARB:
    case WGL_BLUE_BITS_ARB:
    case WGL_ALPHA_BITS_ARB:
        return 8;
    case WGL_RED_SHIFT_ARB:
        return 16;
    case WGL_GREEN_SHIFT_ARB:
        return 8;
    case WGL_BLUE_SHIFT_ARB:
        return 0;
    case WGL_ALPHA_SHIFT_ARB:
        return 24;
    case WGL_BIND_TO_TEXTURE_RGB_ARB:
    case WGL_BIND_TO_TEXTURE_RGBA_ARB:
        return int32_t(info.drawToPbuffer);
    case WGL_DEPTH_BITS_ARB:
        return int32_t(info.depthBits);
    case WGL_STENCIL_BITS_ARB:
        return int32_t(info.stencilBits);
    case WGL_MAX_PBUFFER_WIDTH_ARB:
    case WGL_MAX_PBUFFER_HEIGHT_ARB:
        return info.drawToPbuffer ? kMaxPbufferSide : 0;
    case WGL_MAX_PBUFFER_PIXELS_ARB:
        return info.drawToPbuffer ? kMaxPbufferSide * kMaxPbufferSide : 0;
    case WGL_NEED_PALETTE_ARB:
    case WGL_NEED_SYSTEM_PALETTE_ARB:
    case WGL_SWAP_LAYER_BUFFERS_ARB:
    case WGL_NUMBER_OVERLAYS_ARB:
    case WGL_NUMBER_UNDERLAYS_ARB:
    case WGL_TRANSPARENT_ARB:
    case WGL_SHARE_DEPTH_ARB:
    case WGL_SHARE_STENCIL_ARB:
    case WGL_SHARE_ACCUM_ARB:
    case WGL_DOUBLE_BUFFER_ARB:
    case WGL_STEREO_ARB:
    case WGL_ACCUM_BITS_ARB:
    case WGL_ACCUM_RED_BITS_ARB:
    case WGL_ACCUM_GREEN_BITS_ARB:
    case WGL_ACCUM_BLUE_BITS_ARB:
    case WGL_ACCUM_ALPHA_BITS_ARB:
    case WGL_AUX_BUFFERS_ARB:
    case WGL_SAMPLE_BUFFERS_ARB:
    case WGL_SAMPLES_ARB:
    case WGL_BIND_TO_TEXTURE_RECTANGLE_RGB_NV:
    case WGL_BIND_TO_TEXTURE_RECTANGLE_RGBA_NV:
    case WGL_BIND_TO_TEXTURE_DEPTH_NV:
    case WGL_BIND_TO_TEXTURE_RECTANGLE_DEPTH_NV:
        return 0;
    default:
        return std::nullopt;
    }
}

enum class Criterion { exact, boolean, minimum, ignored };

std::optional<Criterion> criterionOf(int32_t attribute)
{
    switch (attribute) {
    case WGL_ACCELERATION_ARB:
    case WGL_SWAP_METHOD_ARB:
    case WGL_PIXEL_TYPE_ARB:
        return Criterion::exact;
    case WGL_DRAW_TO_WINDOW_ARB:
    case WGL_DRAW_TO_BITMAP_ARB:
    case WGL_DRAW_TO_PBUFFER_ARB:
    case WGL_NEED_PALETTE_ARB:
    case WGL_NEED_SYSTEM_PALETTE_ARB:
    case WGL_SWAP_LAYER_BUFFERS_ARB:
    case WGL_TRANSPARENT_ARB:
    case WGL_SHARE_DEPTH_ARB:
    case WGL_SHARE_STENCIL_ARB:
    case WGL_SHARE_ACCUM_ARB:
    case WGL_SUPPORT_GDI_ARB:
    case WGL_SUPPORT_OPENGL_ARB:
    case WGL_DOUBLE_BUFFER_ARB:
    case WGL_STEREO_ARB:
    case WGL_BIND_TO_TEXTURE_RGB_ARB:
    case WGL_BIND_TO_TEXTURE_RGBA_ARB:
    case WGL_BIND_TO_TEXTURE_RECTANGLE_RGB_NV:
    case WGL_BIND_TO_TEXTURE_RECTANGLE_RGBA_NV:
    case WGL_BIND_TO_TEXTURE_DEPTH_NV:
    case WGL_BIND_TO_TEXTURE_RECTANGLE_DEPTH_NV:
        return Criterion::boolean;
    case WGL_COLOR_BITS_ARB:
    case WGL_RED_BITS_ARB:
    case WGL_GREEN_BITS_ARB:
    case WGL_BLUE_BITS_ARB:
    case WGL_ALPHA_BITS_ARB:
    case WGL_ACCUM_BITS_ARB:
    case WGL_ACCUM_RED_BITS_ARB:
    case WGL_ACCUM_GREEN_BITS_ARB:
    case WGL_ACCUM_BLUE_BITS_ARB:
    case WGL_ACCUM_ALPHA_BITS_ARB:
    case WGL_DEPTH_BITS_ARB:
    case WGL_STENCIL_BITS_ARB:
    case WGL_AUX_BUFFERS_ARB:
    case WGL_NUMBER_OVERLAYS_ARB:
    case WGL_NUMBER_UNDERLAYS_ARB:
    case WGL_SAMPLE_BUFFERS_ARB:
    case WGL_SAMPLES_ARB:
        return Criterion::minimum;
    case WGL_NUMBER_PIXEL_FORMATS_ARB:
    case WGL_RED_SHIFT_ARB:
    case WGL_GREEN_SHIFT_ARB:
    case WGL_BLUE_SHIFT_ARB:
    case WGL_ALPHA_SHIFT_ARB:
    case WGL_MAX_PBUFFER_PIXELS_ARB:
    case WGL_MAX_PBUFFER_WIDTH_ARB:
    case WGL_MAX_PBUFFER_HEIGHT_ARB:
        return Criterion::ignored;
    default:
        return std::nullopt;
    }
}

struct Requirement {
    int32_t attribute;
    int32_t value;
};

bool satisfies(const PixelFormatInfo& info, const Requirement& requirement, Criterion criterion)
{
    const int32_t have = formatAttribute(info, requirement.attribute).value_or(0);
    switch (criterion) {
    case Criterion::exact:
        return have == requirement.value;
    case Criterion::boolean:
        return isTrue(have) == isTrue(requirement.value);
    case Criterion::minimum:
        return have >= requirement.value;
    case Criterion::ignored:
        break;
    }
    return true;
}

// Bits beyond what was asked: fewer is a closer match.
int32_t surplus(const PixelFormatInfo& info, const std::vector<Requirement>& requirements)
{
    int32_t asked[2] = {0, 0};
    for (const Requirement& r : requirements) {
        if (r.attribute == WGL_DEPTH_BITS_ARB)
            asked[0] = r.value;
        else if (r.attribute == WGL_STENCIL_BITS_ARB)
            asked[1] = r.value;
    }
    return (info.depthBits - asked[0]) + (info.stencilBits - asked[1]);
}

bool startsWith(const char* text, std::string_view prefix)
{
    return std::string_view(text).substr(0, prefix.size()) == prefix;
}

struct NamedProc {
    const char* name;
    PROC proc;
};

template <class Function>
PROC asProc(Function function)
{
    return reinterpret_cast<PROC>(function);
}

PROC findProc(std::initializer_list<NamedProc> table, const char* name)
{
    for (const NamedProc& entry : table) {
        if (std::strcmp(entry.name, name) == 0)
            return entry.proc;
    }
    return nullptr;
}

}  // namespace

HGLRC wglCreateContext(HDC dc)
{
    return createContext(dc, nullptr, ContextRequest{});
}

HGLRC wglCreateLayerContext(HDC dc, int32_t layer)
{
    if (layer != 0) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    return wglCreateContext(dc);
}

BOOL wglDeleteContext(HGLRC context)
{
    if (!context) {
        SetLastError(kErrorInvalidHandle);
        return 0;
    }
    const std::thread::id owner = context->owner.load();
    if (owner != std::thread::id{} && owner != std::this_thread::get_id()) {
        SetLastError(kErrorBusy);
        return 0;
    }
    if (tCurrent.context == context)
        releaseCurrent();
    context->api.destroyContext(context->osmesa);
    delete context;
    return 1;
}

BOOL wglMakeCurrent(HDC dc, HGLRC context)
{
    if (!context) {
        releaseCurrent();
        return 1;
    }
    if (!dc) {
        SetLastError(kErrorInvalidHandle);
        return 0;
    }
    const PixelFormatInfo* info = pixelFormatInfo(dc->pixelFormat);
    if (!info || info->depthBits != context->request.depthBits
        || info->stencilBits != context->request.stencilBits) {
        releaseCurrent();
        SetLastError(ERROR_INVALID_PIXEL_FORMAT);
        return 0;
    }
    const std::thread::id self = std::this_thread::get_id();
    std::thread::id expected{};
    if (!context->owner.compare_exchange_strong(expected, self) && expected != self) {
        SetLastError(kErrorBusy);
        return 0;
    }
    std::shared_ptr<DrawSurface> surface = dc->surface();
    if (tCurrent.context != context || tCurrent.surface != surface)
        finishCurrent();
    if (!surface
        || !context->api.makeCurrent(context->osmesa, surface->pixels.data(), GL_UNSIGNED_BYTE, surface->width,
                                     surface->height)) {
        if (tCurrent.context != context)
            context->owner.store(std::thread::id{});
        releaseCurrent();
        SetLastError(kErrorNoSystemResources);
        return 0;
    }
    if (tCurrent.context && tCurrent.context != context)
        tCurrent.context->owner.store(std::thread::id{});
    tCurrent.context = context;
    tCurrent.dc = dc;
    tCurrent.surface = std::move(surface);
    context->everCurrent = true;
    return 1;
}

HGLRC wglGetCurrentContext()
{
    return tCurrent.context;
}

HDC wglGetCurrentDC()
{
    return tCurrent.dc;
}

BOOL wglShareLists(HGLRC source, HGLRC target)
{
    if (!source || !target || source == target) {
        SetLastError(kErrorInvalidHandle);
        return 0;
    }
    // Mesa shares only at creation: the target is made again, which is sound while it holds nothing.
    if (target->everCurrent || target->owner.load() != std::thread::id{}) {
        SetLastError(kErrorBusy);
        return 0;
    }
    OSMesaContext shared = createOsMesa(target->api, target->request, source->osmesa);
    if (!shared) {
        SetLastError(kErrorNoSystemResources);
        return 0;
    }
    target->api.destroyContext(target->osmesa);
    target->osmesa = shared;
    return 1;
}

BOOL wglCopyContext(HGLRC, HGLRC, uint32_t)
{
    SetLastError(kErrorNotSupported);
    return 0;
}

BOOL wglUseFontBitmapsA(HDC, uint32_t, uint32_t, uint32_t)
{
    SetLastError(kErrorNotSupported);
    return 0;
}

BOOL wglUseFontBitmapsW(HDC, uint32_t, uint32_t, uint32_t)
{
    SetLastError(kErrorNotSupported);
    return 0;
}

BOOL wglSwapBuffers(HDC dc)
{
    return SwapBuffers(dc) ? 1 : 0;
}

PROC wglGetProcAddress(const char* name)
{
    if (!name || !tCurrent.context)
        return nullptr;
    if (startsWith(name, "wgl")) {
        return findProc({{"wglGetExtensionsStringARB", asProc(&wglGetExtensionsStringARB)},
                         {"wglGetExtensionsStringEXT", asProc(&wglGetExtensionsStringEXT)},
                         {"wglGetPixelFormatAttribivARB", asProc(&wglGetPixelFormatAttribivARB)},
                         {"wglGetPixelFormatAttribfvARB", asProc(&wglGetPixelFormatAttribfvARB)},
                         {"wglChoosePixelFormatARB", asProc(&wglChoosePixelFormatARB)},
                         {"wglCreatePbufferARB", asProc(&wglCreatePbufferARB)},
                         {"wglGetPbufferDCARB", asProc(&wglGetPbufferDCARB)},
                         {"wglReleasePbufferDCARB", asProc(&wglReleasePbufferDCARB)},
                         {"wglDestroyPbufferARB", asProc(&wglDestroyPbufferARB)},
                         {"wglQueryPbufferARB", asProc(&wglQueryPbufferARB)},
                         {"wglBindTexImageARB", asProc(&wglBindTexImageARB)},
                         {"wglReleaseTexImageARB", asProc(&wglReleaseTexImageARB)},
                         {"wglSetPbufferAttribARB", asProc(&wglSetPbufferAttribARB)},
                         {"wglCreateContextAttribsARB", asProc(&wglCreateContextAttribsARB)}},
                        name);
    }
    return reinterpret_cast<PROC>(tCurrent.context->api.getProcAddress(name));
}

PROC wglExportedProcAddress(const char* name)
{
    if (!name)
        return nullptr;
    return findProc({{"wglCopyContext", asProc(&wglCopyContext)},
                     {"wglCreateContext", asProc(&wglCreateContext)},
                     {"wglCreateLayerContext", asProc(&wglCreateLayerContext)},
                     {"wglDeleteContext", asProc(&wglDeleteContext)},
                     {"wglGetCurrentContext", asProc(&wglGetCurrentContext)},
                     {"wglGetCurrentDC", asProc(&wglGetCurrentDC)},
                     {"wglGetProcAddress", asProc(&wglGetProcAddress)},
                     {"wglMakeCurrent", asProc(&wglMakeCurrent)},
                     {"wglShareLists", asProc(&wglShareLists)},
                     {"wglUseFontBitmapsA", asProc(&wglUseFontBitmapsA)},
                     {"wglUseFontBitmapsW", asProc(&wglUseFontBitmapsW)},
                     {"wglSwapBuffers", asProc(&wglSwapBuffers)}},
                    name);
}

const char* wglGetExtensionsStringARB(HDC)
{
    return kWglExtensions;
}

const char* wglGetExtensionsStringEXT()
{
    return kWglExtensions;
}

BOOL wglGetPixelFormatAttribivARB(HDC dc, int32_t format, int32_t layer, uint32_t count, const int32_t* attributes,
                                  int32_t* values)
{
    if (!dc || layer != 0 || (count > 0 && (!attributes || !values))) {
        SetLastError(ERROR_INVALID_DATA);
        return 0;
    }
    const PixelFormatInfo* info = pixelFormatInfo(format);
    std::vector<int32_t> answers(count);
    for (uint32_t i = 0; i < count; ++i) {
        // The number of formats is the one answer that needs no valid format.
        if (attributes[i] == WGL_NUMBER_PIXEL_FORMATS_ARB) {
            answers[i] = int32_t(pixelFormatTable().size());
            continue;
        }
        const std::optional<int32_t> answer = info ? formatAttribute(*info, attributes[i]) : std::nullopt;
        if (!answer) {
            SetLastError(info ? ERROR_INVALID_DATA : ERROR_INVALID_PIXEL_FORMAT);
            return 0;
        }
        answers[i] = *answer;
    }
    std::copy(answers.begin(), answers.end(), values);
    return 1;
}

BOOL wglGetPixelFormatAttribfvARB(HDC dc, int32_t format, int32_t layer, uint32_t count, const int32_t* attributes,
                                  float* values)
{
    if (count > 0 && !values) {
        SetLastError(ERROR_INVALID_DATA);
        return 0;
    }
    std::vector<int32_t> answers(count);
    if (!wglGetPixelFormatAttribivARB(dc, format, layer, count, attributes, answers.data()))
        return 0;
    for (uint32_t i = 0; i < count; ++i)
        values[i] = float(answers[i]);
    return 1;
}

BOOL wglChoosePixelFormatARB(HDC dc, const int32_t* intAttributes, const float* floatAttributes,
                             uint32_t maxFormats, int32_t* formats, uint32_t* formatCount)
{
    if (!dc || !formatCount || (maxFormats > 0 && !formats)) {
        SetLastError(ERROR_INVALID_DATA);
        return 0;
    }
    std::vector<Requirement> requirements;
    for (const int32_t* a = intAttributes; a && a[0] != 0; a += 2)
        requirements.push_back({a[0], a[1]});
    for (const float* a = floatAttributes; a && a[0] != 0.0f; a += 2)
        requirements.push_back({int32_t(a[0]), int32_t(a[1])});
    for (const Requirement& r : requirements) {
        if (!criterionOf(r.attribute)) {
            SetLastError(ERROR_INVALID_DATA);
            return 0;
        }
    }
    struct Candidate {
        int32_t format;
        int32_t rank;
        int32_t surplus;
    };
    std::vector<Candidate> candidates;
    const std::span<const PixelFormatInfo> table = pixelFormatTable();
    for (size_t i = 0; i < table.size(); ++i) {
        const bool matches = std::all_of(requirements.begin(), requirements.end(), [&](const Requirement& r) {
            return satisfies(table[i], r, *criterionOf(r.attribute));
        });
        if (matches)
            candidates.push_back({int32_t(i + 1), table[i].generic ? 1 : 0, surplus(table[i], requirements)});
    }
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        return a.rank != b.rank ? a.rank < b.rank : a.surplus < b.surplus;
    });
    const size_t n = std::min<size_t>(candidates.size(), maxFormats);
    for (size_t i = 0; i < n; ++i)
        formats[i] = candidates[i].format;
    *formatCount = uint32_t(n);
    return 1;
}

HPBUFFERARB wglCreatePbufferARB(HDC dc, int32_t format, int32_t width, int32_t height, const int32_t* attributes)
{
    if (!dc) {
        SetLastError(kErrorInvalidHandle);
        return nullptr;
    }
    const PixelFormatInfo* info = pixelFormatInfo(format);
    if (!info || !info->drawToPbuffer) {
        SetLastError(ERROR_INVALID_PIXEL_FORMAT);
        return nullptr;
    }
    if (width <= 0 || height <= 0) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    bool largest = false;
    int32_t textureFormat = WGL_NO_TEXTURE_ARB;
    int32_t textureTarget = WGL_NO_TEXTURE_ARB;
    bool mipmapTexture = false;
    for (const int32_t* a = attributes; a && a[0] != 0; a += 2) {
        bool valid = true;
        switch (a[0]) {
        case WGL_PBUFFER_LARGEST_ARB:
            largest = isTrue(a[1]);
            break;
        case WGL_TEXTURE_FORMAT_ARB:
            textureFormat = a[1];
            valid = a[1] == WGL_NO_TEXTURE_ARB || a[1] == WGL_TEXTURE_RGB_ARB || a[1] == WGL_TEXTURE_RGBA_ARB;
            break;
        // Only 2D targets; no depth textures.
        case WGL_TEXTURE_TARGET_ARB:
            textureTarget = a[1];
            valid = a[1] == WGL_NO_TEXTURE_ARB || a[1] == WGL_TEXTURE_2D_ARB;
            break;
        case WGL_DEPTH_TEXTURE_FORMAT_NV:
            valid = a[1] == WGL_NO_TEXTURE_ARB;
            break;
        case WGL_MIPMAP_TEXTURE_ARB:
            mipmapTexture = isTrue(a[1]);
            break;
        default:
            valid = false;
            break;
        }
        if (!valid) {
            SetLastError(ERROR_INVALID_DATA);
            return nullptr;
        }
    }
    // A texture format needs a target and the other way round.
    if ((textureFormat == WGL_NO_TEXTURE_ARB) != (textureTarget == WGL_NO_TEXTURE_ARB)) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    if (width > kMaxPbufferSide || height > kMaxPbufferSide) {
        if (!largest) {
            SetLastError(kErrorNoSystemResources);
            return nullptr;
        }
        width = std::min(width, kMaxPbufferSide);
        height = std::min(height, kMaxPbufferSide);
    }
    auto pbuffer = std::make_unique<HPBUFFERARB__>(format, width, height);
    if (!pbuffer->dc.surface())
        return nullptr;
    pbuffer->textureFormat = textureFormat;
    pbuffer->textureTarget = textureTarget;
    pbuffer->mipmapTexture = mipmapTexture && textureFormat != WGL_NO_TEXTURE_ARB;
    return pbuffer.release();
}

HDC wglGetPbufferDCARB(HPBUFFERARB pbuffer)
{
    if (!pbuffer) {
        SetLastError(kErrorInvalidHandle);
        return nullptr;
    }
    return &pbuffer->dc;
}

int32_t wglReleasePbufferDCARB(HPBUFFERARB pbuffer, HDC dc)
{
    return pbuffer && dc == &pbuffer->dc ? 1 : 0;
}

BOOL wglDestroyPbufferARB(HPBUFFERARB pbuffer)
{
    if (!pbuffer) {
        SetLastError(kErrorInvalidHandle);
        return 0;
    }
    // A context still current on it keeps drawing into the surface it holds.
    if (tCurrent.dc == &pbuffer->dc)
        tCurrent.dc = nullptr;
    delete pbuffer;
    return 1;
}

BOOL wglQueryPbufferARB(HPBUFFERARB pbuffer, int32_t attribute, int32_t* value)
{
    if (!pbuffer || !value) {
        SetLastError(kErrorInvalidHandle);
        return 0;
    }
    switch (attribute) {
    case WGL_PBUFFER_WIDTH_ARB:
        *value = pbuffer->dc.width;
        return 1;
    case WGL_PBUFFER_HEIGHT_ARB:
        *value = pbuffer->dc.height;
        return 1;
    case WGL_PBUFFER_LOST_ARB:
        *value = 0;
        return 1;
    case WGL_MIPMAP_TEXTURE_ARB:
        *value = int32_t(pbuffer->mipmapTexture);
        return 1;
    case WGL_TEXTURE_FORMAT_ARB:
        *value = pbuffer->textureFormat;
        return 1;
    case WGL_TEXTURE_TARGET_ARB:
        *value = pbuffer->textureTarget;
        return 1;
    case WGL_MIPMAP_LEVEL_ARB:
        *value = pbuffer->mipmapLevel;
        return 1;
    default:
        SetLastError(ERROR_INVALID_DATA);
        return 0;
    }
}

BOOL wglBindTexImageARB(HPBUFFERARB pbuffer, int32_t buffer)
{
    if (!pbuffer) {
        SetLastError(kErrorInvalidHandle);
        return 0;
    }
    // Single-buffered and mono: the front left buffer is the only one.
    if (buffer != WGL_FRONT_LEFT_ARB || pbuffer->textureFormat == WGL_NO_TEXTURE_ARB || !tCurrent.context) {
        SetLastError(ERROR_INVALID_DATA);
        return 0;
    }
    const std::shared_ptr<DrawSurface> surface = pbuffer->dc.surface();
    if (!surface)
        return 0;
    OsMesaApi& api = tCurrent.context->api;
    auto gl = [&api](const char* name) { return api.getProcAddress(name); };
    const auto getIntegerv = reinterpret_cast<void (*)(GLenum, GLint*)>(gl("glGetIntegerv"));
    const auto pixelStorei = reinterpret_cast<void (*)(GLenum, GLint)>(gl("glPixelStorei"));
    const auto bindBuffer = reinterpret_cast<void (*)(GLenum, GLuint)>(gl("glBindBuffer"));
    const auto texImage2D = reinterpret_cast<void (*)(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum,
                                                      const void*)>(gl("glTexImage2D"));
    const auto generateMipmap = reinterpret_cast<void (*)(GLenum)>(gl("glGenerateMipmap"));
    // The caller's unpacking state must not shape the copy; it is put back afterwards.
    constexpr GLenum kUnpack[] = {GL_UNPACK_ALIGNMENT, GL_UNPACK_ROW_LENGTH, GL_UNPACK_SKIP_ROWS,
                                  GL_UNPACK_SKIP_PIXELS};
    constexpr GLint kDefaults[] = {4, 0, 0, 0};
    GLint saved[std::size(kUnpack)] = {};
    GLint unpackBuffer = 0;
    getIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &unpackBuffer);
    for (size_t i = 0; i < std::size(kUnpack); ++i) {
        getIntegerv(kUnpack[i], &saved[i]);
        pixelStorei(kUnpack[i], kDefaults[i]);
    }
    if (unpackBuffer != 0)
        bindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    const GLint internalFormat = pbuffer->textureFormat == WGL_TEXTURE_RGBA_ARB ? GL_RGBA : GL_RGB;
    texImage2D(GL_TEXTURE_2D, pbuffer->mipmapLevel, internalFormat, surface->width, surface->height, 0, GL_BGRA,
               GL_UNSIGNED_BYTE, surface->pixels.data());
    if (pbuffer->mipmapTexture)
        generateMipmap(GL_TEXTURE_2D);
    if (unpackBuffer != 0)
        bindBuffer(GL_PIXEL_UNPACK_BUFFER, GLuint(unpackBuffer));
    for (size_t i = 0; i < std::size(kUnpack); ++i)
        pixelStorei(kUnpack[i], saved[i]);
    return 1;
}

BOOL wglReleaseTexImageARB(HPBUFFERARB pbuffer, int32_t buffer)
{
    if (!pbuffer || buffer != WGL_FRONT_LEFT_ARB) {
        SetLastError(pbuffer ? ERROR_INVALID_DATA : kErrorInvalidHandle);
        return 0;
    }
    return 1;
}

BOOL wglSetPbufferAttribARB(HPBUFFERARB pbuffer, const int32_t* attributes)
{
    if (!pbuffer) {
        SetLastError(kErrorInvalidHandle);
        return 0;
    }
    for (const int32_t* a = attributes; a && a[0] != 0; a += 2) {
        if (a[0] == WGL_MIPMAP_LEVEL_ARB && a[1] >= 0) {
            pbuffer->mipmapLevel = a[1];
        } else if (a[0] != WGL_CUBE_MAP_FACE_ARB) {
            SetLastError(ERROR_INVALID_DATA);
            return 0;
        }
    }
    return 1;
}

HGLRC wglCreateContextAttribsARB(HDC dc, HGLRC share, const int32_t* attributes)
{
    ContextRequest request;
    int32_t profileMask = WGL_CONTEXT_COMPATIBILITY_PROFILE_BIT_ARB;
    for (const int32_t* a = attributes; a && a[0] != 0; a += 2) {
        switch (a[0]) {
        case WGL_CONTEXT_MAJOR_VERSION_ARB:
            request.major = a[1];
            break;
        case WGL_CONTEXT_MINOR_VERSION_ARB:
            request.minor = a[1];
            break;
        case WGL_CONTEXT_PROFILE_MASK_ARB:
            profileMask = a[1];
            break;
        case WGL_CONTEXT_FLAGS_ARB:
            break;
        case WGL_CONTEXT_LAYER_PLANE_ARB:
            if (a[1] != 0) {
                SetLastError(ERROR_INVALID_DATA);
                return nullptr;
            }
            break;
        default:
            SetLastError(ERROR_INVALID_DATA);
            return nullptr;
        }
    }
    if (request.major < 1 || request.minor < 0) {
        SetLastError(ERROR_INVALID_VERSION_ARB);
        return nullptr;
    }
    if (profileMask & WGL_CONTEXT_COMPATIBILITY_PROFILE_BIT_ARB)
        request.profile = OSMESA_COMPAT_PROFILE;
    else if (profileMask & WGL_CONTEXT_CORE_PROFILE_BIT_ARB)
        request.profile = OSMESA_CORE_PROFILE;
    else {
        SetLastError(ERROR_INVALID_PROFILE_ARB);
        return nullptr;
    }
    return createContext(dc, share, request);
}
