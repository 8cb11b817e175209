// Placeholder bodies until the fixed-function state is written.
#include "out/video/GglRenderState.h"

void GglRenderState::setCulling(bool cull, bool clockwise)
{
    cullFaces = cull;
    frontClockwise = clockwise;
}
void GglRenderState::setCullEnabled(bool cull)
{
    cullFaces = cull;
}
void GglRenderState::applyDepthTest() {}
void GglRenderState::applyDepthWrite() {}
void GglRenderState::setDepthFunc(int32_t func)
{
    depthFunc = func;
}
void GglRenderState::applyStencilTest() {}
void GglRenderState::setStencilFunc(int32_t, int32_t, uint32_t) {}
void GglRenderState::setStencilOp(int32_t, int32_t, int32_t) {}
void GglRenderState::setClearStencil(int32_t) {}
void GglRenderState::setStencilWriteMask(uint32_t) {}
void GglRenderState::applyStencilState() {}
void GglRenderState::setClipPlaneMask(uint32_t mask)
{
    clipPlaneMask = mask;
}
void GglRenderState::setClipPlane(int32_t, const Plane&) {}
void GglRenderState::loadIdentityWorld()
{
    GRenderState::loadIdentityWorld();
}
void GglRenderState::setWorldMatrix(const Matrix& matrix)
{
    GRenderState::setWorldMatrix(matrix);
}
void GglRenderState::setViewMatrix(const Matrix& matrix)
{
    GRenderState::setViewMatrix(matrix);
}
void GglRenderState::setProjectionMatrix(const Matrix& matrix)
{
    GRenderState::setProjectionMatrix(matrix);
}
bool GglRenderState::setCamera(const GCamera&, int32_t)
{
    return true;
}
void GglRenderState::applyTwoSidedLighting() {}
void GglRenderState::applyLocalViewer() {}
void GglRenderState::setPointSmooth(bool) {}
void GglRenderState::setLineSmooth(bool on)
{
    lineSmoothing = on;
}
void GglRenderState::setAmbient(const Point4<float>& color)
{
    ambient = color;
}
void GglRenderState::applyNormalize() {}
void GglRenderState::applyShadeModel() {}
void GglRenderState::applyLighting() {}
bool GglRenderState::enableLight(int32_t, GLightHandle&)
{
    return true;
}
bool GglRenderState::disableLight(int32_t)
{
    return true;
}
void GglRenderState::disableLightsAbove(int32_t index)
{
    highestLight = index;
}
void GglRenderState::applyFog() {}
bool GglRenderState::setFog(const wchar_t*, bool, const Point3<float>&, float, float, float, bool)
{
    return fog;
}
bool GglRenderState::setMaterialColor(GMaterialHandle*, const Point4<float>&)
{
    return true;
}
bool GglRenderState::setMaterial(GMaterialHandle&, const Point3<float>&, const Point3<float>&, const Point3<float>&,
                                 const Point3<float>&, float, float, bool)
{
    return true;
}
bool GglRenderState::applyCurrentMaterial()
{
    return true;
}
void GglRenderState::setBlendingRequested(bool on)
{
    GRenderState::setBlendingRequested(on);
}
void GglRenderState::applyColorMaterial() {}
void GglRenderState::setColor(float r, float g, float b, float alpha)
{
    GRenderState::setColor(r, g, b, alpha);
}
void GglRenderState::setColorRGBA(const Point4<float>& color)
{
    GRenderState::setColorRGBA(color);
}
void GglRenderState::setLightingAllowed(bool on)
{
    GRenderState::setLightingAllowed(on);
}
void GglRenderState::applyDepthBias() {}
void GglRenderState::setPolygonOffset(float, float) {}
void GglRenderState::enablePolygonOffsetFill(bool) {}
void GglRenderState::enablePolygonOffsetLine(bool) {}
void GglRenderState::enablePolygonOffsetPoint(bool) {}
void GglRenderState::applyBlending() {}
void GglRenderState::setMaterialAlpha(float alpha)
{
    GRenderState::setMaterialAlpha(alpha);
}
void GglRenderState::resetMaterialAlpha()
{
    GRenderState::resetMaterialAlpha();
}
void GglRenderState::setAlphaFunc(int32_t func, float reference)
{
    GRenderState::setAlphaFunc(func, reference);
}
void GglRenderState::applyAlphaFunc() {}
void GglRenderState::applyAlphaReference() {}
void GglRenderState::applyAlphaTest() {}
void GglRenderState::setBlendFunc(int32_t source, int32_t destination)
{
    blendSource = source;
    blendDestination = destination;
}
void GglRenderState::setBlendFuncSeparate(int32_t, int32_t, int32_t, int32_t) {}
void GglRenderState::setBlendOp(int32_t operation)
{
    blendOp = operation;
}
void GglRenderState::setBlendColor(const Point4<float>& color)
{
    blendColor = color;
}
void GglRenderState::setPointSize(float size)
{
    GRenderState::setPointSize(size);
}
void GglRenderState::setLineStipple(int32_t, int32_t) {}
void GglRenderState::setLineWidth(float width)
{
    GRenderState::setLineWidth(width);
}
bool GglRenderState::beginQuery(bool)
{
    return false;
}
bool GglRenderState::endQuery(int32_t& samples, bool restoreWrites)
{
    return GRenderState::endQuery(samples, restoreWrites);
}
void GglRenderState::setRenderMode(int32_t mode)
{
    GRenderState::setRenderMode(mode);
}
int32_t GglRenderState::renderModeByName(const wchar_t* name)
{
    return GRenderState::renderModeByName(name);
}
const wchar_t* GglRenderState::renderModeName(int32_t mode)
{
    return GRenderState::renderModeName(mode);
}
void GglRenderState::sendMaterialRecord(const GglMaterialRecord&, GLenum) {}
void GglRenderState::sendCurrentColor() {}
void GglRenderState::color3fvWithAlpha(const GLfloat*) {}
void GglRenderState::sendFog(const GglFogRecord&) {}
void GglRenderState::sendLineStipple() {}
void GglRenderState::sendLineSmooth() {}
void GglRenderState::sendPNTriangleModes(bool, bool, int32_t) {}
bool GglRenderState::applyPassStyle(const GPassStyle& style)
{
    return (style.flags & kStyleDrawn) != 0;
}
bool GglRenderState::beginVerticesPass()
{
    return applyPassStyle(style(GDrawPass::vertices));
}
bool GglRenderState::beginEdgesPass()
{
    return applyPassStyle(style(GDrawPass::edges));
}
bool GglRenderState::beginFacesPass()
{
    return applyPassStyle(style(GDrawPass::faces));
}
bool GglRenderState::beginNormalsPass()
{
    return applyPassStyle(style(GDrawPass::normals));
}
bool GglRenderState::beginBoundingBoxesPass()
{
    return applyPassStyle(style(GDrawPass::boundingBoxes));
}
