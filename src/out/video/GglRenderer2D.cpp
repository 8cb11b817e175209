// Placeholder bodies until the 2D part is written.
#include "out/video/GglRenderState.h"

void GglRenderState::drawPolyline(int32_t, const Point3<float>*) {}
void GglRenderState::drawPolygon2(int32_t, const Point3<float>*) {}
void GglRenderState::drawPoints3(int32_t, const Point3<float>*) {}
void GglRenderState::drawGrid(const Point2d<float>&, const Point2d<float>&, int32_t, int32_t, bool) {}
void GglRenderState::beginContour() {}
void GglRenderState::endContour() {}
void GglRenderState::beginPolygon() {}
void GglRenderState::endPolygon() {}
void GglRenderState::setColor(const Point4<float>& color)
{
    this->color(GDrawPass::edges) = color;
}
void GglRenderState::setMaterialColor(const Point4<float>&) {}
void GglRenderState::reserved2D() {}
void GglRenderState::createTessellator()
{
    polygonOpen = false;
    contourOpen = false;
}
