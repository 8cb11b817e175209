// The 2D drawing part of the OpenGL render state: lines, points, grids and polygons filled through the GLU
// tessellator, and the drawing colour.

#include <algorithm>

#include "device/opengl/GglRenderState.h"

namespace {

// The tessellator hands every callback the polygon data, the render state drawing.
GglRenderState* drawingState(void* polygon)
{
    return static_cast<GglRenderState*>(polygon);
}

// The callbacks run inside gluTessEndPolygon, and the primitive type is picked by GLU. The
// vertices that follow belong to this glBegin until tessEnd closes it.
void GLAPIENTRY tessBegin(GLenum primitive, void* polygon)
{
    if (GglRenderState* state = drawingState(polygon))
        state->glBegin(primitive);
}

void GLAPIENTRY tessVertex(void* data, void* polygon)
{
    // A null vertex is what tessCombine leaves when it has nowhere to store one, so it is skipped
    // here instead of being read.
    GglRenderState* state = drawingState(polygon);
    if (state != nullptr && data != nullptr)
        state->glVertex3dv(static_cast<const GLdouble*>(data));
}

void GLAPIENTRY tessEnd(void* polygon)
{
    if (GglRenderState* state = drawingState(polygon))
        state->glEnd();
}

// While an edge flag callback is registered, GLU emits separate triangles and no fans or strips,
// because the edge flag cannot be given per triangle edge in those.
void GLAPIENTRY tessEdgeFlag(GLboolean flag, void* polygon)
{
    if (GglRenderState* state = drawingState(polygon))
        state->glEdgeFlag(flag);
}

void GLAPIENTRY tessError(GLenum) {}

// A vertex made where contours cross lives as long as the polygon's other vertex data.
void GLAPIENTRY tessCombine(GLdouble coordinates[3], void* [4], GLfloat [4], void** out, void* polygon)
{
    GglRenderState* state = drawingState(polygon);
    // Without a state there is no storage that outlives this call, and the coordinates array
    // belongs to GLU. The null written here comes back to tessVertex, which ignores it.
    if (state == nullptr) {
        *out = nullptr;
        return;
    }
    state->tessellatorVertices.push_back({coordinates[0], coordinates[1], coordinates[2]});
    *out = state->tessellatorVertices.back().data();
}

// GLU takes callbacks of every signature through one function pointer type. The cast switches off
// the compiler's check, so each function must have exactly the parameters its GLU_TESS_ code calls
// for, including the trailing polygon pointer of the _DATA codes.
template <class Function>
_GLUfuncptr callback(Function function)
{
    return reinterpret_cast<_GLUfuncptr>(function);
}

}  // namespace

void GglRenderState::createTessellator()
{
    polygonOpen = false;
    contourOpen = false;
    // When GLU is not available the tessellator is not made here, and the contour and polygon
    // methods return early on a null one.
    if (gluNewTess == nullptr || gluTessCallback == nullptr)
        return;
    tessellator = gluNewTess();
    if (tessellator == nullptr)
        return;
    gluTessCallback(tessellator, GLU_TESS_BEGIN_DATA, callback(&tessBegin));
    gluTessCallback(tessellator, GLU_TESS_VERTEX_DATA, callback(&tessVertex));
    gluTessCallback(tessellator, GLU_TESS_EDGE_FLAG_DATA, callback(&tessEdgeFlag));
    gluTessCallback(tessellator, GLU_TESS_ERROR, callback(&tessError));
    gluTessCallback(tessellator, GLU_TESS_END_DATA, callback(&tessEnd));
    // Contours that cross or touch need new vertices at the crossings. GLU cannot tessellate them
    // without a combine callback.
    gluTessCallback(tessellator, GLU_TESS_COMBINE_DATA, callback(&tessCombine));
}

// Has two destinations: with a contour open the points become tessellator input and nothing is
// drawn yet; otherwise they are drawn at once as an open line strip.
void GglRenderState::drawPolyline(int32_t count, const Point3<float>* points)
{
    if (count <= 0 || points == nullptr)
        return;
    if (contourOpen && tessellator != nullptr) {
        for (int32_t i = 0; i < count; ++i) {
            // The tessellator keeps the data pointer until the polygon ends.
            tessellatorVertices.push_back({points[i].x, points[i].y, points[i].z});
            GLdouble* vertex = tessellatorVertices.back().data();
            // The same array serves as coordinates and as the data handed to tessVertex later. Its
            // address must stay valid while more vertices are added, so the container has to keep
            // its elements in place as it grows.
            gluTessVertex(tessellator, vertex, vertex);
        }
        return;
    }
    glBegin(GL_LINE_STRIP);
    for (int32_t i = 0; i < count; ++i)
        glVertex3fv(&points[i].x);
    glEnd();
}

// Draws one filled polygon directly, without the tessellator, so GL expects the points to be
// convex. Only x and y are sent and z becomes 0.
void GglRenderState::drawPolygon2(int32_t count, const Point3<float>* points)
{
    if (contourOpen || count <= 0 || points == nullptr)
        return;
    glBegin(GL_POLYGON);
    for (int32_t i = 0; i < count; ++i)
        glVertex2fv(&points[i].x);
    glEnd();
}

void GglRenderState::drawPoints3(int32_t count, const Point3<float>* points)
{
    if (contourOpen || count <= 0 || points == nullptr)
        return;
    glBegin(GL_POINTS);
    for (int32_t i = 0; i < count; ++i)
        glVertex3fv(&points[i].x);
    glEnd();
}

// Spreads (columns + 1) by (rows + 1) points evenly from min to max. With min (0,0), max (4,2), 4
// columns and 2 rows both steps are 1: point mode gives 3 rows of 5 points, line mode 3 horizontal
// and 5 vertical lines.
void GglRenderState::drawGrid(const Point2d<float>& min, const Point2d<float>& max, int32_t columns, int32_t rows,
                              bool lines)
{
    // Counts below 1 are refused before the divisions below use them. An open contour also stops
    // drawing, as in the other direct methods.
    if (contourOpen || columns <= 0 || rows <= 0)
        return;
    const float columnStep = (max.x - min.x) / static_cast<float>(columns);
    const float rowStep = (max.y - min.y) / static_cast<float>(rows);
    for (int32_t r = 0; r <= rows; ++r) {
        const float y = min.y + static_cast<float>(r) * rowStep;
        glBegin(lines ? GL_LINE_STRIP : GL_POINTS);
        for (int32_t c = 0; c <= columns; ++c)
            glVertex2f(min.x + static_cast<float>(c) * columnStep, y);
        glEnd();
    }
    // The rows already cover every grid point, so point mode is complete; the columns would draw
    // each point twice.
    if (!lines)
        return;
    for (int32_t c = 0; c <= columns; ++c) {
        const float x = min.x + static_cast<float>(c) * columnStep;
        glBegin(GL_LINE_STRIP);
        for (int32_t r = 0; r <= rows; ++r)
            glVertex2f(x, min.y + static_cast<float>(r) * rowStep);
        glEnd();
    }
}

void GglRenderState::beginContour()
{
    if (tessellator == nullptr)
        return;
    // From here drawPolyline feeds the tessellator, and the polygon, point and grid methods draw
    // nothing until endContour.
    contourOpen = true;
    gluTessBeginContour(tessellator);
}

void GglRenderState::endContour()
{
    contourOpen = false;
    if (tessellator == nullptr)
        return;
    // The filled polygon is drawn unlit and white; the state's lighting flag is left as it is.
    glDisable(GL_LIGHTING);
    glColor3f(1.0f, 1.0f, 1.0f);
    // The glColor3f above goes straight to GL, so the state's record of the last colour sent no
    // longer holds and must be dropped, or a later colour could be taken as already set.
    forgetSentColors();
    glNormal3f(0.0f, 0.0f, 1.0f);
    gluTessEndContour(tessellator);
}

void GglRenderState::beginPolygon()
{
    if (tessellator == nullptr)
        return;
    polygonOpen = true;
    tessellatorVertices.clear();
    // Passing this makes the render state the polygon data that reaches the callbacks.
    gluTessBeginPolygon(tessellator, this);
    gluTessBeginContour(tessellator);
}

void GglRenderState::endPolygon()
{
    if (tessellator == nullptr)
        return;
    polygonOpen = false;
    gluTessEndContour(tessellator);
    // GLU does its work here and calls tessBegin, tessVertex and tessEnd, which read the stored
    // vertices. They may be cleared only afterwards.
    gluTessEndPolygon(tessellator);
    tessellatorVertices.clear();
}

// Stores the colour for the edges pass; nothing is sent to GL here.
void GglRenderState::setColor(const Point4<float>& color)
{
    this->color(GDrawPass::edges) = color;
}

void GglRenderState::setMaterialColor(const Point4<float>& color)
{
    // The global factor scales alpha alone: alpha 0.8 with a factor of 0.5 is sent as 0.4.
    currentColor = {color.x, color.y, color.z, color.w * globalAlphaFactor};
    sendCurrentColor();
}

void GglRenderState::reserved2D() {}
