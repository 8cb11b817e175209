#include "platform/d3d9/D3D9Gl.h"

#include "platform/d3d9/GTextureFormats.h"
#include "platform/win32/DeviceContext.h"
#include "platform/wgl/Wgl.h"

#include <cstring>

std::unique_ptr<D3D9GlContext> D3D9GlContext::create()
{
    std::unique_ptr<D3D9GlContext> context(new D3D9GlContext);
    context->display_ = CreateDCW(L"DISPLAY", nullptr, nullptr, nullptr);
    const int32_t wanted[] = {WGL_DRAW_TO_PBUFFER_ARB, 1, WGL_SUPPORT_OPENGL_ARB, 1, 0};
    int32_t format = 0;
    uint32_t count = 0;
    if (!context->display_ || !wglChoosePixelFormatARB(context->display_, wanted, nullptr, 1, &format, &count) ||
        count == 0)
        return nullptr;
    context->pbuffer_ = wglCreatePbufferARB(context->display_, format, 1, 1, nullptr);
    context->dc_ = context->pbuffer_ ? wglGetPbufferDCARB(context->pbuffer_) : nullptr;
    if (!context->dc_)
        return nullptr;
    const int32_t attributes[] = {WGL_CONTEXT_MAJOR_VERSION_ARB, 4, WGL_CONTEXT_MINOR_VERSION_ARB, 5,
                                  WGL_CONTEXT_PROFILE_MASK_ARB, WGL_CONTEXT_COMPATIBILITY_PROFILE_BIT_ARB, 0};
    context->context_ = wglCreateContextAttribsARB(context->dc_, nullptr, attributes);
    if (!context->context_ || !context->makeCurrent())
        return nullptr;
    D3D9GlCalls& gl = context->gl_;
    bool complete = true;
#define D3D9_GL_LOOKUP(name, result, parameters)                                                    \
    gl.name = reinterpret_cast<result(*) parameters>(wglGetProcAddress("gl" #name));                  \
    complete = complete && gl.name != nullptr;
    D3D9_GL_CALLS(D3D9_GL_LOOKUP)
#undef D3D9_GL_LOOKUP
    if (!complete)
        return nullptr;
    const char* renderer = reinterpret_cast<const char*>(gl.GetString(GL_RENDERER));
    std::strncpy(context->renderer_, renderer ? renderer : "OpenGL", sizeof(context->renderer_) - 1);
    gl.GetIntegerv(GL_MAX_TEXTURE_SIZE, &context->maxTextureSize_);
    gl.GetIntegerv(GL_MAX_DRAW_BUFFERS, &context->maxDrawBuffers_);
    gl.GetIntegerv(GL_MAX_SAMPLES, &context->maxSamples_);
    // Row 0 on top and depth in 0..1, as Direct3D has them.
    gl.ClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
    gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
    return context;
}

D3D9GlContext::~D3D9GlContext()
{
    if (context_) {
        if (wglGetCurrentContext() == context_)
            wglMakeCurrent(nullptr, nullptr);
        wglDeleteContext(context_);
    }
    if (pbuffer_) {
        wglReleasePbufferDCARB(pbuffer_, dc_);
        wglDestroyPbufferARB(pbuffer_);
    }
    if (display_)
        DeleteDC(display_);
}

bool D3D9GlContext::makeCurrent()
{
    if (wglGetCurrentContext() == context_)
        return true;
    return wglMakeCurrent(dc_, context_) != 0;
}

void D3D9GlContext::release()
{
    if (wglGetCurrentContext() == context_)
        wglMakeCurrent(nullptr, nullptr);
}

D3D9GlFormat d3d9GlFormat(D3DFORMAT format)
{
    switch (format) {
    case D3DFMT_A8R8G8B8:
        return {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE};
    case D3DFMT_X8R8G8B8:
        return {GL_RGB8, GL_BGRA, GL_UNSIGNED_BYTE};
    case D3DFMT_A8B8G8R8:
        return {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE};
    case D3DFMT_X8B8G8R8:
        return {GL_RGB8, GL_RGBA, GL_UNSIGNED_BYTE};
    case D3DFMT_R8G8B8:
        return {GL_RGB8, GL_BGR, GL_UNSIGNED_BYTE};
    case D3DFMT_R5G6B5:
        return {GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5};
    case D3DFMT_X1R5G5B5:
        return {GL_RGB5, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV};
    case D3DFMT_A1R5G5B5:
        return {GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV};
    case D3DFMT_A4R4G4B4:
        return {GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV};
    case D3DFMT_X4R4G4B4:
        return {GL_RGB4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV};
    case D3DFMT_A2R10G10B10:
        return {GL_RGB10_A2, GL_BGRA, GL_UNSIGNED_INT_2_10_10_10_REV};
    case D3DFMT_A2B10G10R10:
        return {GL_RGB10_A2, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV};
    case D3DFMT_A8:
        return {GL_ALPHA8, GL_ALPHA, GL_UNSIGNED_BYTE};
    case D3DFMT_L8:
        return {GL_LUMINANCE8, GL_LUMINANCE, GL_UNSIGNED_BYTE};
    case D3DFMT_A8L8:
        return {GL_LUMINANCE8_ALPHA8, GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE};
    case D3DFMT_L16:
        return {GL_LUMINANCE16, GL_LUMINANCE, GL_UNSIGNED_SHORT};
    case D3DFMT_G16R16:
        return {GL_RG16, GL_RG, GL_UNSIGNED_SHORT};
    case D3DFMT_A16B16G16R16:
        return {GL_RGBA16, GL_RGBA, GL_UNSIGNED_SHORT};
    case D3DFMT_R16F:
        return {GL_R16F, GL_RED, GL_HALF_FLOAT};
    case D3DFMT_G16R16F:
        return {GL_RG16F, GL_RG, GL_HALF_FLOAT};
    case D3DFMT_A16B16G16R16F:
        return {GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT};
    case D3DFMT_R32F:
        return {GL_R32F, GL_RED, GL_FLOAT};
    case D3DFMT_G32R32F:
        return {GL_RG32F, GL_RG, GL_FLOAT};
    case D3DFMT_A32B32G32R32F:
        return {GL_RGBA32F, GL_RGBA, GL_FLOAT};
    case D3DFMT_DXT1:
        return {GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 0, 0, true};
    case D3DFMT_DXT2:
    case D3DFMT_DXT3:
        return {GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0, true};
    case D3DFMT_DXT4:
    case D3DFMT_DXT5:
        return {GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0, true};
    case D3DFMT_D16:
    case D3DFMT_D16_LOCKABLE:
        return {GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, false, true};
    case D3DFMT_D24X8:
        return {GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, false, true};
    case D3DFMT_D32:
        return {GL_DEPTH_COMPONENT32, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, false, true};
    case D3DFMT_D32F_LOCKABLE:
        return {GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT, false, true};
    case D3DFMT_D24S8:
        return {GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, false, true, true};
    default:
        return {};
    }
}

bool d3d9IsCompressed(D3DFORMAT format)
{
    return format == D3DFMT_DXT1 || format == D3DFMT_DXT2 || format == D3DFMT_DXT3 || format == D3DFMT_DXT4 ||
           format == D3DFMT_DXT5;
}

bool d3d9IsDepthFormat(D3DFORMAT format)
{
    return (format >= D3DFMT_D16_LOCKABLE && format <= D3DFMT_D24FS8) || format == D3DFMT_D16;
}

namespace {

constexpr D3DFORMAT kVideoUyvy = textureFourCC('U', 'Y', 'V', 'Y');
constexpr D3DFORMAT kVideoYuy2 = textureFourCC('Y', 'U', 'Y', '2');
constexpr D3DFORMAT kVideoYuyv = textureFourCC('Y', 'U', 'Y', 'V');
constexpr D3DFORMAT kVideoYv12 = textureFourCC('Y', 'V', '1', '2');
constexpr D3DFORMAT kVideoNv12 = textureFourCC('N', 'V', '1', '2');
constexpr D3DFORMAT kVideoAyuv = textureFourCC('A', 'Y', 'U', 'V');

}  // namespace

bool d3d9IsYuvFormat(D3DFORMAT format)
{
    return format == kVideoUyvy || format == kVideoYuy2 || format == kVideoYuyv || format == kVideoYv12 || format == kVideoNv12 ||
           format == kVideoAyuv;
}

uint32_t d3d9RowPitch(D3DFORMAT format, uint32_t width)
{
    const uint32_t even = width + (width & 1);
    if (format == kVideoUyvy || format == kVideoYuy2 || format == kVideoYuyv)
        return even * 2;
    if (format == kVideoYv12 || format == kVideoNv12)
        return even;
    if (format == kVideoAyuv)
        return width * 4;
    if (d3d9IsCompressed(format))
        return ((width + 3) / 4) * (format == D3DFMT_DXT1 ? 8u : 16u);
    return (width * textureFormatBits(format) + 7) / 8;
}

uint32_t d3d9RowCount(D3DFORMAT format, uint32_t height)
{
    if (format == kVideoYv12 || format == kVideoNv12)
        return height + (height + 1) / 2;
    return d3d9IsCompressed(format) ? (height + 3) / 4 : height;
}
