#pragma once

// Free functions on count-prefixed face lists: each face is a count n followed by |n| vertex indexes; a
// negative count is a hole of the preceding outer face. Every walk here stops at a count whose indexes run
// past the end of the list, so a truncated list is read only as far as it is whole.

#include <cstdint>

#include "base/Array.h"
#include "base/GPoint.h"
#include "geometry/GShellRecords.h"

// Appends 3, i0, i1, i2.
void appendTriangleFace(Array<int32_t>& list, int32_t i0, int32_t i1, int32_t i2);
// Appends 4, a, b, c, d.
void appendQuadFace(Array<int32_t>& list, int32_t a, int32_t b, int32_t c, int32_t d);
// The list becomes n, 0, 1, ..., n - 1.
void makeSingleFace(Array<int32_t>& list, int32_t n);

// The number of indexes of the face whose count is at position of a list of length, or -1 when the count
// is unusable (its indexes run past the end, or it has no magnitude in 32 bits).
inline int32_t faceIndexCount(const int32_t* list, int32_t length, int32_t position)
{
    const int32_t count = list[position];
    if (count == INT32_MIN)
        return -1;
    const int32_t n = count < 0 ? -count : count;
    return n <= length - position - 1 ? n : -1;
}

// Calls visit(count, indexes, outerFace) for every whole face in order; outerFace numbers the outer faces
// from 0, and a hole gets the number of the outer face before it (-1 for a hole in front of every face).
template <class Visit>
void forEachFace(const int32_t* list, int32_t length, Visit&& visit)
{
    int32_t outerFace = -1;
    for (int32_t position = 0; position < length;) {
        const int32_t n = faceIndexCount(list, length, position);
        if (n < 0)
            return;
        if (list[position] >= 0)
            ++outerFace;
        visit(list[position], list + position + 1, outerFace);
        position += n + 1;
    }
}

// The number of outer faces (non-negative counts).
int32_t countFaces(const int32_t* list, int32_t length);
// The sum of |n| - 2 over the faces with |n| >= 2.
int64_t countFanTriangles(const int32_t* list, int32_t length);
// Appends each face's fan triangles (v0, vk, vk+1) to out as an index list.
void facesToTriangleIndices(const int32_t* list, int32_t length, Array<int32_t>& out);

// The unit normal by Newell's method ((0, 0, 1) for fewer than 3 indexes; a zero sum stays zero).
// Counter-clockwise faces seen from the front get normals towards the viewer.
Point3<float> computeFaceNormal(int32_t n, const int32_t* indexes, const Point3<float>* vertices);
// The same normal, with the plane offset through the mean of the face's vertices and the projection axes;
// 0 (normal (0, 0, 1), offset 0) for fewer than 3 indexes, else 1.
int32_t computeFacePlane(int32_t n, const int32_t* indexes, const Point3<float>* vertices, Point3<float>& normal,
                         FacePlaneRecord& plane);

// The pairs (v0, v1) ... (v(n-2), v(n-1)) of every outer face with more than one index, with closing also
// (v(n-1), v0) when the two differ. The number of integers written.
int32_t facesToEdgePairs(const int32_t* list, int32_t length, bool closing, Array<int32_t>& out);
// The same pairs as a line index list.
int32_t facesToLineIndices(const int32_t* list, int32_t length, bool closing, Array<int32_t>& out);
