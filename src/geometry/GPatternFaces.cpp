#include "geometry/GPatternFaces.h"

#include "geometry/GFaceLists.h"

int32_t makeGridFaces(int32_t rows, int32_t columns, bool quads, Array<int32_t>& out)
{
    out.resize(0);
    if (rows < 2 || columns < 2)
        return 0;
    const int64_t cells = int64_t(rows - 1) * (columns - 1);
    const int64_t length = cells * (quads ? 5 : 8);
    if (length > INT32_MAX || int64_t(rows) * columns > INT32_MAX)
        return 0;
    out.reserve(static_cast<int32_t>(length));
    for (int32_t r = 0; r + 1 < rows; ++r) {
        for (int32_t c = 0; c + 1 < columns; ++c) {
            const int32_t a = r * columns + c;
            if (quads) {
                appendQuadFace(out, a, a + columns, a + columns + 1, a + 1);
            } else {
                appendTriangleFace(out, a, a + columns, a + 1);
                appendTriangleFace(out, a + 1, a + columns, a + columns + 1);
            }
        }
    }
    return out.getCount();
}

int32_t makeQuadFaces(int32_t n, Array<int32_t>& out)
{
    out.resize(0);
    const int32_t quads = n > 0 ? n / 4 : 0;
    out.reserve(quads * 5);
    for (int32_t k = 0; k < quads; ++k)
        appendQuadFace(out, 4 * k, 4 * k + 1, 4 * k + 2, 4 * k + 3);
    return out.getCount();
}

int32_t facesToSegments(const Array<int32_t>& faces, Array<int32_t>& out)
{
    out.resize(0);
    forEachFace(faces.data(), faces.getCount(), [&](int32_t n, const int32_t* v, int32_t) {
        const int32_t size = n < 0 ? -n : n;
        if (size == 1) {
            const int32_t single[2] = {1, v[0]};
            out.appendItems(2, single);
        }
        for (int32_t i = 0; i + 1 < size; ++i) {
            const int32_t segment[3] = {2, v[i], v[i + 1]};
            out.appendItems(3, segment);
        }
    });
    return out.getCount();
}
