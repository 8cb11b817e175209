/*
 * Turns index lists and texture points into the flat arrays that face builders read. plainFaces
 * rewrites a list separated by negative values into count-prefixed faces; the two texture
 * functions widen 2D points to 3D and differ only in how they fill a list that is too short.
 */
#include "nodes/geometry/GvPlainFaces.h"

#include <algorithm>

#include "io/GRepeatedWarning.h"
#include "io/GReporter.h"
#include "nodes/geometry/GvTextureCoordinate.h"

int32_t plainFaces(const Array<int32_t>& coordIndex, int32_t coordCount, Array<int32_t>& faces,
                   GReporter* reporter)
{
    const int32_t length = coordIndex.getCount();
    faces.reserve(length + length / 3 + 2);
    // header is the slot of the open face's count, written as 0 until the face closes. With five
    // coordinates, 0 1 2 0 -1 3 4 -1 becomes 3 0 1 2: the second 0 repeats the first index, and
    // the face 3 4 is too short.
    int32_t header = faces.getCount();
    faces.append(0);
    int32_t corners = 0;
    int32_t first = -1;
    int32_t largest = -1;
    GRepeatedWarning shortFaces(reporter, L"IndexedFaceSet faces with fewer than three vertices");
    GRepeatedWarning outOfRange(reporter, L"IndexedFaceSet coordIndex values past the coordinates");
    const auto closeFace = [&](int32_t position) {
        if (corners >= 3) {
            faces.writableData()[header] = corners;
            header = faces.getCount();
            faces.append(0);
        } else {
            if ((corners > 0 || position < length) && shortFaces.first())
                reportWarning(reporter,
                              L"IndexedFaceSet: face has only %d vertices at list position %d number of "
                              L"coordinates %d",
                              corners, position, coordCount);
            // Cuts the corners of the short face but keeps its count slot, which the next face
            // reuses.
            faces.resize(header + 1, false, false);
        }
        corners = 0;
        first = -1;
    };
    for (int32_t p = 0; p < length; ++p) {
        const int32_t m = coordIndex[p];
        if (m < 0) {
            closeFace(p);
            continue;
        }
        if (m >= coordCount) {
            if (outOfRange.first())
                reportWarning(reporter,
                              L"IndexedFaceSet: coordIndex value %d  at list position %d exceedes max number of "
                              L"coordinates %d",
                              m, p, coordCount);
            continue;
        }
        // Only the face's first index is compared, so 0 1 1 2 keeps all four corners.
        if (m == first)
            continue;
        if (first < 0)
            first = m;
        faces.append(m);
        largest = std::max(largest, m);
        ++corners;
    }
    // The last face may lack its closing negative value.
    if (corners > 0)
        closeFace(length);
    // Removes the count slot left open after the last face.
    faces.resize(header, false, false);
    return largest;
}

PointArray repeatedTexCoords(const GvTextureCoordinate& node, int32_t required)
{
    const Point2Array& source = node.point.storage();
    const int32_t n = source.getCount();
    PointArray points;
    int32_t total = n;
    // Grows by whole copies: 3 points with 7 required give 9. An empty node skips the loop, which
    // could not end otherwise, and yields an empty list.
    while (n > 0 && total < required)
        total += n;
    points.resize(total, true, false);
    Point3<float>* out = points.writableData();
    for (int32_t i = 0; i < total; ++i)
        out[i] = Point3<float>{source[i % n].x, source[i % n].y, 0.0f};
    return points;
}

PointArray paddedTexCoords(const GvTextureCoordinate& node, int32_t required)
{
    const Point2Array& source = node.point.storage();
    const int32_t n = source.getCount();
    PointArray points;
    points.resize(std::max(n, required), true, false);
    Point3<float>* out = points.writableData();
    // Entries from n on are not written here; they keep the fill from resize. A list longer than
    // required is kept whole.
    for (int32_t i = 0; i < n; ++i)
        out[i] = Point3<float>{source[i].x, source[i].y, 0.0f};
    return points;
}
