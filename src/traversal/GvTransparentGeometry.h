#pragma once

// What the transparency sort asks of a geometry node: its shell's triangles for the BSP sort, its drawing
// settings, and the drawing of a triangle list from its own vertices. The geometry node classes implement
// it; a node without it is not merged into clusters.

#include <cstdint>

#include "base/GPoint.h"

class GRenderState;
class GvNode;

// A shell's triangles as index triples into its vertices; a two-sided shell follows each triple with its
// back-face triple (into the second copy of the vertices the shell draws).
struct GvShellTriangles {
    const Point3<float>* vertices = nullptr;
    int32_t vertexCount = 0;
    const int32_t* indices = nullptr;
    int32_t triangleCount = 0;
    bool twoSided = false;

    int32_t indicesPerTriangle() const { return twoSided ? 6 : 3; }
};

class GvTransparentGeometry {
public:
    // False without a built shell.
    virtual bool shellTriangles(GvShellTriangles& triangles) = 0;
    // The shell changes every frame, so its placement never matches a cached one.
    virtual bool shellIsDynamic() = 0;
    virtual int32_t polygonCount() = 0;
    virtual bool isParticleSystem() const = 0;
    virtual bool isSolid() const = 0;
    virtual bool isCcw() const = 0;
    virtual bool needsLighting() const = 0;
    // Draws the index list (triangle list) from the shell's vertices; the render state's answer.
    virtual int32_t drawTriangles(GRenderState& renderState, const int32_t* indices, int32_t indexCount) = 0;

protected:
    ~GvTransparentGeometry() = default;
};

// The node's view for the transparency sort; null for a node that is not such geometry.
GvTransparentGeometry* transparentGeometryOf(GvNode* node);
