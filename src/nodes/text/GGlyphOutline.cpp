/*
 * Converts native glyph outlines into vertices and count-prefixed faces, and reshapes such face
 * lists. layoutOutlineLine() walks a string and has addGlyphOutline() fetch the record buffer of
 * its characters from GDI; outlineToShell() decodes a buffer into unscaled contours, and
 * appendContours() sorts these into faces and holes, scales them and moves them to the pen. The
 * pen is passed by reference, so the order of the calls sets where a glyph lands. extrudeShell()
 * and invertFaces() take finished face lists; the first relies on holes following their face
 * directly.
 */
#include "nodes/text/GGlyphOutline.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace GGlyphOutline {

namespace {

// The signed whole part fills the high half and the fraction, which counts upwards from it, the
// low half: -0.25 is value -1 and fract 49152, raw -16384.
int32_t rawFixed(FIXED f)
{
    return int32_t(uint32_t(uint16_t(f.value)) << 16 | f.fract);
}

FIXED fixedFromRaw(int32_t raw)
{
    return FIXED{uint16_t(uint32_t(raw) & 0xFFFF), int16_t(uint32_t(raw) >> 16)};
}

Point3<float> pointFrom(const POINTFX& p)
{
    return {float(fromFixed(p.x)), float(fromFixed(p.y)), 0.0f};
}

POINTFX midpoint(const POINTFX& a, const POINTFX& b)
{
    return POINTFX{fixedMidpoint(a.x, b.x), fixedMidpoint(a.y, b.y)};
}

// Shoelace sum over the closed contour, positive when it runs counter-clockwise with y up: (0,0),
// (2,0), (2,2), (0,2) gives 4.
float signedArea(const Point3<float>* points, int32_t n)
{
    double sum = 0.0;
    for (int32_t i = 0; i < n; ++i) {
        const Point3<float>& a = points[i];
        const Point3<float>& b = points[(i + 1) % n];
        sum += double(a.x) * b.y - double(a.y) * b.x;
    }
    return float(sum / 2.0);
}

// Follows a ray from p towards greater x and flips at each edge it crosses, so an odd number of
// crossings means inside.
bool containsPoint(const Point3<float>* polygon, int32_t n, const Point3<float>& p)
{
    bool inside = false;
    for (int32_t i = 0, j = n - 1; i < n; j = i++) {
        const Point3<float>& a = polygon[i];
        const Point3<float>& b = polygon[j];
        // An end counts as above only when strictly above, so a corner shared by two edges is not
        // counted twice and a level edge never reaches the division.
        if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x)
            inside = !inside;
    }
    return inside;
}

// The glyph's contours into the geometry. Outer contours run clockwise (negative area) and become faces;
// a counter-clockwise one becomes a hole of the outer contour around it, whichever order the font lists
// them in. Polylines keep every contour, closed.
void appendContours(const PointArray& points, const std::vector<int32_t>& counts, float scale, float penX,
                    float penY, GOutlineGeometry& geometry)
{
    struct Contour {
        int32_t start;
        int32_t count;
        bool hole;
        int32_t owner;
    };
    std::vector<Contour> contours;
    int32_t next = 0;
    for (const int32_t n : counts) {
        const bool hole = !geometry.polyline && n > 2 && signedArea(points.data() + next, n) > 0.0f;
        contours.push_back({next, n, hole, -1});
        next += n;
    }
    for (Contour& hole : contours) {
        if (!hole.hole)
            continue;
        // The first outer contour around the hole's first point becomes its owner; the hole's
        // other points are not tested.
        for (size_t o = 0; o < contours.size() && hole.owner < 0; ++o) {
            const Contour& outer = contours[o];
            if (!outer.hole && outer.count > 2 && containsPoint(points.data() + outer.start, outer.count, points[hole.start]))
                hole.owner = int32_t(o);
        }
        // A hole outside every outer contour is drawn as a face of its own.
        hole.hole = hole.owner >= 0;
    }
    auto emit = [&](const Contour& c, bool asHole) {
        const int32_t base = geometry.vertices.getCount();
        const Point3<float>* contour = points.data() + c.start;
        for (int32_t i = 0; i < c.count; ++i)
            geometry.vertices.append({contour[i].x * scale + penX, contour[i].y * scale + penY, 0.0f});
        int32_t n = c.count;
        if (geometry.polyline) {
            geometry.vertices.append({contour[0].x * scale + penX, contour[0].y * scale + penY, 0.0f});
            ++n;
        }
        // A three-point hole whose first vertex is 4 is written as -3, 4, 5, 6.
        geometry.faces.append(asHole ? -n : n);
        for (int32_t i = 0; i < n; ++i)
            geometry.faces.append(base + i);
    };
    // The holes go out right after their owner, because a negative count belongs to the face
    // before it.
    for (size_t o = 0; o < contours.size(); ++o) {
        if (contours[o].hole)
            continue;
        emit(contours[o], false);
        for (const Contour& hole : contours) {
            if (hole.hole && hole.owner == int32_t(o))
                emit(hole, true);
        }
    }
}

}  // namespace

FIXED toFixed(double value)
{
    return fixedFromRaw(int32_t(value * 65536.0));
}

double fromFixed(FIXED value)
{
    return double(value.value) + double(value.fract) / 65536.0;
}

FIXED fixedMidpoint(FIXED a, FIXED b)
{
    // The sum is taken in 64 bits because two large coordinates can overflow 32. For 1.0 and 2.5
    // the raw values 65536 and 163840 give 114688, which is 1.75.
    return fixedFromRaw(int32_t((int64_t(rawFixed(a)) + rawFixed(b)) / 2));
}

MAT2 identityFixedMatrix()
{
    return MAT2{toFixed(1.0), toFixed(0.0), toFixed(0.0), toFixed(1.0)};
}

// Splits the curve at its middle by halving the control polygon: (0,0), (1,2), (2,0) gives m =
// (1,1), a point on the curve. p0 is left out because the caller already holds it as the previous
// point, which also keeps the m shared by two halves from appearing twice. Depth 2 gives four
// points; depths 1 and 0 both give two.
int32_t subdivideQuadratic(const Point3<float>& p0, const Point3<float>& p1, const Point3<float>& p2,
                           int32_t depth, PointArray& out)
{
    const Point3<float> m01 = (p0 + p1) * 0.5f;
    const Point3<float> m12 = (p1 + p2) * 0.5f;
    const Point3<float> m = (m01 + m12) * 0.5f;
    if (depth >= 2)
        return subdivideQuadratic(p0, m01, m, depth - 1, out) + subdivideQuadratic(m, m12, p2, depth - 1, out);
    out.append(m);
    out.append(p2);
    return 2;
}

int32_t subdivideQuadraticFixed(const POINTFX& p0, const POINTFX& p1, const POINTFX& p2, int32_t depth,
                                PointArray& out)
{
    return subdivideQuadratic(pointFrom(p0), pointFrom(p1), pointFrom(p2), depth, out);
}

int32_t subdivisionDepth(float scale)
{
    // The default LineStyle gives a glyph scale of 0.133 * 0.1 = 0.0133, which falls in the middle
    // band and gets depth 1.
    return scale >= 0.1f ? 2 : scale >= 0.01f ? 1 : 0;
}

void outlineToShell(const uint8_t* outline, uint32_t bytes, float scale, float penX, float penY,
                    bool doubleLinePoints, GOutlineGeometry& geometry)
{
    const int32_t depth = subdivisionDepth(scale);
    PointArray points;
    std::vector<int32_t> counts;
    size_t pos = 0;
    // The walk stops at the first polygon header that is of another type or does not fit the
    // buffer; contours read before it are kept.
    while (outline && pos + sizeof(TTPOLYGONHEADER) <= bytes) {
        TTPOLYGONHEADER header;
        std::memcpy(&header, outline + pos, sizeof header);
        if (header.dwType != TT_POLYGON_TYPE || header.cb < sizeof header || header.cb > bytes - pos)
            break;
        const size_t end = pos + header.cb;
        if (int32_t(counts.size()) < kMaxContours) {
            const int32_t contourStart = points.getCount();
            POINTFX last = header.pfxStart;
            points.append(pointFrom(last));
            size_t at = pos + sizeof header;
            while (at + 4 <= end) {
                uint16_t type = 0;
                uint16_t count = 0;
                std::memcpy(&type, outline + at, 2);
                std::memcpy(&count, outline + at + 2, 2);
                // A record is two 16-bit words followed by count points. An empty one, or one that
                // runs past its polygon, ends the contour with the points read so far.
                const size_t recordBytes = 4 + size_t(count) * sizeof(POINTFX);
                if (recordBytes > end - at || count == 0)
                    break;
                std::vector<POINTFX> fx(count);
                std::memcpy(fx.data(), outline + at + 4, count * sizeof(POINTFX));
                if (type == TT_PRIM_LINE) {
                    for (const POINTFX& p : fx) {
                        points.append(pointFrom(p));
                        if (doubleLinePoints)
                            points.append(pointFrom(p));
                    }
                } else if (type == TT_PRIM_QSPLINE) {
                    // All points but the last are control points, and the curve passes through the
                    // midpoint of each neighbouring pair. With three points, fx[0] bends the
                    // segment from last to the midpoint of fx[0] and fx[1], and fx[1] bends the
                    // one from there to fx[2].
                    for (int32_t i = 0; i + 1 < count; ++i) {
                        const POINTFX segmentEnd = i == count - 2 ? fx[size_t(i) + 1] : midpoint(fx[size_t(i)], fx[size_t(i) + 1]);
                        subdivideQuadraticFixed(last, fx[size_t(i)], segmentEnd, depth, points);
                        last = segmentEnd;
                    }
                }
                last = fx.back();
                at += recordBytes;
            }
            counts.push_back(points.getCount() - contourStart);
        }
        // Moving on by the header's own size finds the next polygon even when the contour was
        // skipped or cut short.
        pos = end;
    }

    appendContours(points, counts, scale, penX, penY, geometry);
}

float& addGlyphOutline(HDC dc, wchar_t character, float scale, float& x, float& y, float xDirection, float,
                       bool doubleLinePoints, GOutlineGeometry& geometry)
{
    const MAT2 identity = identityFixedMatrix();
    GLYPHMETRICS metrics{};
    // Without a buffer the call answers the size needed and fills the metrics. A blank such as a
    // space has size 0 but still an advance.
    const uint32_t size = GetGlyphOutlineW(dc, character, GGO_NATIVE, &metrics, 0, nullptr, &identity);
    // When no outline can be had, the metrics are asked for alone so that the pen can still move
    // on.
    if (size == GDI_ERROR)
        GetGlyphOutlineW(dc, character, GGO_METRICS, &metrics, 0, nullptr, &identity);
    const float advance = float(metrics.gmCellIncX) * scale;
    // Right to left the pen steps over the glyph first, so that the glyph lies left of where the pen was.
    if (xDirection < 0.0f)
        x -= advance;
    if (size != GDI_ERROR && size > 0) {
        std::vector<uint8_t> buffer(size, 0);
        if (GetGlyphOutlineW(dc, character, GGO_NATIVE, &metrics, size, buffer.data(), &identity) == size)
            outlineToShell(buffer.data(), size, scale, x, y, doubleLinePoints, geometry);
    }
    if (xDirection >= 0.0f)
        x += advance;
    return x;
}

float finishLine(PointArray& vertices, int32_t first, float lineStart, float width, float length, int major)
{
    Point3<float>* points = vertices.writableData();
    const int32_t count = vertices.getCount();
    // A right-to-left line has a negative width: it is stretched by its size and keeps its direction.
    if (length > 0.0f && width != 0.0f) {
        // With width 4 and length 10, a point 2 past lineStart moves to 5 past it. Right to left,
        // width -4 takes a point at -2 to -5, and the width becomes -10.
        for (int32_t i = first; i < count; ++i)
            points[i].x = lineStart + (points[i].x - lineStart) * length / std::fabs(width);
        width = std::copysign(length, width);
    }
    // The width carries the direction's sign, so one formula serves both ways: an end-justified
    // line of width 10 moves left by 10, one of width -10 moves right by 10.
    const float shift = major == 0 ? -width / 2.0f : major == 1 ? -width : 0.0f;
    for (int32_t i = first; i < count && shift != 0.0f; ++i)
        points[i].x += shift;
    return width;
}

int32_t layoutOutlineLine(HDC dc, const wchar_t* text, float& x, float& y, const LineStyle& style,
                          GOutlineGeometry& geometry, float& maxWidth)
{
    const float glyphScale = style.scaleBase * 0.1f;
    const float lineStart = x;
    TEXTMETRICW metrics;
    GetTextMetricsW(dc, &metrics);
    int32_t lineFirst = geometry.vertices.getCount();
    for (const wchar_t* c = text; c && *c; ++c) {
        // A lone carriage return sends the pen back without ending the line: what follows is drawn
        // over it, and finishLine() later treats both as one line.
        if (*c == L'\r' && c[1] != L'\n') {
            x = lineStart;
            continue;
        }
        if (*c != L'\n') {
            addGlyphOutline(dc, *c, glyphScale, x, y, style.xDirection, style.yDirection, style.doubleLinePoints,
                            geometry);
            continue;
        }
        // The width is the distance the pen has travelled, so this must run before x returns to
        // lineStart. lineFirst keeps the lines already finished from being moved again.
        const float width =
            finishLine(geometry.vertices, lineFirst, lineStart, x - lineStart, style.length, style.major);
        x = lineStart;
        maxWidth = std::max(maxWidth, std::fabs(width));
        // With a tmHeight of 100 and the default style the pen moves by 100 * -1 * 0.0133 * 1 =
        // -1.33.
        y += float(metrics.tmHeight) * style.yDirection * glyphScale * style.lineSpacing;
        lineFirst = geometry.vertices.getCount();
    }
    return 0;
}

// Two passes put the former faces first, as holes, so that they cut into a plate that already ends
// out; the former holes follow as faces. 4, 0, 1, 2, 3, -3, 4, 5, 6 becomes -4, 0, 1, 2, 3, 3, 4,
// 5, 6.
void invertFaces(const Array<int32_t>& faces, Array<int32_t>& out)
{
    for (const bool holes : {false, true}) {
        for (int32_t pos = 0; pos < faces.getCount();) {
            const int32_t n = faces[pos];
            const int32_t m = std::min(n < 0 ? -n : n, faces.getCount() - pos - 1);
            if ((n < 0) == holes) {
                out.append(holes ? m : -m);
                out.appendItems(m, faces.data() + pos + 1);
            }
            pos += m + 1;
        }
    }
}

GOutlineGeometry extrudeShell(const GOutlineGeometry& geometry, uint32_t flags, const Point3<float>* offsets,
                              int32_t offsetCount)
{
    GOutlineGeometry result;
    result.polyline = (flags & kPolylines) != 0;
    offsetCount = std::min(offsetCount, kMaxOffsets);
    if (!offsets || offsetCount < 2)
        return result;
    const bool withTexCoords = (flags & kTexCoords) != 0;
    float lengths[kMaxOffsets];
    // The lengths serve the texture coordinates alone: the second coordinate of a side point is
    // the length of its layer's offset.
    for (int32_t j = 0; j < offsetCount; ++j)
        lengths[j] = offsets[j].length();
    const int32_t layers = offsetCount - 1;
    const Array<int32_t>& faces = geometry.faces;
    const int32_t vertexCount = geometry.vertices.getCount();

    // Appends points (with texture coordinates) and a face list whose indices start at 0.
    auto appendPart = [&](const PointArray& points, const PointArray& texCoords, const Array<int32_t>& list) {
        const int32_t base = result.vertices.getCount();
        result.vertices.appendItems(points.getCount(), points.data());
        if (withTexCoords)
            result.texCoords.appendItems(texCoords.getCount(), texCoords.data());
        for (int32_t pos = 0; pos < list.getCount();) {
            const int32_t n = list[pos];
            const int32_t m = n < 0 ? -n : n;
            result.faces.append(n);
            for (int32_t k = 1; k <= m; ++k)
                result.faces.append(list[pos + k] + base);
            pos += m + 1;
        }
    };

    for (int32_t pos = 0; pos < faces.getCount();) {
        // A face and the holes after it.
        PointArray points;
        PointArray texCoords;
        Array<int32_t> groupFaces;
        std::vector<std::pair<int32_t, int32_t>> contours;  // first point, count
        bool first = true;
        // The first flag lets a list that opens with a negative count be consumed too; without it
        // pos would not move and the outer loop would not end.
        while (pos < faces.getCount() && (first || faces[pos] < 0)) {
            first = false;
            const int32_t n = faces[pos];
            const int32_t m = std::min(n < 0 ? -n : n, faces.getCount() - pos - 1);
            contours.emplace_back(points.getCount(), m);
            groupFaces.append(n < 0 ? -m : m);
            float along = 0.0f;
            for (int32_t k = 0; k < m; ++k) {
                const int32_t index = faces[pos + 1 + k];
                // An index out of range becomes the origin, so that the counts in groupFaces still
                // match the points.
                const Point3<float> p =
                    index >= 0 && index < vertexCount ? geometry.vertices[index] : Point3<float>{};
                if (k > 0)
                    along += (p - points[points.getCount() - 1]).length();
                groupFaces.append(points.getCount());
                points.append(p);
                texCoords.append({along, lengths[0], 0.0f});
            }
            pos += m + 1;
        }
        const int32_t n = points.getCount();
        if (n == 0)
            continue;
        PointArray layered;
        PointArray layeredTex;
        layered.reserve(n * (layers + 1));
        layered.appendItems(n, points.data());
        layeredTex.appendItems(n, texCoords.data());
        // Point i of layer j ends up at j * n + i, which the sides and caps rely on. Four points
        // and three offsets make 12 points in two layers of sides.
        for (int32_t j = 1; j <= layers; ++j) {
            for (int32_t i = 0; i < n; ++i) {
                layered.append(points[i] + offsets[j]);
                layeredTex.append({texCoords[i].x, lengths[j], 0.0f});
            }
        }

        Array<int32_t> sides;
        auto addSide = [&](int32_t a, int32_t b, int32_t layer) {
            // Coinciding neighbours, such as doubled line points, would give a side without width.
            if (points[a].equals(points[b]))
                return;
            const int32_t lower = layer * n;
            const int32_t upper = (layer + 1) * n;
            // With n = 4, the edge from 0 to 1 on layer 0 gives the quad 0, 1, 5, 4.
            const int32_t quad[5] = {4, a + lower, b + lower, b + upper, a + upper};
            sides.appendItems(5, quad);
        };
        for (const auto& [start, count] : contours) {
            for (int32_t layer = 0; layer < layers; ++layer) {
                for (int32_t k = 1; k < count; ++k)
                    addSide(start + k - 1, start + k, layer);
                // With two points the closing side would repeat the only side backwards, so it
                // needs at least three.
                if ((flags & kCloseContours) != 0 && count > 2)
                    addSide(start + count - 1, start, layer);
            }
        }
        appendPart(layered, layeredTex, sides);

        // A cap gets its own copies of the layer's points, because its texture coordinates come
        // from x and y instead of the distance along the contour. The sign mirrors the texture on
        // the first cap.
        auto addCap = [&](int32_t layer, float sSign) {
            PointArray capPoints;
            PointArray capTex;
            capPoints.appendItems(n, layered.data() + layer * n);
            for (int32_t i = 0; i < n; ++i)
                capTex.append({capPoints[i].x * sSign, capPoints[i].y, 0.0f});
            appendPart(capPoints, capTex, groupFaces);
        };
        if ((flags & kCapLast) != 0)
            addCap(layers, 1.0f);
        if ((flags & kCapFirst) != 0)
            addCap(0, -1.0f);
    }
    return result;
}

}  // namespace GGlyphOutline
