// Placeholder bodies until geometry drawing is written.
#include "out/video/GglRenderState.h"

int32_t GglRenderState::drawPolygon(int32_t, int32_t count, const Point3<float>* points, const Point3<float>*,
                                    const Point3<float>*, int32_t, const Point3<float>* const*, const int32_t*,
                                    int32_t, const Point3<float>*)
{
    return count < 3 || points == nullptr ? -1 : 0;
}
bool GglRenderState::drawLine(const Point3<float>&, const Point3<float>&)
{
    return true;
}
bool GglRenderState::drawLineLoop(const float*)
{
    return true;
}
bool GglRenderState::drawTexturedRect(float, float, float, float, float, float, float, float, float)
{
    return true;
}
int32_t GglRenderState::drawArrays(GFvfVertexArray&, int32_t, int32_t, int32_t)
{
    return 0;
}
int32_t GglRenderState::drawIndexed(GFvfVertexArray&, int32_t, int32_t, const int32_t*)
{
    return 0;
}
bool GglRenderState::bindArrayBuffer(GLuint)
{
    return false;
}
bool GglRenderState::bindElementBuffer(GLuint)
{
    return false;
}
uint32_t GglRenderState::enableClientArray(int32_t, GLint, GLenum, GLsizei, const void*)
{
    return 0;
}
void GglRenderState::disableClientArrays(uint32_t) {}
uint32_t GglRenderState::setClientArrays(int32_t, const GglArrayDescription*, GLsizei)
{
    return 0;
}
void GglRenderState::drawRangeElements(GLenum, GLuint, GLsizei, GLenum, const void*) {}
int32_t GglRenderState::addRenderBuffer(glRenderBuffer*)
{
    return -1;
}
glRenderBuffer* GglRenderState::findRenderBuffer(int32_t, int32_t, int32_t)
{
    return nullptr;
}
const Matrix& GglRenderState::getSemanticMatrix(int32_t)
{
    scratchMatrix.setIdentity();
    return scratchMatrix;
}
void GglRenderState::drawSubdividedSphere(float, const Point3<float>&, int32_t, bool, bool) {}
void GglRenderState::subdivideTriangle(int32_t, const Point3<float>&, const Point3<float>&, const Point3<float>&,
                                       bool, bool)
{
}
void GglRenderState::drawBoxLines(const Point3<float>&, const Point3<float>&) {}
