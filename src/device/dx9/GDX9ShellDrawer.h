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
#include <span>
#include <vector>

class GDX9RenderState;
class GDX9VertexBuffer;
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

private:
    // What the records of one draw hold.
    struct Layout {
        bool normals = false;
        bool faceNormals = false;
        bool colors = false;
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
    int32_t drawShared(const Layout& layout, bool twoSided);
    void collectVertices(const Layout& layout, bool twoSided);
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
    int32_t scratchVertices_ = 0;
    bool negate_ = false;
};
