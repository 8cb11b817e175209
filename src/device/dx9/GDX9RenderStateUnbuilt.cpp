#include "device/dx9/GDX9RenderState.h"

// The operations of the state groups not built yet: each answers failure (false, -1 or nothing).

namespace {

constexpr std::string_view kUnbuilt[] = {
    "releaseSceneResources",
    "hasDeviceWork",
    "setDrawBufferMode",
    "copyToFront",
    "createTextureFromRecord",
    "textureFromSurface",
    "pixelFormatInfo",
};

}  // namespace

std::span<const std::string_view> GDX9RenderState::unbuiltOperations() { return kUnbuilt; }

void GDX9RenderState::releaseSceneResources()
{}
bool GDX9RenderState::hasDeviceWork()
{ return false; }
int32_t GDX9RenderState::setDrawBufferMode(int32_t)
{ return -1; }
int32_t GDX9RenderState::copyToFront()
{ return -1; }
bool GDX9RenderState::createTextureFromRecord(const GTextureDescription&)
{ return false; }
bool GDX9RenderState::textureFromSurface(GTextureHandle&, GDeviceSurface*, int32_t, int32_t, int32_t, int32_t, uint32_t)
{ return false; }
int32_t GDX9RenderState::pixelFormatInfo(int32_t, GPixelFormatDescription&)
{ return -1; }
