// GShellI and GPolylineI drawn through the OpenGL render state: always in immediate mode, every
// per-vertex value fetched through the vertex's tuple.

#include <algorithm>

#include "geometry/GFaceLists.h"
#include "geometry/GPolylineI.h"
#include "geometry/GShellGlSupport.h"
#include "geometry/GShellI.h"
#include "out/video/GglRenderState.h"
#include "out/video/glRenderBuffer.h"
#include "traversal/GGeometryTraversal.h"

namespace {

using namespace shellgl;

bool inside(int32_t index, int32_t count)
{
    return index >= 0 && index < count;
}

// Tests only that a colour array has entries; whether a tuple's colour index falls inside it is
// checked when the tuple is issued.
bool hasTupleColors(const GShellI& shell)
{
    return !shell.colors.isEmpty() || !shell.colorsRGBA.isEmpty();
}

// One texture unit's source: a set read at the tuple's texture index, or at its coordinate index (a set a
// generator fills, or the positions standing in for a missing set).
struct UnitSource {
    const Point3<float>* data = nullptr;
    int32_t count = 0;
    bool byCoordinate = false;
};

// Issues one tuple with the data chosen for a draw: colour, texture coordinates per unit, normal, position.
// Component indexes outside their arrays send nothing for that component (the origin for a position, so
// that a block keeps its vertex count).
class TupleFeed {
public:
    // Keeps references and, after the setters, pointers into the shell's arrays, so the shell must
    // outlive the feed and its arrays must not be resized while it is in use. Without setter calls
    // the feed sends positions alone.
    TupleFeed(GglRenderState& gl, const GShellI& shell) : gl_(gl), shell_(shell) {}

    void setNormals(const PointArray* normals, bool negate)
    {
        // An empty array becomes null here, so issuing a tuple needs a single pointer test before
        // its index check.
        normals_ = normals != nullptr && !normals->isEmpty() ? normals : nullptr;
        negate_ = negate;
    }
    void setColors(bool on)
    {
        // RGB colours win over RGBA ones, and at most one of the two flags is set.
        rgb_ = on && !shell_.colors.isEmpty();
        rgba_ = on && !rgb_ && !shell_.colorsRGBA.isEmpty();
    }
    // Unit i takes set i, else the last set before it with data, else the positions.
    void setTexCoords(int32_t units)
    {
        // The clamp keeps u inside sources_ and the shell's texCoords, whatever unit count the
        // render state gives.
        units_ = std::clamp(units, 0, static_cast<int32_t>(GShell::kMaxTexCoordSets));
        UnitSource last{shell_.vertices.data(), shell_.vertices.getCount(), true};
        for (int32_t u = 0; u < units_; ++u) {
            const PointArray& set = shell_.texCoords[u];
            // With data in sets 0 and 2 and four units, units 0 and 1 read set 0 and units 2 and 3
            // read set 2; had set 0 been empty, units 0 and 1 would read the positions by
            // coordinate index.
            if (!set.isEmpty())
                last = {set.data(), set.getCount(), shell_.texCoordGenerators[u] != nullptr};
            sources_[u] = last;
        }
    }

    // The position goes last because glVertex emits the vertex with whatever colour, texture
    // coordinates and normal are current at that moment. A component that is skipped therefore
    // keeps the value an earlier call left in the GL state.
    void operator()(int32_t t) const
    {
        // A tuple number outside the array still emits a vertex; dropping it would shift the
        // pairing of a GL_LINES block or the grouping of a GL_TRIANGLES block.
        if (!inside(t, shell_.tuples.getCount())) {
            vertexAtOrigin();
            return;
        }
        const ShellVertexIndexRecord& r = shell_.tuples[t];
        if (rgb_ && inside(r.color, shell_.colors.getCount()))
            gl_.color3fvWithAlpha(&shell_.colors[r.color].x);
        else if (rgba_ && inside(r.color, shell_.colorsRGBA.getCount()))
            gl_.glColor4fv(&shell_.colorsRGBA[r.color].x);
        for (int32_t u = 0; u < units_; ++u) {
            const UnitSource& source = sources_[u];
            const int32_t k = source.byCoordinate ? r.vertex : r.texCoord;
            if (!inside(k, source.count))
                continue;
            // Unit 0 goes through the plain texture call, which sets the same state as a
            // multitexture call on GL_TEXTURE0; the units above it need the multitexture entry
            // point.
            if (u == 0)
                gl_.glTexCoord3fv(&source.data[k].x);
            else
                gl_.glMultiTexCoord3fvARB(GL_TEXTURE0 + static_cast<uint32_t>(u), &source.data[k].x);
        }
        if (normals_ != nullptr && inside(r.normal, normals_->getCount())) {
            if (negate_)
                gl_.normal3fvNegated(&(*normals_)[r.normal].x);
            else
                gl_.glNormal3fv(&(*normals_)[r.normal].x);
        }
        if (inside(r.vertex, shell_.vertices.getCount()))
            gl_.glVertex3fv(&shell_.vertices[r.vertex].x);
        else
            vertexAtOrigin();
    }

private:
    void vertexAtOrigin() const
    {
        const float origin[3] = {0.0f, 0.0f, 0.0f};
        gl_.glVertex3fv(origin);
    }

    GglRenderState& gl_;
    const GShellI& shell_;
    const PointArray* normals_ = nullptr;
    bool negate_ = false;
    bool rgb_ = false;
    bool rgba_ = false;
    int32_t units_ = 0;
    UnitSource sources_[GShell::kMaxTexCoordSets];
};

// GL_LINES over tuple pairs, restarted after every kBlockSize lines.
void drawTuplePairs(GglRenderState& gl, const int32_t* pairs, int32_t pairCount, const TupleFeed& feed)
{
    // Expects 2 * pairCount entries in pairs. Each line sends both of its ends, so a block can
    // stop after any pair without losing a connection.
    for (int32_t start = 0; start < pairCount; start += kBlockSize) {
        gl.glBegin(GL_LINES);
        for (int32_t e = start; e < std::min(pairCount, start + kBlockSize); ++e) {
            feed(pairs[2 * e]);
            feed(pairs[2 * e + 1]);
        }
        gl.glEnd();
    }
}

// The faces with face normals (when given), the feed's per-tuple data and, with perFaceColors, each outer
// face's colour: count-3 faces gathered into GL_TRIANGLES blocks, every other face and hole a GL_POLYGON.
int32_t drawTupleFaces(GglRenderState& gl, const GShellI& shell, const Array<int32_t>& list,
                       const PointArray* faceNormals, bool perFaceColors, const TupleFeed& feed)
{
    // Consecutive triangles share one glBegin, and triangleBlock tells whether that block is still
    // open from an earlier face. The test is on count == 3 exactly, so a triangular hole (-3) is
    // not gathered but goes out as a polygon of its own.
    const Point3<float>* faceNormalData = faceNormals != nullptr ? faceNormals->data() : nullptr;
    const int32_t faceNormalCount = faceNormals != nullptr ? faceNormals->getCount() : 0;
    bool triangleBlock = false;
    int32_t faces = 0;
    forEachFace(list.data(), list.getCount(), [&](int32_t count, const int32_t* v, int32_t f) {
        if (count == 3) {
            if (!triangleBlock) {
                gl.glBegin(GL_TRIANGLES);
                triangleBlock = true;
            }
        } else {
            // The open triangle block has to end first, because glBegin may not be called between
            // glBegin and glEnd.
            if (triangleBlock) {
                gl.glEnd();
                triangleBlock = false;
            }
            gl.glBegin(GL_POLYGON);
        }
        // Sent ahead of the corners, so the face's normal and colour are current for its vertices
        // unless the feed sends values per tuple, which then replace them.
        issueFaceData(gl, shell, f, faceNormalData, faceNormalCount, perFaceColors);
        for (int32_t i = 0; i < magnitude(count); ++i)
            feed(v[i]);
        if (count != 3)
            gl.glEnd();
        // Holes are drawn but not counted, so the statistics tell outer faces.
        if (count >= 0)
            ++faces;
    });
    // A list whose last face is a triangle leaves its block open.
    if (triangleBlock)
        gl.glEnd();
    countDraw(gl, faces);
    return 0;
}

}  // namespace

// Colours per tuple take precedence over colours per face; the latter are used only when the shell
// has no tuple colours. Face normals and tuple normals may both be asked for, in which case the
// feed's normal comes later and wins at each vertex that has one.
int32_t GShellI::glDrawFaces(GglRenderState& gl, bool faceNormalsWanted, bool vertexNormalsWanted, bool colorsWanted,
                             bool texCoordsWanted)
{
    const Array<int32_t>& list = checkedFaces();
    if (tuples.isEmpty() || list.isEmpty())
        return 0;
    const PointArray* faceNormalArray = nullptr;
    if (faceNormalsWanted && !getFaceNormals().isEmpty())
        faceNormalArray = &faceNormals;
    const bool vertexColors = colorsWanted && hasTupleColors(*this);
    const bool perFace = colorsWanted && !vertexColors && hasFaceColors(*this);

    TupleFeed feed(gl, *this);
    feed.setNormals(vertexNormalsWanted ? &getNormals() : nullptr, gl.negateNormals);
    feed.setColors(vertexColors);
    feed.setTexCoords(texCoordsWanted ? texUnits(*this, gl) : 0);
    // Lives until the function returns, so that it covers the whole draw.
    ColorMaterialScope colorMaterial(gl, vertexColors || perFace);
    return drawTupleFaces(gl, *this, list, faceNormalArray, perFace, feed);
}

// Works in one of two ways. When face colours exist and tuple colours are not in use, the faces
// themselves are drawn in line mode, so each outline takes its face's colour. Otherwise the edge
// list is drawn as separate lines with data per tuple, and it is built first if it is not valid.
int32_t GShellI::glDrawEdges(GglRenderState& gl, bool normalsWanted, bool colorsWanted, bool texCoordsWanted)
{
    if (tuples.isEmpty())
        return 0;
    const bool vertexColors = colorsWanted && hasTupleColors(*this);
    const Array<int32_t>& list = checkedFaces();
    if (!vertexColors && hasFaceColors(*this) && !list.isEmpty()) {
        // This mode stays in the GL state until applyFillMode below, so no return may come between
        // the two.
        gl.glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
        TupleFeed feed(gl, *this);
        feed.setTexCoords(texCoordsWanted ? texUnits(*this, gl) : 0);
        {
            // The inner block ends this scope before the fill mode is put back.
            ColorMaterialScope colorMaterial(gl, true);
            drawTupleFaces(gl, *this, list, nullptr, true, feed);
        }
        gl.applyFillMode();
        return 0;
    }
    if ((attributes & kAttributeEdgesValid) == 0)
        buildEdges(false);
    // Bounded by what the array really holds, two tuple numbers per edge, so a larger edgeCount
    // cannot lead the draw past its end.
    const int32_t pairs = std::min(edgeCount, edges.getCount() / 2);
    if (pairs <= 0)
        return 0;
    TupleFeed feed(gl, *this);
    feed.setNormals(normalsWanted ? &getNormals() : nullptr, gl.negateNormals);
    feed.setColors(vertexColors);
    const int32_t units = std::min(static_cast<int32_t>(texCoordSetCount), gl.textureUnitsInUse);
    feed.setTexCoords(texCoordsWanted ? units : 0);
    ColorMaterialScope colorMaterial(gl, vertexColors);
    drawTuplePairs(gl, edges.data(), pairs, feed);
    countDraw(gl, pairs);
    return 0;
}

int32_t GShellI::glDrawSilhouette(GglRenderState& gl, const Point3<float>& eye, bool normalsWanted,
                                  bool colorsWanted, bool texCoordsWanted)
{
    Array<int32_t> pairs;
    // The count is of tuple numbers rather than edges: 14 entries make 7 lines, and fewer than 2
    // make none.
    const int32_t count = findSilhouetteEdges(eye, gl.drawAllBoundaryEdges, pairs);
    if (tuples.isEmpty() || count < 2)
        return 0;
    const bool vertexColors = colorsWanted && hasTupleColors(*this);
    TupleFeed feed(gl, *this);
    feed.setNormals(normalsWanted ? &getNormals() : nullptr, gl.negateNormals);
    feed.setColors(vertexColors);
    feed.setTexCoords(texCoordsWanted ? texUnits(*this, gl) : 0);
    ColorMaterialScope colorMaterial(gl, vertexColors);
    drawTuplePairs(gl, pairs.data(), count / 2, feed);
    countDraw(gl, count / 2);
    return 0;
}

// Sends one point per tuple, so a position used by three tuples is drawn three times, each with
// that tuple's colour and normal. The stored normals are used as they are, without asking
// getNormals for them, and no texture coordinates are sent.
int32_t GShellI::glDrawPoints(GglRenderState& gl, bool normalsWanted, bool colorsWanted)
{
    const int32_t n = tuples.getCount();
    if (n == 0)
        return 0;
    const bool vertexColors = colorsWanted && hasTupleColors(*this);
    TupleFeed feed(gl, *this);
    feed.setNormals(normalsWanted ? &normals : nullptr, gl.negateNormals);
    feed.setColors(vertexColors);
    ColorMaterialScope colorMaterial(gl, vertexColors);
    gl.glBegin(GL_POINTS);
    for (int32_t t = 0; t < n; ++t)
        feed(t);
    gl.glEnd();
    countDraw(gl, 1);
    return 0;
}

// Draws a line from each tuple's position along its normal. At position (1, 2, 3) with normal (0,
// 0, 1) and length 0.5 the line ends at (1, 2, 3.5). Tuples that share both indexes draw the same
// line again.
int32_t GShellI::glDrawNormals(GglRenderState& gl, float length, bool enable)
{
    const int32_t n = tuples.getCount();
    if (!enable || normals.isEmpty())
        return 0;
    int32_t inBlock = 0;
    for (int32_t t = 0; t < n; ++t) {
        const ShellVertexIndexRecord& r = tuples[t];
        if (!inside(r.vertex, vertices.getCount()) || !inside(r.normal, normals.getCount()))
            continue;
        // Blocks are opened only when a line is about to be sent, so skipped tuples cannot leave
        // an empty block, and the test after the loop closes a partly filled one.
        if (inBlock == 0)
            gl.glBegin(GL_LINES);
        const Point3<float>& p = vertices[r.vertex];
        const Point3<float> tip = p + normals[r.normal] * length;
        gl.glVertex3fv(&p.x);
        gl.glVertex3fv(&tip.x);
        if (++inBlock == kBlockSize) {
            gl.glEnd();
            inBlock = 0;
        }
    }
    if (inBlock > 0)
        gl.glEnd();
    countDraw(gl, n);
    return 0;
}

// Spreads the separately indexed arrays out to one entry per tuple, because a device vertex has a
// single index for its position, normal, colour and texture coordinates. Face-list entries then
// serve as vertex numbers unchanged. Components with stray indexes become zero, and -1 means there
// were no tuples to send.
int32_t GShellI::glCreateBuffer(GglRenderState& gl, glRenderBuffer& buffer)
{
    const int32_t n = tuples.getCount();
    if (n == 0)
        return -1;
    const PointArray& tupleNormals = getNormals();
    const bool withNormals = !tupleNormals.isEmpty();
    const bool withColors = !colors.isEmpty();
    const int32_t sets = std::min(static_cast<int32_t>(texCoordSetCount), static_cast<int32_t>(kMaxTexCoordSets));

    // One record per tuple, in tuple order; a set without data repeats the last earlier set, or the
    // positions, as the immediate path does.
    PointArray positions(n);
    // Left empty when the shell has no such data, and then passed on as null.
    PointArray expandedNormals(withNormals ? n : 0);
    PointArray expandedColors(withColors ? n : 0);
    PointArray expandedSets[kMaxTexCoordSets];
    const Point3<float>* setData[kMaxTexCoordSets] = {};
    int32_t sourceSet = -1;
    for (int32_t set = 0; set < sets; ++set) {
        if (!texCoords[set].isEmpty())
            sourceSet = set;
        if (sourceSet == set)
            expandedSets[set].resize(n, true);
        // Pointers are taken before the arrays are filled, so no resize may follow this loop. With
        // data in set 1 alone out of three sets, set 0 points to the positions and sets 1 and 2
        // share one expanded array.
        setData[set] = sourceSet >= 0 ? expandedSets[sourceSet].data() : positions.data();
    }
    // The sign is applied to the expanded copy; the shell's own normals stay as they are.
    const float normalSign = gl.negateNormals ? -1.0f : 1.0f;
    for (int32_t t = 0; t < n; ++t) {
        const ShellVertexIndexRecord& r = tuples[t];
        positions.writableData()[t] = inside(r.vertex, vertices.getCount()) ? vertices[r.vertex] : Point3<float>{};
        if (withNormals) {
            expandedNormals.writableData()[t] =
                inside(r.normal, tupleNormals.getCount()) ? tupleNormals[r.normal] * normalSign : Point3<float>{};
        }
        if (withColors)
            expandedColors.writableData()[t] = inside(r.color, colors.getCount()) ? colors[r.color] : Point3<float>{};
        for (int32_t set = 0; set < sets; ++set) {
            // A set that repeats an earlier one has no array of its own, and its pointer already
            // leads to the filled data.
            if (expandedSets[set].isEmpty())
                continue;
            const int32_t k = texCoordIndexOf(set, r);
            expandedSets[set].writableData()[t] =
                inside(k, texCoords[set].getCount()) ? texCoords[set][k] : Point3<float>{};
        }
    }
    // Refers to local arrays, so it must not be kept beyond this call.
    const BufferSource source{n,
                              positions.data(),
                              withNormals ? expandedNormals.data() : nullptr,
                              withColors ? expandedColors.data() : nullptr,
                              setData,
                              sets};
    return uploadBuffer(gl, buffer, source);
}

// Answers -1 for a render state that is not the OpenGL one. Otherwise it runs the line pass, with
// glDrawFaces as the callback, and then the trailing passes.
int32_t GPolylineI::glRender(GGeometryTraversal&, GRenderState& renderState)
{
    auto* gl = dynamic_cast<GglRenderState*>(&renderState);
    if (gl == nullptr)
        return -1;
    drawLinePass(*this, *gl, !normals.isEmpty(), [&](bool faceNormalsWanted, bool vertexNormalsWanted,
                                                     bool colorsWanted, bool tex) {
        glDrawFaces(*gl, faceNormalsWanted, vertexNormalsWanted, colorsWanted, tex);
    });
    drawTrailingPasses(*this, *gl);
    // Drawing reads the arrays directly, so requests to create or refill a device buffer are
    // dropped here.
    pending &= ~(kPendingCreateBuffer | kPendingRefillBuffer);
    return 0;
}

// Draws each face-list entry as an open line strip. Without an entry that has corners, the tuples
// themselves form a single line in their array order. Face and vertex normals are taken as stored,
// without the getters that the face shell uses.
int32_t GPolylineI::glDrawFaces(GglRenderState& gl, bool faceNormalsWanted, bool vertexNormalsWanted,
                                bool colorsWanted, bool texCoordsWanted)
{
    const int32_t n = tuples.getCount();
    if (n == 0)
        return 0;
    const Array<int32_t>& list = checkedFaces();
    const PointArray* faceNormalArray = faceNormalsWanted && !faceNormals.isEmpty() ? &faceNormals : nullptr;
    const Point3<float>* faceNormalData = faceNormalArray != nullptr ? faceNormalArray->data() : nullptr;
    const int32_t faceNormalCount = faceNormalArray != nullptr ? faceNormalArray->getCount() : 0;
    const bool vertexColors = colorsWanted && hasTupleColors(*this);
    const bool perFace = colorsWanted && !vertexColors && hasFaceColors(*this);

    TupleFeed feed(gl, *this);
    feed.setNormals(vertexNormalsWanted ? &normals : nullptr, gl.negateNormals);
    feed.setColors(vertexColors);
    feed.setTexCoords(texCoordsWanted ? texUnits(*this, gl) : 0);
    ColorMaterialScope colorMaterial(gl, vertexColors || perFace);

    bool anyFace = false;
    forEachFace(list.data(), list.getCount(), [&](int32_t count, const int32_t*, int32_t) {
        // Entries with a count of zero do not make a face, so a list of nothing but zeros also
        // leads to the single line over the tuples.
        anyFace = anyFace || magnitude(count) > 0;
    });
    if (!anyFace) {
        // One strip over all tuples, restarted on the last tuple so the line stays joined.
        for (int32_t start = 0;; start += kBlockSize - 1) {
            // If kBlockSize were 4, 7 tuples would give the strips 0 to 3 and 3 to 6, with tuple 3
            // sent twice.
            const int32_t end = std::min(n, start + kBlockSize);
            gl.glBegin(GL_LINE_STRIP);
            for (int32_t t = start; t < end; ++t)
                feed(t);
            gl.glEnd();
            // Tested after drawing, so a tuple count equal to the block size ends with one strip
            // and adds no second strip of a single point.
            if (end >= n)
                break;
        }
        countDraw(gl, 1);
        return 0;
    }
    int32_t strips = 0;
    forEachFace(list.data(), list.getCount(), [&](int32_t count, const int32_t* v, int32_t f) {
        if (count == 0)
            return;
        gl.glBegin(GL_LINE_STRIP);
        issueFaceData(gl, *this, f, faceNormalData, faceNormalCount, perFace);
        // A negative count is drawn like a positive one, as a strip of its own.
        for (int32_t i = 0; i < magnitude(count); ++i)
            feed(v[i]);
        gl.glEnd();
        ++strips;
    });
    countDraw(gl, strips);
    return 0;
}
