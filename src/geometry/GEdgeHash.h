#pragma once

// Edges of a face list without duplicates: one chain per vertex (the smaller index of an edge), new
// entries at the end of their chain, so listing in bucket order gives the edges sorted by their smaller
// index and then in order of first appearance.

#include <cstdint>

#include "base/Array.h"
#include "geometry/GShellRecords.h"

class GEdgeHash {
public:
    // Empties the hash and sets one bucket per vertex.
    void init(int32_t bucketCount);
    // 1 when added, 0 when the edge (either direction) is present already, -1 when a vertex lies outside
    // the buckets.
    int32_t addEdge(int32_t a, int32_t b);
    // The first entry of the edge whose second face is free takes face as its second face (0); otherwise a
    // new entry (face, -1) is appended (1), so an edge of three faces gives two records. -1 when a vertex
    // lies outside the buckets.
    int32_t addFaceEdge(int32_t a, int32_t b, int32_t face);
    // The (smaller, larger) pairs in bucket order.
    void listEdges(Array<int32_t>& pairs) const;
    // The records in bucket order; their number.
    int32_t exportEdgeFaces(Array<EdgeFaceRecord>& records) const;
    int32_t edgeCount() const { return entries_.getCount(); }
    void clear();

private:
    struct Entry {
        EdgeFaceRecord edge;
        int32_t next;
    };

    // The entry index of (a, b) or -1; a <= b.
    int32_t append(int32_t a, int32_t b, int32_t face);
    bool inRange(int32_t a, int32_t b) const;

    Array<Entry> entries_;
    Array<int32_t> heads_;
    Array<int32_t> tails_;
};
