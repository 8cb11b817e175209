#include "device/opengl/GglShellDrawer.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "geometry/GFaceLists.h"
#include "geometry/GStripBuilder.h"
#include "device/opengl/GglRenderState.h"
#include "device/opengl/GglShaderProgram.h"
#include "device/opengl/glRenderBuffer.h"
#include "traversal/GGeometryTraversal.h"
#include "traversal/GShellDrawData.h"

namespace {

using Points = std::span<const Point3<float>>;
using Points4 = std::span<const Point4<float>>;
using Indexes = std::span<const int32_t>;

// The record layouts of a shell's buffer (glRenderBuffer::layout): one record per face corner (else one per
// vertex), face normals (else vertex normals), RGB vertex or face colours, normals negated, and the
// texture units above kLayoutUnitShift.
constexpr int32_t kLayoutCorners = 0x1;
constexpr int32_t kLayoutFaceNormals = 0x2;
constexpr int32_t kLayoutVertexColors = 0x4;
constexpr int32_t kLayoutFaceColors = 0x8;
constexpr int32_t kLayoutNegated = 0x10;
// Drawn flat: each triangle's last corner carries its normal, the other corners share a record of their
// position and texture coordinates.
constexpr int32_t kLayoutProvoking = 0x20;
constexpr int32_t kLayoutUnitShift = 8;
// How far (in colour, 1 the full range) a flat face may stray from its corners' interpolated colours.
constexpr float kFlatTolerance = 2.0f / 255.0f;
// GL's largest specular exponent, taken while the material GL has is not known.
constexpr float kLargestExponent = 128.0f;

// Immediate-mode blocks are restarted after this many lines or points.
constexpr int32_t kBlockSize = 256;
constexpr int32_t kMaxSets = GShellDrawData::kMaxTexCoordSets;

constexpr uint32_t kStyleLit = GRenderModeSettings::kStyleLit;
constexpr uint32_t kStyleSmooth = GRenderModeSettings::kStyleSmooth;
constexpr uint32_t kStyleTextured = GRenderModeSettings::kStyleTextured;
constexpr uint32_t kStyleColorMaterial = GRenderModeSettings::kStyleColorMaterial;

int32_t magnitude(int32_t count)
{
    return count < 0 ? -count : count;
}

template <class Span>
bool inside(int32_t index, const Span& span)
{
    return index >= 0 && static_cast<size_t>(index) < span.size();
}

int32_t sizeOf(const auto& span)
{
    return static_cast<int32_t>(span.size());
}

// The part of a per-vertex array a draw may read: a plain shell's array counts only when it covers every
// vertex; a tuple reads its own index, checked where it is read.
template <class T>
std::span<const T> usable(const GShellDrawData& shell, std::span<const T> array)
{
    if (shell.indexed)
        return array;
    return shell.vertexCount > 0 && sizeOf(array) >= shell.vertexCount ? array : std::span<const T>{};
}

bool hasVertexColors(const GShellDrawData& shell)
{
    return !usable(shell, shell.colors).empty() || !usable(shell, shell.colorsRGBA).empty();
}

bool hasFaceColors(const GShellDrawData& shell)
{
    return !shell.faceColors.empty() || !shell.faceColorsRGBA.empty();
}

// The units drawn: the larger of the shell's sets and the units in use.
int32_t texUnits(const GShellDrawData& shell, const GglRenderState& gl)
{
    return std::max(shell.texCoordSetCount, gl.textureUnitsInUse);
}

// The colour of outer face f (through the face-colour index when there is one); false without one.
bool faceColor(const GShellDrawData& shell, int32_t f, const Point3<float>*& rgb, const Point4<float>*& rgba)
{
    if (f < 0)
        return false;
    int32_t entry = f;
    if (!shell.faceColorIndex.empty())
        entry = inside(f, shell.faceColorIndex) ? shell.faceColorIndex[static_cast<size_t>(f)] : -1;
    rgb = nullptr;
    rgba = nullptr;
    if (inside(entry, shell.faceColors))
        rgb = &shell.faceColors[static_cast<size_t>(entry)];
    else if (inside(entry, shell.faceColorsRGBA))
        rgba = &shell.faceColorsRGBA[static_cast<size_t>(entry)];
    return rgb != nullptr || rgba != nullptr;
}

// Face normal (when given) and face colour (with faceColors) of outer face f.
void issueFaceData(GglRenderState& gl, const GShellDrawData& shell, int32_t f, Points faceNormals, bool faceColors)
{
    if (inside(f, faceNormals))
        gl.glNormal3fv(&faceNormals[static_cast<size_t>(f)].x);
    const Point3<float>* rgb = nullptr;
    const Point4<float>* rgba = nullptr;
    if (faceColors && faceColor(shell, f, rgb, rgba)) {
        if (rgb != nullptr)
            gl.color3fvWithAlpha(&rgb->x);
        else
            gl.glColor4fv(&rgba->x);
    }
}

// One texture unit's source: a set read at the vertex's texture index, or at its position index (a set a
// generator fills, or the positions standing in for a missing set).
struct UnitSource {
    Points data;
    bool byVertex = false;
};

// Issues one vertex with the data chosen for a draw: colour, texture coordinates per unit, normal,
// position, in that order, all through the vertex's indexes. An index outside its array sends nothing for
// that component (the origin for a position, so that a block keeps its vertex count).
class VertexFeed {
public:
    // normals: none when empty; colors: the shell's vertex colours, RGB else RGBA; units: texture units,
    // unit i taking set i, else the last set before it with data, else the positions.
    VertexFeed(GglRenderState& gl, const GShellDrawData& shell, Points normals, bool colors, int32_t units)
        : gl_(gl), shell_(shell), normals_(normals), negate_(gl.negateNormals)
    {
        rgb_ = colors ? usable(shell_, shell_.colors) : Points{};
        rgba_ = colors && rgb_.empty() ? usable(shell_, shell_.colorsRGBA) : Points4{};
        units_ = std::clamp(units, 0, kMaxSets);
        UnitSource last{shell_.positions, true};
        for (int32_t u = 0; u < units_; ++u) {
            const Points set = usable(shell_, shell_.texCoords[u]);
            if (!set.empty())
                last = {set, shell_.texCoordsByVertex[u]};
            sources_[u] = last;
        }
    }

    void operator()(int32_t v) const
    {
        if (shell_.indexed && !inside(v, shell_.tuples)) {
            vertexAtOrigin();
            return;
        }
        const ShellVertexIndexRecord r = shell_.corner(v);
        if (inside(r.color, rgb_))
            gl_.color3fvWithAlpha(&rgb_[static_cast<size_t>(r.color)].x);
        else if (inside(r.color, rgba_))
            gl_.glColor4fv(&rgba_[static_cast<size_t>(r.color)].x);
        for (int32_t u = 0; u < units_; ++u) {
            const UnitSource& source = sources_[u];
            const int32_t k = source.byVertex ? r.vertex : r.texCoord;
            if (!inside(k, source.data))
                continue;
            const float* coordinate = &source.data[static_cast<size_t>(k)].x;
            if (u == 0)
                gl_.glTexCoord3fv(coordinate);
            else
                gl_.glMultiTexCoord3fvARB(GL_TEXTURE0 + static_cast<uint32_t>(u), coordinate);
        }
        if (inside(r.normal, normals_)) {
            if (negate_)
                gl_.normal3fvNegated(&normals_[static_cast<size_t>(r.normal)].x);
            else
                gl_.glNormal3fv(&normals_[static_cast<size_t>(r.normal)].x);
        }
        if (inside(r.vertex, shell_.positions))
            gl_.glVertex3fv(&shell_.positions[static_cast<size_t>(r.vertex)].x);
        else
            vertexAtOrigin();
    }

    // Client arrays of the same data, tightly packed (plain shells only: one record per vertex); their bits.
    uint32_t enableArrays(int32_t units) const
    {
        GglArrayDescription descriptions[3 + kMaxSets];
        int32_t count = 0;
        auto add = [&](int32_t components, const void* pointer, int32_t kind) {
            descriptions[count++] = {components, GL_FLOAT, pointer, kind};
        };
        add(3, shell_.positions.data(), GglRenderState::kArrayVertices);
        if (!normals_.empty())
            add(3, normals_.data(), GglRenderState::kArrayNormals);
        if (!rgb_.empty())
            add(3, rgb_.data(), GglRenderState::kArrayColors);
        else if (!rgba_.empty())
            add(4, rgba_.data(), GglRenderState::kArrayColors);
        for (int32_t u = 0; u < std::min(units, units_); ++u)
            add(3, sources_[u].data.data(), GglRenderState::kArrayTexCoords + u);
        return gl_.setClientArrays(count, descriptions, 0);
    }

private:
    void vertexAtOrigin() const
    {
        const float origin[3] = {0.0f, 0.0f, 0.0f};
        gl_.glVertex3fv(origin);
    }

    GglRenderState& gl_;
    const GShellDrawData& shell_;
    Points normals_;
    bool negate_;
    Points rgb_;
    Points4 rgba_;
    int32_t units_ = 0;
    UnitSource sources_[kMaxSets];
};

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
void unbindBufferObjects(GglRenderState& gl)
{
    gl.bindArrayBuffer(0);
    gl.bindElementBuffer(0);
}

void disableArrays(GglRenderState& gl)
{
    gl.disableClientArrays(gl.enabledClientArrays);
    gl.enabledClientArrays = 0;
}

void countDraw(GglRenderState& gl, int32_t primitives)
{
    ++gl.drawCalls;
    gl.primitivesDrawn += primitives;
}

// GL_LINES over index pairs in blocks of kBlockSize lines; pairs outside the vertices are left out.
void drawLinePairsImmediate(GglRenderState& gl, Indexes pairs, int32_t vertexCount, const VertexFeed& feed)
{
    int32_t inBlock = 0;
    for (size_t e = 0; e + 1 < pairs.size(); e += 2) {
        const int32_t a = pairs[e];
        const int32_t b = pairs[e + 1];
        if (a < 0 || b < 0 || a >= vertexCount || b >= vertexCount)
            continue;
        if (inBlock == 0)
            gl.glBegin(GL_LINES);
        feed(a);
        feed(b);
        if (++inBlock == kBlockSize) {
            gl.glEnd();
            inBlock = 0;
        }
    }
    if (inBlock > 0)
        gl.glEnd();
}

// Indexed GL_LINES from client arrays; indexes are the 32-bit lists of the shell kernel.
void drawLinePairsArrays(GglRenderState& gl, Indexes pairs, int32_t vertexCount, const VertexFeed& feed,
                         int32_t units)
{
    unbindBufferObjects(gl);
    feed.enableArrays(units);
    gl.drawRangeElements(GL_LINES, static_cast<uint32_t>(vertexCount - 1), sizeOf(pairs), GL_UNSIGNED_INT,
                         pairs.data());
    disableArrays(gl);
}

// Whether a triangle list names each of count records once, in order (a shell whose faces have vertices of
// their own, as faceted worlds are built): such a list is left out and the records drawn as arrays.
bool countsInOrder(Indexes indices, int32_t count)
{
    if (sizeOf(indices) != count || count % 3 != 0)
        return false;
    for (int32_t i = 0; i < count; ++i) {
        if (indices[static_cast<size_t>(i)] != i)
            return false;
    }
    return true;
}

// Whether a fixed-function unit makes texture coordinates (from normals, positions or reflections).
bool generatesTexCoords(const GglRenderState& gl)
{
    return std::any_of(std::begin(gl.unitTexGen), std::end(gl.unitTexGen), [](uint32_t on) { return on != 0; });
}

bool sameBits(const Point3<float>& a, const Point3<float>& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Distinct corners by the bits of their points (a position, then texture coordinates), numbered in the
// order found: an open-addressed table of at most the capacity given.
class CornerKeys {
public:
    CornerKeys(size_t width, size_t capacity) : width_(width)
    {
        size_t size = 16;
        while (size < 2 * capacity)
            size *= 2;
        slots_.assign(size, -1);
        points_.reserve(capacity * width_);
    }

    // The key of the corner's width points, a new one when they are not yet known.
    int32_t find(const Point3<float>* corner)
    {
        const size_t bytes = width_ * sizeof(Point3<float>);
        uint64_t hash = 0xCBF29CE484222325ull;
        for (size_t i = 0; i < bytes; i += 4) {
            uint32_t word;
            std::memcpy(&word, reinterpret_cast<const char*>(corner) + i, 4);
            hash = (hash ^ word) * 0x100000001B3ull;
        }
        hash ^= hash >> 32;
        const size_t mask = slots_.size() - 1;
        for (size_t slot = static_cast<size_t>(hash) & mask;; slot = (slot + 1) & mask) {
            const int32_t key = slots_[slot];
            if (key < 0) {
                slots_[slot] = static_cast<int32_t>(points_.size() / width_);
                points_.insert(points_.end(), corner, corner + width_);
                return slots_[slot];
            }
            if (std::memcmp(this->corner(key), corner, bytes) == 0)
                return key;
        }
    }

    const Point3<float>* corner(int32_t key) const { return points_.data() + static_cast<size_t>(key) * width_; }

private:
    size_t width_;
    std::vector<int32_t> slots_;
    std::vector<Point3<float>> points_;
};

// Client arrays need one record per vertex: only plain shells draw from them.
bool arraysFit(const GShellDrawData& shell, const GglRenderState& gl)
{
    return !shell.indexed && gl.useVertexArrays && !gl.negateNormals;
}

}  // namespace

std::span<const Point3<float>> GglShellDrawer::currentNormals(bool wanted)
{
    if (!wanted)
        return {};
    shell_.computeNormals();
    return usable(shell_, shell_.normals);
}

std::span<const Point3<float>> GglShellDrawer::storedNormals(bool wanted) const
{
    return wanted ? usable(shell_, shell_.normals) : Points{};
}

int32_t GglShellDrawer::glRender(GGeometryTraversal& traversal)
{
    traversal_ = &traversal;
    if (shell_.kind == GShellDrawData::Kind::polyline || shell_.kind == GShellDrawData::Kind::points)
        return drawLineShell();
    if (shell_.bufferRecreate)
        shell_.clearIndexList();
    if (gl_.currentProgram != nullptr) {
        if (auto* program = dynamic_cast<GglShaderProgram*>(gl_.currentProgram))
            gl_.applyAutoParameters(*program);
        gl_.activateTextureUnit(0);
    }

    bool facesDrawn = false;
    if (gl_.beginFacesPass()) {
        const uint32_t style = gl_.style(GDrawPass::faces).flags;
        const bool program = gl_.currentProgram != nullptr;
        const bool lit = gl_.lighting;
        bool smooth = (lit && (style & kStyleSmooth) != 0 && !shell_.flat) || program;
        bool textured = false;
        if ((style & kStyleTextured) != 0 || program) {
            textured = true;
            if ((gl_.textureGenerationMask & 0x9) == 0x9)
                smooth = true;
        }
        glDrawFaces(lit && !smooth, smooth, (style & kStyleColorMaterial) != 0, textured);
        facesDrawn = true;
    }

    if (gl_.beginEdgesPass()) {
        const uint32_t style = gl_.style(GDrawPass::edges).flags;
        if (facesDrawn)
            gl_.enablePolygonOffsetLine(true);
        glDrawEdges(gl_.lighting && (style & kStyleLit) != 0, (style & kStyleColorMaterial) != 0,
                    (style & kStyleTextured) != 0);
        if (facesDrawn)
            gl_.enablePolygonOffsetLine(false);
    }

    if (gl_.beginSilhouettePass()) {
        const uint32_t style = gl_.style(GDrawPass::silhouette).flags;
        glDrawSilhouette(traversal.localEyePoint(), gl_.lighting && (style & kStyleLit) != 0,
                         (style & kStyleColorMaterial) != 0, (style & kStyleTextured) != 0);
    }

    drawTrailingPasses();
    shell_.bufferCurrent();
    return 0;
}

// Polylines and point sets draw one pass: faces, or edges when the faces pass is off. Lighting goes off
// for the pass when the normals it needs are missing.
int32_t GglShellDrawer::drawLineShell()
{
    GDrawPass pass = GDrawPass::faces;
    bool active = gl_.beginFacesPass();
    if (!active) {
        pass = GDrawPass::edges;
        active = gl_.beginEdgesPass();
    }
    if (active) {
        const uint32_t style = gl_.style(pass).flags;
        const bool smooth = (style & kStyleSmooth) != 0 && !shell_.flat;
        const bool haveNormals = smooth ? !usable(shell_, shell_.normals).empty() : !shell_.faceNormals.empty();
        const bool lightingWas = gl_.lighting;
        const bool switchOff = lightingWas && !haveNormals;
        if (switchOff)
            gl_.setLighting(false);
        const bool lit = gl_.lighting;
        glDrawFaces(lit && !smooth, lit && smooth, (style & kStyleColorMaterial) != 0, (style & kStyleTextured) != 0);
        if (switchOff)
            gl_.setLighting(true);
    }
    drawTrailingPasses();
    shell_.bufferCurrent();
    return 0;
}

void GglShellDrawer::drawTrailingPasses()
{
    if (gl_.beginVerticesPass()) {
        const uint32_t style = gl_.style(GDrawPass::vertices).flags;
        glDrawPoints(gl_.lighting && (style & kStyleLit) != 0, (style & kStyleColorMaterial) != 0);
    }
    if (gl_.beginNormalsPass()) {
        const BBox& box = shell_.boundingBox();
        const float diagonal = box.isEmpty() ? 0.0f : (box.maximum - box.minimum).length();
        glDrawNormals(0.1f * diagonal, true);
    }
    if (gl_.beginBoundingBoxesPass())
        glDrawBBox();
}

int32_t GglShellDrawer::glDrawFaces(bool faceNormalsWanted, bool vertexNormalsWanted, bool colorsWanted,
                                    bool texCoordsWanted)
{
    switch (shell_.kind) {
    case GShellDrawData::Kind::meshGrid:
        return drawGridFaces(faceNormalsWanted, vertexNormalsWanted, colorsWanted, texCoordsWanted);
    case GShellDrawData::Kind::polyline:
        return drawPolylineFaces(faceNormalsWanted, vertexNormalsWanted, colorsWanted, texCoordsWanted);
    case GShellDrawData::Kind::points:
        return glDrawPoints(vertexNormalsWanted, colorsWanted);
    case GShellDrawData::Kind::faces:
        break;
    }
    return drawShellFaces(faceNormalsWanted, vertexNormalsWanted, colorsWanted, texCoordsWanted);
}

int32_t GglShellDrawer::drawShellFaces(bool faceNormalsWanted, bool vertexNormalsWanted, bool colorsWanted,
                                       bool texCoordsWanted)
{
    if (shell_.vertexCount == 0 || shell_.faces.empty())
        return 0;
    bool arraysAllowed = !shell_.indexed && gl_.useVertexArrays && !gl_.negateNormals;
    if (faceNormalsWanted)
        shell_.computeFaceNormals();
    const Points vertexNormals = currentNormals(vertexNormalsWanted);

    ColorSource colorSource = ColorSource::none;
    if (colorsWanted) {
        if (hasVertexColors(shell_)) {
            colorSource = ColorSource::vertex;
            if (!usable(shell_, shell_.colors).empty() && gl_.globalAlphaFactor != 1.0f)
                arraysAllowed = false;
        } else if (hasFaceColors(shell_)) {
            colorSource = ColorSource::face;
            arraysAllowed = false;
        }
    }
    // Static shells draw from their device buffer at any size; immediate mode stays for what has no buffer.
    if (gl_.useVertexBufferObject) {
        const int32_t layout = bufferLayout(faceNormalsWanted, colorSource, texCoordsWanted);
        if (layout >= 0 && drawFromBuffer(layout))
            return 0;
    }
    return drawFacesAs(faceNormalsWanted ? shell_.faceNormals : Points{}, vertexNormals, colorSource,
                       texCoordsWanted, arraysAllowed);
}

int32_t GglShellDrawer::drawFacesAs(Points faceNormals, Points vertexNormals, ColorSource colorSource,
                                    bool texCoordsWanted, bool arraysAllowed)
{
    const int32_t n = shell_.vertexCount;
    // Tuples are drawn one by one: strips, like arrays, are for plain shells.
    if (!shell_.indexed && !shell_.strips.empty() && colorSource != ColorSource::face)
        return glDrawStrips(!faceNormals.empty(), !vertexNormals.empty(), colorSource == ColorSource::vertex,
                            texCoordsWanted);

    const int32_t units = texCoordsWanted ? texUnits(shell_, gl_) : 0;
    const VertexFeed feed(gl_, shell_, vertexNormals, colorSource == ColorSource::vertex, units);
    ColorMaterialScope colorMaterial(gl_, colorSource != ColorSource::none);

    // GL_MAX_ELEMENTS_VERTICES is a hint for drawRangeElements, not a limit: any size draws from arrays.
    const bool immediate = !arraysAllowed || !faceNormals.empty();
    if (!immediate) {
        if (shell_.indices.empty() || shell_.primitiveKind != kPrimitiveTriangleList)
            shell_.buildIndexList(kPrimitiveTriangleList);
        if (!shell_.indices.empty()) {
            unbindBufferObjects(gl_);
            feed.enableArrays(units);
            const Indexes triangles = shell_.indices;
            gl_.drawRangeElements(GL_TRIANGLES, static_cast<uint32_t>(n - 1), sizeOf(triangles), GL_UNSIGNED_INT,
                                  triangles.data());
            disableArrays(gl_);
            countDraw(gl_, sizeOf(triangles) / 3);
            return 0;
        }
    }

    bool triangleBlock = false;
    int32_t faces = 0;
    const Indexes list = shell_.faces;
    forEachFace(list.data(), sizeOf(list), [&](int32_t count, const int32_t* v, int32_t f) {
        if (count == 3) {
            if (!triangleBlock) {
                gl_.glBegin(GL_TRIANGLES);
                triangleBlock = true;
            }
        } else {
            if (triangleBlock) {
                gl_.glEnd();
                triangleBlock = false;
            }
            gl_.glBegin(GL_POLYGON);
        }
        issueFaceData(gl_, shell_, f, faceNormals, colorSource == ColorSource::face);
        for (int32_t i = 0; i < magnitude(count); ++i)
            feed(v[i]);
        if (count != 3)
            gl_.glEnd();
        if (count >= 0)
            ++faces;
    });
    if (triangleBlock)
        gl_.glEnd();
    countDraw(gl_, faces);
    return 0;
}

int32_t GglShellDrawer::glDrawStrips(bool faceNormalsWanted, bool vertexNormalsWanted, bool colorsWanted,
                                     bool texCoordsWanted)
{
    const int32_t n = shell_.vertexCount;
    if (n == 0 || shell_.strips.empty())
        return 0;
    if (faceNormalsWanted)
        shell_.computeFaceNormals();
    const Points vertexNormals = currentNormals(vertexNormalsWanted);
    const Points faceNormals = faceNormalsWanted ? shell_.faceNormals : Points{};
    const VertexFeed feed(gl_, shell_, vertexNormals, colorsWanted, texCoordsWanted ? texUnits(shell_, gl_) : 0);
    ColorMaterialScope colorMaterial(gl_, colorsWanted && hasVertexColors(shell_));

    const int32_t* s = shell_.strips.data();
    const int32_t length = sizeOf(shell_.strips);
    auto vertexOk = [n](int32_t v) { return v >= 0 && v < n; };
    int32_t groups = 0;
    int32_t position = 0;
    while (position < length && s[position] != kStripListEnd) {
        const int32_t marker = s[position++];
        if (marker >= 0)
            break;
        if (marker == kStripBegin) {
            gl_.glBegin(GL_TRIANGLE_STRIP);
            for (int32_t k = 0; k < 2 && position < length && s[position] >= 0; ++k, ++position) {
                if (vertexOk(s[position]))
                    feed(s[position]);
            }
            while (position + 1 < length && s[position] >= 0 && s[position + 1] >= 0) {
                issueFaceData(gl_, shell_, s[position], faceNormals, false);
                if (vertexOk(s[position + 1]))
                    feed(s[position + 1]);
                position += 2;
            }
            gl_.glEnd();
        } else {
            gl_.glBegin(static_cast<uint32_t>(-marker - 2));
            for (; position < length && s[position] >= 0; ++position) {
                if (vertexOk(s[position]))
                    feed(s[position]);
            }
            gl_.glEnd();
        }
        ++groups;
    }
    countDraw(gl_, groups);
    return 0;
}

int32_t GglShellDrawer::glDrawEdges(bool normalsWanted, bool colorsWanted, bool texCoordsWanted)
{
    if (shell_.kind == GShellDrawData::Kind::meshGrid)
        return drawGridEdges(normalsWanted, colorsWanted, texCoordsWanted);
    return drawShellEdges(normalsWanted, colorsWanted, texCoordsWanted);
}

int32_t GglShellDrawer::drawShellEdges(bool normalsWanted, bool colorsWanted, bool texCoordsWanted)
{
    const int32_t n = shell_.vertexCount;
    if (n == 0)
        return 0;
    const bool vertexColors = colorsWanted && hasVertexColors(shell_);
    if (!vertexColors && hasFaceColors(shell_) && !shell_.faces.empty()) {
        gl_.glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
        drawFacesAs({}, {}, ColorSource::face, texCoordsWanted, false);
        gl_.applyFillMode();
        return 0;
    }

    const bool arrays = arraysFit(shell_, gl_);
    if (!arrays) {
        shell_.buildEdges();
        if (shell_.edges.empty())
            return 0;
    }
    const Points normals = currentNormals(normalsWanted);
    // An indexed shell's edges take only the units both it and the state have.
    int32_t units = 0;
    if (texCoordsWanted)
        units = shell_.indexed ? std::min(shell_.texCoordSetCount, gl_.textureUnitsInUse) : texUnits(shell_, gl_);
    const VertexFeed feed(gl_, shell_, normals, vertexColors, units);
    ColorMaterialScope colorMaterial(gl_, vertexColors);

    if (arrays) {
        shell_.buildIndexList(kPrimitiveLineList);
        if (!shell_.indices.empty()) {
            drawLinePairsArrays(gl_, shell_.indices, n, feed, units);
            countDraw(gl_, sizeOf(shell_.indices) / 2);
        }
        return 0;
    }
    drawLinePairsImmediate(gl_, shell_.edges, n, feed);
    countDraw(gl_, sizeOf(shell_.edges) / 2);
    return 0;
}

int32_t GglShellDrawer::glDrawSilhouette(const Point3<float>& eye, bool normalsWanted, bool colorsWanted,
                                         bool texCoordsWanted)
{
    const int32_t n = shell_.vertexCount;
    Array<int32_t> pairs;
    const int32_t count = shell_.findSilhouetteEdges(eye, gl_.drawAllBoundaryEdges, pairs);
    if (n == 0 || count < 2)
        return 0;
    const Points normals = currentNormals(normalsWanted);
    const bool vertexColors = colorsWanted && hasVertexColors(shell_);
    const int32_t units = texCoordsWanted ? texUnits(shell_, gl_) : 0;
    const VertexFeed feed(gl_, shell_, normals, vertexColors, units);
    ColorMaterialScope colorMaterial(gl_, vertexColors);
    const Indexes list(pairs.data(), static_cast<size_t>(std::clamp(count, 0, pairs.getCount())));
    if (arraysFit(shell_, gl_))
        drawLinePairsArrays(gl_, list, n, feed, units);
    else
        drawLinePairsImmediate(gl_, list, n, feed);
    countDraw(gl_, count / 2);
    return 0;
}

int32_t GglShellDrawer::glDrawPoints(bool normalsWanted, bool colorsWanted)
{
    const int32_t n = shell_.vertexCount;
    if (n == 0)
        return 0;
    const bool vertexColors = colorsWanted && hasVertexColors(shell_);
    const VertexFeed feed(gl_, shell_, storedNormals(normalsWanted), vertexColors, 0);
    ColorMaterialScope colorMaterial(gl_, vertexColors);
    gl_.glBegin(GL_POINTS);
    for (int32_t v = 0; v < n; ++v)
        feed(v);
    gl_.glEnd();
    countDraw(gl_, 1);
    return 0;
}

int32_t GglShellDrawer::glDrawNormals(float length, bool enable)
{
    const int32_t n = shell_.vertexCount;
    const Points normals = usable(shell_, shell_.normals);
    if (!enable || normals.empty())
        return 0;
    int32_t inBlock = 0;
    for (int32_t v = 0; v < n; ++v) {
        if (shell_.indexed && !inside(v, shell_.tuples))
            continue;
        const ShellVertexIndexRecord r = shell_.corner(v);
        if (!inside(r.vertex, shell_.positions) || !inside(r.normal, normals))
            continue;
        if (inBlock == 0)
            gl_.glBegin(GL_LINES);
        const Point3<float>& p = shell_.positions[static_cast<size_t>(r.vertex)];
        const Point3<float>& d = normals[static_cast<size_t>(r.normal)];
        const Point3<float> tip{p.x + length * d.x, p.y + length * d.y, p.z + length * d.z};
        gl_.glVertex3fv(&p.x);
        gl_.glVertex3fv(&tip.x);
        if (++inBlock == kBlockSize) {
            gl_.glEnd();
            inBlock = 0;
        }
    }
    if (inBlock > 0)
        gl_.glEnd();
    countDraw(gl_, n);
    return 0;
}

int32_t GglShellDrawer::glDrawBBox()
{
    const BBox& box = shell_.boundingBox();
    if (!box.isEmpty())
        gl_.drawLine(box.minimum, box.maximum);
    return 0;
}

// Grids: one quad strip per pair of rows.
int32_t GglShellDrawer::drawGridFaces(bool faceNormalsWanted, bool vertexNormalsWanted, bool colorsWanted,
                                      bool texCoordsWanted)
{
    const int32_t columns = shell_.meshColumns;
    const int32_t rows = shell_.meshRows;
    if (columns < 2 || rows < 2)
        return 0;
    if (faceNormalsWanted)
        shell_.computeFaceNormals();
    const Points vertexNormals = currentNormals(vertexNormalsWanted);
    const Points faceNormals = faceNormalsWanted ? shell_.faceNormals : Points{};
    const bool vertexColors = colorsWanted && hasVertexColors(shell_);
    const bool perFace = colorsWanted && !vertexColors && hasFaceColors(shell_);
    const VertexFeed feed(gl_, shell_, vertexNormals, vertexColors, texCoordsWanted ? texUnits(shell_, gl_) : 0);
    ColorMaterialScope colorMaterial(gl_, vertexColors || perFace);
    for (int32_t r = 0; r + 1 < rows; ++r) {
        gl_.glBegin(GL_QUAD_STRIP);
        for (int32_t c = 0; c < columns; ++c) {
            feed((r + 1) * columns + c);
            if (c > 0)
                issueFaceData(gl_, shell_, r * (columns - 1) + c - 1, faceNormals, perFace);
            feed(r * columns + c);
        }
        gl_.glEnd();
    }
    countDraw(gl_, (rows - 1) * (columns - 1));
    return 0;
}

// Grids: one line strip per row.
int32_t GglShellDrawer::drawGridEdges(bool normalsWanted, bool colorsWanted, bool texCoordsWanted)
{
    const int32_t columns = shell_.meshColumns;
    const int32_t rows = shell_.meshRows;
    if (columns < 1 || rows < 1)
        return 0;
    const bool vertexColors = colorsWanted && hasVertexColors(shell_);
    if (!vertexColors && hasFaceColors(shell_)) {
        gl_.glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
        drawGridFaces(false, false, true, texCoordsWanted);
        gl_.applyFillMode();
        return 0;
    }
    const Points normals = currentNormals(normalsWanted);
    const VertexFeed feed(gl_, shell_, normals, vertexColors, texCoordsWanted ? texUnits(shell_, gl_) : 0);
    ColorMaterialScope colorMaterial(gl_, vertexColors);
    for (int32_t r = 0; r < rows; ++r) {
        gl_.glBegin(GL_LINE_STRIP);
        for (int32_t c = 0; c < columns; ++c)
            feed(r * columns + c);
        gl_.glEnd();
    }
    countDraw(gl_, rows);
    return 0;
}

// Polylines: one line strip per face (holes too); without faces one strip over all vertices.
int32_t GglShellDrawer::drawPolylineFaces(bool faceNormalsWanted, bool vertexNormalsWanted, bool colorsWanted,
                                          bool texCoordsWanted)
{
    const int32_t n = shell_.vertexCount;
    if (n == 0)
        return 0;
    const Points faceNormals = faceNormalsWanted ? shell_.faceNormals : Points{};
    const bool vertexColors = colorsWanted && hasVertexColors(shell_);
    const bool perFace = colorsWanted && !vertexColors && hasFaceColors(shell_);

    const int32_t units = texCoordsWanted ? texUnits(shell_, gl_) : 0;
    const VertexFeed feed(gl_, shell_, storedNormals(vertexNormalsWanted), vertexColors, units);
    ColorMaterialScope colorMaterial(gl_, vertexColors || perFace);

    const Indexes list = shell_.faces;
    bool anyFace = false;
    forEachFace(list.data(), sizeOf(list), [&](int32_t count, const int32_t*, int32_t) {
        anyFace = anyFace || magnitude(count) > 0;
    });
    if (!anyFace) {
        // One strip over all vertices, restarted on the last vertex so the line stays joined.
        for (int32_t start = 0;; start += kBlockSize - 1) {
            const int32_t end = std::min(n, start + kBlockSize);
            gl_.glBegin(GL_LINE_STRIP);
            for (int32_t v = start; v < end; ++v)
                feed(v);
            gl_.glEnd();
            if (end >= n)
                break;
        }
        countDraw(gl_, 1);
        return 0;
    }
    if (arraysFit(shell_, gl_) && !perFace && faceNormals.empty()) {
        shell_.buildIndexList(kPrimitiveLineList);
        if (!shell_.indices.empty()) {
            drawLinePairsArrays(gl_, shell_.indices, n, feed, units);
            countDraw(gl_, sizeOf(shell_.indices) / 2);
        }
        return 0;
    }
    int32_t strips = 0;
    forEachFace(list.data(), sizeOf(list), [&](int32_t count, const int32_t* v, int32_t f) {
        if (count == 0)
            return;
        gl_.glBegin(GL_LINE_STRIP);
        issueFaceData(gl_, shell_, f, faceNormals, perFace);
        for (int32_t i = 0; i < magnitude(count); ++i)
            feed(v[i]);
        gl_.glEnd();
        ++strips;
    });
    countDraw(gl_, strips);
    return 0;
}

int32_t GglShellDrawer::bufferLayout(bool faceted, ColorSource colors, bool texCoordsWanted) const
{
    if (shell_.vertexCount == 0 || shell_.faces.empty())
        return -1;
    int32_t layout = gl_.negateNormals ? kLayoutNegated : 0;
    if (faceted)
        layout |= kLayoutCorners | kLayoutFaceNormals;
    if (colors != ColorSource::none) {
        // Buffered colours are RGB: another alpha goes with each colour sent one by one.
        if (gl_.globalAlphaFactor != 1.0f || gl_.currentAlpha != 1.0f)
            return -1;
        if (colors == ColorSource::vertex) {
            if (usable(shell_, shell_.colors).empty())
                return -1;
            layout |= kLayoutVertexColors;
        } else {
            if (shell_.faceColors.empty())
                return -1;
            layout |= kLayoutCorners | kLayoutFaceColors;
        }
    }
    const int32_t units = std::clamp(texCoordsWanted ? texUnits(shell_, gl_) : shell_.texCoordSetCount, 0, kMaxSets);
    // Flat shading takes a triangle's colour from one corner: allowed under directional lights alone (a
    // corner's light then differs from its neighbours' only by the view), without vertex or face colours,
    // a program or generated coordinates, and taken when each triangle's corners share a normal.
    if (colors == ColorSource::none && gl_.currentProgram == nullptr && !generatesTexCoords(gl_) &&
        (gl_.enabledLights & gl_.positionalLights) == 0)
        layout |= kLayoutProvoking;
    return layout | units << kLayoutUnitShift;
}

bool GglShellDrawer::drawFromBuffer(int32_t layout)
{
    GVertexBuffer*& held = *shell_.deviceBuffer;
    auto* buffer = dynamic_cast<glRenderBuffer*>(held);
    // A buffer made without flat shading where it was allowed serves the same draws; one made with it serves
    // while flat shading stays close to the interpolated colours, and is then made anew without.
    bool sameLayout =
        buffer != nullptr && (buffer->layout == layout || buffer->layout == (layout & ~kLayoutProvoking));
    if (sameLayout && (buffer->layout & kLayoutProvoking) != 0 && !flatShadingClose(buffer->flatEdge)) {
        sameLayout = false;
        layout &= ~kLayoutProvoking;
    }
    if (!sameLayout || !buffer->isValid() || shell_.bufferStale) {
        // A buffer of its own stays in the state's list until a purge: its GL storage goes now.
        if (buffer != nullptr && buffer->pool == nullptr)
            buffer->releaseResources();
        refRelease(held);
        auto* created = glRenderBuffer::create(&gl_);
        refAssign(held, created);
        if (createBuffer(*created, layout) != 0) {
            refRelease(held);
            return false;
        }
        buffer = created;
    }
    glDrawBuffer(*buffer);
    return true;
}

int32_t GglShellDrawer::glCreateBuffer(glRenderBuffer& buffer)
{
    // One record per vertex: flat records are for the faces draw alone.
    const int32_t layout = bufferLayout(false, ColorSource::vertex, false);
    const int32_t plain = bufferLayout(false, ColorSource::none, false) & ~kLayoutProvoking;
    return createBuffer(buffer, layout >= 0 ? layout : plain);
}

int32_t GglShellDrawer::createBuffer(glRenderBuffer& buffer, int32_t layout)
{
    const int32_t n = shell_.vertexCount;
    if (n == 0 || layout < 0)
        return -1;
    const int32_t sets = std::clamp(layout >> kLayoutUnitShift, 0, kMaxSets);
    const bool corners = (layout & kLayoutCorners) != 0;
    const bool byFace = (layout & kLayoutFaceNormals) != 0;
    // Each operation refreshes the spans: every one is read after the last of them.
    if (byFace)
        shell_.computeFaceNormals();
    else
        shell_.computeNormals();
    if ((layout & kLayoutProvoking) != 0) {
        const Points given = byFace ? shell_.faceNormals : usable(shell_, shell_.normals);
        const int32_t flat = given.empty() ? 1 : createFlatBuffer(buffer, layout, byFace, given, sets);
        if (flat <= 0)
            return flat;
        layout &= ~kLayoutProvoking;
    }
    if (!corners && (shell_.indices.empty() || shell_.primitiveKind != kPrimitiveTriangleList))
        shell_.buildIndexList(kPrimitiveTriangleList);
    const Points normals = byFace ? shell_.faceNormals : usable(shell_, shell_.normals);
    const Points colors = (layout & kLayoutVertexColors) != 0 ? usable(shell_, shell_.colors)
                          : (layout & kLayoutFaceColors) != 0 ? shell_.faceColors
                                                                : Points{};
    const bool negated = (layout & kLayoutNegated) != 0;
    buffer.layout = layout;
    const Point3<float>* setData[kMaxSets] = {};
    if (!corners && !shell_.indexed && !negated) {
        // The arrays are the records: a set without data repeats the last earlier set, or the positions.
        const Point3<float>* last = shell_.positions.data();
        for (int32_t set = 0; set < sets; ++set) {
            const Points data = usable(shell_, shell_.texCoords[set]);
            if (!data.empty())
                last = data.data();
            setData[set] = last;
        }
        return uploadBuffer(buffer, n, shell_.positions.data(), normals.empty() ? nullptr : normals.data(),
                            colors.empty() ? nullptr : colors.data(), setData, sets, shell_.indices);
    }

    // Records of their own: one per vertex, or one per corner of each face of three or more corners, the
    // faces fanned as the index list fans them.
    std::vector<int32_t> cornerVertex;
    std::vector<int32_t> cornerFace;
    std::vector<int32_t> cornerIndices;
    // Triangles only: the corners are already in draw order and need no index list.
    bool inOrder = false;
    if (corners) {
        int64_t cornerCount = 0;
        int64_t triangleCount = 0;
        forEachFace(shell_.faces.data(), sizeOf(shell_.faces), [&](int32_t count, const int32_t*, int32_t) {
            if (count >= 3) {
                cornerCount += count;
                triangleCount += count - 2;
            }
        });
        if (cornerCount == 0 || 3 * triangleCount > INT32_MAX / 4)
            return -1;
        inOrder = cornerCount == 3 * triangleCount;
        cornerVertex.reserve(static_cast<size_t>(cornerCount));
        cornerFace.reserve(static_cast<size_t>(cornerCount));
        if (!inOrder)
            cornerIndices.reserve(static_cast<size_t>(3 * triangleCount));
        forEachFace(shell_.faces.data(), sizeOf(shell_.faces), [&](int32_t count, const int32_t* v, int32_t f) {
            if (count < 3)
                return;
            const auto first = static_cast<int32_t>(cornerVertex.size());
            for (int32_t i = 0; i < count; ++i) {
                cornerVertex.push_back(v[i]);
                cornerFace.push_back(f);
            }
            for (int32_t k = 1; !inOrder && k + 1 < count; ++k)
                cornerIndices.insert(cornerIndices.end(), {first, first + k, first + k + 1});
        });
    }
    const int32_t m = corners ? static_cast<int32_t>(cornerVertex.size()) : n;
    PointArray positions(m);
    PointArray expandedNormals(normals.empty() ? 0 : m);
    PointArray expandedColors(colors.empty() ? 0 : m);
    PointArray expandedSets[kMaxSets];
    Points sources[kMaxSets];
    int32_t sourceSet = -1;
    for (int32_t set = 0; set < sets; ++set) {
        sources[set] = usable(shell_, shell_.texCoords[set]);
        if (!sources[set].empty())
            sourceSet = set;
        if (sourceSet == set)
            expandedSets[set].resize(m, true);
        setData[set] = sourceSet >= 0 ? expandedSets[sourceSet].data() : positions.data();
    }
    const float normalSign = negated ? -1.0f : 1.0f;
    auto at = [](Points array, int32_t k) {
        return inside(k, array) ? array[static_cast<size_t>(k)] : Point3<float>{};
    };
    // A face without a colour of its own keeps the one before it, as in immediate mode.
    Point3<float> faceRgb = colors.empty() ? Point3<float>{} : colors[0];
    for (int32_t r = 0; r < m; ++r) {
        const int32_t v = corners ? cornerVertex[static_cast<size_t>(r)] : r;
        const int32_t f = corners ? cornerFace[static_cast<size_t>(r)] : -1;
        const ShellVertexIndexRecord corner =
            !shell_.indexed || inside(v, shell_.tuples) ? shell_.corner(v) : ShellVertexIndexRecord{-1, -1, -1, -1};
        positions.writableData()[r] = at(shell_.positions, corner.vertex);
        if (!normals.empty())
            expandedNormals.writableData()[r] = at(normals, byFace ? f : corner.normal) * normalSign;
        if ((layout & kLayoutVertexColors) != 0) {
            expandedColors.writableData()[r] = at(colors, corner.color);
        } else if (!colors.empty()) {
            const Point3<float>* rgb = nullptr;
            const Point4<float>* rgba = nullptr;
            if (faceColor(shell_, f, rgb, rgba) && rgb != nullptr)
                faceRgb = *rgb;
            expandedColors.writableData()[r] = faceRgb;
        }
        for (int32_t set = 0; set < sets; ++set) {
            if (!expandedSets[set].isEmpty())
                expandedSets[set].writableData()[r] =
                    at(sources[set], shell_.texCoordsByVertex[set] ? corner.vertex : corner.texCoord);
        }
    }
    const Indexes indices = corners ? Indexes(cornerIndices) : shell_.indices;
    return uploadBuffer(buffer, m, positions.data(), normals.empty() ? nullptr : expandedNormals.data(),
                        colors.empty() ? nullptr : expandedColors.data(), setData, sets, indices, inOrder);
}

int32_t GglShellDrawer::createFlatBuffer(glRenderBuffer& buffer, int32_t layout, bool byFace, Points normals,
                                         int32_t sets)
{
    const Indexes faces = shell_.faces;
    const bool indexed = shell_.indexed;
    auto cornerOf = [&](int32_t v) {
        return !indexed || inside(v, shell_.tuples) ? shell_.corner(v) : ShellVertexIndexRecord{-1, -1, -1, -1};
    };
    auto at = [](Points array, int32_t k) {
        return inside(k, array) ? array[static_cast<size_t>(k)] : Point3<float>{};
    };
    // Flat shading is sound only where each triangle's corners carry one normal.
    int64_t triangleCount = 0;
    bool oneNormal = true;
    forEachFace(faces.data(), sizeOf(faces), [&](int32_t count, const int32_t* v, int32_t) {
        for (int32_t k = 1; k + 1 < count && oneNormal && !byFace; ++k) {
            const Point3<float> a = at(normals, cornerOf(v[0]).normal);
            oneNormal = sameBits(a, at(normals, cornerOf(v[k]).normal)) &&
                        sameBits(a, at(normals, cornerOf(v[k + 1]).normal));
        }
        if (count >= 3)
            triangleCount += count - 2;
    });
    if (!oneNormal)
        return 1;
    if (triangleCount == 0 || 3 * triangleCount > INT32_MAX / 4)
        return -1;

    // A corner is its position and the coordinates of each set with data of its own; a set without repeats
    // the last one before it with data, else the position.
    Points sources[kMaxSets];
    bool byVertex[kMaxSets] = {};
    int32_t sourceOf[kMaxSets] = {};
    int32_t dataSets = 0;
    for (int32_t set = 0; set < sets; ++set) {
        const Points data = usable(shell_, shell_.texCoords[set]);
        if (!data.empty()) {
            sources[dataSets] = data;
            byVertex[dataSets++] = shell_.texCoordsByVertex[set];
        }
        sourceOf[set] = dataSets;
    }
    const auto width = static_cast<size_t>(1 + dataSets);
    CornerKeys keys(width, static_cast<size_t>(shell_.vertexCount) + 1);
    std::vector<int32_t> shared;
    std::vector<int32_t> recordKeys;
    std::vector<Point3<float>> recordNormals;
    recordKeys.reserve(static_cast<size_t>(std::max<int64_t>(triangleCount, shell_.vertexCount)));
    recordNormals.reserve(recordKeys.capacity());
    auto keyOf = [&](int32_t v) {
        const ShellVertexIndexRecord r = cornerOf(v);
        Point3<float> corner[1 + kMaxSets];
        corner[0] = at(shell_.positions, r.vertex);
        for (int32_t j = 0; j < dataSets; ++j)
            corner[1 + j] = at(sources[j], byVertex[j] ? r.vertex : r.texCoord);
        const int32_t key = keys.find(corner);
        if (static_cast<size_t>(key) == shared.size())
            shared.push_back(-1);
        return key;
    };
    auto addRecord = [&](int32_t key, const Point3<float>& normal) {
        recordKeys.push_back(key);
        recordNormals.push_back(normal);
        return static_cast<int32_t>(recordKeys.size()) - 1;
    };
    // Each triangle is turned so that its provoking corner (the last) is a record with its normal: one of a
    // corner that already has it, else one claimed for a corner that has no record yet, else a new one of its
    // own. The other two corners hold their keys until every claim is made.
    std::vector<int32_t> indices;
    indices.reserve(static_cast<size_t>(3 * triangleCount));
    forEachFace(faces.data(), sizeOf(faces), [&](int32_t count, const int32_t* v, int32_t f) {
        for (int32_t k = 1; k + 1 < count; ++k) {
            const int32_t corners[3] = {v[0], v[k], v[k + 1]};
            const int32_t key[3] = {keyOf(corners[0]), keyOf(corners[1]), keyOf(corners[2])};
            const Point3<float> normal = byFace ? at(normals, f) : at(normals, cornerOf(corners[0]).normal);
            int32_t pick = -1;
            int32_t record = -1;
            for (int32_t i = 0; i < 3 && pick < 0; ++i) {
                const int32_t held = shared[static_cast<size_t>(key[i])];
                if (held >= 0 && sameBits(recordNormals[static_cast<size_t>(held)], normal)) {
                    pick = i;
                    record = held;
                }
            }
            for (int32_t i = 0; i < 3 && pick < 0; ++i) {
                if (shared[static_cast<size_t>(key[i])] < 0) {
                    pick = i;
                    record = addRecord(key[i], normal);
                    shared[static_cast<size_t>(key[i])] = record;
                }
            }
            if (pick < 0) {
                pick = 2;
                record = addRecord(key[2], normal);
            }
            indices.insert(indices.end(), {key[(pick + 1) % 3], key[(pick + 2) % 3], record});
        }
    });
    // The other corners take their key's shared record, made for the first corner that finds none.
    for (size_t t = 0; t < indices.size(); t += 3) {
        for (size_t i = t; i < t + 2; ++i) {
            int32_t& held = shared[static_cast<size_t>(indices[i])];
            if (held < 0)
                held = addRecord(indices[i], recordNormals[static_cast<size_t>(indices[t + 2])]);
            indices[i] = held;
        }
    }

    float longest = 0.0f;
    for (size_t t = 0; t < indices.size(); t += 3) {
        const Point3<float>& a = keys.corner(recordKeys[static_cast<size_t>(indices[t])])[0];
        const Point3<float>& b = keys.corner(recordKeys[static_cast<size_t>(indices[t + 1])])[0];
        const Point3<float>& c = keys.corner(recordKeys[static_cast<size_t>(indices[t + 2])])[0];
        longest = std::max({longest, (b - a).length(), (c - b).length(), (a - c).length()});
    }
    if (!flatShadingClose(longest))
        return 1;

    const auto m = static_cast<int32_t>(recordKeys.size());
    PointArray positions(m);
    PointArray coordinates[kMaxSets];
    for (int32_t j = 0; j < dataSets; ++j)
        coordinates[j].resize(m, true);
    const float sign = (layout & kLayoutNegated) != 0 ? -1.0f : 1.0f;
    for (int32_t r = 0; r < m; ++r) {
        const Point3<float>* corner = keys.corner(recordKeys[static_cast<size_t>(r)]);
        positions.writableData()[r] = corner[0];
        for (int32_t j = 0; j < dataSets; ++j)
            coordinates[j].writableData()[r] = corner[1 + j];
        recordNormals[static_cast<size_t>(r)] *= sign;
    }
    const Point3<float>* setData[kMaxSets] = {};
    for (int32_t set = 0; set < sets; ++set)
        setData[set] = sourceOf[set] > 0 ? coordinates[sourceOf[set] - 1].data() : positions.data();
    buffer.layout = layout;
    buffer.flatEdge = longest;
    return uploadBuffer(buffer, m, positions.data(), recordNormals.data(), nullptr, setData, sets, indices);
}

bool GglShellDrawer::flatShadingClose(float edge)
{
    // Directional lights light a face's corners alike but for the specular term, and that only when the
    // viewer is local.
    if (!gl_.lighting || !gl_.localViewer)
        return true;
    const GglRenderState::SentMaterial& material = gl_.sentMaterial;
    const Point4<float>& sent = material.specular;
    float specular = sent.w < 0.0f ? 1.0f : std::max({sent.x, sent.y, sent.z});
    if (gl_.colorMaterial && gl_.colorMaterialMode == GL_SPECULAR)
        specular = 1.0f;
    float light = 0.0f;
    for (int32_t slot = 0; slot < 32; ++slot) {
        if ((gl_.enabledLights & (1u << slot)) != 0)
            light += gl_.lightStrength[slot];
    }
    const float exponent = material.shininess < 0.0f ? kLargestExponent : material.shininess;
    if (specular * light <= 0.0f || exponent == 0.0f)
        return true;
    if (traversal_ == nullptr || !(edge >= 0.0f))
        return false;
    // The view turns by at most edge / distance across a triangle and the half vector by about half that;
    // the steepest slope of cos^e is 0.61 sqrt(e) (for e below 1 the turn's own power bounds the change).
    const BBox& box = shell_.boundingBox();
    const Point3<float> eye = traversal_->localEyePoint();
    if (box.isEmpty())
        return true;
    const Point3<float> outside{std::max({box.minimum.x - eye.x, 0.0f, eye.x - box.maximum.x}),
                                std::max({box.minimum.y - eye.y, 0.0f, eye.y - box.maximum.y}),
                                std::max({box.minimum.z - eye.z, 0.0f, eye.z - box.maximum.z})};
    const float distance = outside.length();
    if (!(distance > 0.0f))
        return false;
    const float turn = 0.5f * edge / distance;
    const float change = exponent >= 1.0f ? 0.61f * std::sqrt(exponent) * turn : std::pow(turn, exponent);
    return specular * light * change <= kFlatTolerance;
}

int32_t GglShellDrawer::uploadBuffer(glRenderBuffer& buffer, int32_t n, const Point3<float>* positions,
                                     const Point3<float>* normals, const Point3<float>* colors,
                                     const Point3<float>* const* sets, int32_t setCount, Indexes indices,
                                     bool inOrder)
{
    if (n <= 0)
        return -1;
    GglRenderState& gl = gl_;
    buffer.renderState = &gl;
    buffer.elementCount = 0;
    buffer.stride = 0;
    buffer.attributeMask = 0x1;
    buffer.addElement(3, GL_FLOAT, glRenderBuffer::kUsagePosition);
    if (normals != nullptr) {
        buffer.addElement(3, GL_FLOAT, glRenderBuffer::kUsageNormal);
        buffer.attributeMask |= 0x4;
    }
    if (colors != nullptr) {
        buffer.addElement(3, GL_FLOAT, glRenderBuffer::kUsageColor);
        buffer.attributeMask |= 0x8;
    }
    for (int32_t set = 0; set < setCount; ++set) {
        buffer.addElement(3, GL_FLOAT, glRenderBuffer::kUsageTexCoord + set);
        buffer.attributeMask |= 0x100u << set;
    }
    inOrder = inOrder || countsInOrder(indices, n);
    if (inOrder ? n % 3 != 0 : indices.empty())
        return -1;
    const int32_t indexCount = inOrder ? n : sizeOf(indices);
    const int64_t dataSize = static_cast<int64_t>(buffer.stride) * n;
    const int64_t indexBytes = inOrder ? 0 : 4 * static_cast<int64_t>(indexCount);
    if (dataSize > INT32_MAX || indexBytes > INT32_MAX)
        return -1;
    buffer.dataSize = static_cast<int32_t>(dataSize);
    buffer.usageHint = GL_STATIC_DRAW;

    // The interleaved vertices, made here and handed to GL with the buffer's data or into its pool range.
    std::vector<uint8_t> vertices(static_cast<size_t>(buffer.dataSize));
    for (int32_t e = 0; e < buffer.elementCount; ++e) {
        const glRenderBuffer::Element& element = buffer.elements[e];
        const Point3<float>* data = positions;
        if (element.usage == glRenderBuffer::kUsageNormal)
            data = normals;
        else if (element.usage == glRenderBuffer::kUsageColor)
            data = colors;
        else if (element.usage >= glRenderBuffer::kUsageTexCoord)
            data = sets[element.usage - glRenderBuffer::kUsageTexCoord];
        GglArrayDescription description;
        description.count = element.components;
        description.type = element.type;
        description.pointer = reinterpret_cast<const void*>(static_cast<uintptr_t>(element.offset));
        GglRenderState::copyVertices(description, vertices.data(), buffer.stride, n, data);
    }

    int32_t vertexAt = 0;
    int32_t indexAt = 0;
    const glRenderBuffer* largest = nullptr;
    glRenderBuffer* pool = gl.findPool(buffer.attributeMask, buffer.dataSize, static_cast<int32_t>(indexBytes),
                                       vertexAt, indexAt, largest);
    // Only this upload's errors count below.
    for (int32_t i = 0; i < 16 && gl.glGetError() != GL_NO_ERROR; ++i) {
    }
    if (pool == nullptr && buffer.dataSize < glRenderBuffer::kPoolVertexBytes &&
        indexBytes <= glRenderBuffer::kPoolIndexBytes) {
        const int32_t poolBytes =
            glRenderBuffer::newPoolBytes(largest != nullptr ? largest->dataSize : 0, buffer.dataSize,
                                         glRenderBuffer::kFirstPoolVertexBytes, glRenderBuffer::kPoolVertexBytes);
        const int32_t poolIndexBytes = glRenderBuffer::newPoolBytes(
            largest != nullptr ? largest->indexBytes : 0, static_cast<int32_t>(indexBytes),
            glRenderBuffer::kFirstPoolIndexBytes, glRenderBuffer::kPoolIndexBytes);
        uint32_t names[2] = {0, 0};
        gl.glGenBuffersARB(2, names);
        gl.bindArrayBuffer(names[0]);
        gl.glBufferDataARB(GL_ARRAY_BUFFER, poolBytes, nullptr, GL_STATIC_DRAW);
        gl.bindElementBuffer(names[1]);
        gl.glBufferDataARB(GL_ELEMENT_ARRAY_BUFFER, poolIndexBytes, nullptr, GL_STATIC_DRAW);
        if (gl.glGetError() == GL_NO_ERROR) {
            pool = glRenderBuffer::create(&gl);
            pool->isPool = true;
            pool->vertexBuffer = names[0];
            pool->elementBuffer = names[1];
            pool->stride = buffer.stride;
            pool->attributeMask = buffer.attributeMask;
            pool->dataSize = poolBytes;
            pool->indexBytes = poolIndexBytes;
            pool->freeVertexRanges.push_back({0, poolBytes});
            pool->freeIndexRanges.push_back({0, poolIndexBytes});
            gl.addRenderBuffer(pool);
            pool->takeRanges(buffer.dataSize, static_cast<int32_t>(indexBytes), vertexAt, indexAt);
        } else {
            // Out of memory for a pool: the shell tries buffers of its own size.
            gl.bindArrayBuffer(0);
            gl.bindElementBuffer(0);
            gl.deleteBuffer(names[0]);
            gl.deleteBuffer(names[1]);
        }
    }

    buffer.indexCount = indexCount;
    if (pool != nullptr) {
        gl.bindArrayBuffer(pool->vertexBuffer);
        gl.glBufferSubDataARB(GL_ARRAY_BUFFER, vertexAt, buffer.dataSize, vertices.data());
        const int32_t shift = vertexAt / buffer.stride;
        int32_t lowest = shift;
        int32_t highest = shift + n - 1;
        if (!inOrder) {
            std::vector<uint32_t> shifted(static_cast<size_t>(indexCount));
            lowest = INT32_MAX;
            highest = 0;
            for (int32_t i = 0; i < indexCount; ++i) {
                const int32_t index = indices[static_cast<size_t>(i)] + shift;
                shifted[static_cast<size_t>(i)] = static_cast<uint32_t>(index);
                lowest = std::min(lowest, index);
                highest = std::max(highest, index);
            }
            gl.bindElementBuffer(pool->elementBuffer);
            gl.glBufferSubDataARB(GL_ELEMENT_ARRAY_BUFFER, indexAt, indexBytes, shifted.data());
        }
        refAssign(buffer.pool, pool);
        buffer.vertexOffset = vertexAt;
        buffer.indexOffset = indexAt;
        buffer.minIndex = lowest;
        buffer.maxIndex = highest;
    } else {
        uint32_t names[2] = {0, 0};
        gl.glGenBuffersARB(inOrder ? 1 : 2, names);
        gl.bindArrayBuffer(names[0]);
        gl.glBufferDataARB(GL_ARRAY_BUFFER, buffer.dataSize, vertices.data(), GL_STATIC_DRAW);
        if (!inOrder) {
            gl.bindElementBuffer(names[1]);
            gl.glBufferDataARB(GL_ELEMENT_ARRAY_BUFFER, indexBytes, indices.data(), GL_STATIC_DRAW);
        }
        if (gl.glGetError() != GL_NO_ERROR) {
            gl.bindArrayBuffer(0);
            gl.bindElementBuffer(0);
            gl.deleteBuffer(names[0]);
            gl.deleteBuffer(names[1]);
            buffer.indexCount = 0;
            return -1;
        }
        buffer.vertexBuffer = names[0];
        buffer.elementBuffer = names[1];
        buffer.minIndex = 0;
        buffer.maxIndex = n - 1;
        gl.addRenderBuffer(&buffer);
    }
    // The enabled arrays still point into the buffer drawn before this one was bound.
    disableArrays(gl);
    buffer.primitive = GL_TRIANGLES;
    buffer.indexType = inOrder ? 0 : GL_UNSIGNED_INT;
    return 0;
}

int32_t GglShellDrawer::glDrawBuffer(glRenderBuffer& buffer)
{
    const glRenderBuffer* pool = buffer.pool;
    const uint32_t vertexName = pool != nullptr ? pool->vertexBuffer : buffer.vertexBuffer;
    const uint32_t elementName = pool != nullptr ? pool->elementBuffer : buffer.elementBuffer;
    if (gl_.bindArrayBuffer(vertexName) || gl_.enabledClientArrays == 0)
        gl_.setBufferArrays(buffer);
    const int32_t shadeModel = gl_.shadeModel;
    if ((buffer.layout & kLayoutProvoking) != 0)
        gl_.setShadeModel(GRenderState::kShadeFlat);
    if (buffer.indexType == 0) {
        // Corners in draw order: the records from the first of the shell's range on.
        gl_.glDrawArrays(buffer.primitive, buffer.minIndex, buffer.indexCount);
    } else {
        gl_.bindElementBuffer(elementName);
        const uintptr_t indexStart = pool != nullptr ? static_cast<uintptr_t>(buffer.indexOffset) : 0;
        const auto* offset = reinterpret_cast<const void*>(indexStart);
        gl_.drawRangeElements(buffer.primitive, static_cast<uint32_t>(buffer.maxIndex), buffer.indexCount,
                              buffer.indexType, offset);
    }
    gl_.setShadeModel(shadeModel);
    countDraw(gl_, buffer.indexCount / 3);
    return 0;
}

int32_t GglRenderState::drawShell(GGeometryTraversal& traversal, GShellDrawData& shell)
{
    const uint32_t reflected = beginCubeReflection();
    const int32_t result = GglShellDrawer(*this, shell).glRender(traversal);
    endCubeReflection(reflected);
    // Vertex and face colours change the current colour: the next shape sets its material again.
    if (!shell.colors.empty() || !shell.faceColors.empty())
        traversal.currentMaterial = nullptr;
    return result;
}

uint32_t GglRenderState::beginCubeReflection()
{
    if (currentProgram != nullptr || !canGenerateReflectionMaps())
        return 0;
    uint32_t units = 0;
    // Only the fixed-function units have coordinate generation and a texture matrix stack.
    const int32_t inUse = std::clamp(textureUnitsInUse, 0, std::min(kUnits, kMaxFixedFunctionUnits));
    for (int32_t unit = 0; unit < inUse; ++unit) {
        if (unitTexturing[unit] && boundTargets[unit] == GL_TEXTURE_CUBE_MAP && unitTexGen[unit] == 0)
            units |= 1u << unit;
    }
    if (units == 0)
        return 0;
    // The view's rotation undone: an environment stays put in the world while the camera turns.
    float toWorld[4][4] = {};
    for (int32_t row = 0; row < 3; ++row) {
        for (int32_t column = 0; column < 3; ++column)
            toWorld[row][column] = viewMatrix.m[column][row];
    }
    toWorld[3][3] = 1.0f;
    glMatrixMode(GL_TEXTURE);
    for (int32_t unit = 0; unit < inUse; ++unit) {
        if ((units & (1u << unit)) == 0)
            continue;
        setTexGen(unit, kTexGenS | kTexGenT | kTexGenR, kTexGenReflectionMap, nullptr);
        activateTextureUnit(unit);
        glPushMatrix();
        glMultMatrixf(&toWorld[0][0]);
    }
    activateTextureUnit(unitIndex());
    glMatrixMode(GL_MODELVIEW);
    return units;
}

void GglRenderState::endCubeReflection(uint32_t units)
{
    if (units == 0)
        return;
    glMatrixMode(GL_TEXTURE);
    for (int32_t unit = 0; unit < kUnits; ++unit) {
        if ((units & (1u << unit)) == 0)
            continue;
        setTexGen(unit, kTexGenS | kTexGenT | kTexGenR, kTexGenOff, nullptr);
        activateTextureUnit(unit);
        glPopMatrix();
    }
    activateTextureUnit(unitIndex());
    glMatrixMode(GL_MODELVIEW);
}
