#include "device/dx9/GDX9RenderState.h"

// The operations of the state groups not built yet: each answers failure (false, -1 or nothing).

namespace {

constexpr std::string_view kUnbuilt[] = {
    "purgeResources",
    "releaseSceneResources",
    "hasDeviceWork",
    "setDrawBufferMode",
    "copyToFront",
    "createTexture",
    "createTextureFromData",
    "loadTexture",
    "createTextureFromRecord",
    "findTexture",
    "checkTexture",
    "textureFromSurface",
    "pixelFormatInfo",
    "releaseAllTextures",
    "releaseSomeTextures",
    "releaseOldTextures",
    "releaseOversizedTextures",
    "largestTextureSize",
    "deleteAllTextures",
    "purgeTextures",
    "releaseForReset",
    "createRenderTarget",
    "createRenderTargetTexture",
    "copyTexture",
    "setRenderTargets",
    "restoreRenderTargets",
    "drawShell",
};

}  // namespace

std::span<const std::string_view> GDX9RenderState::unbuiltOperations() { return kUnbuilt; }

void GDX9RenderState::purgeResources()
{}
void GDX9RenderState::releaseSceneResources()
{}
bool GDX9RenderState::hasDeviceWork()
{ return false; }
int32_t GDX9RenderState::setDrawBufferMode(int32_t)
{ return -1; }
int32_t GDX9RenderState::copyToFront()
{ return -1; }
bool GDX9RenderState::createTexture(GTextureHandle&, GImageBuffer*, uint32_t, int32_t)
{ return false; }
bool GDX9RenderState::createTextureFromData(GTextureHandle&, int32_t, int32_t, int32_t, int32_t, const void*, uint32_t, int32_t)
{ return false; }
bool GDX9RenderState::loadTexture(GTextureHandle&, const wchar_t*, const wchar_t*, int32_t, int32_t, GImageBuffer*, uint32_t, int32_t)
{ return false; }
bool GDX9RenderState::createTextureFromRecord(const GTextureDescription&)
{ return false; }
bool GDX9RenderState::findTexture(GTextureHandle&, const wchar_t*, int32_t)
{ return false; }
bool GDX9RenderState::checkTexture(GTextureHandle&)
{ return false; }
bool GDX9RenderState::textureFromSurface(GTextureHandle&, GDeviceSurface*, int32_t, int32_t, int32_t, int32_t, uint32_t)
{ return false; }
int32_t GDX9RenderState::pixelFormatInfo(int32_t, GPixelFormatDescription&)
{ return -1; }
int32_t GDX9RenderState::releaseAllTextures(bool)
{ return -1; }
bool GDX9RenderState::releaseSomeTextures(int32_t)
{ return false; }
bool GDX9RenderState::releaseOldTextures(int32_t, int32_t)
{ return false; }
bool GDX9RenderState::releaseOversizedTextures(int32_t)
{ return false; }
void GDX9RenderState::largestTextureSize(int32_t&, int32_t&, int32_t&)
{}
int32_t GDX9RenderState::deleteAllTextures()
{ return -1; }
bool GDX9RenderState::purgeTextures()
{ return false; }
void GDX9RenderState::releaseForReset()
{}
int32_t GDX9RenderState::createRenderTarget(const GRenderTargetDescription&)
{ return -1; }
bool GDX9RenderState::createRenderTargetTexture(GTextureHandle&, int32_t, int32_t, uint32_t)
{ return false; }
int32_t GDX9RenderState::copyTexture(GTextureHandle&, GTextureHandle&, int32_t, int32_t, int32_t, int32_t)
{ return -1; }
int32_t GDX9RenderState::setRenderTargets(GRenderTargets&)
{ return -1; }
int32_t GDX9RenderState::restoreRenderTargets(GRenderTargets&)
{ return -1; }
int32_t GDX9RenderState::drawShell(GGeometryTraversal&, GShellDrawData&)
{ return -1; }
