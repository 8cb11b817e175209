#pragma once

// Draws one shell through the OpenGL render state from the shell's draw view: the passes the state asks
// for (faces, edges, silhouette, points, normals, box) in immediate mode, with client arrays or from buffer
// objects that small shells share. Faces of any shell, plain, indexed or faceted, draw from a buffer object
// when the state has them; otherwise a plain shell may use strips and arrays, and an indexed shell is drawn
// in immediate mode, each value fetched through its vertex's tuple. A faceted shell whose corners would be
// lit alike draws flat, its triangles sharing records, so that about one vertex per triangle is lit. Grids,
// polylines and point sets draw their faces their own way. Each draw counts one draw call and its primitives.
//
// Made for one draw; the view and the render state must outlive it.

#include <cstdint>
#include <span>

#include "base/GPoint.h"

class GGeometryTraversal;
class GglRenderState;
class GShellDrawData;
class glRenderBuffer;

class GglShellDrawer {
public:
    GglShellDrawer(GglRenderState& gl, GShellDrawData& shell) : gl_(gl), shell_(shell) {}
    GglShellDrawer(const GglShellDrawer&) = delete;
    GglShellDrawer& operator=(const GglShellDrawer&) = delete;

    // Every pass the render state asks for; polylines and point sets draw only their faces pass (or the
    // edges pass when it is off) before the points, normals and box passes. 0.
    int32_t glRender(GGeometryTraversal& traversal);
    // Faces: face normals per face, vertex normals per vertex, vertex colours (else face colours), and
    // texture coordinates of every unit in use. A grid draws quad strips, a polyline line strips, a point
    // set points.
    int32_t glDrawFaces(bool faceNormals, bool vertexNormals, bool colors, bool texCoords);
    // The faces from the strip list (plain shells).
    int32_t glDrawStrips(bool faceNormals, bool vertexNormals, bool colors, bool texCoords);
    // Face-coloured shells outline their faces; otherwise the edges as lines (a grid: one strip per row).
    int32_t glDrawEdges(bool normals, bool colors, bool texCoords);
    int32_t glDrawSilhouette(const Point3<float>& eye, bool normals, bool colors, bool texCoords);
    int32_t glDrawPoints(bool normals, bool colors);
    // A line from each vertex along its normal; nothing without vertex normals.
    int32_t glDrawNormals(float length, bool enable);
    int32_t glDrawBBox();
    // Fills a buffer object (in a shared pool when one has room) with one record per vertex and the
    // triangle index list; 0, or -1 when it cannot.
    int32_t glCreateBuffer(glRenderBuffer& buffer);
    int32_t glDrawBuffer(glRenderBuffer& buffer);

private:
    enum class ColorSource { none, vertex, face };

    // The vertex normals a draw may use, computed first when missing or stale; empty unless wanted.
    std::span<const Point3<float>> currentNormals(bool wanted);
    // The vertex normals the shell holds, not computed; empty unless wanted.
    std::span<const Point3<float>> storedNormals(bool wanted) const;

    int32_t drawShellFaces(bool faceNormals, bool vertexNormals, bool colors, bool texCoords);
    // The faces with the data chosen: face normals (empty: none), vertex normals (empty: none) and colours.
    int32_t drawFacesAs(std::span<const Point3<float>> faceNormals, std::span<const Point3<float>> vertexNormals,
                        ColorSource colors, bool texCoords, bool arraysAllowed);
    int32_t drawGridFaces(bool faceNormals, bool vertexNormals, bool colors, bool texCoords);
    int32_t drawGridEdges(bool normals, bool colors, bool texCoords);
    int32_t drawPolylineFaces(bool faceNormals, bool vertexNormals, bool colors, bool texCoords);
    int32_t drawShellEdges(bool normals, bool colors, bool texCoords);
    // The single pass of polylines and point sets, then points, normals and box.
    int32_t drawLineShell();
    void drawTrailingPasses();
    // The buffer layout a faces draw needs (face normals when faceted, the colours chosen, the texture
    // units), or -1 when its colours cannot come from a buffer.
    int32_t bufferLayout(bool faceted, ColorSource colors, bool texCoords) const;
    // The faces from the shell's buffer object, made first when missing, stale or of another layout; false
    // when it cannot be.
    bool drawFromBuffer(int32_t layout);
    // Fills a buffer object in the layout given: faceted shells get one record per face corner, made once
    // and kept until the shell changes.
    int32_t createBuffer(glRenderBuffer& buffer, int32_t layout);
    // Fills a buffer object for flat shading when each triangle's corners carry one normal (the face
    // normals when byFace): each triangle's last corner a record with that normal, the other corners sharing
    // the record of a corner at the same position with the same coordinates of the sets, so that about one
    // record per triangle or corner is lit. 0, -1 when it cannot be made, 1 when the normals differ within a
    // triangle.
    int32_t createFlatBuffer(glRenderBuffer& buffer, int32_t layout, bool byFace,
                             std::span<const Point3<float>> normals, int32_t sets);
    // Whether flat shading a triangle with edges up to edge long differs from interpolating its corners'
    // colours by at most a level or two: always under directional lights without a specular term that
    // follows the viewer, else while the shell is far enough for the view to turn little across a triangle.
    bool flatShadingClose(float edge);
    // Lays out, fills and uploads a buffer object from count records (positions, then normals and colours
    // when not null, then one 3-float element per set) and the triangle index list over them. Records that
    // are the triangles' corners in order (inOrder, or a list counting them so) keep no index list and are
    // drawn as arrays.
    int32_t uploadBuffer(glRenderBuffer& buffer, int32_t count, const Point3<float>* positions,
                         const Point3<float>* normals, const Point3<float>* colors, const Point3<float>* const* sets,
                         int32_t setCount, std::span<const int32_t> indices, bool inOrder = false);

    GglRenderState& gl_;
    GShellDrawData& shell_;
    // The traversal glRender draws for, else null.
    GGeometryTraversal* traversal_ = nullptr;
};
