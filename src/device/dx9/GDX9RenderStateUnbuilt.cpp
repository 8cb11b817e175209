#include "device/dx9/GDX9RenderState.h"

// The operations of the state groups not built yet: each answers failure (false, -1 or nothing).

namespace {

constexpr std::string_view kUnbuilt[] = {
    "restoreState",
    "applyFrameState",
    "purgeResources",
    "releaseSceneResources",
    "setCulling",
    "applyDepthTest",
    "applyDepthWrite",
    "setDepthFunc",
    "setClipPlaneMask",
    "setCamera",
    "applyLocalViewer",
    "resetViewport",
    "setViewport",
    "applyViewport",
    "getViewport",
    "applyClipping",
    "hasDeviceWork",
    "setLineSmooth",
    "applyFillMode",
    "applyDither",
    "setDrawBuffer",
    "setDrawBufferMode",
    "present",
    "copyToFront",
    "clear",
    "setColorWriteMask",
    "setAmbient",
    "applyNormalize",
    "applyShadeModel",
    "applyLighting",
    "setDirectionalLight",
    "setPointLight",
    "enableLight",
    "disableLight",
    "disableLightsAbove",
    "applyFog",
    "setFog",
    "disableAllLights",
    "purgeLights",
    "releaseLight",
    "setMaterialColor",
    "setMaterial",
    "applyMaterial",
    "applyMaterialObject",
    "applyCurrentMaterial",
    "applyColorMaterial",
    "applySpecular",
    "applyLastPixel",
    "resetMaterials",
    "applyTextureEnvironment",
    "setTextureFactor",
    "setTextureStageState",
    "resetTextureStage",
    "setTextureStage",
    "setTextureStageMode",
    "createTexture",
    "createTextureFromData",
    "loadTexture",
    "createTextureFromRecord",
    "findTexture",
    "checkTexture",
    "textureFromSurface",
    "bindTexture",
    "applyTexturing",
    "setTextureWrap",
    "unbindTexture",
    "setTextureFilter",
    "getTextureFilter",
    "applyLodBias",
    "pixelFormatInfo",
    "releaseAllTextures",
    "releaseSomeTextures",
    "releaseOldTextures",
    "releaseOversizedTextures",
    "largestTextureSize",
    "deleteAllTextures",
    "clearBoundTextures",
    "purgeTextures",
    "boundTexture",
    "releaseForReset",
    "applyBlending",
    "applyAlphaTest",
    "setBlendFunc",
    "setBlendFuncSeparate",
    "setBlendOp",
    "setBlendColor",
    "setTextureUnit",
    "setTextureUnitsInUse",
    "createRenderTarget",
    "createRenderTargetTexture",
    "copyTexture",
    "setRenderTargets",
    "restoreRenderTargets",
    "setLineStipple",
    "beginScene",
    "endScene",
    "drawPolygon",
    "drawLine",
    "drawLineLoop",
    "drawTexturedRect",
    "drawArrays",
    "drawIndexed",
    "drawShell",
    "applyAlphaFunc",
    "applyAlphaReference",
};

}  // namespace

std::span<const std::string_view> GDX9RenderState::unbuiltOperations() { return kUnbuilt; }

void GDX9RenderState::restoreState()
{}
void GDX9RenderState::applyFrameState()
{}
void GDX9RenderState::purgeResources()
{}
void GDX9RenderState::releaseSceneResources()
{}
void GDX9RenderState::setCulling(bool, bool)
{}
void GDX9RenderState::applyDepthTest()
{}
void GDX9RenderState::applyDepthWrite()
{}
void GDX9RenderState::setDepthFunc(int32_t)
{}
void GDX9RenderState::setClipPlaneMask(uint32_t)
{}
bool GDX9RenderState::setCamera(const GCamera&, int32_t)
{ return false; }
void GDX9RenderState::applyLocalViewer()
{}
void GDX9RenderState::resetViewport()
{}
void GDX9RenderState::setViewport(int32_t, int32_t, int32_t, int32_t)
{}
void GDX9RenderState::applyViewport(int32_t, int32_t, int32_t, int32_t)
{}
void GDX9RenderState::getViewport(int32_t&, int32_t&, int32_t&, int32_t&)
{}
void GDX9RenderState::applyClipping()
{}
bool GDX9RenderState::hasDeviceWork()
{ return false; }
void GDX9RenderState::setLineSmooth(bool)
{}
void GDX9RenderState::applyFillMode()
{}
void GDX9RenderState::applyDither()
{}
void GDX9RenderState::setDrawBuffer(int32_t)
{}
int32_t GDX9RenderState::setDrawBufferMode(int32_t)
{ return -1; }
int32_t GDX9RenderState::present()
{ return -1; }
int32_t GDX9RenderState::copyToFront()
{ return -1; }
int32_t GDX9RenderState::clear(bool, bool, bool, bool)
{ return -1; }
void GDX9RenderState::setColorWriteMask(uint32_t)
{}
void GDX9RenderState::setAmbient(const Point4<float>&)
{}
void GDX9RenderState::applyNormalize()
{}
void GDX9RenderState::applyShadeModel()
{}
void GDX9RenderState::applyLighting()
{}
bool GDX9RenderState::setDirectionalLight(GLightHandle&, int32_t, float, float, const Point3<float>&, const Point3<float>&)
{ return false; }
bool GDX9RenderState::setPointLight(GLightHandle&, int32_t, float, float, const Point3<float>&, const Point3<float>&, const Point3<float>&, int32_t, const Point3<float>&, float, float)
{ return false; }
bool GDX9RenderState::enableLight(int32_t, GLightHandle&)
{ return false; }
bool GDX9RenderState::disableLight(int32_t)
{ return false; }
void GDX9RenderState::disableLightsAbove(int32_t)
{}
void GDX9RenderState::applyFog()
{}
bool GDX9RenderState::setFog(const wchar_t*, bool, const Point3<float>&, float, float, float, bool)
{ return false; }
void GDX9RenderState::disableAllLights()
{}
void GDX9RenderState::purgeLights()
{}
void GDX9RenderState::releaseLight(GLightHandle*)
{}
bool GDX9RenderState::setMaterialColor(GMaterialHandle*, const Point4<float>&)
{ return false; }
bool GDX9RenderState::setMaterial(GMaterialHandle&, const Point3<float>&, const Point3<float>&, const Point3<float>&, const Point3<float>&, float, float, bool)
{ return false; }
bool GDX9RenderState::applyMaterial(GMaterialHandle&, bool)
{ return false; }
bool GDX9RenderState::applyMaterialObject(GMaterialHandle&)
{ return false; }
bool GDX9RenderState::applyCurrentMaterial()
{ return false; }
void GDX9RenderState::applyColorMaterial()
{}
void GDX9RenderState::applySpecular()
{}
void GDX9RenderState::applyLastPixel()
{}
void GDX9RenderState::resetMaterials()
{}
void GDX9RenderState::applyTextureEnvironment()
{}
void GDX9RenderState::setTextureFactor(const Point3<float>&, float)
{}
void GDX9RenderState::setTextureStageState(int32_t, int32_t, uint32_t)
{}
void GDX9RenderState::resetTextureStage()
{}
void GDX9RenderState::setTextureStage(const GTextureStageRecord&)
{}
void GDX9RenderState::setTextureStageMode(int32_t, const GTextureStageRecord&)
{}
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
bool GDX9RenderState::bindTexture(GTextureHandle&)
{ return false; }
void GDX9RenderState::applyTexturing()
{}
void GDX9RenderState::setTextureWrap(bool, bool)
{}
void GDX9RenderState::unbindTexture()
{}
void GDX9RenderState::setTextureFilter(bool, bool, float)
{}
void GDX9RenderState::getTextureFilter(bool&, bool&, float&)
{}
void GDX9RenderState::applyLodBias()
{}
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
int32_t GDX9RenderState::clearBoundTextures()
{ return -1; }
bool GDX9RenderState::purgeTextures()
{ return false; }
GTextureHandle& GDX9RenderState::boundTexture(GTextureHandle& handle, int32_t)
{ return handle; }
void GDX9RenderState::releaseForReset()
{}
void GDX9RenderState::applyBlending()
{}
void GDX9RenderState::applyAlphaTest()
{}
void GDX9RenderState::setBlendFunc(int32_t, int32_t)
{}
void GDX9RenderState::setBlendFuncSeparate(int32_t, int32_t, int32_t, int32_t)
{}
void GDX9RenderState::setBlendOp(int32_t)
{}
void GDX9RenderState::setBlendColor(const Point4<float>&)
{}
void GDX9RenderState::setTextureUnit(int32_t)
{}
void GDX9RenderState::setTextureUnitsInUse(int32_t)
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
void GDX9RenderState::setLineStipple(int32_t, int32_t)
{}
int32_t GDX9RenderState::beginScene()
{ return -1; }
int32_t GDX9RenderState::endScene()
{ return -1; }
int32_t GDX9RenderState::drawPolygon(int32_t, int32_t, const Point3<float>*, const Point3<float>*, const Point3<float>*, int32_t, const Point3<float>* const*, const int32_t*, int32_t, const Point3<float>*)
{ return -1; }
bool GDX9RenderState::drawLine(const Point3<float>&, const Point3<float>&)
{ return false; }
bool GDX9RenderState::drawLineLoop(const float*)
{ return false; }
bool GDX9RenderState::drawTexturedRect(float, float, float, float, float, float, float, float, float)
{ return false; }
int32_t GDX9RenderState::drawArrays(GFvfVertexArray&, int32_t, int32_t, int32_t)
{ return -1; }
int32_t GDX9RenderState::drawIndexed(GFvfVertexArray&, int32_t, int32_t, const int32_t*)
{ return -1; }
int32_t GDX9RenderState::drawShell(GGeometryTraversal&, GShellDrawData&)
{ return -1; }
void GDX9RenderState::applyAlphaFunc()
{}
void GDX9RenderState::applyAlphaReference()
{}
