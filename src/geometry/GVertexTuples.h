#pragma once

// What the builders of indexed shells share while they read VRML index lists: one tuple number per distinct
// (coordinate, normal, colour, texture) corner, and normal indexes for face corners chosen by the crease
// angle. Nothing here outlives one shell build.

#include <atomic>
#include <cstdint>

#include "base/Array.h"
#include "base/GPoint.h"
#include "geometry/GShellRecords.h"

// Finds or adds vertex tuples of one build. Tuples are keyed on all four indexes in an open-addressing
// table, so a build costs time linear in its corners however many corners share a position.
class GVertexTupleHash {
public:
    GVertexTupleHash() = default;
    GVertexTupleHash(const GVertexTupleHash&) = delete;
    GVertexTupleHash& operator=(const GVertexTupleHash&) = delete;

    // Binds the hash to the tuple array that receives new tuples (borrowed: it must outlive the binding)
    // for coordinate indexes below coordCount; the table is sized for expectedTuples (it grows past
    // that). Whatever the hash held before is dropped; its storage is kept for the new binding.
    void init(Array<ShellVertexIndexRecord>& tuples, int32_t coordCount, int32_t expectedTuples = 0);
    // The number of the tuple equal to tuple in all four indexes; a new tuple is appended to the tuple array
    // and numbered by the array's count before the append. -1, with nothing added, when the coordinate index
    // lies outside coordCount or the hash is not bound.
    int32_t findOrAdd(const ShellVertexIndexRecord& tuple);
    // Frees the table and unbinds the tuple array.
    void clear();

    int32_t getCoordinateCount() const { return coordCount_; }
    // Tuples added through the hash since init.
    int32_t getEntryCount() const { return nodes_.getCount(); }

private:
    // A copy of the tuple is kept so that a lookup does not depend on the tuple array staying as it was.
    struct Node {
        ShellVertexIndexRecord tuple;
        int32_t number;
    };

    void rehash(int32_t slotCount);

    Array<Node> nodes_;
    // Node positions, -1 for a free slot; the count is a power of two kept at least twice the nodes.
    Array<int32_t> slots_;
    Array<ShellVertexIndexRecord>* tuples_ = nullptr;
    int32_t coordCount_ = 0;
};

// Gives each corner of the faces of a VRML index list (faces end at a negative index or at the end of the
// list) a normal group: corners at one coordinate whose faces' normals meet within the crease angle (taken
// between 0 and pi) share a group, the other corners of a face share the face's group. positions holds
// coordCount points.
// faceNormals receives one unit normal per face (negated when ccw is false; (0, 0, 1) for a face of fewer
// than three corners), cornerGroups one group per list position (-1 for ends, dropped closing repeats and
// coordinates outside coordCount). 1 when some pair of corners was smoothed together, else -1: the caller
// then gives each face one normal. Each corner is compared with at most kCreaseMaxPartners later corners at
// its coordinate, so a coordinate shared by a huge number of faces costs work linear in the list. 0, with
// nothing assigned, once the stop request is seen.
constexpr int32_t kCreaseMaxPartners = 256;
int32_t computeCreaseNormalGroups(const int32_t* indexList, int32_t listLength, int32_t coordCount,
                                  const Point3<float>* positions, float creaseAngle, bool ccw,
                                  PointArray& faceNormals, Array<int32_t>& cornerGroups,
                                  const std::atomic<bool>* stop = nullptr);

// The unit normal of the polygon of n corners by Newell's method, in single precision; a zero sum (fewer
// than three distinct or collinear corners) stays zero. A counter-clockwise polygon seen from the normal's
// side gives a positive normal. Always 1.
int32_t computeNewellNormal(int32_t n, const int32_t* indexes, const Point3<float>* positions,
                            Point3<float>& normal);
