#pragma once

// The render mode and the styles of the draw passes that the geometry kernel runs over a shell. The
// render state derives from it; the browser adjusts the styles for its render modes.

#include <cstdint>

#include "base/GPoint.h"

enum class GDrawPass : int32_t { vertices, normals, edges, silhouette, faces, boundingBoxes };

struct GPassStyle {
    uint32_t flags = 0;
    uint32_t flags2 = 0;
    float size = 1.0f;  // line width or point size; unused by the faces pass
};

class GRenderModeSettings {
public:
    static constexpr int32_t kPassCount = 6;
    static constexpr int32_t kRenderModeGouraud = 6;

    // Style flag bits.
    static constexpr uint32_t kStyleDrawn = 0x1;
    static constexpr uint32_t kStyleLit = 0x2;            // only while the state allows lighting
    static constexpr uint32_t kStyleSmooth = 0x4;         // else flat
    static constexpr uint32_t kStyleTextured = 0x8;       // only when the unit has a texture
    static constexpr uint32_t kStyleColorMaterial = 0x10;
    static constexpr uint32_t kStyleKeepColors = 0x20;    // else the pass colour is set before drawing

    GRenderModeSettings();

    GPassStyle& style(GDrawPass pass) { return passStyles[static_cast<int32_t>(pass)]; }
    const GPassStyle& style(GDrawPass pass) const { return passStyles[static_cast<int32_t>(pass)]; }
    Point4<float>& color(GDrawPass pass) { return passColors[static_cast<int32_t>(pass)]; }
    const Point4<float>& color(GDrawPass pass) const { return passColors[static_cast<int32_t>(pass)]; }

    // The flag and the silhouette pass's drawn bit go together.
    void setDrawSilhouettes(bool on);
    // Rewrites the pass styles for a render mode (0 vertices, 1 bounding boxes, 2 wireframe, 3 solid, 4 non-lighted,
    // 5 flat, 6 Gouraud, 9 hidden line, 10 silhouette; any other mode changes none); line passes are lit when
    // lineLighting is set. The back end adds the device state the mode wants.
    void setPassStylesForMode(int32_t mode);

    int32_t renderMode = kRenderModeGouraud;
    GPassStyle passStyles[kPassCount];  // indexed by GDrawPass
    Point4<float> passColors[kPassCount];
    bool drawSilhouettes = true;
    // Silhouettes also take the edges that have one face only.
    bool drawAllBoundaryEdges = true;
    // The vertices, edges and silhouette modes draw lit.
    bool lineLighting = true;
};
