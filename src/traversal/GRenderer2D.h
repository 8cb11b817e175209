#pragma once

// The small drawing interface for lines, points, grids, outlines and filled 2D polygons, so that callers
// can draw them and set the drawing colour without knowing the back end. A render state hands its own
// out through GRenderState::renderer2D.

#include <cstdint>

#include "base/GPoint.h"

class GRenderer2D {
public:
    GRenderer2D(const GRenderer2D&) = delete;
    GRenderer2D& operator=(const GRenderer2D&) = delete;

    // Points have three floats. Between beginContour and endContour the polyline's points outline the
    // polygon being filled instead of being drawn; the other drawing operations then do nothing.
    virtual void drawPolyline(int32_t count, const Point3<float>* points) = 0;
    // x and y of each point.
    virtual void drawPolygon2(int32_t count, const Point3<float>* points) = 0;
    virtual void drawPoints3(int32_t count, const Point3<float>* points) = 0;
    // Rows + 1 rows of columns + 1 points between the corners; with lines, strips through rows and columns.
    virtual void drawGrid(const Point2d<float>& min, const Point2d<float>& max, int32_t columns, int32_t rows,
                          bool lines) = 0;
    virtual void beginContour() = 0;
    virtual void endContour() = 0;
    virtual void beginPolygon() = 0;
    virtual void endPolygon() = 0;
    // The edges-pass colour.
    virtual void setColor(const Point4<float>& color) = 0;
    // Makes the colour current, its alpha times the global alpha.
    virtual void setMaterialColor(const Point4<float>& color) = 0;
    virtual void reserved2D() = 0;
    virtual void setPointSize(float size) = 0;

protected:
    GRenderer2D() = default;
    ~GRenderer2D() = default;
};
