#pragma once
// Regroups the triangles of a count-prefixed face list into triangle strips.
//
// Strip list format: groups opened by a negative marker. kStripBegin (-12) opens a triangle strip: vertex
// v0, vertex v1, then one (face index, vertex) pair per further triangle; the strip's k-th triangle is its
// vertices k, k+1, k+2 with the usual alternating orientation, and the face index before its last vertex
// belongs to it. kStripListEnd (-1) ends the list. Any other marker -(m + 2) would open a plain group drawn
// with primitive mode m; the builder writes only the two above.

#include <cstdint>
#include <vector>

#include "base/Array.h"

constexpr int32_t kStripBegin = -12;
constexpr int32_t kStripListEnd = -1;

class GStripBuilder {
public:
    // What the builder reports while it runs. Vertices are the indexes of the face list.
    class Callbacks {
    public:
        virtual ~Callbacks() = default;
        // Counts before degenerate and duplicate triangles are dropped.
        virtual void begin(int32_t vertexCount, int32_t triangleCount) = 0;
        virtual void end() = 0;
        virtual void vertexNotice(int32_t id, int32_t vertex);
        virtual void faceIndex(int32_t face) = 0;
        virtual void stripBegin() = 0;
        virtual void stripEnd();
        virtual void emitVertex(int32_t vertex) = 0;
    };

    explicit GStripBuilder(Callbacks& callbacks) : callbacks_(callbacks) {}

    // Every face and hole of at least three indexes is fanned; triangles carry the index of their outer
    // face (holes before any outer face are skipped). A count that runs past the end of the list takes
    // the indexes that are there.
    void build(int32_t faceListLength, const int32_t* faceList);

private:
    struct Triangle {
        int32_t vertex[3];
        int32_t neighbour[3];  // slot j: across the edge from corner j to corner j + 1
        int32_t face;
        int32_t freeNeighbours = 0;
        int32_t bin = -1;  // -1 when in no bin
        int32_t prev = -1;
        int32_t next = -1;
        bool alive = true;
        bool used = false;
    };

    void addFaces(int32_t faceListLength, const int32_t* faceList);
    void dropDegenerateAndDuplicates();
    void linkNeighbours();
    void binPush(int32_t t, int32_t bin);
    void binRemove(int32_t t);
    void markUsed(int32_t t);
    int32_t nextInWalk(int32_t t) const;
    void emitWalk();
    int32_t cornerNotIn(int32_t t, int32_t other) const;
    bool contains(int32_t t, int32_t vertex) const;

    Callbacks& callbacks_;
    // In creation order; walking it backwards gives the newest first, the order the ties are broken in.
    std::vector<Triangle> triangles_;
    int32_t binHead_[4] = {-1, -1, -1, -1};
    std::vector<int32_t> walk_;
};

// Builds the strip list of a face list into outList (cleared first), ended by kStripListEnd; outCount
// gets its length. Each call keeps its own buffers, so any number of builds may run at once. Returns 0.
int buildTriangleStrips(int32_t faceListLength, const int32_t* faceList, int32_t& outCount, Array<int>& outList);
