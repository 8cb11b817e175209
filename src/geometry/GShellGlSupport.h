#pragma once

// What the OpenGL drawing of the shell family shares (GShellGl.cpp for plain shells, GShellIGl.cpp for
// indexed ones): block sizes, face colours and normals, colour-material scopes, draw counting and the
// single-pass drawing of polylines and points. Used only by those drawing files.

#include <algorithm>
#include <cstdint>

#include "geometry/GShell.h"
#include "out/video/GglRenderState.h"

namespace shellgl {

// Immediate-mode blocks are restarted after this many lines or points.
constexpr int32_t kBlockSize = 256;

constexpr uint32_t kStyleLit = GRenderModeSettings::kStyleLit;
constexpr uint32_t kStyleSmooth = GRenderModeSettings::kStyleSmooth;
constexpr uint32_t kStyleTextured = GRenderModeSettings::kStyleTextured;
constexpr uint32_t kStyleColorMaterial = GRenderModeSettings::kStyleColorMaterial;

inline int32_t magnitude(int32_t count)
{
    return count < 0 ? -count : count;
}

// Per-vertex data usable for n vertices: an array counts only when it covers every vertex.
template <class ArrayType>
inline auto covering(const ArrayType& array, int32_t n) -> decltype(array.data())
{
    return n > 0 && array.getCount() >= n ? array.data() : nullptr;
}

// How colours reach GL while faces are drawn.
enum class ColorSource { none, vertex, face };

// The units drawn: the larger of the shell's sets and the units in use.
inline int32_t texUnits(const GShell& shell, const GglRenderState& gl)
{
    return std::max(static_cast<int32_t>(shell.texCoordSetCount), gl.textureUnitsInUse);
}

// The colour of outer face f (through the face-colour index when there is one); false without one.
inline bool faceColor(const GShell& shell, int32_t f, const Point3<float>*& rgb, const Point4<float>*& rgba)
{
    if (f < 0)
        return false;
    int32_t entry = f;
    if (!shell.faceColorIndex.isEmpty())
        entry = f < shell.faceColorIndex.getCount() ? shell.faceColorIndex[f] : -1;
    rgb = nullptr;
    rgba = nullptr;
    if (entry >= 0 && entry < shell.faceColors.getCount())
        rgb = &shell.faceColors[entry];
    else if (entry >= 0 && entry < shell.faceColorsRGBA.getCount())
        rgba = &shell.faceColorsRGBA[entry];
    return rgb != nullptr || rgba != nullptr;
}

inline bool hasFaceColors(const GShell& shell)
{
    return !shell.faceColors.isEmpty() || !shell.faceColorsRGBA.isEmpty();
}

inline bool hasVertexColors(const GShell& shell)
{
    const int32_t n = shell.vertices.getCount();
    return covering(shell.colors, n) != nullptr || covering(shell.colorsRGBA, n) != nullptr;
}

// Face normal and face colour of outer face f, as the feed's options ask.
inline void issueFaceData(GglRenderState& gl, const GShell& shell, int32_t f, const Point3<float>* faceNormals,
                   int32_t faceNormalCount, bool faceColors)
{
    if (faceNormals != nullptr && f >= 0 && f < faceNormalCount)
        gl.glNormal3fv(&faceNormals[f].x);
    const Point3<float>* rgb = nullptr;
    const Point4<float>* rgba = nullptr;
    if (faceColors && faceColor(shell, f, rgb, rgba)) {
        if (rgb != nullptr)
            gl.color3fvWithAlpha(&rgb->x);
        else
            gl.glColor4fv(&rgba->x);
    }
}

// Vertex colours drive the ambient and diffuse material while a draw lasts.
class ColorMaterialScope {
public:
    ColorMaterialScope(GglRenderState& gl, bool active) : gl_(gl), active_(active)
    {
        if (!active_)
            return;
        saved_ = gl_.colorMaterialMode;
        gl_.colorMaterialMode = GL_AMBIENT_AND_DIFFUSE;
        gl_.glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
    }
    ColorMaterialScope(const ColorMaterialScope&) = delete;
    ColorMaterialScope& operator=(const ColorMaterialScope&) = delete;
    ~ColorMaterialScope()
    {
        if (!active_)
            return;
        gl_.colorMaterialMode = saved_;
        gl_.glColorMaterial(GL_FRONT_AND_BACK, saved_);
        // The shell's colours went to GL past the colour cache.
        gl_.forgetSentColors();
    }

private:
    GglRenderState& gl_;
    bool active_;
    uint32_t saved_ = 0;
};

// Client arrays point into shell memory: no buffer object may be bound while they are used.
inline void unbindBufferObjects(GglRenderState& gl)
{
    gl.bindArrayBuffer(0);
    gl.bindElementBuffer(0);
}

inline void disableArrays(GglRenderState& gl)
{
    gl.disableClientArrays(gl.enabledClientArrays);
    gl.enabledClientArrays = 0;
}

inline void countDraw(GglRenderState& gl, int32_t primitives)
{
    ++gl.drawCalls;
    gl.primitivesDrawn += primitives;
}

// Polylines and point sets draw one pass: faces, or edges when the faces pass is off. Lighting goes off
// for the pass when the normals it needs are missing (haveVertexNormals: the shell has per-vertex normals).
template <class Draw>
void drawLinePass(GShell& shell, GglRenderState& gl, bool haveVertexNormals, Draw&& draw)
{
    GDrawPass pass = GDrawPass::faces;
    bool active = gl.beginFacesPass();
    if (!active) {
        pass = GDrawPass::edges;
        active = gl.beginEdgesPass();
    }
    if (!active)
        return;
    const uint32_t style = gl.style(pass).flags;
    const bool smooth = (style & kStyleSmooth) != 0 && (shell.attributes & GShell::kAttributeFlat) == 0;
    const bool haveNormals = smooth ? haveVertexNormals : !shell.faceNormals.isEmpty();
    const bool lightingWas = gl.lighting;
    const bool switchOff = lightingWas && !haveNormals;
    if (switchOff)
        gl.setLighting(false);
    const bool lit = gl.lighting;
    draw(lit && !smooth, lit && smooth, (style & kStyleColorMaterial) != 0, (style & kStyleTextured) != 0);
    if (switchOff)
        gl.setLighting(true);
}

inline void drawTrailingPasses(GShell& shell, GglRenderState& gl)
{
    if (gl.beginVerticesPass()) {
        const uint32_t style = gl.style(GDrawPass::vertices).flags;
        shell.glDrawPoints(gl, gl.lighting && (style & kStyleLit) != 0, (style & kStyleColorMaterial) != 0);
    }
    if (gl.beginNormalsPass()) {
        const BBox& box = shell.boundingBox();
        shell.glDrawNormals(gl, box.isEmpty() ? 0.0f : 0.1f * (box.maximum - box.minimum).length(), true);
    }
    if (gl.beginBoundingBoxesPass())
        shell.glDrawBBox(gl);
}

}  // namespace shellgl
