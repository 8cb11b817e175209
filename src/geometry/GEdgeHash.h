#pragma once

// Edges of a face list without duplicates: one chain per vertex (the smaller index of an edge), new
// entries at the end of their chain, so listing in bucket order gives the edges sorted by their smaller
// index and then in order of first appearance. Look-ups go through an open-addressing index on the whole
// edge, so a vertex shared by many edges or an edge shared by many faces costs no chain walk.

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

    // Appends (a, b, face) to a's chain; its entry index. a <= b.
    int32_t append(int32_t a, int32_t b, int32_t face);
    bool inRange(int32_t a, int32_t b) const;
    // The index slot of (a, b): holding the edge's latest entry, or free (-1).
    int32_t& slotOf(int32_t a, int32_t b);
    void rehash(int32_t slotCount);

    Array<Entry> entries_;
    // Latest entry of each edge, -1 for a free slot; the count is a power of two kept at least twice the
    // edges.
    Array<int32_t> slots_;
    int32_t edges_ = 0;
    Array<int32_t> heads_;
    Array<int32_t> tails_;
};
