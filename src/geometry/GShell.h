#pragma once

// The renderable geometry that geometry nodes build: vertices with optional normals, colours and up to
// eight texture-coordinate sets, and a count-prefixed face list (a count n, then |n| vertex indexes; a
// negative count is a hole of the outer face before it) with optional per-face normals and colours. Setters
// only record what changed (change bits); updateState turns the changes into pending work, and derived data
// (normals, counts, box, strips, index lists, device buffer, collision model) is rebuilt when first needed.
//
// Face indexes come from outside: they are checked once after every change of vertices or faces, before
// anything is derived from them. A face with an index outside the vertices is dropped with its holes and
// its per-face data, and a warning is reported.
//
// A shell is used by one thread at a time, under the browser's lock.

#include <atomic>
#include <cstdint>
#include <memory>

#include "base/Array.h"
#include "base/BBox.h"
#include "geometry/GObject.h"
#include "geometry/GShellRecords.h"
#include "traversal/GRenderStateTypes.h"

class AStream;
class GCollisionMesh;
class GCollisionModel;
class GGeometryTraversal;
class GRenderState;
class GShellCorners;
class GShellDrawData;
class GShellPart;
class GTexCoordGen;
class GVertexBuffer;
struct GBufferHit;
class Matrix;

class GShell : public GObject {
    RT_DECLARE_TYPE(GShell);

    static constexpr int32_t kMaxTexCoordSets = ShellVertexRecord::kMaxTexCoordSets;

    // Attribute bits (attributes).
    static constexpr uint32_t kAttributeBox1 = 0x1;
    static constexpr uint32_t kAttributeBox2 = 0x2;
    static constexpr uint32_t kAttributeFlat = 0x4;
    static constexpr uint32_t kAttributeNormalsComputed = 0x10;
    static constexpr uint32_t kAttributeFaceNormalsComputed = 0x20;
    static constexpr uint32_t kAttributeAllTriangles = 0x80;
    static constexpr uint32_t kAttributeEdgesValid = 0x100;
    static constexpr uint32_t kAttributeKeepStrips = 0x200;
    static constexpr uint32_t kAttributeFlipped = 0x400;
    static constexpr uint32_t kAttributeHoles = 0x2000;
    static constexpr uint32_t kAttributeConcave = 0x4000;
    static constexpr uint32_t kAttributePlanar = 0x8000;
    static constexpr uint32_t kAttributeDynamic = 0x10000;
    static constexpr uint32_t kAttributeGeneratedTexCoords = 0x20000;
    static constexpr uint32_t kAttributeTangents = 0x40000;
    static constexpr uint32_t kAttributeBinormals = 0x80000;
    // The builder's solid field: back faces may be culled.
    static constexpr uint32_t kAttributeSolid = 0x100000;

    // Change bits (changes).
    static constexpr int32_t kChangeVertices = 0x1;
    static constexpr int32_t kChangeFaces = 0x2;
    static constexpr int32_t kChangeVertexData = 0x10;
    static constexpr int32_t kChangeFaceData = 0x20;
    static constexpr int32_t kChangeMarker = 0x40;
    static constexpr int32_t kChangeInitial = 0x80;
    static constexpr int32_t kChangeVertexCount = 0x400;
    static constexpr int32_t kChangeFormat = 0x800;

    // Pending-work bits (pending).
    static constexpr uint32_t kPendingCounts = 0x1;
    static constexpr uint32_t kPendingFaceNormals = 0x2;
    static constexpr uint32_t kPendingNormals = 0x4;
    static constexpr uint32_t kPendingBBox = 0x8;
    static constexpr uint32_t kPendingStrips = 0x20;
    static constexpr uint32_t kPendingCreateBuffer = 0x200;
    static constexpr uint32_t kPendingRefillBuffer = 0x400;
    static constexpr uint32_t kPendingParts = 0x800;
    static constexpr uint32_t kPendingCollision = 0x1000;
    static constexpr uint32_t kPendingTexGen = 0x2000;
    static constexpr uint32_t kPendingFacesChanged = 0x4000;

    // The shell with the most vertices appendShell still adds to.
    static constexpr int32_t kMaxVertices = 0x7FFFF7FF;

    GShell();
    // constructWithFaces: copies the vertices and the face list; one (empty) texture-coordinate set.
    GShell(int32_t vertexCount, const Point3<float>* points, int32_t faceListLength, const int32_t* faceList);
    static GShell* constructWithFaces(int32_t vertexCount, const Point3<float>* points, int32_t faceListLength,
                                      const int32_t* faceList);

    // Node operations.
    bool getBBox(BBox& box) override;
    // Device loss: the device objects go (releaseDeviceObjects).
    void deviceLost(GRenderState* renderState) override;
    // A copy with its vertex data and per-face data; null when target is not a shell. Without a target a
    // new GShell (no reference taken).
    GShell* clone(GvNode* target) const override;

    // GObject operations.
    int32_t markChanged() override;
    void clearChanged() override;
    bool isChanged() const override;
    // The box of the vertices that faces use, recomputed when stale.
    const BBox& boundingBox() override;

    // For construction only: every bit, count and pointer to its starting value, freeing nothing.
    virtual void reset();
    // updateState, then the strips when they are pending; updateState's answer.
    virtual int32_t update();
    // Turns change bits into pending work; 0 when nothing changed, else 1.
    virtual int32_t updateState();
    // Vertices and face list into target (through its setters), or into a new GShell.
    virtual GShell* copyGeometry(GShell* target) const;

    // Vertex data. The InPlace and other borrowing setters keep a view of the caller's memory, which must
    // outlive the shell's use of it (or its first write, which copies).
    virtual void setVertices(int32_t count, const Point3<float>* points);
    virtual void setVerticesInPlace(int32_t count, Point3<float>* points);
    virtual void setNormals(int32_t count, const Point3<float>* points, bool normalise);
    virtual void setNormalsEx(int32_t count, Point3<float>* points, bool copy, bool negate);
    virtual void copyColors(int32_t count, const Point3<float>* points);
    virtual void copyColorsRGBA(int32_t count, const Point4<float>* points);
    virtual void setFaceNormals(int32_t count, const Point3<float>* points, bool normalise);
    virtual void copyFaceColors(int32_t count, const Point3<float>* points);
    virtual void copyFaceColorsRGBA(int32_t count, const Point4<float>* points);
    // Face k gets palette[indexes[k]], white for an index outside the palette.
    virtual void setFaceColorsIndexed(int32_t count, const int32_t* indexes, int32_t paletteSize,
                                      const Point3<float>* palette);
    virtual void setFaceColorsRGBAIndexed(int32_t count, const int32_t* indexes, int32_t paletteSize,
                                          const Point4<float>* palette);

    virtual const PointArray& getVertices() const;
    // Computed first when missing or stale.
    virtual const PointArray& getNormals();
    // With create, an empty set is sized to the vertex count and the set count raised to include it.
    virtual PointArray& getTexCoords(int32_t set, bool create);
    virtual PointArray* getTexCoordSets();
    virtual const PointArray& getColors() const;
    virtual const Point4Array& getColorsRGBA() const;
    // Computed first when missing or stale.
    virtual const PointArray& getFaceNormals();
    virtual const PointArray& getFaceColors() const;
    virtual const Point4Array& getFaceColorsRGBA() const;

    // The vertex nearest point, scanning from the last one and stopping at the first closer than 9e-6
    // squared; -1 without vertices. squaredDistance receives the best squared distance.
    virtual int32_t findVertex(const Point3<float>& point, float& squaredDistance) const;
    virtual int32_t getVertexCount() const;
    // With merge each point reuses a vertex within 1e-6 squared; indexMap (when given) receives each
    // point's vertex. matrix (when given) transforms the points first. 0.
    virtual int32_t addVertices(const PointArray& points, bool merge, Array<int32_t>* indexMap,
                                const Matrix* matrix = nullptr);
    // Appends the record to every per-vertex array that has data; the new index.
    virtual int32_t appendVertexRecord(const ShellVertexRecord& record);
    virtual int32_t addVertex(const Point3<float>& point, bool merge);
    // Adds other's vertices and faces; without merge its per-vertex and per-face data too. -1 (nothing
    // changed) when the vertices would pass kMaxVertices, else 0.
    virtual int32_t appendShell(const GShell& other, bool merge, const Matrix* matrix);

    // Box of all vertices; without vertices the stored box is set empty and box is left as it is.
    virtual void computeBBox(BBox& box);
    // Box of the vertices that faces reference.
    virtual void computeUsedBBox(BBox& box);
    virtual void getCentroid(Point3<float>& centroid) const;
    // The plane of the first face; 0 without faces, 1 for one face or a planar shell, else the face count.
    virtual int32_t getPlane(Plane& plane);
    virtual int32_t hasAttribute1() const;
    virtual bool containsPoint(const Point3<float>& point);

    // The faces as 3-count faces with each triangle's outer face; the number of triangles. A stop request
    // seen during the tessellation leaves both outputs empty.
    virtual int32_t triangulate(Array<int32_t>& triangles, Array<int32_t>& faceMap, bool useTessellator,
                                const std::atomic<bool>* stop = nullptr);
    // Replaces the faces by their triangles (through the tessellator); -1 when all faces are triangles.
    // A stop request seen during the tessellation leaves the shell without faces.
    virtual int32_t triangulateInPlace(const std::atomic<bool>* stop = nullptr);
    // The first min(count, vertex count) positions as texture coordinates; how many.
    virtual int32_t computeDefaultTexCoords(int32_t count, Point3<float>* out);

    // One vertex in flat form from (into) the arrays that are long enough; the rest is left as it is. 0.
    virtual int32_t getVertexRecord(int32_t index, ShellVertexRecord& record) const;
    virtual int32_t setVertexRecord(int32_t index, const ShellVertexRecord& record);
    virtual int32_t getVertexRecordAt(int32_t index, ShellVertexRecord& record) const;
    virtual int32_t setVertexRecordAt(int32_t index, const ShellVertexRecord& record);
    // Each index becomes index where its array is long enough; the others are left as given. 0, or -1
    // (nothing written) for a negative index.
    virtual int32_t getVertexIndexRecord(int32_t index, ShellVertexIndexRecord& record) const;
    // Vertex, normal, colour and first-set counts. 0.
    virtual int32_t getCounts(int32_t counts[4]) const;
    virtual const int32_t* getCachedCounts();

    // How face-list entries reach the arrays; a plain shell's entries are vertex numbers.
    virtual GShellCorners faceCorners() const;
    virtual int32_t countFaces();
    // The number of outer faces, counted once per face-list change; sets the all-triangles and holes bits.
    virtual int32_t getFaceCount();
    // A copy of the face list; its length.
    virtual int32_t getFaceList(Array<int32_t>& list) const;
    virtual void computeFaceNormals(bool withPlanes);
    // Vertex normals as the sum of the unit normals of the faces that use each vertex; 1, 0 without faces,
    // -1 without a face count or face normals.
    virtual int32_t computeNormals();
    // Per-vertex tangents and binormals from 2D texture coordinates; 0, or -1 without a face count.
    virtual int32_t computeTangents(const PointArray& texCoords2d, PointArray& tangents, PointArray& binormals);
    // Indexed shells rewrite their corners and replace texCoords2d.
    virtual int32_t buildTangents(PointArray& texCoords2d, PointArray& tangents, PointArray& binormals);
    // Toggles the flipped bit and negates the normals; 1 when the shell is now flipped.
    virtual int32_t flipNormals();
    virtual int32_t faceColorsToVertexColors();
    virtual int32_t faceColorsToVertexColorsRGBA();
    virtual int32_t vertexColorsToFaceColors();
    // The edge list from the faces' pairs, or without duplicates through an edge hash. 1.
    virtual int32_t buildEdges(bool fromFaces);
    // Every edge with its faces; the number of edges.
    virtual int32_t buildEdgeFaces();
    // The vertex pairs of the edges whose faces turn one towards and one away from eye (and, with
    // allBoundary, the edges of one face); the number of indexes.
    virtual int32_t findSilhouetteEdges(const Point3<float>& eye, bool allBoundary, Array<int32_t>& indexes);

    // Drawing. The render hook: update, texture-coordinate generators, then the parts of a split shell or
    // the whole shell's draw view handed to the render state (drawShell). The back end's answer.
    virtual int32_t render(GGeometryTraversal& traversal, GRenderState& renderState);
    // The draw view's data as the shell holds it now (GShellDrawView keeps it current while it draws).
    virtual void describeDrawing(GShellDrawData& data);
    // The index list of the kind (triangles, lines or points; two-sided triangles twice, the second time
    // reversed over a second copy of the vertices); null for another kind or a list too long to index.
    virtual const int32_t* buildIndexList(int32_t kind, bool twoSided);
    // Cuts the shell into parts of at most maxVertices vertices each (a face larger than that gets a part
    // of its own); 1, 0 for an empty face list, -1 without faces or, with no parts left, once the stop
    // request is seen between two parts.
    virtual int32_t split(int32_t maxVertices, const std::atomic<bool>* stop = nullptr);
    // The same cut into borrowed parts, which copy no vertex: each takes whole faces in order while their
    // indexes stay within a window of maxVertices vertices. A shell of lines or points, a face wider than
    // a window, or windows that together would draw more than twice the vertices are cut by split.
    int32_t splitInWindows(int32_t maxVertices, const std::atomic<bool>* stop = nullptr);
    // Copies the vertex data (readPartVertex) and face colours into the parts.
    virtual void updateParts();
    virtual int32_t releaseBuffer();
    // Drops the device buffer, index lists, strips and texture-set formats; the buffer is made anew.
    virtual void releaseDeviceObjects();
    // The strip list of the faces. 0.
    virtual int32_t buildStrips();
    // The shell as VRML 1.0 or 2.0 text (GShellDump.cpp); the stream's last write result, -1 when it is
    // not writing. The shell is left as it is.
    virtual int32_t writeVrml(AStream& stream, bool vrml2);

    // Collision model (GShellCollision.cpp). The model over the faces' triangles, or without faces over
    // the device buffer; 1 when built, 0 when not, or a failing lock's error. A stop request seen during
    // the build leaves the model empty and still pending.
    virtual int32_t buildCollisionModel(const std::atomic<bool>* stop = nullptr);
    // The model over the indexes and positions read back from a Direct3D 9 buffer; 0 without one.
    int32_t buildCollisionModelFromBuffer();
    // The box over the buffered positions; out is untouched without a valid buffer or on a failed lock.
    int32_t computeBufferBBox(BBox& out);
    // Normal and colour at (hit.u, hit.v) of buffered triangle t; nothing written on failure (< 0).
    int32_t interpolateBufferHit(GBufferHit& hit, int32_t triangle);

    // Copying setters unless said otherwise.
    void setVertexArray(const PointArray& points);
    void setNormalArray(const PointArray& points);
    // Borrowed.
    void setColors(int32_t count, Point3<float>* points);
    void setColorArray(const PointArray& points);
    // Borrowed.
    void setColorsRGBA(int32_t count, Point4<float>* points);
    void setTexCoordArray(int32_t set, const PointArray& points, int32_t components);
    void setTexCoords2(int32_t set, int32_t count, const Point3<float>* points);
    // Borrowed.
    void setTexCoords(int32_t set, int32_t count, Point3<float>* points, int32_t components);
    void setTexCoordGenerated(int32_t set);
    // 2 until a set is given another count.
    int32_t getTexCoordDimension(int32_t set) const;
    void setTexCoordDimension(int32_t set, int32_t components);
    void setTexCoordSetCount(int32_t count);
    void setFaceNormalArray(const PointArray& normals);
    void setFaceColors(const PointArray& colors);
    void setFaceColorArrayRGBA(const Point4Array& colors);
    void setFaces(int32_t length, const int32_t* list);
    // As setFaces, borrowing the list (copy-on-write): it must outlive the shell's use of it.
    void setFacesInPlace(int32_t length, int32_t* list);
    void setFaceArray(const Array<int32_t>& list);
    void appendFaceList(int32_t length, const int32_t* list);
    // pairCount pairs of vertex indexes.
    void setEdges(int32_t pairCount, const int32_t* pairs);
    // Takes pairs over.
    void setEdgesInPlace(int32_t pairCount, Array<int32_t>&& pairs);
    // 8 vertices and the 30-integer face list of six quads.
    void setBoxGeometry(const Point3<float>* points, const int32_t* faceList);
    // The 8 corners (x fastest, then y, then z) of centre +- size / 2 into the 8 vertices the shell holds.
    void setBoxCorners(const Point3<float>& centre, const Point3<float>& size);
    void setBoxFromBBox(const BBox& box);
    // Adds attribute bits without touching change or pending bits.
    void addAttributes(uint32_t mask) { attributes |= mask; }

    // Polylines (GPolyline, GPolylineI) do not close their faces; point shells are drawn as points.
    bool isPolylineShell() const;
    bool isPointsShell() const;
    // The bytes its arrays hold: what a world's memory budget counts for the shell.
    virtual int64_t storageBytes() const;

    PointArray vertices;
    PointArray normals;
    PointArray colors;
    // Used when colors is empty.
    Point4Array colorsRGBA;
    uint32_t texCoordSetCount = 0;
    PointArray texCoords[kMaxTexCoordSets];
    GTexCoordGen* texCoordGenerators[kMaxTexCoordSets] = {};
    // Created on first need; without them every set has 2 components.
    std::unique_ptr<TexCoordSetFormat[]> texCoordFormats;
    int32_t cachedCounts[4] = {};
    Array<int32_t> faces;
    // Outer faces; 0 or less while not counted.
    int32_t faceCount = 0;
    Array<int32_t> strips;
    PointArray faceNormals;
    PointArray faceColors;
    Point4Array faceColorsRGBA;
    // When not empty, outer face f takes colour faceColors[faceColorIndex[f]] (or the RGBA one).
    Array<int32_t> faceColorIndex;
    Array<FacePlaneRecord> facePlanes;
    // edgeCount pairs of vertex indexes.
    Array<int32_t> edges;
    int32_t edgeCount = 0;
    Array<EdgeFaceRecord> edgeFaces;
    uint32_t attributes = 0;
    int32_t changes = 0;
    uint32_t pending = 0;
    // Counted.
    GVertexBuffer* deviceBuffer = nullptr;
    Array<int32_t> auxIndices;
    Array<int32_t> indices;
    int32_t indexCount = 0;
    // kPrimitivePoints, kPrimitiveLineList or kPrimitiveTriangleList.
    int32_t primitiveKind = kPrimitiveTriangleList;
    // The parts of a split shell, drawn in chain order.
    std::unique_ptr<GShellPart> parts;
    std::unique_ptr<GCollisionModel> collisionModel;
    std::unique_ptr<GCollisionMesh> collisionMesh;
    // The triangle count, then the index triples.
    std::unique_ptr<int32_t[]> collisionTriangles;

protected:
    ~GShell() override;

    // The face list after the check of its indexes against the vertices (getVertexCount).
    const Array<int32_t>& checkedFaces();
    // The face indexes are checked again before their next use.
    void facesNeedCheck() { facesChecked_ = false; }
    // The dump's first comment, with the vertex and face counts as %d.
    virtual const wchar_t* vrmlCountsComment() const;
    // The dump's index lists over the faces of list (coordIndex for a plain shell).
    virtual int32_t writeVrmlIndexLists(AStream& stream, bool vrml2, const Array<int32_t>& list) const;
    // Drops the parts: 1 where there are faces to cut (their normals made), else what split answers.
    int32_t prepareSplit();
    // The parent data of a part's vertex, as updateParts copies it.
    virtual void readPartVertex(int32_t index, ShellVertexRecord& record) const;
    // The position index of each vertex when vertices are not positions themselves (indexed shells), for
    // the tessellator; null when every vertex is its own position.
    virtual const Array<int32_t>* tessellationRemap(Array<int32_t>& storage) const;
    // The face normals that vertex normals are summed from; null without them, with status 0 when there are
    // no faces, else -1.
    const PointArray* normalSources(int32_t& status);

private:
    // The face colours (through faceColorIndex) averaged into the colours of the corners that name them;
    // without face colours the corner colours are cleared (-1). Both colour kinds share it.
    template <class A>
    int32_t faceColorsToCorners(const A& colorsOfFaces, A& cornerColors);
    // Drops every face (with its holes and per-face data) that is cut short or has an index outside the
    // vertices, and every hole in front of the first face; reports what went.
    void checkFaceIndexes();
    void texCoordSetWritten(int32_t set, int32_t count, int32_t components);

    // Cleared by every change of vertices or faces; set once the face indexes have been checked.
    bool facesChecked_ = false;
};
