#pragma once
// Draws one shell through the Direct3D 9 render state from the shell's draw view: the passes the state
// asks for (faces, edges, silhouette, points, box). The faces of any shell, plain or indexed, are laid
// out as a triangle list of vertex records in memory (positions, the normals and colours the pass uses,
// two coordinates per texture unit), every value fetched through the vertex's indexes; grids draw their
// quads, polylines their line strips and point sets their points. Each draw counts one draw call and its
// primitives.
//
// Made for one draw; the view and the render state must outlive it.

#include "base/GPoint.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

class GDX9RenderState;
class GDX9VertexBuffer;
class GFvfVertexArray;
class GGeometryTraversal;
class GShellDrawData;

class GDX9ShellDrawer {
public:
    GDX9ShellDrawer(GDX9RenderState& state, GShellDrawData& shell) : state_(state), shell_(shell) {}
    GDX9ShellDrawer(const GDX9ShellDrawer&) = delete;
    GDX9ShellDrawer& operator=(const GDX9ShellDrawer&) = delete;

    // Every pass the render state asks for; 0.
    int32_t render(GGeometryTraversal& traversal);
    // The shell's buffer of its faces as the faces pass lays them out (one-sided, a record per corner and
    // a triangle list), refilled when stale; null for a shell of lines or points or when it cannot be made.
    GDX9VertexBuffer* facesBuffer();

    // The shell's vertices interleaved into records (array describes them, its data in records) in the
    // shell's own format: positions; normals where the shell has them or the state's coordinate generators
    // need them (negated with negate); a colour where the shell has vertex colours or defaultColor is
    // given; every texture set with the components it stands for. The index list of kind (triangles,
    // line pairs, or none for points) goes to indices. Two-sided records repeat every vertex with its
    // normal turned, and the triangles over the copy turned over. Answers the vertices of the first copy.
    int32_t fillFvfVertexArray(GFvfVertexArray& array, std::vector<uint32_t>& records, std::vector<int32_t>& indices,
                               int32_t kind, bool negate, bool twoSided, std::optional<uint32_t> defaultColor);

private:
    // What the records of one draw hold.
    struct Layout {
        bool normals = false;
        bool faceNormals = false;
        bool colors = false;
        bool vertexColors = false;
        bool faceColors = false;
        int32_t units = 0;
        // Coordinates of each unit: 3 where a cube map is bound, else 2.
        int32_t dimensions[8] = {2, 2, 2, 2, 2, 2, 2, 2};
        uint32_t fvf = 0;
        int32_t words = 0;
    };
    Layout layoutFor(bool lit, bool smooth, bool colors, bool textured);
    // Appends the record of vertex v (of outer face f) to the scratch.
    void addVertex(const Layout& layout, int32_t v, int32_t f);
    void drawFaces(const Layout& layout);
    void drawFacesOnce(const Layout& layout);
    void collectFaces(const Layout& layout);
    // kind: kPrimitiveTriangleList for faces, kPrimitiveLineList for a polyline's segments, kPrimitivePoints.
    int32_t drawShared(const Layout& layout, bool twoSided, int32_t kind);
    // The shell's records and kind's indices in its buffer, checked, refilled or made anew (always with
    // rebuild); null when the buffer cannot be made.
    GDX9VertexBuffer* readyBuffer(const Layout& layout, bool twoSided, int32_t kind, bool rebuild);
    // The indices of kind over the shell's vertices.
    std::span<const int32_t> indicesFor(int32_t kind);
    // A line or point pass over the records in the shell's face buffer; false where it draws from memory.
    bool drawOverBuffer(const Layout& layout, uint32_t flags, std::span<const int32_t> pairs, bool edges,
                        bool points);
    // The records of the shell's vertices (two copies two-sided) into out, which holds their words.
    void collectVertices(const Layout& layout, bool twoSided, std::span<uint32_t> out);
    bool drawFromBuffer(const Layout& layout, bool twoSided);
    // The held buffer when it holds the layout's current records, else one filled anew; null on failure.
    GDX9VertexBuffer* currentBuffer(const Layout& layout, bool twoSided, bool forceFill);
    Layout facesLayout();
    GDX9VertexBuffer* fillBuffer(const Layout& layout, bool twoSided);
    // Adds a triangle, turned over while the back sides draw.
    void addTriangle(const Layout& layout, int32_t a, int32_t b, int32_t c, int32_t f);
    void drawEdges(std::span<const int32_t> pairs, const Layout& layout);
    void drawPoints(const Layout& layout);
    // Draws the scratch as primitives of type, in parts the device takes.
    void flush(const Layout& layout, int32_t type, int32_t verticesPerPrimitive);

    GDX9RenderState& state_;
    GShellDrawData& shell_;
    std::span<const Point3<float>> normals_;
    std::vector<uint32_t> scratch_;
    std::vector<int32_t> scratchIndices_;
    int32_t scratchVertices_ = 0;
    // The shell's buffer holds current per-vertex records for this draw.
    bool bufferReady_ = false;
    bool negate_ = false;
};
