#pragma once

// How a face-list entry (a corner) reaches a shell's arrays: a plain shell's
// corners are vertex numbers into every array, an indexed shell's are tuples
// that hold one index per array. A corner outside the tuples, or a position
// index outside the positions, reads nothing (index -1, null position). The
// face walks that plain and indexed shells share are written once over it.

#include <algorithm>
#include <cstdint>

#include "base/Array.h"
#include "base/GPoint.h"
#include "geometry/GFaceLists.h"
#include "geometry/GShellCounts.h"
#include "traversal/GShellDrawData.h"

class GShellCorners {
public:
    GShellCorners(const Point3<float>* positions, int32_t positionCount,
                  const ShellVertexIndexRecord* tuples = nullptr, int32_t tupleCount = 0)
        : positions_(positions), positionCount_(positionCount), tuples_(tuples), tupleCount_(tupleCount)
    {
    }

    const Point3<float>* position(int32_t corner) const
    {
        const int32_t c = indexOf(corner, &ShellVertexIndexRecord::vertex);
        return gshell::inside(c, positionCount_) ? positions_ + c : nullptr;
    }
    int32_t normal(int32_t corner) const { return indexOf(corner, &ShellVertexIndexRecord::normal); }
    int32_t color(int32_t corner) const { return indexOf(corner, &ShellVertexIndexRecord::color); }
    int32_t texCoord(int32_t corner) const { return indexOf(corner, &ShellVertexIndexRecord::texCoord); }
    // How many corners there are: a plain shell's vertices, or the tuples.
    int32_t count() const { return tuples_ == nullptr ? positionCount_ : tupleCount_; }
    // How long an array read at the corners' texture indexes must be: a plain
    // shell's corners name vertices, tuples name entries of the uvCount texture
    // coordinates.
    int32_t texCoordSpan(int32_t uvCount) const { return tuples_ == nullptr ? positionCount_ : uvCount; }

private:
    int32_t indexOf(int32_t corner, int32_t ShellVertexIndexRecord::*member) const
    {
        if (tuples_ == nullptr)
            return corner;
        return gshell::inside(corner, tupleCount_) ? tuples_[corner].*member : -1;
    }

    const Point3<float>* positions_;
    int32_t positionCount_;
    const ShellVertexIndexRecord* tuples_;
    int32_t tupleCount_;
};

namespace gshell {

// out[0, count) becomes the unit sum of the normals of the faces whose corners
// index it (through the corners' normal index); faces without a normal are
// skipped.
void sumFaceNormals(const Array<int32_t>& list, const GShellCorners& corners, const PointArray& normalsOfFaces,
                    Point3<float>* out, int32_t count);

// Adds each fan triangle's tangent and binormal to t and b at its corners'
// texture indexes (triangles with a corner lacking a position or a texture
// coordinate are skipped); t and b must hold every texture index below
// texCoords2d's count. The sums are not normalised.
void sumFaceTangents(const Array<int32_t>& list, const GShellCorners& corners, const PointArray& texCoords2d,
                     Point3<float>* t, Point3<float>* b);

// The tangent and binormal of a triangle from its positions and texture
// coordinates; a zero texture-space determinant counts as 1.
void triangleTangent(const Point3<float>& p0, const Point3<float>& p1, const Point3<float>& p2,
                     const Point3<float>& uv0, const Point3<float>& uv1, const Point3<float>& uv2,
                     Point3<float>& tangent, Point3<float>& binormal);

// out is cleared, then each of its first count entries that a face corner names
// becomes the average of those faces' colours; faceColor(f, colour) answers
// false for a face without one.
template <class T, class FaceColor>
void averageFaceColors(const Array<int32_t>& list, int32_t count, Array<T>& out, FaceColor&& faceColor)
{
    T* c = out.writableData();
    std::fill_n(c, out.getCount(), T{});
    Array<int32_t> uses;
    uses.resize(count, true);
    int32_t* used = uses.writableData();
    constexpr int32_t kComponents = sizeof(T) / sizeof(float);
    forEachFace(list.data(), list.getCount(), [&](int32_t n, const int32_t* v, int32_t f) {
        T color;
        if (!faceColor(f, color))
            return;
        for (int32_t i = 0; i < magnitude(n); ++i) {
            if (!inside(v[i], count))
                continue;
            for (int32_t k = 0; k < kComponents; ++k)
                c[v[i]][k] += color[k];
            ++used[v[i]];
        }
    });
    for (int32_t i = 0; i < count; ++i) {
        if (used[i] == 0)
            continue;
        const float scale = 1.0f / static_cast<float>(used[i]);
        for (int32_t k = 0; k < kComponents; ++k)
            c[i][k] *= scale;
    }
}

}  // namespace gshell
