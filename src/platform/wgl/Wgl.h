#pragma once
// Rendering contexts shaped after WGL, over Mesa's off-screen renderer (loaded at run time). A context
// draws into the surface of the DC it is current on; it is current on at most one thread, and a thread has
// at most one current context. Contexts share display lists and objects when wglShareLists joins them
// before the second one was ever current. The extensions offered are those of the WGL extension string:
// pixel formats, pixel buffers, context creation with attributes. There is no display, so buffer swaps
// do nothing. wglGetProcAddress, with a context current, answers the extension functions below for wgl*
// names and Mesa's entry points for gl* names.
// A surface's memory holds the drawing once glFinish ran or the context left it (the layer finishes the
// drawing whenever a context leaves its surface). The renderer keeps its image per context and never
// reads surface memory back: a context brought to another DC starts from its own last image.

#include "platform/win32/DeviceContext.h"
#include "platform/wgl/PixelFormat.h"

#include <cstdint>

struct HGLRC__;
using HGLRC = HGLRC__*;
struct HPBUFFERARB__;
using HPBUFFERARB = HPBUFFERARB__*;
// Win32's BOOL: nonzero for success.
using BOOL = int;
// Any entry point before it is converted to its own type.
using PROC = void (*)();

// WGL_ARB_pixel_format
constexpr int32_t WGL_NUMBER_PIXEL_FORMATS_ARB = 0x2000;
constexpr int32_t WGL_DRAW_TO_WINDOW_ARB = 0x2001;
constexpr int32_t WGL_DRAW_TO_BITMAP_ARB = 0x2002;
constexpr int32_t WGL_ACCELERATION_ARB = 0x2003;
constexpr int32_t WGL_NEED_PALETTE_ARB = 0x2004;
constexpr int32_t WGL_NEED_SYSTEM_PALETTE_ARB = 0x2005;
constexpr int32_t WGL_SWAP_LAYER_BUFFERS_ARB = 0x2006;
constexpr int32_t WGL_SWAP_METHOD_ARB = 0x2007;
constexpr int32_t WGL_NUMBER_OVERLAYS_ARB = 0x2008;
constexpr int32_t WGL_NUMBER_UNDERLAYS_ARB = 0x2009;
constexpr int32_t WGL_TRANSPARENT_ARB = 0x200A;
constexpr int32_t WGL_SHARE_DEPTH_ARB = 0x200C;
constexpr int32_t WGL_SHARE_STENCIL_ARB = 0x200D;
constexpr int32_t WGL_SHARE_ACCUM_ARB = 0x200E;
constexpr int32_t WGL_SUPPORT_GDI_ARB = 0x200F;
constexpr int32_t WGL_SUPPORT_OPENGL_ARB = 0x2010;
constexpr int32_t WGL_DOUBLE_BUFFER_ARB = 0x2011;
constexpr int32_t WGL_STEREO_ARB = 0x2012;
constexpr int32_t WGL_PIXEL_TYPE_ARB = 0x2013;
constexpr int32_t WGL_COLOR_BITS_ARB = 0x2014;
constexpr int32_t WGL_RED_BITS_ARB = 0x2015;
constexpr int32_t WGL_RED_SHIFT_ARB = 0x2016;
constexpr int32_t WGL_GREEN_BITS_ARB = 0x2017;
constexpr int32_t WGL_GREEN_SHIFT_ARB = 0x2018;
constexpr int32_t WGL_BLUE_BITS_ARB = 0x2019;
constexpr int32_t WGL_BLUE_SHIFT_ARB = 0x201A;
constexpr int32_t WGL_ALPHA_BITS_ARB = 0x201B;
constexpr int32_t WGL_ALPHA_SHIFT_ARB = 0x201C;
constexpr int32_t WGL_ACCUM_BITS_ARB = 0x201D;
constexpr int32_t WGL_ACCUM_RED_BITS_ARB = 0x201E;
constexpr int32_t WGL_ACCUM_GREEN_BITS_ARB = 0x201F;
constexpr int32_t WGL_ACCUM_BLUE_BITS_ARB = 0x2020;
constexpr int32_t WGL_ACCUM_ALPHA_BITS_ARB = 0x2021;
constexpr int32_t WGL_DEPTH_BITS_ARB = 0x2022;
constexpr int32_t WGL_STENCIL_BITS_ARB = 0x2023;
constexpr int32_t WGL_AUX_BUFFERS_ARB = 0x2024;
constexpr int32_t WGL_NO_ACCELERATION_ARB = 0x2025;
constexpr int32_t WGL_GENERIC_ACCELERATION_ARB = 0x2026;
constexpr int32_t WGL_FULL_ACCELERATION_ARB = 0x2027;
constexpr int32_t WGL_SWAP_EXCHANGE_ARB = 0x2028;
constexpr int32_t WGL_SWAP_COPY_ARB = 0x2029;
constexpr int32_t WGL_SWAP_UNDEFINED_ARB = 0x202A;
constexpr int32_t WGL_TYPE_RGBA_ARB = 0x202B;
constexpr int32_t WGL_TYPE_COLORINDEX_ARB = 0x202C;
// WGL_ARB_pbuffer
constexpr int32_t WGL_DRAW_TO_PBUFFER_ARB = 0x202D;
constexpr int32_t WGL_MAX_PBUFFER_PIXELS_ARB = 0x202E;
constexpr int32_t WGL_MAX_PBUFFER_WIDTH_ARB = 0x202F;
constexpr int32_t WGL_MAX_PBUFFER_HEIGHT_ARB = 0x2030;
constexpr int32_t WGL_PBUFFER_LARGEST_ARB = 0x2033;
constexpr int32_t WGL_PBUFFER_WIDTH_ARB = 0x2034;
constexpr int32_t WGL_PBUFFER_HEIGHT_ARB = 0x2035;
constexpr int32_t WGL_PBUFFER_LOST_ARB = 0x2036;
// WGL_ARB_multisample
constexpr int32_t WGL_SAMPLE_BUFFERS_ARB = 0x2041;
constexpr int32_t WGL_SAMPLES_ARB = 0x2042;
// WGL_ARB_render_texture and its NV relatives (the formats here bind to RGB and RGBA 2D textures)
constexpr int32_t WGL_BIND_TO_TEXTURE_RGB_ARB = 0x2070;
constexpr int32_t WGL_BIND_TO_TEXTURE_RGBA_ARB = 0x2071;
constexpr int32_t WGL_TEXTURE_FORMAT_ARB = 0x2072;
constexpr int32_t WGL_TEXTURE_TARGET_ARB = 0x2073;
constexpr int32_t WGL_MIPMAP_TEXTURE_ARB = 0x2074;
constexpr int32_t WGL_TEXTURE_RGB_ARB = 0x2075;
constexpr int32_t WGL_TEXTURE_RGBA_ARB = 0x2076;
constexpr int32_t WGL_NO_TEXTURE_ARB = 0x2077;
constexpr int32_t WGL_TEXTURE_CUBE_MAP_ARB = 0x2078;
constexpr int32_t WGL_TEXTURE_1D_ARB = 0x2079;
constexpr int32_t WGL_TEXTURE_2D_ARB = 0x207A;
constexpr int32_t WGL_MIPMAP_LEVEL_ARB = 0x207B;
constexpr int32_t WGL_CUBE_MAP_FACE_ARB = 0x207C;
constexpr int32_t WGL_FRONT_LEFT_ARB = 0x2083;
constexpr int32_t WGL_FRONT_RIGHT_ARB = 0x2084;
constexpr int32_t WGL_BACK_LEFT_ARB = 0x2085;
constexpr int32_t WGL_BACK_RIGHT_ARB = 0x2086;
constexpr int32_t WGL_BIND_TO_TEXTURE_RECTANGLE_RGB_NV = 0x20A0;
constexpr int32_t WGL_BIND_TO_TEXTURE_RECTANGLE_RGBA_NV = 0x20A1;
constexpr int32_t WGL_TEXTURE_RECTANGLE_NV = 0x20A2;
constexpr int32_t WGL_BIND_TO_TEXTURE_DEPTH_NV = 0x20A3;
constexpr int32_t WGL_BIND_TO_TEXTURE_RECTANGLE_DEPTH_NV = 0x20A4;
constexpr int32_t WGL_DEPTH_TEXTURE_FORMAT_NV = 0x20A5;
constexpr int32_t WGL_TEXTURE_DEPTH_COMPONENT_NV = 0x20A6;
// WGL_ARB_create_context
constexpr int32_t WGL_CONTEXT_MAJOR_VERSION_ARB = 0x2091;
constexpr int32_t WGL_CONTEXT_MINOR_VERSION_ARB = 0x2092;
constexpr int32_t WGL_CONTEXT_LAYER_PLANE_ARB = 0x2093;
constexpr int32_t WGL_CONTEXT_FLAGS_ARB = 0x2094;
constexpr int32_t WGL_CONTEXT_PROFILE_MASK_ARB = 0x9126;
constexpr int32_t WGL_CONTEXT_CORE_PROFILE_BIT_ARB = 0x1;
constexpr int32_t WGL_CONTEXT_COMPATIBILITY_PROFILE_BIT_ARB = 0x2;

// The largest pixel buffer side; larger requests fail or, with WGL_PBUFFER_LARGEST_ARB, are clamped.
constexpr int32_t kMaxPbufferSide = 4096;

// Core WGL. A context takes the pixel format the DC has (none: null).
HGLRC wglCreateContext(HDC dc);
HGLRC wglCreateLayerContext(HDC dc, int32_t layer);
// Fails for a context current on another thread; one current on this thread is released first.
BOOL wglDeleteContext(HGLRC context);
// (dc, context): the context draws into the DC's surface; the DC's format must have the context's depth and
// stencil bits. (any, null): the thread's context is released.
BOOL wglMakeCurrent(HDC dc, HGLRC context);
HGLRC wglGetCurrentContext();
HDC wglGetCurrentDC();
// Only before target was ever current (it holds no objects yet).
BOOL wglShareLists(HGLRC source, HGLRC target);
BOOL wglCopyContext(HGLRC source, HGLRC target, uint32_t mask);
BOOL wglUseFontBitmapsA(HDC dc, uint32_t first, uint32_t count, uint32_t listBase);
BOOL wglUseFontBitmapsW(HDC dc, uint32_t first, uint32_t count, uint32_t listBase);
BOOL wglSwapBuffers(HDC dc);
// Null without a current context on the calling thread.
PROC wglGetProcAddress(const char* name);

// WGL_ARB_extensions_string, WGL_EXT_extensions_string
const char* wglGetExtensionsStringARB(HDC dc);
const char* wglGetExtensionsStringEXT();
// WGL_ARB_pixel_format
BOOL wglGetPixelFormatAttribivARB(HDC dc, int32_t format, int32_t layer, uint32_t count, const int32_t* attributes,
                                  int32_t* values);
BOOL wglGetPixelFormatAttribfvARB(HDC dc, int32_t format, int32_t layer, uint32_t count, const int32_t* attributes,
                                  float* values);
BOOL wglChoosePixelFormatARB(HDC dc, const int32_t* intAttributes, const float* floatAttributes,
                             uint32_t maxFormats, int32_t* formats, uint32_t* formatCount);
// WGL_ARB_pbuffer
HPBUFFERARB wglCreatePbufferARB(HDC dc, int32_t format, int32_t width, int32_t height, const int32_t* attributes);
HDC wglGetPbufferDCARB(HPBUFFERARB pbuffer);
int32_t wglReleasePbufferDCARB(HPBUFFERARB pbuffer, HDC dc);
BOOL wglDestroyPbufferARB(HPBUFFERARB pbuffer);
BOOL wglQueryPbufferARB(HPBUFFERARB pbuffer, int32_t attribute, int32_t* value);
// WGL_ARB_render_texture. Binding copies the buffer's pixels (as its last context left them) into the
// texture bound to its target on the calling thread's current context; releasing has nothing to undo.
BOOL wglBindTexImageARB(HPBUFFERARB pbuffer, int32_t buffer);
BOOL wglReleaseTexImageARB(HPBUFFERARB pbuffer, int32_t buffer);
BOOL wglSetPbufferAttribARB(HPBUFFERARB pbuffer, const int32_t* attributes);
// WGL_ARB_create_context (with the profile bits of WGL_ARB_create_context_profile)
HGLRC wglCreateContextAttribsARB(HDC dc, HGLRC share, const int32_t* attributes);

// The wgl* functions the library exports by name, for the run-time library layer; null for other names.
PROC wglExportedProcAddress(const char* name);
