#include "geometry/GShellDrawView.h"

#include <algorithm>
#include <climits>

#include "geometry/GFaceLists.h"
#include "geometry/GShell.h"
#include "geometry/GShellPart.h"

namespace {

// The entries from first on, count at most; empty where the array ends before first.
template <class T>
std::span<const T> window(std::span<const T> data, int32_t first, int32_t count)
{
    const auto start = static_cast<size_t>(first);
    if (start >= data.size())
        return {};
    return data.subspan(start, std::min(data.size() - start, static_cast<size_t>(count)));
}

}  // namespace

GShellDrawView::GShellDrawView(GShell& shell) : shell_(shell)
{
    refresh();
}

GShellDrawView::GShellDrawView(GShell& shell, GShellPart& part) : shell_(shell), part_(&part)
{
    refresh();
}

void GShellDrawView::refresh()
{
    shell_.describeDrawing(*this);
    if (part_ == nullptr)
        return;
    const int32_t base = part_->vertexBase;
    const int32_t count = part_->vertexCount;
    vertexCount = count;
    if (indexed) {
        tuples = window(tuples, base, count);
    } else {
        positions = window(positions, base, count);
        normals = window(normals, base, count);
        colors = window(colors, base, count);
        colorsRGBA = window(colorsRGBA, base, count);
        for (auto& set : texCoords)
            set = window(set, base, count);
    }
    const int32_t faceCount = part_->lastFace - part_->firstFace + 1;
    faces = {part_->faces.data(), static_cast<size_t>(part_->faces.getCount())};
    faceNormals = window(faceNormals, part_->firstFace, faceCount);
    if (faceColorIndex.empty()) {
        faceColors = window(faceColors, part_->firstFace, faceCount);
        faceColorsRGBA = window(faceColorsRGBA, part_->firstFace, faceCount);
    } else {
        faceColorIndex = window(faceColorIndex, part_->firstFace, faceCount);
    }
    strips = {};
    edges = {part_->edges.data(), static_cast<size_t>(part_->edges.getCount())};
    indices = {part_->indices.data(), static_cast<size_t>(part_->indices.getCount())};
    primitiveKind = part_->primitiveKind;
    deviceBuffer = &part_->deviceBuffer;
    bufferStale = part_->bufferStale || part_->bufferRecreate;
    bufferRecreate = part_->bufferRecreate;
}

void GShellDrawView::computeNormals()
{
    shell_.getNormals();
    refresh();
}

void GShellDrawView::computeFaceNormals()
{
    shell_.getFaceNormals();
    refresh();
}

void GShellDrawView::buildIndexList(int32_t kind)
{
    if (part_ == nullptr) {
        shell_.buildIndexList(kind, false);
        refresh();
        return;
    }
    Array<int32_t>& out = part_->indices;
    out.resize(0);
    const Array<int32_t>& list = part_->faces;
    if (kind == kPrimitiveTriangleList) {
        out.reserve(static_cast<int32_t>(std::min<int64_t>(3 * countFanTriangles(list.data(), list.getCount()), INT32_MAX)));
        facesToTriangleIndices(list.data(), list.getCount(), out);
    } else if (kind == kPrimitiveLineList) {
        facesToLineIndices(list.data(), list.getCount(), true, out);
    }
    part_->primitiveKind = kind;
    refresh();
}

void GShellDrawView::clearIndexList()
{
    if (part_ != nullptr) {
        part_->indices.resize(0);
        part_->primitiveKind = 0;
    } else {
        shell_.indices.resize(0);
        shell_.indexCount = 0;
    }
    refresh();
}

void GShellDrawView::buildEdges()
{
    if (part_ != nullptr) {
        // Each face's sides: an edge two faces share is drawn twice, over the same pixels.
        if (part_->edges.isEmpty())
            facesToEdgePairs(part_->faces.data(), part_->faces.getCount(), true, part_->edges);
    } else if ((shell_.attributes & GShell::kAttributeEdgesValid) == 0) {
        shell_.buildEdges(false);
    }
    refresh();
}

int32_t GShellDrawView::findSilhouetteEdges(const Point3<float>& eye, bool allBoundary, Array<int32_t>& pairs)
{
    int32_t count = shell_.findSilhouetteEdges(eye, allBoundary, pairs);
    if (part_ != nullptr) {
        // The parent's edges within the part's window, numbered from it.
        const int32_t base = part_->vertexBase;
        const auto within = [&](int32_t v) { return v >= base && v - base < part_->vertexCount; };
        int32_t* p = pairs.writableData();
        int32_t kept = 0;
        for (int32_t i = 0; i + 1 < count; i += 2) {
            if (within(p[i]) && within(p[i + 1])) {
                p[kept++] = p[i] - base;
                p[kept++] = p[i + 1] - base;
            }
        }
        count = kept;
    }
    refresh();
    return count;
}

const BBox& GShellDrawView::boundingBox()
{
    const BBox& box = shell_.boundingBox();
    refresh();
    return box;
}

void GShellDrawView::bufferCurrent()
{
    if (part_ != nullptr) {
        part_->bufferStale = false;
        part_->bufferRecreate = false;
    } else {
        shell_.pending &= ~(GShell::kPendingCreateBuffer | GShell::kPendingRefillBuffer);
    }
    refresh();
}
