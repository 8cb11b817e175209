// GShell and its relatives drawn through the OpenGL render state: the passes the state asks for, in
// immediate mode, with client arrays or from buffer objects shared between shells.

#include <algorithm>
#include <cmath>

#include "geometry/GFaceLists.h"
#include "geometry/GMesh.h"
#include "geometry/GPoints.h"
#include "geometry/GPolyline.h"
#include "geometry/GShell.h"
#include "geometry/GShellGlSupport.h"
#include "geometry/GStripBuilder.h"
#include "out/video/GglRenderState.h"
#include "out/video/GglShaderProgram.h"
#include "out/video/glRenderBuffer.h"
#include "traversal/GGeometryTraversal.h"

namespace {

using namespace shellgl;

// Issues one vertex with the data chosen for a draw: colour, texture coordinates per unit, normal,
// position, in that order.
class VertexFeed {
public:
    // The feed stores bare pointers and copies no vertex data, so the arrays behind them must stay
    // in place and unresized until the last vertex is issued or the array draw has returned.
    VertexFeed(GglRenderState& gl, const Point3<float>* points) : gl_(gl), points_(points) {}

    // A null pointer means no normals are sent. The negation is applied vertex by vertex in
    // operator(); enableArrays hands over the normals unchanged, which is why callers keep off
    // client arrays while negateNormals is set.
    void setNormals(const Point3<float>* normals, bool negate)
    {
        normals_ = normals;
        negate_ = negate;
    }
    // RGB wins when both pointers are set. Callers pass RGBA only when the RGB colours do not
    // cover the vertices, so at most one of the two is non-null.
    void setColors(const Point3<float>* rgb, const Point4<float>* rgba)
    {
        rgb_ = rgb;
        rgba_ = rgba;
    }
    // Unit i takes set i, else the last set before it with data, else the positions.
    void setTexCoords(GShell& shell, int32_t units)
    {
        const int32_t n = shell.vertices.getCount();
        units_ = std::clamp(units, 0, static_cast<int32_t>(GShell::kMaxTexCoordSets));
        // With four units and data in sets 0 and 2, the units get sets 0, 0, 2, 2. Without set 0
        // the first two units fall back to the positions, so no unit below units_ is left with a
        // null pointer.
        const Point3<float>* last = points_;
        for (int32_t u = 0; u < units_; ++u) {
            if (const Point3<float>* set = covering(shell.texCoords[u], n))
                last = set;
            sets_[u] = last;
        }
    }
    bool hasNormals() const { return normals_ != nullptr; }

    // The index is not checked here, so v must lie within the arrays. The position goes last
    // because glVertex is what emits the vertex, with whatever colour, texture coordinates and
    // normal are current at that moment.
    void operator()(int32_t v) const
    {
        if (rgb_ != nullptr)
            gl_.color3fvWithAlpha(&rgb_[v].x);
        else if (rgba_ != nullptr)
            gl_.glColor4fv(&rgba_[v].x);
        // Unit 0 goes through the plain texture coordinate call, which addresses that unit; the
        // loop for the further units therefore starts at 1.
        if (units_ > 0) {
            gl_.glTexCoord3fv(&sets_[0][v].x);
            for (int32_t u = 1; u < units_; ++u)
                gl_.glMultiTexCoord3fvARB(GL_TEXTURE0 + static_cast<uint32_t>(u), &sets_[u][v].x);
        }
        if (normals_ != nullptr) {
            if (negate_)
                gl_.normal3fvNegated(&normals_[v].x);
            else
                gl_.glNormal3fv(&normals_[v].x);
        }
        gl_.glVertex3fv(&points_[v].x);
    }

    // Client arrays of the same data, tightly packed; their bits.
    uint32_t enableArrays(int32_t units) const
    {
        // Room for positions, normals, one colour array and every texture set. RGB and RGBA
        // exclude each other below and units_ is clamped to kMaxTexCoordSets, so the count cannot
        // run past the end.
        GglArrayDescription descriptions[3 + GShell::kMaxTexCoordSets];
        int32_t count = 0;
        auto add = [&](int32_t components, const void* pointer, int32_t kind) {
            descriptions[count++] = {components, GL_FLOAT, pointer, kind};
        };
        add(3, points_, GglRenderState::kArrayVertices);
        if (normals_ != nullptr)
            add(3, normals_, GglRenderState::kArrayNormals);
        if (rgb_ != nullptr)
            add(3, rgb_, GglRenderState::kArrayColors);
        else if (rgba_ != nullptr)
            add(4, rgba_, GglRenderState::kArrayColors);
        // Entries of sets_ from units_ upwards may still be null, so the smaller of the two counts
        // limits the loop.
        for (int32_t u = 0; u < std::min(units, units_); ++u)
            add(3, sets_[u], GglRenderState::kArrayTexCoords + u);
        return gl_.setClientArrays(count, descriptions, 0);
    }

private:
    GglRenderState& gl_;
    const Point3<float>* points_;
    const Point3<float>* normals_ = nullptr;
    bool negate_ = false;
    const Point3<float>* rgb_ = nullptr;
    const Point4<float>* rgba_ = nullptr;
    int32_t units_ = 0;
    const Point3<float>* sets_[GShell::kMaxTexCoordSets] = {};
};

// GL_LINES over index pairs in blocks of kBlockSize lines.
void drawLinePairsImmediate(GglRenderState& gl, const int32_t* pairs, int32_t pairCount, int32_t vertexCount,
                            const VertexFeed& feed)
{
    // Counts the lines in the open block; zero means no glBegin is pending. A block is opened only
    // once a valid pair turns up, so a list of nothing but bad pairs issues no empty block.
    int32_t inBlock = 0;
    for (int32_t e = 0; e < pairCount; ++e) {
        const int32_t a = pairs[2 * e];
        const int32_t b = pairs[2 * e + 1];
        // A pair with either end outside the vertex array is dropped whole. Issuing just one of
        // its ends would shift the pairing of all later lines in the block.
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
    // Closes a last block that is only partly filled. A block that reached kBlockSize has already
    // been ended in the loop and has reset the counter.
    if (inBlock > 0)
        gl.glEnd();
}

// Indexed GL_LINES from client arrays; indexes are the 32-bit lists of the shell kernel.
void drawLinePairsArrays(GglRenderState& gl, const int32_t* pairs, int32_t indexCount, int32_t vertexCount,
                         const VertexFeed& feed, int32_t units)
{
    // While a buffer object is bound, OpenGL reads array and index pointers as offsets into it, so
    // the bindings must go before client memory is handed over.
    unbindBufferObjects(gl);
    feed.enableArrays(units);
    // The range end is the highest vertex index, hence vertexCount - 1. indexCount counts single
    // indexes, two per line, and unlike the immediate variant nothing here filters out bad ones.
    gl.drawRangeElements(GL_LINES, static_cast<uint32_t>(vertexCount - 1), indexCount, GL_UNSIGNED_INT, pairs);
    disableArrays(gl);
}

}  // namespace

// Runs the passes in a fixed order: faces, edges, silhouette, vertices, normals, bounding box.
// Each begin call decides whether its pass is drawn. A render state that is not the OpenGL one
// gives -1 and leaves the shell untouched.
int32_t GShell::glRender(GGeometryTraversal& traversal, GRenderState& renderState)
{
    auto* state = dynamic_cast<GglRenderState*>(&renderState);
    if (state == nullptr)
        return -1;
    GglRenderState& gl = *state;
    // Dropping the cached index list makes the next array or buffer draw build it again, so a new
    // buffer is not filled from indexes of an earlier face list.
    if ((pending & kPendingCreateBuffer) != 0) {
        indices.resize(0);
        indexCount = 0;
    }
    if (gl.currentProgram != nullptr) {
        if (auto* program = dynamic_cast<GglShaderProgram*>(gl.currentProgram))
            gl.applyAutoParameters(*program);
        gl.activateTextureUnit(0);
    }

    bool facesDrawn = false;
    if (gl.beginFacesPass()) {
        const uint32_t style = gl.style(GDrawPass::faces).flags;
        const bool program = gl.currentProgram != nullptr;
        const bool lit = gl.lighting;
        // A shader program gets vertex normals whatever the lighting and style say. Without one,
        // smooth normals need both lighting and the smooth style.
        bool smooth = (lit && (style & kStyleSmooth) != 0) || program;
        bool textured = false;
        if ((style & kStyleTextured) != 0 || program) {
            textured = true;
            // Both bits of 0x9 must be set: a mask of 0xB passes, 0x8 alone does not. In that case
            // vertex normals are sent even when the shell is unlit.
            if ((gl.textureGenerationMask & 0x9) == 0x9)
                smooth = true;
        }
        // Face normals are asked for only when lit and not smooth, so the two kinds of normal are
        // not requested together. An unlit shell may get neither.
        glDrawFaces(gl, lit && !smooth, smooth, (style & kStyleColorMaterial) != 0, textured);
        facesDrawn = true;
    }

    const bool edgesActive = gl.beginEdgesPass();
    if (edgesActive) {
        const uint32_t style = gl.style(GDrawPass::edges).flags;
        // The edges lie in the same planes as the faces just drawn and would compete with them for
        // depth. The offset is switched off again afterwards so that later passes do not inherit
        // it.
        if (facesDrawn)
            gl.enablePolygonOffsetLine(true);
        glDrawEdges(gl, gl.lighting && (style & kStyleLit) != 0, (style & kStyleColorMaterial) != 0,
                    (style & kStyleTextured) != 0);
        if (facesDrawn)
            gl.enablePolygonOffsetLine(false);
    }

    if (gl.beginSilhouettePass()) {
        const uint32_t style = gl.style(GDrawPass::silhouette).flags;
        const bool normalsWanted = gl.lighting && (style & kStyleLit) != 0;
        // A polyline shell draws its edges in place of a silhouette. If the edges pass has run
        // already, the same lines are not drawn a second time.
        if (isPolylineShell()) {
            if (!edgesActive)
                glDrawEdges(gl, normalsWanted, (style & kStyleColorMaterial) != 0, (style & kStyleTextured) != 0);
        } else {
            glDrawSilhouette(gl, traversal.localEyePoint(), normalsWanted, (style & kStyleColorMaterial) != 0,
                             (style & kStyleTextured) != 0);
        }
    }

    if (gl.beginVerticesPass()) {
        const uint32_t style = gl.style(GDrawPass::vertices).flags;
        glDrawPoints(gl, gl.lighting && (style & kStyleLit) != 0, (style & kStyleColorMaterial) != 0);
    }
    if (gl.beginNormalsPass()) {
        const BBox& box = boundingBox();
        // The drawn normals are a tenth of the box diagonal: a 3 by 4 by 0 box has diagonal 5 and
        // gives lines of 0.5 for unit normals. An empty box gives length 0 instead of using its
        // corners.
        const float diagonal = box.isEmpty() ? 0.0f : (box.maximum - box.minimum).length();
        glDrawNormals(gl, 0.1f * diagonal, true);
    }
    if (gl.beginBoundingBoxesPass())
        glDrawBBox(gl);

    // drawFromBuffer reads these flags during the faces pass to decide whether its buffer is
    // stale, so they may be cleared only after the passes. Cleared sooner, an outdated buffer
    // would be drawn as if current.
    pending &= ~(kPendingCreateBuffer | kPendingRefillBuffer);
    return 0;
}

// Chooses the normals and the colour source and decides whether arrays may be used; drawFacesAs
// then does the drawing. An empty shell returns 0, the same as a successful draw.
int32_t GShell::glDrawFaces(GglRenderState& gl, bool faceNormalsWanted, bool vertexNormalsWanted, bool colorsWanted,
                            bool texCoordsWanted)
{
    const Array<int32_t>& list = checkedFaces();
    const int32_t n = vertices.getCount();
    if (n == 0 || list.isEmpty())
        return 0;
    const bool negate = gl.negateNormals;
    // Negated normals exist only as a per-vertex operation in VertexFeed, so they force immediate
    // mode.
    bool arraysAllowed = gl.useVertexArrays && !negate;

    const Point3<float>* faceNormalData = nullptr;
    int32_t faceNormalCount = 0;
    if (faceNormalsWanted) {
        const PointArray& computed = getFaceNormals();
        // An empty result becomes a null pointer, which the later code takes as no face normals,
        // and the faces are drawn without them.
        faceNormalData = computed.isEmpty() ? nullptr : computed.data();
        faceNormalCount = computed.getCount();
    }
    const Point3<float>* vertexNormals = vertexNormalsWanted ? covering(getNormals(), n) : nullptr;

    ColorSource colorSource = ColorSource::none;
    if (colorsWanted) {
        // Vertex colours take precedence over face colours when a shell has both.
        if (hasVertexColors(*this)) {
            colorSource = ColorSource::vertex;
            // RGB colours get their alpha one by one through color3fvWithAlpha. A client array or
            // buffer would pass three components without it, so any factor other than 1 rules
            // arrays out.
            if (covering(colors, n) != nullptr && gl.globalAlphaFactor != 1.0f)
                arraysAllowed = false;
        } else if (hasFaceColors(*this)) {
            // A face colour changes between faces that may share vertices, which an indexed array
            // with one colour per vertex cannot express.
            colorSource = ColorSource::face;
            arraysAllowed = false;
        }
    }
    return drawFacesAs(gl, faceNormalData, faceNormalCount, vertexNormals, static_cast<int32_t>(colorSource),
                       texCoordsWanted, arraysAllowed);
}

// Shared by glDrawFaces and by glDrawEdges, which calls it with the polygon mode set to lines. It
// tries strips first, then the shared buffer, then client arrays, and falls back to immediate
// mode.
int32_t GShell::drawFacesAs(GglRenderState& gl, const Point3<float>* faceNormalData, int32_t faceNormalCount,
                            const Point3<float>* vertexNormals, int32_t colorSourceCode, bool texCoordsWanted,
                            bool arraysAllowed)
{
    const auto colorSource = static_cast<ColorSource>(colorSourceCode);
    const int32_t n = vertices.getCount();
    const Array<int32_t>& list = checkedFaces();

    // Strips are preferred when present, but glDrawStrips issues no face colours, so face-coloured
    // shells go on to the face list. Only the presence of normals is passed; glDrawStrips fetches
    // them itself.
    if (!strips.isEmpty() && colorSource != ColorSource::face)
        return glDrawStrips(gl, faceNormalData != nullptr, vertexNormals != nullptr,
                            colorSource == ColorSource::vertex, texCoordsWanted);

    VertexFeed feed(gl, vertices.data());
    feed.setNormals(vertexNormals, gl.negateNormals);
    if (colorSource == ColorSource::vertex)
        feed.setColors(covering(colors, n), covering(colors, n) != nullptr ? nullptr : covering(colorsRGBA, n));
    const int32_t units = texCoordsWanted ? texUnits(*this, gl) : 0;
    feed.setTexCoords(*this, units);
    ColorMaterialScope colorMaterial(gl, colorSource != ColorSource::none);

    // Face normals change per face and so need immediate mode, as do shells with more vertices
    // than the state's limit for one ranged draw.
    const bool immediate = !arraysAllowed || faceNormalData != nullptr || n > gl.maxElementsVertices;
    if (!immediate) {
        // The index list is a single cache shared with the edge drawing, which fills it with line
        // pairs. The kind must be checked as well as emptiness, or line pairs would be drawn as
        // triangles.
        if (indices.isEmpty() || primitiveKind != kPrimitiveTriangleList)
            buildIndexList(kPrimitiveTriangleList, false);
        if (!indices.isEmpty()) {
            // The buffer holds RGB vertex colours when the shell has them: drawn from it only when they
            // are wanted.
            const bool bufferColorsFit = (colorSource == ColorSource::vertex) == (covering(colors, n) != nullptr);
            // With only RGBA colours the buffer has no colour data, so a draw that wants vertex
            // colours goes to client arrays; so does one that wants none while RGB colours are
            // stored. A false result from drawFromBuffer also continues with client arrays.
            if (gl.useVertexBufferObject && bufferColorsFit && drawFromBuffer(gl))
                return 0;
            // The bindings may be left over from a shell drawn out of a buffer, and the pointers
            // below are addresses in client memory.
            unbindBufferObjects(gl);
            feed.enableArrays(units);
            gl.drawRangeElements(GL_TRIANGLES, static_cast<uint32_t>(n - 1), indexCount, GL_UNSIGNED_INT,
                                 indices.data());
            disableArrays(gl);
            countDraw(gl, indexCount / 3);
            return 0;
        }
    }

    // Consecutive triangles share one GL_TRIANGLES block. Face sizes 3, 3, 4, 3 give a block of
    // two triangles, one polygon and a second triangle block.
    bool triangleBlock = false;
    int32_t faces = 0;
    forEachFace(list.data(), list.getCount(), [&](int32_t count, const int32_t* v, int32_t f) {
        if (count == 3) {
            if (!triangleBlock) {
                gl.glBegin(GL_TRIANGLES);
                triangleBlock = true;
            }
        } else {
            // glBegin may not be nested, so an open triangle block has to end before the polygon
            // starts.
            if (triangleBlock) {
                gl.glEnd();
                triangleBlock = false;
            }
            gl.glBegin(GL_POLYGON);
        }
        // Normal and colour are current state picked up by the vertices that follow, so the face
        // data must come before the first vertex of its face.
        issueFaceData(gl, *this, f, faceNormalData, faceNormalCount, colorSource == ColorSource::face);
        for (int32_t i = 0; i < magnitude(count); ++i)
            feed(v[i]);
        if (count != 3)
            gl.glEnd();
        if (count >= 0)
            ++faces;
    });
    // A list that ends on a triangle leaves its block open, and it is closed here.
    if (triangleBlock)
        gl.glEnd();
    countDraw(gl, faces);
    return 0;
}

// Walks the strip list: a negative marker opens a group and the non-negative entries after it
// belong to that group. The list ends at kStripListEnd, at its full length, or at a non-negative
// entry where a marker is due.
int32_t GShell::glDrawStrips(GglRenderState& gl, bool faceNormalsWanted, bool vertexNormalsWanted, bool colorsWanted,
                             bool texCoordsWanted)
{
    const int32_t n = vertices.getCount();
    const int32_t length = strips.getCount();
    if (n == 0 || length == 0)
        return 0;
    const PointArray* faceNormalArray = faceNormalsWanted ? &getFaceNormals() : nullptr;
    const Point3<float>* faceNormalData =
        faceNormalArray != nullptr && !faceNormalArray->isEmpty() ? faceNormalArray->data() : nullptr;
    const int32_t faceNormalCount = faceNormalArray != nullptr ? faceNormalArray->getCount() : 0;

    VertexFeed feed(gl, vertices.data());
    feed.setNormals(vertexNormalsWanted ? covering(getNormals(), n) : nullptr, gl.negateNormals);
    if (colorsWanted)
        feed.setColors(covering(colors, n), covering(colors, n) != nullptr ? nullptr : covering(colorsRGBA, n));
    feed.setTexCoords(*this, texCoordsWanted ? texUnits(*this, gl) : 0);
    ColorMaterialScope colorMaterial(gl, colorsWanted && hasVertexColors(*this));

    const int32_t* s = strips.data();
    auto vertexOk = [n](int32_t v) { return v >= 0 && v < n; };
    int32_t groups = 0;
    int32_t position = 0;
    while (position < length && s[position] != kStripListEnd) {
        const int32_t marker = s[position++];
        if (marker >= 0)
            break;
        if (marker == kStripBegin) {
            gl.glBegin(GL_TRIANGLE_STRIP);
            // The first two vertices form no triangle yet and carry no face index. After them the
            // entries run in pairs of face and vertex: 0, 1, f0, 2, f1, 3 makes two triangles from
            // four vertices.
            for (int32_t k = 0; k < 2 && position < length && s[position] >= 0; ++k, ++position) {
                if (vertexOk(s[position]))
                    feed(s[position]);
            }
            while (position + 1 < length && s[position] >= 0 && s[position + 1] >= 0) {
                // The face data goes out just before the vertex that completes the triangle, since
                // flat shading takes a strip triangle's colour from its last vertex.
                issueFaceData(gl, *this, s[position], faceNormalData, faceNormalCount, false);
                // A bad vertex index is skipped, but the cursor still moves past its pair, so the
                // reading of the list stays in step.
                if (vertexOk(s[position + 1]))
                    feed(s[position + 1]);
                position += 2;
            }
            gl.glEnd();
        } else {
            // Other markers encode the OpenGL primitive as -marker - 2: -8 gives 6, which is
            // GL_TRIANGLE_FAN. Such groups list plain vertex indexes with no face indexes between
            // them, so no face data is issued for them.
            gl.glBegin(static_cast<uint32_t>(-marker - 2));
            for (; position < length && s[position] >= 0; ++position) {
                if (vertexOk(s[position]))
                    feed(s[position]);
            }
            gl.glEnd();
        }
        ++groups;
    }
    // Counts groups, not triangles, unlike the face list path.
    countDraw(gl, groups);
    return 0;
}

// Draws from the cached line index list when arrays are allowed, else from the edge pairs in
// immediate mode. Vertex colours go with the lines; face colours need the faces themselves, drawn
// in outline.
int32_t GShell::glDrawEdges(GglRenderState& gl, bool normalsWanted, bool colorsWanted, bool texCoordsWanted)
{
    const int32_t n = vertices.getCount();
    if (n == 0)
        return 0;
    const bool vertexColors = colorsWanted && hasVertexColors(*this);
    if (!vertexColors && hasFaceColors(*this) && !checkedFaces().isEmpty()) {
        // The faces are drawn with polygons in line mode so that each outline takes its face's
        // colour. applyFillMode must follow, or later passes would be drawn in outline too.
        gl.glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
        drawFacesAs(gl, nullptr, 0, nullptr, static_cast<int32_t>(ColorSource::face), texCoordsWanted, false);
        gl.applyFillMode();
        return 0;
    }

    VertexFeed feed(gl, vertices.data());
    feed.setNormals(normalsWanted ? covering(getNormals(), n) : nullptr, gl.negateNormals);
    if (vertexColors)
        feed.setColors(covering(colors, n), covering(colors, n) != nullptr ? nullptr : covering(colorsRGBA, n));
    const int32_t units = texCoordsWanted ? texUnits(*this, gl) : 0;
    feed.setTexCoords(*this, units);
    ColorMaterialScope colorMaterial(gl, vertexColors);

    if (gl.useVertexArrays && !gl.negateNormals && n <= gl.maxElementsVertices) {
        // This replaces any triangle list in the shared cache; the next face drawing sees the
        // changed primitiveKind and rebuilds. A buffer already uploaded is not affected, as it has
        // its own copy of the indexes.
        buildIndexList(kPrimitiveLineList, false);
        if (indexCount > 0) {
            drawLinePairsArrays(gl, indices.data(), indexCount, n, feed, units);
            countDraw(gl, indexCount / 2);
        }
        return 0;
    }
    // Edges are built on first need and reused while the attribute bit stays set.
    if ((attributes & kAttributeEdgesValid) == 0)
        buildEdges(false);
    // The array holds two entries per edge. Taking the smaller count keeps the loop inside it: an
    // edgeCount of 12 with 20 entries draws 10 edges.
    const int32_t pairs = std::min(edgeCount, edges.getCount() / 2);
    drawLinePairsImmediate(gl, edges.data(), pairs, n, feed);
    countDraw(gl, pairs);
    return 0;
}

// The silhouette depends on the eye point, so its pairs are found anew on every call and kept in a
// local array, leaving the cached index list alone. The eye must be in the shell's own
// coordinates, as glRender passes it.
int32_t GShell::glDrawSilhouette(GglRenderState& gl, const Point3<float>& eye, bool normalsWanted, bool colorsWanted,
                                 bool texCoordsWanted)
{
    const int32_t n = vertices.getCount();
    Array<int32_t> pairs;
    // The result counts single indexes, not edges: fewer than 2 means no line to draw, and the
    // immediate path gets half of it as the pair count.
    const int32_t count = findSilhouetteEdges(eye, gl.drawAllBoundaryEdges, pairs);
    if (n == 0 || count < 2)
        return 0;
    VertexFeed feed(gl, vertices.data());
    feed.setNormals(normalsWanted ? covering(getNormals(), n) : nullptr, gl.negateNormals);
    const bool vertexColors = colorsWanted && hasVertexColors(*this);
    if (vertexColors)
        feed.setColors(covering(colors, n), covering(colors, n) != nullptr ? nullptr : covering(colorsRGBA, n));
    const int32_t units = texCoordsWanted ? texUnits(*this, gl) : 0;
    feed.setTexCoords(*this, units);
    ColorMaterialScope colorMaterial(gl, vertexColors);
    if (gl.useVertexArrays && !gl.negateNormals && n <= gl.maxElementsVertices)
        drawLinePairsArrays(gl, pairs.data(), count, n, feed, units);
    else
        drawLinePairsImmediate(gl, pairs.data(), count / 2, n, feed);
    countDraw(gl, count / 2);
    return 0;
}

// Sends every vertex once, in array order, as one point block, without looking at the face list.
// The normals are taken as stored in the shell, not through getNormals() as in the face and edge
// draws.
int32_t GShell::glDrawPoints(GglRenderState& gl, bool normalsWanted, bool colorsWanted)
{
    const int32_t n = vertices.getCount();
    if (n == 0)
        return 0;
    VertexFeed feed(gl, vertices.data());
    feed.setNormals(normalsWanted ? covering(normals, n) : nullptr, gl.negateNormals);
    const bool vertexColors = colorsWanted && hasVertexColors(*this);
    if (vertexColors)
        feed.setColors(covering(colors, n), covering(colors, n) != nullptr ? nullptr : covering(colorsRGBA, n));
    ColorMaterialScope colorMaterial(gl, vertexColors);
    gl.glBegin(GL_POINTS);
    for (int32_t v = 0; v < n; ++v)
        feed(v);
    gl.glEnd();
    countDraw(gl, 1);
    return 0;
}

// Draws one line per vertex from the point to the point plus length times its normal: point (1, 0,
// 0), normal (0, 0, 1) and length 0.5 end at (1, 0, 0.5). Does nothing unless stored normals cover
// the vertices.
int32_t GShell::glDrawNormals(GglRenderState& gl, float length, bool enable)
{
    const int32_t n = vertices.getCount();
    const Point3<float>* vertexNormals = covering(normals, n);
    if (!enable || vertexNormals == nullptr)
        return 0;
    // Each block holds at most kBlockSize lines, and the inner bound cuts the last one short at n.
    for (int32_t start = 0; start < n; start += kBlockSize) {
        gl.glBegin(GL_LINES);
        for (int32_t v = start; v < std::min(n, start + kBlockSize); ++v) {
            const Point3<float>& p = vertices[v];
            const Point3<float> tip{p.x + length * vertexNormals[v].x, p.y + length * vertexNormals[v].y,
                                    p.z + length * vertexNormals[v].z};
            gl.glVertex3fv(&p.x);
            gl.glVertex3fv(&tip.x);
        }
        gl.glEnd();
    }
    countDraw(gl, n);
    return 0;
}

int32_t GShell::glDrawBBox(GglRenderState& gl)
{
    const BBox& box = boundingBox();
    if (!box.isEmpty())
        gl.drawLine(box.minimum, box.maximum);
    return 0;
}

// Draws from the shell's device buffer, making a new one when there is none, it is no longer
// valid, or a create or refill is pending. False means nothing was drawn and the caller must use
// another path.
bool GShell::drawFromBuffer(GglRenderState& gl)
{
    auto* buffer = dynamic_cast<glRenderBuffer*>(deviceBuffer);
    if (buffer == nullptr || !buffer->isValid() || (pending & (kPendingCreateBuffer | kPendingRefillBuffer)) != 0) {
        // A buffer of its own stays in the state's list until a purge: its GL storage goes now.
        if (buffer != nullptr && buffer->pool == nullptr)
            buffer->releaseResources();
        releaseBuffer();
        auto* created = glRenderBuffer::create(&gl);
        refAssign(deviceBuffer, created);
        // On failure the half-made buffer is dropped again, so deviceBuffer does not keep one
        // without usable contents, and drawFacesAs goes on with client arrays.
        if (glCreateBuffer(gl, *created) != 0) {
            releaseBuffer();
            return false;
        }
        // The upload bound the new buffer while the enabled arrays still point into the one drawn before.
        disableArrays(gl);
        buffer = created;
    }
    glDrawBuffer(gl, *buffer);
    return true;
}

int32_t GShell::glCreateBuffer(GglRenderState& gl, glRenderBuffer& buffer)
{
    const int32_t n = vertices.getCount();
    if (n == 0)
        return -1;
    // Every set the shell declares is uploaded, whatever number of units the current draw uses, so
    // the buffer can serve later draws with other texture settings.
    const int32_t sets = std::min(static_cast<int32_t>(texCoordSetCount), static_cast<int32_t>(kMaxTexCoordSets));
    const Point3<float>* setData[kMaxTexCoordSets] = {};
    const Point3<float>* last = vertices.data();
    // A set without data repeats the last one that has it, or the positions, as
    // VertexFeed::setTexCoords does; buffer and client arrays thus show the same coordinates.
    for (int32_t set = 0; set < sets; ++set) {
        if (const Point3<float>* data = covering(texCoords[set], n))
            last = data;
        setData[set] = last;
    }
    const BufferSource source{n, vertices.data(), covering(getNormals(), n), covering(colors, n), setData, sets};
    return uploadBuffer(gl, buffer, source);
}

// Interleaves the vertex data into a buffer object and stores the triangle indexes beside it, in a
// shared pool where one fits, else in storage of its own. Returns 0, or -1 when there is nothing
// to upload or an allocation or mapping fails.
int32_t GShell::uploadBuffer(GglRenderState& gl, glRenderBuffer& buffer, const BufferSource& source)
{
    const int32_t n = source.count;
    if (n <= 0)
        return -1;
    buffer.renderState = &gl;
    // The layout is reset first because addElement appends to it. Positions, normals and one
    // texture set give three elements of 12 bytes each and the mask 0x1 | 0x4 | 0x100 = 0x105.
    buffer.elementCount = 0;
    buffer.stride = 0;
    buffer.attributeMask = 0x1;
    buffer.addElement(3, GL_FLOAT, glRenderBuffer::kUsagePosition);
    if (source.normals != nullptr) {
        buffer.addElement(3, GL_FLOAT, glRenderBuffer::kUsageNormal);
        buffer.attributeMask |= 0x4;
    }
    if (source.colors != nullptr) {
        buffer.addElement(3, GL_FLOAT, glRenderBuffer::kUsageColor);
        buffer.attributeMask |= 0x8;
    }
    for (int32_t set = 0; set < source.setCount; ++set) {
        buffer.addElement(3, GL_FLOAT, glRenderBuffer::kUsageTexCoord + set);
        buffer.attributeMask |= 0x100u << set;
    }
    if (indices.isEmpty() || primitiveKind != kPrimitiveTriangleList)
        buildIndexList(kPrimitiveTriangleList, false);
    if (indices.isEmpty())
        return -1;
    // The sizes are worked out in 64 bits because the buffer stores them in 32: a stride of 36
    // with 70 million vertices needs 2,520,000,000 bytes, above INT32_MAX, and is refused.
    const int64_t dataSize = static_cast<int64_t>(buffer.stride) * n;
    const int64_t indexBytes = 4 * static_cast<int64_t>(indexCount);
    if (dataSize > INT32_MAX || indexBytes > INT32_MAX)
        return -1;
    buffer.dataSize = static_cast<int32_t>(dataSize);
    buffer.usageHint = GL_STATIC_DRAW;

    int32_t vertexAt = 0;
    int32_t indexAt = 0;
    // The attribute mask is part of the search because all buffers in a pool share one vertex
    // layout. vertexAt and indexAt receive byte offsets of the ranges taken for this buffer.
    glRenderBuffer* pool = gl.findPool(buffer.attributeMask, buffer.dataSize, static_cast<int32_t>(indexBytes),
                                       vertexAt, indexAt);
    if (pool == nullptr) {
        uint32_t name = 0;
        // Only this call's errors count below.
        for (int32_t i = 0; i < 16 && gl.glGetError() != GL_NO_ERROR; ++i) {
        }
        const int32_t poolBytes = std::max(buffer.dataSize, glRenderBuffer::kPoolVertexBytes);
        gl.glGenBuffersARB(1, &name);
        gl.bindArrayBuffer(name);
        gl.glBufferDataARB(GL_ARRAY_BUFFER, poolBytes, nullptr, GL_STATIC_DRAW);
        // Data that would fill the whole pool, or has too many indexes for the pool's index
        // storage, gets a buffer of its own, as there would be nothing to share.
        bool shared = buffer.dataSize < glRenderBuffer::kPoolVertexBytes &&
                      indexBytes <= glRenderBuffer::kPoolIndexBytes;
        // If pool-sized storage does not fit in memory, a second attempt asks for just the bytes
        // this shell needs and gives up sharing. A further error unbinds and deletes the name, so
        // it does not leak.
        if (gl.glGetError() == GL_OUT_OF_MEMORY) {
            gl.glBufferDataARB(GL_ARRAY_BUFFER, buffer.dataSize, nullptr, GL_STATIC_DRAW);
            shared = false;
            if (gl.glGetError() != 0) {
                gl.bindArrayBuffer(0);
                gl.deleteBuffer(name);
                return -1;
            }
        }
        if (shared) {
            pool = glRenderBuffer::create(&gl);
            pool->isPool = true;
            pool->vertexBuffer = name;
            pool->stride = buffer.stride;
            pool->attributeMask = buffer.attributeMask;
            pool->dataSize = poolBytes;
            // A new pool starts as one free range over each of its storages. Registering it with
            // the state lets later shells find it, and takeRanges then cuts out this shell's part.
            pool->freeVertexRanges.push_back({0, poolBytes});
            pool->freeIndexRanges.push_back({0, glRenderBuffer::kPoolIndexBytes});
            gl.addRenderBuffer(pool);
            pool->takeRanges(buffer.dataSize, static_cast<int32_t>(indexBytes), vertexAt, indexAt);
        } else {
            buffer.vertexBuffer = name;
        }
    }

    const uint32_t vertexName = pool != nullptr ? pool->vertexBuffer : buffer.vertexBuffer;
    gl.bindArrayBuffer(vertexName);
    auto* mapped = static_cast<uint8_t*>(gl.glMapBufferARB(GL_ARRAY_BUFFER, GL_WRITE_ONLY));
    if (mapped == nullptr) {
        // The ranges were already taken from the pool, but the buffer does not point to the pool
        // yet, so they have to be given back by hand.
        if (pool != nullptr) {
            glRenderBuffer::giveRange(pool->freeVertexRanges, vertexAt, buffer.dataSize);
            glRenderBuffer::giveRange(pool->freeIndexRanges, indexAt, static_cast<int32_t>(indexBytes));
        }
        return -1;
    }
    uint8_t* out = mapped + vertexAt;
    // Each pass writes one attribute for all n vertices, stepping by the stride. With stride 24
    // and normals at offset 12, the normal of vertex 2 lands at byte 60 of this shell's range.
    for (int32_t e = 0; e < buffer.elementCount; ++e) {
        const glRenderBuffer::Element& element = buffer.elements[e];
        const Point3<float>* data = source.positions;
        if (element.usage == glRenderBuffer::kUsageNormal)
            data = source.normals;
        else if (element.usage == glRenderBuffer::kUsageColor)
            data = source.colors;
        else if (element.usage >= glRenderBuffer::kUsageTexCoord)
            data = source.sets[element.usage - glRenderBuffer::kUsageTexCoord];
        GglArrayDescription description;
        description.count = element.components;
        description.type = element.type;
        // The pointer field carries the byte offset inside a vertex, not an address.
        description.pointer = reinterpret_cast<const void*>(static_cast<uintptr_t>(element.offset));
        GglRenderState::copyVertices(description, out, buffer.stride, n, data);
    }
    // OpenGL does not allow drawing from a buffer that is still mapped, so it is unmapped before
    // anything else uses it.
    gl.glUnmapBufferARB(GL_ARRAY_BUFFER);

    // The buffer keeps its own count because the shell's index list may later be replaced by line
    // pairs.
    buffer.indexCount = indexCount;
    if (pool != nullptr) {
        refAssign(buffer.pool, pool);
        buffer.vertexOffset = vertexAt;
        buffer.indexOffset = indexAt;
        // Buffers in a pool are drawn with the same arrays, so indexes are raised by the number of
        // vertices lying before this shell. With vertexAt 3600 and stride 36 the shift is 100, and
        // index 5 becomes 105. This needs vertexAt to be a multiple of the stride, which the
        // common layout provides.
        const int32_t shift = vertexAt / buffer.stride;
        // The pool's index storage is created when the first shell reaches this point, at full
        // pool size, and is shared from then on.
        if (pool->elementBuffer == 0) {
            gl.glGenBuffersARB(1, &pool->elementBuffer);
            gl.bindElementBuffer(pool->elementBuffer);
            gl.glBufferDataARB(GL_ELEMENT_ARRAY_BUFFER, glRenderBuffer::kPoolIndexBytes, nullptr, GL_STATIC_DRAW);
        }
        gl.bindElementBuffer(pool->elementBuffer);
        auto* indexOut = static_cast<uint8_t*>(gl.glMapBufferARB(GL_ELEMENT_ARRAY_BUFFER, GL_WRITE_ONLY));
        if (indexOut == nullptr) {
            // The buffer now records its pool and both offsets, so cleanup goes through the buffer
            // itself instead of returning the ranges by hand.
            buffer.releaseResources();
            return -1;
        }
        auto* target = reinterpret_cast<uint32_t*>(indexOut + indexAt);
        int32_t lowest = INT32_MAX;
        int32_t highest = 0;
        for (int32_t i = 0; i < indexCount; ++i) {
            const int32_t shifted = indices[i] + shift;
            target[i] = static_cast<uint32_t>(shifted);
            lowest = std::min(lowest, shifted);
            highest = std::max(highest, shifted);
        }
        gl.glUnmapBufferARB(GL_ELEMENT_ARRAY_BUFFER);
        // The bounds are those of the shifted indexes; glDrawBuffer passes maxIndex as the end of
        // its ranged draw.
        buffer.minIndex = lowest;
        buffer.maxIndex = highest;
    } else {
        // In storage of its own the vertices start at 0, so the indexes are uploaded unshifted and
        // straight from the shell's list.
        gl.glGenBuffersARB(1, &buffer.elementBuffer);
        gl.bindElementBuffer(buffer.elementBuffer);
        gl.glBufferDataARB(GL_ELEMENT_ARRAY_BUFFER, indexBytes, indices.data(), GL_STATIC_DRAW);
        buffer.minIndex = 0;
        buffer.maxIndex = n - 1;
        gl.addRenderBuffer(&buffer);
    }
    buffer.primitive = GL_TRIANGLES;
    buffer.indexType = GL_UNSIGNED_INT;
    return 0;
}

// Reports failure and changes nothing. A pending refill is handled in drawFromBuffer, which
// replaces the buffer.
int32_t GShell::glUpdateBuffer(GglRenderState&, glRenderBuffer&)
{
    return -1;
}

int32_t GShell::glDrawBuffer(GglRenderState& gl, glRenderBuffer& buffer)
{
    const glRenderBuffer* pool = buffer.pool;
    const uint32_t vertexName = pool != nullptr ? pool->vertexBuffer : buffer.vertexBuffer;
    const uint32_t elementName = pool != nullptr ? pool->elementBuffer : buffer.elementBuffer;
    // Arrays stay enabled after a buffer draw, so shells that follow each other from one pool need
    // no new setup. They are set again when bindArrayBuffer returns true or when no client arrays
    // are enabled, as after a client array draw.
    if (gl.bindArrayBuffer(vertexName) || gl.enabledClientArrays == 0)
        gl.setBufferArrays(buffer);
    gl.bindElementBuffer(elementName);
    // With an element buffer bound, the index pointer is a byte offset into it: the shell's range
    // in a pool, or 0 in a buffer of its own.
    const uintptr_t indexStart = pool != nullptr ? static_cast<uintptr_t>(buffer.indexOffset) : 0;
    const auto* offset = reinterpret_cast<const void*>(indexStart);
    gl.drawRangeElements(buffer.primitive, static_cast<uint32_t>(buffer.maxIndex), buffer.indexCount, buffer.indexType,
                         offset);
    countDraw(gl, buffer.indexCount / 3);
    return 0;
}

int32_t GShell::glReleaseBuffer(GglRenderState&, glRenderBuffer& buffer)
{
    buffer.releaseResources();
    return 0;
}

// Grids: one quad strip per pair of rows while the face list is empty.
int32_t GMesh::glDrawFaces(GglRenderState& gl, bool faceNormalsWanted, bool vertexNormalsWanted, bool colorsWanted,
                           bool texCoordsWanted)
{
    if (!faces.isEmpty())
        return GShell::glDrawFaces(gl, faceNormalsWanted, vertexNormalsWanted, colorsWanted, texCoordsWanted);
    // With no face list the faces follow from the grid itself, vertex (r, c) being r * columns +
    // c. Fewer than two rows or columns enclose no quad.
    const int32_t columns = getColumns();
    const int32_t rows = coveredRows();
    const int32_t n = vertices.getCount();
    if (columns < 2 || rows < 2)
        return 0;
    const PointArray* faceNormalArray = faceNormalsWanted ? &getFaceNormals() : nullptr;
    const Point3<float>* faceNormalData =
        faceNormalArray != nullptr && !faceNormalArray->isEmpty() ? faceNormalArray->data() : nullptr;
    const int32_t faceNormalCount = faceNormalArray != nullptr ? faceNormalArray->getCount() : 0;
    const bool vertexColors = colorsWanted && hasVertexColors(*this);
    const bool perFace = colorsWanted && !vertexColors && hasFaceColors(*this);

    VertexFeed feed(gl, vertices.data());
    feed.setNormals(vertexNormalsWanted ? covering(getNormals(), n) : nullptr, gl.negateNormals);
    if (vertexColors)
        feed.setColors(covering(colors, n), covering(colors, n) != nullptr ? nullptr : covering(colorsRGBA, n));
    feed.setTexCoords(*this, texCoordsWanted ? texUnits(*this, gl) : 0);
    ColorMaterialScope colorMaterial(gl, vertexColors || perFace);
    for (int32_t r = 0; r + 1 < rows; ++r) {
        gl.glBegin(GL_QUAD_STRIP);
        for (int32_t c = 0; c < columns; ++c) {
            feed((r + 1) * columns + c);
            // The data for a quad goes out between the two vertices of its right-hand column,
            // since flat shading takes a quad strip's colour from the last vertex of each quad.
            // With 4 columns, row 1 and column 2 give face 1 * 3 + 2 - 1 = 4.
            if (c > 0)
                issueFaceData(gl, *this, r * (columns - 1) + c - 1, faceNormalData, faceNormalCount, perFace);
            feed(r * columns + c);
        }
        gl.glEnd();
    }
    countDraw(gl, (rows - 1) * (columns - 1));
    return 0;
}

int32_t GMesh::glDrawEdges(GglRenderState& gl, bool normalsWanted, bool colorsWanted, bool texCoordsWanted)
{
    if (!faces.isEmpty())
        return GShell::glDrawEdges(gl, normalsWanted, colorsWanted, texCoordsWanted);
    const int32_t columns = getColumns();
    const int32_t rows = coveredRows();
    const int32_t n = vertices.getCount();
    // A single row or column is enough here, unlike for the faces, because each row is drawn as a
    // line strip of its own.
    if (columns < 1 || rows < 1)
        return 0;
    const bool vertexColors = colorsWanted && hasVertexColors(*this);
    if (!vertexColors && hasFaceColors(*this)) {
        gl.glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
        // Goes back through the grid's own face drawing with colours on and polygons in line mode;
        // applyFillMode then restores the state's mode for the passes after it.
        glDrawFaces(gl, false, false, true, texCoordsWanted);
        gl.applyFillMode();
        return 0;
    }
    VertexFeed feed(gl, vertices.data());
    feed.setNormals(normalsWanted ? covering(getNormals(), n) : nullptr, gl.negateNormals);
    if (vertexColors)
        feed.setColors(covering(colors, n), covering(colors, n) != nullptr ? nullptr : covering(colorsRGBA, n));
    feed.setTexCoords(*this, texCoordsWanted ? texUnits(*this, gl) : 0);
    ColorMaterialScope colorMaterial(gl, vertexColors);
    for (int32_t r = 0; r < rows; ++r) {
        gl.glBegin(GL_LINE_STRIP);
        for (int32_t c = 0; c < columns; ++c)
            feed(r * columns + c);
        gl.glEnd();
    }
    countDraw(gl, rows);
    return 0;
}

// drawLinePass picks the data to send and calls back into glDrawFaces, which for this class draws
// lines. Stored normals count only when they cover the vertices; none are computed for the
// purpose.
int32_t GPolyline::glRender(GGeometryTraversal&, GRenderState& renderState)
{
    auto* gl = dynamic_cast<GglRenderState*>(&renderState);
    if (gl == nullptr)
        return -1;
    const bool haveNormals = covering(normals, vertices.getCount()) != nullptr;
    drawLinePass(*this, *gl, haveNormals, [&](bool faceNormalsWanted, bool vertexNormalsWanted, bool colorsWanted,
                                              bool tex) {
        glDrawFaces(*gl, faceNormalsWanted, vertexNormalsWanted, colorsWanted, tex);
    });
    drawTrailingPasses(*this, *gl);
    pending &= ~(kPendingCreateBuffer | kPendingRefillBuffer);
    return 0;
}

int32_t GPolyline::glDrawFaces(GglRenderState& gl, bool faceNormalsWanted, bool vertexNormalsWanted, bool colorsWanted,
                               bool texCoordsWanted)
{
    const int32_t n = vertices.getCount();
    if (n == 0)
        return 0;
    const Array<int32_t>& list = checkedFaces();
    const PointArray* faceNormalArray = faceNormalsWanted && !faceNormals.isEmpty() ? &faceNormals : nullptr;
    const Point3<float>* faceNormalData = faceNormalArray != nullptr ? faceNormalArray->data() : nullptr;
    const int32_t faceNormalCount = faceNormalArray != nullptr ? faceNormalArray->getCount() : 0;
    const bool vertexColors = colorsWanted && hasVertexColors(*this);
    const bool perFace = colorsWanted && !vertexColors && hasFaceColors(*this);

    VertexFeed feed(gl, vertices.data());
    feed.setNormals(vertexNormalsWanted ? covering(normals, n) : nullptr, gl.negateNormals);
    if (vertexColors)
        feed.setColors(covering(colors, n), covering(colors, n) != nullptr ? nullptr : covering(colorsRGBA, n));
    const int32_t units = texCoordsWanted ? texUnits(*this, gl) : 0;
    feed.setTexCoords(*this, units);
    ColorMaterialScope colorMaterial(gl, vertexColors || perFace);

    // Tells whether any entry of the face list has vertices. If none has, the vertex array itself
    // is taken as one polyline in storage order.
    bool anyFace = false;
    forEachFace(list.data(), list.getCount(), [&](int32_t count, const int32_t*, int32_t) {
        anyFace = anyFace || magnitude(count) > 0;
    });
    if (!anyFace) {
        // One strip over all vertices, restarted on the last vertex so the line stays joined.
        for (int32_t start = 0;; start += kBlockSize - 1) {
            // With a kBlockSize of 4 and 10 vertices the strips cover 0 to 3, 3 to 6 and 6 to 9.
            // Stepping by a full block would leave a gap between 3 and 4.
            const int32_t end = std::min(n, start + kBlockSize);
            gl.glBegin(GL_LINE_STRIP);
            for (int32_t v = start; v < end; ++v)
                feed(v);
            gl.glEnd();
            // Tested after drawing, so the loop ends as soon as the last vertex is out and does
            // not add a strip holding that vertex alone.
            if (end >= n)
                break;
        }
        countDraw(gl, 1);
        return 0;
    }
    if (gl.useVertexArrays && !perFace && faceNormalData == nullptr && !gl.negateNormals &&
        n <= gl.maxElementsVertices) {
        // Separate line pairs let all polylines go out in one draw. Face colours and face normals
        // rule this out because they change from one polyline to the next.
        buildIndexList(kPrimitiveLineList, false);
        if (indexCount > 0) {
            drawLinePairsArrays(gl, indices.data(), indexCount, n, feed, units);
            countDraw(gl, indexCount / 2);
        }
        return 0;
    }
    int32_t strips = 0;
    forEachFace(list.data(), list.getCount(), [&](int32_t count, const int32_t* v, int32_t f) {
        // Entries with no vertices or a negative count are skipped, so they neither open a strip
        // nor add to the count.
        if (count <= 0)
            return;
        gl.glBegin(GL_LINE_STRIP);
        issueFaceData(gl, *this, f, faceNormalData, faceNormalCount, perFace);
        for (int32_t i = 0; i < count; ++i)
            feed(v[i]);
        gl.glEnd();
        ++strips;
    });
    countDraw(gl, strips);
    return 0;
}

// Takes the same route as the polyline: drawLinePass chooses the data and calls back, the trailing
// passes follow, and the pending buffer flags are cleared last. No buffer is made on this path.
int32_t GPoints::glRender(GGeometryTraversal&, GRenderState& renderState)
{
    auto* gl = dynamic_cast<GglRenderState*>(&renderState);
    if (gl == nullptr)
        return -1;
    const bool haveNormals = covering(normals, vertices.getCount()) != nullptr;
    drawLinePass(*this, *gl, haveNormals, [&](bool faceNormalsWanted, bool vertexNormalsWanted, bool colorsWanted,
                                              bool tex) {
        glDrawFaces(*gl, faceNormalsWanted, vertexNormalsWanted, colorsWanted, tex);
    });
    drawTrailingPasses(*this, *gl);
    pending &= ~(kPendingCreateBuffer | kPendingRefillBuffer);
    return 0;
}

// Points have no use for face normals or texture coordinates, so those two requests are ignored
// and the rest goes to glDrawPoints.
int32_t GPoints::glDrawFaces(GglRenderState& gl, bool, bool vertexNormalsWanted, bool colorsWanted, bool)
{
    return glDrawPoints(gl, vertexNormalsWanted, colorsWanted);
}
