#pragma once

// The indexed shell: positions, normals, colours and texture coordinates keep their own numbering, and each
// vertex is a tuple of indexes into them, so one position can carry several normals (a crease) or texture
// coordinates (a seam). Everything the shell calls a vertex (face-list entries, edges, index lists, split
// parts) is a tuple number. A texture set with a coordinate generator is read at the coordinate index,
// because generators write one coordinate per position.
//
// Tuples come from outside like the face list: face entries are checked against the tuple count, and every
// component index is checked where it is read (an index outside its array reads nothing, or is skipped).
// Most owners turn the indexed shell into a plain one (convertToShell) right after building it.

#include <cstdint>

#include "geometry/GShell.h"

class GShellI : public GShell {
    RT_DECLARE_TYPE(GShellI);

    // Change bit: tuples changed. Every tuple setter sets it with kChangeVertices.
    static constexpr int32_t kChangeTuples = 0x200;

    // An empty indexed shell, as an empty GShell.
    GShellI();
    GShellI(int32_t vertexCount, const Point3<float>* points, int32_t faceListLength, const int32_t* faceList);
    // Without perFaceCorners one tuple (i, i, i, i) per position and the face list as given; with it one
    // tuple (c, outer face, c, c) per face corner in list order (holes take their outer face's normal),
    // the face list renumbered to the new tuples.
    static GShellI* constructWithFaces(int32_t vertexCount, const Point3<float>* points, int32_t faceListLength,
                                       const int32_t* faceList, bool perFaceCorners);

    // Tuple operations.
    // Sizes the tuples to count (new ones zero) and copies the records when given; nothing is copied when
    // records is the array's own storage, so a builder that filled `tuples` itself marks the change with
    // setTuples(tuples.getCount(), tuples.data()).
    void setTuples(int32_t count, const ShellVertexIndexRecord* records);
    void setTupleArray(const Array<ShellVertexIndexRecord>& records);
    // With merge the first tuple with the record's coordinate and normal indexes; else the record appended.
    int32_t addTuple(const ShellVertexIndexRecord& record, bool merge);
    // 0, or -1 (nothing written) for an index outside the tuples.
    int32_t getVertexIndexRecord(int32_t index, ShellVertexIndexRecord& record) const override;
    // The shell's arrays and its vertex tuples.
    int64_t storageBytes() const override;
    // Overwrites a tuple without change bits; -1 for an index outside the tuples.
    virtual int32_t setVertexIndexRecord(int32_t index, const ShellVertexIndexRecord& record);
    // Three tuples (ck, normal, colour, ck) and the face (3, t, t + 1, t + 2): normal ck when
    // normalsPerVertex, else faceNormal; colour faceColor when colorsPerFace, else ck.
    void addTriangle(int32_t c0, int32_t c1, int32_t c2, int32_t faceNormal, int32_t faceColor, bool normalsPerVertex,
                     bool colorsPerFace);
    // Every tuple its own vertex: into target (copies when it is indexed too), or a new GShell (GPolylineI
    // for a polyline; no reference taken). withAttributes carries normals, RGB colours, texture sets, face
    // data and the flat and all-triangles bits.
    GShell* convertToShell(GShell* target, bool withAttributes) const;
    // A new indexed shell (no reference taken) with only the tuples, positions, normals, colours and
    // texture coordinates that faces use, renumbered in their old order.
    GShellI* compact() const;

    // The shell itself for its own type, a new GShell by convertToShell for GShell, else null.
    GvNode* asType(RTType type, bool withAttributes) override;
    // Counts go stale when the tuples changed.
    int32_t update() override;
    // Into target its vertices and face list (and tuples when it is indexed); without one a new GShellI.
    GShell* copyGeometry(GShell* target) const override;
    // The tuple count.
    int32_t getVertexCount() const override;
    // A new position, with new normal, colour and texture entries where those arrays have data; the tuple.
    int32_t appendVertexRecord(const ShellVertexRecord& record) override;
    // The position through the shell's addVertex, then the tuple (c, c, c, c) through addTuple.
    int32_t addVertex(const Point3<float>& point, bool merge) override;
    void computeUsedBBox(BBox& box) override;
    // Corners are tuples.
    GShellCorners faceCorners() const override;
    // -1 for an index outside the tuples; else each value read at the tuple's index inside its array.
    int32_t getVertexRecord(int32_t index, ShellVertexRecord& record) const override;
    // Per tuple component the largest index used plus one.
    int32_t getCounts(int32_t counts[4]) const override;
    // normals[normal index] is the unit sum of the face normals of the corners that use it.
    int32_t computeNormals() override;
    // Cuts the faces into triangles whose corners are tuples of their own, with one texture entry each.
    int32_t buildTangents(PointArray& texCoords2d, PointArray& tangents, PointArray& binormals) override;
    int32_t faceColorsToVertexColors() override;
    int32_t faceColorsToVertexColorsRGBA() override;

    // The tuples with the arrays they index; sets a generator fills are read at the coordinate index.
    void describeDrawing(GShellDrawData& data) override;
    // Over the positions, from the faces' fan triangles (holes skipped): picking against it yields
    // coordinate indexes. Without faces the model comes from the device buffer.
    int32_t buildCollisionModel(const std::atomic<bool>* stop = nullptr) override;

    // The position of tuple t, or null when t or its coordinate index is out of range.
    const Point3<float>* tuplePosition(int32_t t) const;
    // Texture set's entry index for tuple record: the coordinate index when a generator fills the set.
    int32_t texCoordIndexOf(int32_t set, const ShellVertexIndexRecord& record) const;

    Array<ShellVertexIndexRecord> tuples;

protected:
    ~GShellI() override;

    // Marks a change of the tuples (change bits 0x201, plus 0x400 when the count changed).
    void tuplesChanged(bool countChanged);
    // The tessellator reads each tuple's position.
    const Array<int32_t>* tessellationRemap(Array<int32_t>& storage) const override;
    // The dump names the indexed shell and writes one index list per attribute from the tuples.
    const wchar_t* vrmlCountsComment() const override;
    int32_t writeVrmlIndexLists(AStream& stream, bool vrml2, const Array<int32_t>& list) const override;
    // A part's vertex reads the parent's data through its tuple; values outside their arrays are zero.
    void readPartVertex(int32_t index, ShellVertexRecord& record) const override;

private:
    // After face colours became tuple colours (result > 0) each tuple names its own colour; result.
    int32_t takeOwnColors(int32_t result);
};
