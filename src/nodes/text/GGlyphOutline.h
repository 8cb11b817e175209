#pragma once

// Glyph outlines as geometry: the native outline records of the font layer (16.16 fixed point, quadratic
// splines) become contours of points, a glyph's outer contours faces and its inner ones holes, laid out
// line by line; a face list can be cut out of a plate or extruded into a solid.

#include <cstdint>

#include "base/Array.h"
#include "base/GPoint.h"
#include "platform/win32/Font.h"

// Points and a count-prefixed face list (a negative count is a hole of the face before it), with texture
// coordinates when an operation makes them.
struct GOutlineGeometry {
    PointArray vertices;
    Array<int32_t> faces;
    PointArray texCoords;
    // Contours are open polylines, not filled faces.
    bool polyline = false;
};

namespace GGlyphOutline {

// Contours past this many of one glyph are dropped.
constexpr int32_t kMaxContours = 150;
// Offsets past this many are not extruded.
constexpr int32_t kMaxOffsets = 20;

// Extrusion flags.
constexpr uint32_t kCapLast = 0x100;
constexpr uint32_t kCapFirst = 0x200;
constexpr uint32_t kCloseContours = 0x1000;
constexpr uint32_t kTexCoords = 0x8000;
constexpr uint32_t kPolylines = 0x10000;

FIXED toFixed(double value);
double fromFixed(FIXED value);
FIXED fixedMidpoint(FIXED a, FIXED b);
MAT2 identityFixedMatrix();

// Points of the quadratic segment after p0: at depth 2 or more the two halves recursively at depth - 1,
// else the midpoint and p2. Answers the number appended.
int32_t subdivideQuadratic(const Point3<float>& p0, const Point3<float>& p1, const Point3<float>& p2,
                           int32_t depth, PointArray& out);
int32_t subdivideQuadraticFixed(const POINTFX& p0, const POINTFX& p1, const POINTFX& p2, int32_t depth,
                                PointArray& out);
// Subdivision depth of quadratic segments for a glyph scale.
int32_t subdivisionDepth(float scale);

// One glyph's native outline (bytes of it) into geometry at scale, moved to the pen. doubleLinePoints
// appends every point of a line record twice (hard edges for extrusion).
void outlineToShell(const uint8_t* outline, uint32_t bytes, float scale, float penX, float penY,
                    bool doubleLinePoints, GOutlineGeometry& geometry);
// One character of the DC's font at the pen; the pen advances by the glyph's cell advance. Answers x.
float& addGlyphOutline(HDC dc, wchar_t character, float scale, float& x, float& y, float xDirection,
                       float yDirection, bool doubleLinePoints, GOutlineGeometry& geometry);

struct LineStyle {
    float scaleBase = 0.133f;
    float xDirection = 1.0f;
    float yDirection = -1.0f;
    float lineSpacing = 1.0f;
    int major = -1;
    // Width of every line of the string when above 0.
    float length = 0.0f;
    bool doubleLinePoints = false;
};
// Ends a line whose vertices start at first: stretched in x about lineStart to length (when above 0 and
// the width is positive), then shifted by the major justification. Answers the line's width.
float finishLine(PointArray& vertices, int32_t first, float lineStart, float width, float length, int major);
// Lays out a string (its lines end at line feeds) from the pen; maxWidth grows to the widest line. 0.
int32_t layoutOutlineLine(HDC dc, const wchar_t* text, float& x, float& y, const LineStyle& style,
                          GOutlineGeometry& geometry, float& maxWidth);

// Every face of faces as a hole, then every hole as a face, appended to out.
void invertFaces(const Array<int32_t>& faces, Array<int32_t>& out);

// The faces of geometry extruded through the offsets (layer 0 the points as they are, layer j moved by
// offset j), with side faces between the layers and caps as the flags say.
GOutlineGeometry extrudeShell(const GOutlineGeometry& geometry, uint32_t flags, const Point3<float>* offsets,
                              int32_t offsetCount);

}  // namespace GGlyphOutline
