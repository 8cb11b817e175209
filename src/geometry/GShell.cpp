#include "geometry/GShell.h"

#include <algorithm>
#include <cwchar>
#include <iterator>
#include <utility>

#include "base/Matrix.h"
#include "geometry/GFaceLists.h"
#include "geometry/GShellCollision.h"
#include "geometry/GShellPart.h"
#include "geometry/GStripBuilder.h"
#include "io/GReporter.h"
#include "traversal/GVertexBuffer.h"
#include "vrml/GvBrowserServices.h"

RT_DEFINE_TYPE(GShell, GObject)

namespace {

// The squared distance within which addVertex reuses a vertex, and below which findVertex stops looking.
constexpr float kMergeDistance2 = 1e-6f;
constexpr float kCloseEnough2 = 9e-6f;

bool hasTypeNamed(const RTRoot& object, const wchar_t* name)
{
    for (const RTTypeInfo* record = &object.getType().info(); record != nullptr;) {
        if (std::wcscmp(record->name, name) == 0)
            return true;
        record = record->bases != nullptr ? record->bases[0] : nullptr;
    }
    return false;
}

// Removes the entries of the outer faces marked in dropped, keeping every other entry in order.
template <class T>
void dropFaceEntries(Array<T>& entries, const Array<uint8_t>& dropped)
{
    if (entries.isEmpty())
        return;
    T* data = entries.writableData();
    int32_t kept = 0;
    for (int32_t i = 0; i < entries.getCount(); ++i) {
        if (i < dropped.getCount() && dropped[i] != 0)
            continue;
        data[kept++] = data[i];
    }
    entries.resize(kept);
}

template <class T>
bool fillEmptyCount(Array<T>& entries, int32_t count)
{
    const bool differs = entries.getCount() != count;
    entries.resize(count, true);
    return differs;
}

}  // namespace

GShell::GShell()
{
    reset();
    texCoordSetCount = 0;
    primitiveKind = kPrimitiveTriangleList;
}

GShell::GShell(int32_t vertexCount, const Point3<float>* points, int32_t faceListLength, const int32_t* faceList)
{
    reset();
    setVertices(vertexCount, points);
    setFaces(faceListLength, faceList);
    primitiveKind = kPrimitiveTriangleList;
}

GShell* GShell::constructWithFaces(int32_t vertexCount, const Point3<float>* points, int32_t faceListLength,
                                   const int32_t* faceList)
{
    return new GShell(vertexCount, points, faceListLength, faceList);
}

GShell::~GShell()
{
    parts.reset();
    refRelease(deviceBuffer);
}

void GShell::reset()
{
    attributes = 0;
    pending = 0;
    changes = kChangeInitial;
    texCoordSetCount = 1;
    std::fill(std::begin(texCoordGenerators), std::end(texCoordGenerators), nullptr);
    std::fill(std::begin(cachedCounts), std::end(cachedCounts), 0);
    faceCount = 0;
    edgeCount = 0;
    indexCount = 0;
    primitiveKind = 0;
    facesChecked_ = false;
}

bool GShell::isPolylineShell() const
{
    return hasTypeNamed(*this, L"GPolyline") || hasTypeNamed(*this, L"GPolylineI");
}

bool GShell::isPointsShell() const
{
    return hasTypeNamed(*this, L"GPoints");
}

int64_t GShell::storageBytes() const
{
    const auto bytes = [](const auto& array) {
        return int64_t{array.getCapacity()} * int64_t{sizeof(*array.data())};
    };
    int64_t total = bytes(vertices) + bytes(normals) + bytes(colors) + bytes(colorsRGBA) + bytes(faces) +
                    bytes(strips) + bytes(faceNormals) + bytes(faceColors) + bytes(faceColorsRGBA) +
                    bytes(faceColorIndex) + bytes(facePlanes) + bytes(edges) + bytes(edgeFaces) +
                    bytes(auxIndices) + bytes(indices);
    for (const PointArray& set : texCoords)
        total += bytes(set);
    return total;
}

// Node and object operations.

bool GShell::getBBox(BBox& box)
{
    box = boundingBox();
    return !box.isEmpty();
}

void GShell::deviceLost(GRenderState*)
{
    releaseDeviceObjects();
}

int32_t GShell::markChanged()
{
    changes |= kChangeMarker;
    return 0;
}

void GShell::clearChanged()
{
    changes = 0;
}

bool GShell::isChanged() const
{
    return changes != 0;
}

const BBox& GShell::boundingBox()
{
    if ((pending & kPendingBBox) != 0) {
        computeUsedBBox(bbox);
        pending &= ~kPendingBBox;
    }
    return bbox;
}

// Change tracking.

int32_t GShell::update()
{
    const int32_t result = updateState();
    if ((pending & kPendingStrips) != 0)
        buildStrips();
    return result;
}

int32_t GShell::updateState()
{
    if (changes == 0)
        return 0;
    if ((changes & (kChangeVertices | kChangeFaces)) != 0) {
        checkedFaces();
        // The model refers to the vertex and index arrays that changed: it goes until it is built again.
        collisionModel.reset();
    }
    const bool generated = (attributes & kAttributeGeneratedTexCoords) != 0;
    if ((changes & (kChangeVertices | kChangeInitial)) != 0) {
        pending |= kPendingCounts | kPendingBBox | kPendingCollision;
        if (generated)
            pending |= kPendingTexGen;
    }
    if ((changes & (kChangeVertices | kChangeVertexData)) != 0)
        pending |= (changes & kChangeVertexCount) != 0 ? kPendingCreateBuffer : kPendingRefillBuffer;
    if ((changes & (kChangeFaceData | kChangeFormat)) != 0) {
        pending |= kPendingCreateBuffer;
        if (generated)
            pending |= kPendingTexGen;
    }
    if ((changes & (kChangeVertices | kChangeFaces)) != 0)
        pending |= kPendingCounts | kPendingFaceNormals | kPendingNormals;
    if ((changes & kChangeInitial) != 0) {
        pending |= kPendingCollision | kPendingCreateBuffer;
        if ((attributes & kAttributeKeepStrips) != 0)
            pending |= kPendingStrips;
    }
    if ((changes & kChangeFaces) != 0) {
        pending |= kPendingFacesChanged | kPendingCollision | kPendingCreateBuffer;
        attributes &= ~(kAttributeHoles | kAttributeAllTriangles);
        faceCount = 0;
        getFaceCount();
        attributes &= ~kAttributeEdgesValid;
        if ((attributes & kAttributeKeepStrips) != 0)
            pending |= kPendingStrips;
        else if (!strips.isEmpty())
            strips.free();
        edgeFaces.free();
        indices.free();
        auxIndices.free();
        indexCount = 0;
    }
    changes = kChangeMarker;
    return 1;
}

const Array<int32_t>& GShell::checkedFaces()
{
    if (!facesChecked_)
        checkFaceIndexes();
    return faces;
}

void GShell::checkFaceIndexes()
{
    facesChecked_ = true;
    const int32_t length = faces.getCount();
    const int32_t* list = faces.data();
    const int32_t vertexCount = getVertexCount();
    auto unitIsSound = [&](int32_t& position) {
        bool sound = list[position] >= 0;
        do {
            const int32_t n = faceIndexCount(list, length, position);
            if (n < 0) {
                position = length;
                return false;
            }
            for (int32_t i = 1; i <= n; ++i) {
                const int32_t v = list[position + i];
                if (v < 0 || v >= vertexCount)
                    sound = false;
            }
            position += n + 1;
        } while (position < length && list[position] < 0);
        return sound;
    };

    bool allSound = true;
    for (int32_t position = 0; position < length && allSound;)
        allSound = unitIsSound(position);
    if (allSound)
        return;

    // An outer face goes with its holes, and takes its per-face entries along.
    Array<int32_t> kept;
    kept.reserve(length);
    Array<uint8_t> dropped;
    int32_t droppedFaces = 0;
    for (int32_t position = 0; position < length;) {
        const int32_t start = position;
        const bool outer = list[start] >= 0;
        const bool sound = unitIsSound(position);
        if (outer)
            dropped.append(sound ? 0 : 1);
        if (sound) {
            kept.appendItems(position - start, list + start);
        } else if (outer) {
            ++droppedFaces;
        }
    }
    faces = std::move(kept);
    if (faceColorIndex.isEmpty()) {
        dropFaceEntries(faceColors, dropped);
        dropFaceEntries(faceColorsRGBA, dropped);
    } else {
        dropFaceEntries(faceColorIndex, dropped);
    }
    dropFaceEntries(faceNormals, dropped);
    dropFaceEntries(facePlanes, dropped);
    faceCount = 0;
    attributes &= ~(kAttributeAllTriangles | kAttributeHoles);
    changes |= kChangeFaces;
    GvBrowserServices* browser = getBrowser();
    reportWarning(browser != nullptr ? browser->getReporter() : nullptr,
                  L"Shell: %d faces dropped: a vertex index lies outside 0 .. %d, a hole has no face before it "
                  L"or a count runs past the end of the face list",
                  droppedFaces, vertexCount - 1);
}

GShell* GShell::copyGeometry(GShell* target) const
{
    if (target == nullptr)
        return constructWithFaces(vertices.getCount(), vertices.data(), faces.getCount(), faces.data());
    target->setVertexArray(vertices);
    target->setFaceArray(faces);
    return target;
}

GShell* GShell::clone(GvNode* target) const
{
    GShell* shellTarget = rtCast<GShell>(target);
    if (target != nullptr && shellTarget == nullptr)
        return nullptr;
    GShell* result = copyGeometry(shellTarget);
    if (!faceNormals.isEmpty())
        result->setFaceNormalArray(faceNormals);
    if (!faceColors.isEmpty())
        result->setFaceColors(faceColors);
    result->setNormalArray(normals);
    result->setColorArray(colors);
    result->setTexCoordSetCount(static_cast<int32_t>(texCoordSetCount));
    for (int32_t set = 0; set < kMaxTexCoordSets; ++set) {
        if (!texCoords[set].isEmpty())
            result->setTexCoordArray(set, texCoords[set], getTexCoordDimension(set));
    }
    return result;
}

// Vertex data.

void GShell::setVertices(int32_t count, const Point3<float>* points)
{
    if (count < 0 || points == nullptr)
        count = 0;
    if (count != vertices.getCount())
        changes |= kChangeVertexCount;
    vertices.assign(count, points);
    changes |= kChangeVertices;
    pending |= kPendingBBox;
    facesChecked_ = false;
}

void GShell::setVerticesInPlace(int32_t count, Point3<float>* points)
{
    if (count < 0 || points == nullptr)
        count = 0;
    if (count != vertices.getCount())
        changes |= kChangeVertexCount;
    vertices.attach(points, count);
    changes |= kChangeVertices;
    pending |= kPendingBBox;
    facesChecked_ = false;
}

void GShell::setVertexArray(const PointArray& points)
{
    setVertices(points.getCount(), points.data());
}

namespace {

void normaliseAll(PointArray& points)
{
    Point3<float>* p = points.writableData();
    for (int32_t i = 0; i < points.getCount(); ++i)
        p[i].normalize();
}

void negateAll(PointArray& points)
{
    Point3<float>* p = points.writableData();
    for (int32_t i = 0; i < points.getCount(); ++i)
        p[i] = -p[i];
}

}  // namespace

void GShell::setNormals(int32_t count, const Point3<float>* points, bool normalise)
{
    normals.assign(points != nullptr && count > 0 ? count : 0, points);
    if (normalise)
        normaliseAll(normals);
    changes |= kChangeVertexData;
    pending &= ~kPendingNormals;
    if ((attributes & kAttributeGeneratedTexCoords) != 0)
        pending |= kPendingTexGen;
}

void GShell::setNormalsEx(int32_t count, Point3<float>* points, bool copy, bool negate)
{
    if (points == nullptr || count < 0)
        count = 0;
    if (copy) {
        normals.assign(count, points);
        if (negate)
            negateAll(normals);
        normaliseAll(normals);
    } else {
        normals.attach(points, count);
        if (negate)
            negateAll(normals);
    }
    changes |= kChangeVertexData;
    pending &= ~kPendingNormals;
    if ((attributes & kAttributeGeneratedTexCoords) != 0)
        pending |= kPendingTexGen;
}

void GShell::setNormalArray(const PointArray& points)
{
    setNormals(points.getCount(), points.data(), false);
}

void GShell::copyColors(int32_t count, const Point3<float>* points)
{
    if (points == nullptr || count < 0)
        count = 0;
    if (count != colors.getCount())
        changes |= kChangeFormat;
    colors.assign(count, points);
    changes |= kChangeVertexData;
}

void GShell::copyColorsRGBA(int32_t count, const Point4<float>* points)
{
    if (points == nullptr || count < 0)
        count = 0;
    if (count != colorsRGBA.getCount())
        changes |= kChangeFormat;
    colorsRGBA.assign(count, points);
    changes |= kChangeVertexData;
}

void GShell::setColors(int32_t count, Point3<float>* points)
{
    if (points == nullptr || count < 0)
        count = 0;
    if (count != colors.getCount())
        changes |= kChangeFormat;
    colors.attach(points, count);
    changes |= kChangeVertexData;
}

void GShell::setColorArray(const PointArray& points)
{
    copyColors(points.getCount(), points.data());
}

void GShell::setColorsRGBA(int32_t count, Point4<float>* points)
{
    if (points == nullptr || count < 0)
        count = 0;
    if (count != colorsRGBA.getCount())
        changes |= kChangeFormat;
    colorsRGBA.attach(points, count);
    changes |= kChangeVertexData;
}

void GShell::texCoordSetWritten(int32_t set, int32_t oldCount, int32_t components)
{
    if (static_cast<uint32_t>(set) + 1 > texCoordSetCount) {
        texCoordSetCount = static_cast<uint32_t>(set) + 1;
        changes |= kChangeFormat;
    }
    if (oldCount != texCoords[set].getCount())
        changes |= kChangeFormat;
    setTexCoordDimension(set, components);
    changes |= kChangeVertexData;
}

void GShell::setTexCoordArray(int32_t set, const PointArray& points, int32_t components)
{
    if (set < 0 || set >= kMaxTexCoordSets)
        return;
    const int32_t oldCount = texCoords[set].getCount();
    texCoords[set].copyFrom(points);
    texCoordSetWritten(set, oldCount, components);
}

void GShell::setTexCoords2(int32_t set, int32_t count, const Point3<float>* points)
{
    if (set < 0 || set >= kMaxTexCoordSets)
        return;
    const int32_t oldCount = texCoords[set].getCount();
    texCoords[set].assign(points != nullptr && count > 0 ? count : 0, points);
    texCoordSetWritten(set, oldCount, 2);
}

void GShell::setTexCoords(int32_t set, int32_t count, Point3<float>* points, int32_t components)
{
    if (set < 0 || set >= kMaxTexCoordSets)
        return;
    const int32_t oldCount = texCoords[set].getCount();
    texCoords[set].attach(points, points != nullptr && count > 0 ? count : 0);
    texCoordSetWritten(set, oldCount, components);
}

void GShell::setTexCoordGenerated(int32_t set)
{
    if (set < 0 || set >= kMaxTexCoordSets)
        return;
    attributes |= kAttributeGeneratedTexCoords;
    pending |= kPendingTexGen;
    if (static_cast<uint32_t>(set) + 1 > texCoordSetCount)
        texCoordSetCount = static_cast<uint32_t>(set) + 1;
}

int32_t GShell::getTexCoordDimension(int32_t set) const
{
    if (texCoordFormats == nullptr || set < 0 || set >= kMaxTexCoordSets)
        return 2;
    const uint8_t type = texCoordFormats[set].componentType;
    return type <= 3 ? type + 1 : 0;
}

void GShell::setTexCoordDimension(int32_t set, int32_t components)
{
    if (set < 0 || set >= kMaxTexCoordSets)
        return;
    if (texCoordFormats == nullptr) {
        if (components == 2)
            return;
        texCoordFormats = std::make_unique<TexCoordSetFormat[]>(kMaxTexCoordSets);
        for (int32_t i = 0; i < kMaxTexCoordSets; ++i)
            texCoordFormats[i].usageIndex = static_cast<uint8_t>(i);
    }
    TexCoordSetFormat& format = texCoordFormats[set];
    const auto type = static_cast<uint8_t>(components - 1);
    if (format.componentType != type)
        changes |= kChangeFormat;
    format.usage = TexCoordSetFormat::kUsageTexCoord;
    format.componentType = type;
    format.usageIndex = static_cast<uint8_t>(set);
}

void GShell::setTexCoordSetCount(int32_t count)
{
    count = std::clamp(count, 0, kMaxTexCoordSets);
    if (static_cast<uint32_t>(count) != texCoordSetCount)
        changes |= kChangeFormat;
    texCoordSetCount = static_cast<uint32_t>(count);
}

// Face data.

void GShell::setFaces(int32_t length, const int32_t* list)
{
    faces.assign(list != nullptr && length > 0 ? length : 0, list);
    changes |= kChangeFaces;
    attributes &= ~(kAttributeHoles | kAttributeAllTriangles);
    faceCount = 0;
    facesChecked_ = false;
}

void GShell::setFacesInPlace(int32_t length, int32_t* list)
{
    if (list == nullptr || length < 0)
        length = 0;
    faces.attach(list, length);
    changes |= kChangeFaces;
    attributes &= ~(kAttributeHoles | kAttributeAllTriangles);
    faceCount = 0;
    facesChecked_ = false;
}

void GShell::setFaceArray(const Array<int32_t>& list)
{
    setFaces(list.getCount(), list.data());
}

void GShell::appendFaceList(int32_t length, const int32_t* list)
{
    if (list != nullptr && length > 0)
        faces.appendItems(length, list);
    changes |= kChangeFaces;
    faceCount = 0;
    facesChecked_ = false;
}

void GShell::setFaceNormals(int32_t count, const Point3<float>* points, bool normalise)
{
    if (points == nullptr || count < 0)
        count = 0;
    if (count == 0 && faceNormals.isEmpty())
        return;
    faceNormals.assign(count, points);
    if (normalise)
        normaliseAll(faceNormals);
    faceNormals.resize(std::max(count, getFaceCount()), true);
    updateState();
    changes |= kChangeFaceData;
    pending &= ~kPendingFaceNormals;
}

void GShell::setFaceNormalArray(const PointArray& normalsOfFaces)
{
    setFaceNormals(normalsOfFaces.getCount(), normalsOfFaces.data(), false);
}

void GShell::copyFaceColors(int32_t count, const Point3<float>* points)
{
    if (points == nullptr || count < 0)
        count = 0;
    if (count == 0 && faceColors.isEmpty())
        return;
    const int32_t oldCount = faceColors.getCount();
    faceColors.assign(count, points);
    faceColors.resize(std::max(count, getFaceCount()), true);
    if (oldCount != faceColors.getCount())
        changes |= kChangeFormat;
    changes |= kChangeFaceData;
}

void GShell::copyFaceColorsRGBA(int32_t count, const Point4<float>* points)
{
    if (points == nullptr || count < 0)
        count = 0;
    if (count == 0 && faceColorsRGBA.isEmpty())
        return;
    const int32_t oldCount = faceColorsRGBA.getCount();
    faceColorsRGBA.assign(count, points);
    faceColorsRGBA.resize(std::max(count, getFaceCount()), true);
    if (oldCount != faceColorsRGBA.getCount())
        changes |= kChangeFormat;
    changes |= kChangeFaceData;
}

void GShell::setFaceColors(const PointArray& colorsOfFaces)
{
    copyFaceColors(colorsOfFaces.getCount(), colorsOfFaces.data());
}

void GShell::setFaceColorArrayRGBA(const Point4Array& colorsOfFaces)
{
    copyFaceColorsRGBA(colorsOfFaces.getCount(), colorsOfFaces.data());
}

void GShell::setFaceColorsIndexed(int32_t count, const int32_t* indexes, int32_t paletteSize,
                                  const Point3<float>* palette)
{
    if (count < 1 || indexes == nullptr || palette == nullptr || paletteSize < 1) {
        faceColors.free();
    } else {
        faceColors.resize(std::max(count, getFaceCount()), true);
        Point3<float>* out = faceColors.writableData();
        for (int32_t k = 0; k < count; ++k) {
            const int32_t index = indexes[k];
            out[k] = index >= 0 && index < paletteSize ? palette[index] : Point3<float>{1.0f, 1.0f, 1.0f};
        }
    }
    changes |= kChangeFaceData;
}

void GShell::setFaceColorsRGBAIndexed(int32_t count, const int32_t* indexes, int32_t paletteSize,
                                      const Point4<float>* palette)
{
    if (count < 1 || indexes == nullptr || palette == nullptr || paletteSize < 1) {
        faceColorsRGBA.free();
    } else {
        faceColorsRGBA.resize(std::max(count, getFaceCount()), true);
        Point4<float>* out = faceColorsRGBA.writableData();
        for (int32_t k = 0; k < count; ++k) {
            const int32_t index = indexes[k];
            out[k] = index >= 0 && index < paletteSize ? palette[index] : Point4<float>{1.0f, 1.0f, 1.0f, 1.0f};
        }
    }
    changes |= kChangeFaceData;
}

void GShell::setEdges(int32_t pairCount, const int32_t* pairs)
{
    if (pairs == nullptr || pairCount < 0)
        pairCount = 0;
    edges.assign(2 * pairCount, pairs);
    edgeCount = pairCount;
    attributes |= kAttributeEdgesValid;
}

void GShell::setEdgesInPlace(int32_t pairCount, Array<int32_t>&& pairs)
{
    edges = std::move(pairs);
    edgeCount = std::clamp(pairCount, 0, edges.getCount() / 2);
    attributes |= kAttributeEdgesValid;
}

// Getters.

const PointArray& GShell::getVertices() const { return vertices; }

const PointArray& GShell::getNormals()
{
    if (normals.isEmpty() || (pending & kPendingNormals) != 0)
        computeNormals();
    return normals;
}

PointArray& GShell::getTexCoords(int32_t set, bool create)
{
    set = std::clamp(set, 0, kMaxTexCoordSets - 1);
    if (create && texCoords[set].isEmpty()) {
        texCoords[set].resize(vertices.getCount(), true);
        changes |= kChangeFormat;
        if (static_cast<uint32_t>(set) + 1 > texCoordSetCount)
            texCoordSetCount = static_cast<uint32_t>(set) + 1;
    }
    return texCoords[set];
}

PointArray* GShell::getTexCoordSets() { return texCoords; }
const PointArray& GShell::getColors() const { return colors; }
const Point4Array& GShell::getColorsRGBA() const { return colorsRGBA; }

const PointArray& GShell::getFaceNormals()
{
    if (faceNormals.isEmpty() || (pending & kPendingFaceNormals) != 0)
        computeFaceNormals(false);
    return faceNormals;
}

const PointArray& GShell::getFaceColors() const { return faceColors; }
const Point4Array& GShell::getFaceColorsRGBA() const { return faceColorsRGBA; }

// Vertex operations.

int32_t GShell::findVertex(const Point3<float>& point, float& squaredDistance) const
{
    const int32_t count = vertices.getCount();
    if (count == 0)
        return -1;
    const Point3<float>* p = vertices.data();
    int32_t found = -1;
    float best = 1e30f;
    for (int32_t i = count - 1; i >= 0; --i) {
        const float d2 = (p[i] - point).lengthSquared();
        if (d2 < best) {
            best = d2;
            found = i;
            if (best < kCloseEnough2)
                break;
        }
    }
    squaredDistance = best;
    return found;
}

int32_t GShell::getVertexCount() const { return vertices.getCount(); }

int32_t GShell::addVertex(const Point3<float>& point, bool merge)
{
    if (merge) {
        float d2 = 0.0f;
        const int32_t found = findVertex(point, d2);
        if (found >= 0 && d2 <= kMergeDistance2)
            return found;
    }
    vertices.append(point);
    changes |= kChangeVertices;
    return vertices.getCount() - 1;
}

int32_t GShell::addVertices(const PointArray& points, bool merge, Array<int32_t>* indexMap, const Matrix* matrix)
{
    if (matrix != nullptr) {
        PointArray transformed(points);
        transformed.transform(*matrix);
        return addVertices(transformed, merge, indexMap, nullptr);
    }
    const int32_t count = points.getCount();
    const int32_t first = vertices.getCount();
    int32_t* map = nullptr;
    if (indexMap != nullptr) {
        indexMap->resize(count);
        map = indexMap->writableData();
    }
    if (merge) {
        for (int32_t k = 0; k < count; ++k) {
            const int32_t index = addVertex(points[k], true);
            if (map != nullptr)
                map[k] = index;
        }
    } else {
        vertices.appendItems(count, points.data());
        if (map != nullptr) {
            for (int32_t k = 0; k < count; ++k)
                map[k] = first + k;
        }
    }
    changes |= kChangeVertices;
    return 0;
}

int32_t GShell::appendVertexRecord(const ShellVertexRecord& record)
{
    vertices.append(record.position);
    const int32_t index = vertices.getCount() - 1;
    const int32_t count = index + 1;
    auto store = [&](PointArray& array, const Point3<float>& value) {
        if (array.isEmpty())
            return;
        array.resize(count, true);
        array.writableData()[index] = value;
    };
    store(normals, record.normal);
    store(colors, record.color);
    if (!colorsRGBA.isEmpty()) {
        colorsRGBA.resize(count, true);
        colorsRGBA.writableData()[index] = {record.color.x, record.color.y, record.color.z, 1.0f};
    }
    for (int32_t set = 0; set < kMaxTexCoordSets; ++set)
        store(texCoords[set], record.texCoords[set]);
    changes |= kChangeVertices | kChangeVertexData | kChangeVertexCount;
    return index;
}

namespace {

// Appends other's count entries (after own ones that match oldCount), as appendShell carries data over.
template <class T>
void appendAligned(Array<T>& own, int32_t oldCount, const Array<T>& other, int32_t otherCount, bool append)
{
    if (append && own.getCount() == oldCount && !other.isEmpty()) {
        own.appendItems(std::min(other.getCount(), otherCount), other.data());
        own.resize(oldCount + otherCount, true);
    } else {
        own.free();
    }
}

}  // namespace

int32_t GShell::appendShell(const GShell& other, bool merge, const Matrix* matrix)
{
    const int32_t oldVertexCount = vertices.getCount();
    const int32_t otherVertexCount = other.vertices.getCount();
    if (oldVertexCount >= kMaxVertices || otherVertexCount > kMaxVertices - oldVertexCount)
        return -1;
    const int32_t oldFaceCount = getFaceCount();
    Array<int32_t> map;
    addVertices(other.vertices, merge, &map, matrix);

    Array<int32_t> list;
    other.getFaceList(list);
    int32_t otherFaces = 0;
    int32_t length = 0;
    int32_t* l = list.writableData();
    // Indexes outside other's vertices become -1, so the face is dropped by the next check.
    forEachFace(list.data(), list.getCount(), [&](int32_t n, const int32_t* v, int32_t) {
        const int32_t size = n < 0 ? -n : n;
        int32_t* w = l + (v - list.data());
        for (int32_t i = 0; i < size; ++i)
            w[i] = v[i] >= 0 && v[i] < map.getCount() ? map[v[i]] : -1;
        if (n >= 0)
            ++otherFaces;
        length = static_cast<int32_t>(v - list.data()) + size;
    });
    appendFaceList(length, l);

    if (!merge) {
        const int32_t otherFaceCount = otherFaces;
        appendAligned(normals, oldVertexCount, other.normals, otherVertexCount, matrix == nullptr);
        if (colors.isEmpty()) {
            colors.free();
        } else if (colors.getCount() == oldVertexCount && !other.colors.isEmpty()) {
            appendAligned(colors, oldVertexCount, other.colors, otherVertexCount, true);
        } else {
            colors.resize(vertices.getCount(), true);
        }
        appendAligned(texCoords[0], oldVertexCount, other.texCoords[0], otherVertexCount, true);
        appendAligned(faceNormals, oldFaceCount, other.faceNormals, otherFaceCount, matrix == nullptr);
        if (faceColors.isEmpty()) {
            faceColors.free();
        } else if (faceColors.getCount() == oldFaceCount && !other.faceColors.isEmpty()) {
            appendAligned(faceColors, oldFaceCount, other.faceColors, otherFaceCount, true);
        } else {
            faceColors.resize(oldFaceCount + otherFaceCount, true);
        }
    }
    return 0;
}

// Boxes.

void GShell::computeBBox(BBox& box)
{
    if (vertices.isEmpty()) {
        bbox.setEmpty();
        return;
    }
    box.setFromPoints(vertices.getCount(), vertices.data());
}

void GShell::computeUsedBBox(BBox& box)
{
    const Array<int32_t>& list = checkedFaces();
    if (vertices.isEmpty() || list.isEmpty()) {
        bbox.setEmpty();
        return;
    }
    BBox used;
    Array<uint8_t> seen;
    seen.resize(vertices.getCount(), true);
    uint8_t* visited = seen.writableData();
    const Point3<float>* p = vertices.data();
    forEachFace(list.data(), list.getCount(), [&](int32_t n, const int32_t* v, int32_t) {
        const int32_t size = n < 0 ? -n : n;
        for (int32_t i = 0; i < size; ++i) {
            if (visited[v[i]] == 0) {
                visited[v[i]] = 1;
                used.extendByPoint(p[v[i]]);
            }
        }
    });
    box = used;
}

void GShell::getCentroid(Point3<float>& centroid) const
{
    const int32_t count = vertices.getCount();
    if (count == 0)
        return;
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    for (const Point3<float>& p : vertices) {
        x += p.x;
        y += p.y;
        z += p.z;
    }
    centroid = {static_cast<float>(x / count), static_cast<float>(y / count), static_cast<float>(z / count)};
}

int32_t GShell::hasAttribute1() const
{
    return (attributes & kAttributeBox1) != 0 ? 1 : 0;
}

bool GShell::containsPoint(const Point3<float>& point)
{
    return boundingBox().contains(point);
}

void GShell::setBoxGeometry(const Point3<float>* points, const int32_t* faceList)
{
    setVertices(8, points);
    setFaces(30, faceList);
}

namespace {

void writeBoxCorners(Point3<float>* corners, const Point3<float>& minimum, const Point3<float>& maximum)
{
    for (int32_t k = 0; k < 2; ++k) {
        for (int32_t j = 0; j < 2; ++j) {
            for (int32_t i = 0; i < 2; ++i)
                corners[4 * k + 2 * j + i] = {i != 0 ? maximum.x : minimum.x, j != 0 ? maximum.y : minimum.y,
                                              k != 0 ? maximum.z : minimum.z};
        }
    }
}

}  // namespace

void GShell::setBoxCorners(const Point3<float>& centre, const Point3<float>& size)
{
    if (vertices.getCount() < 8)
        return;
    const Point3<float> half = size * 0.5f;
    writeBoxCorners(vertices.writableData(), centre - half, centre - half + size);
    changes |= kChangeVertices;
    pending |= kPendingBBox;
}

void GShell::setBoxFromBBox(const BBox& box)
{
    if (vertices.getCount() < 8)
        return;
    writeBoxCorners(vertices.writableData(), box.minimum, box.maximum);
    changes |= kChangeVertices;
    // The box is known exactly: an earlier vertex change must not replace it.
    bbox = box;
    pending &= ~kPendingBBox;
}

int32_t GShell::computeDefaultTexCoords(int32_t count, Point3<float>* out)
{
    if (out == nullptr)
        return 0;
    const int32_t n = std::clamp(count, 0, vertices.getCount());
    std::copy_n(vertices.data(), n, out);
    return n;
}

// Vertex records.

int32_t GShell::getVertexRecord(int32_t index, ShellVertexRecord& record) const
{
    if (index < 0)
        return 0;
    if (index < vertices.getCount())
        record.position = vertices[index];
    if (index < normals.getCount())
        record.normal = normals[index];
    if (index < colors.getCount())
        record.color = colors[index];
    const int32_t sets = std::min(static_cast<int32_t>(texCoordSetCount), kMaxTexCoordSets);
    for (int32_t set = 0; set < sets; ++set) {
        if (index < texCoords[set].getCount())
            record.texCoords[set] = texCoords[set][index];
    }
    return 0;
}

int32_t GShell::setVertexRecord(int32_t index, const ShellVertexRecord& record)
{
    if (index < 0)
        return 0;
    if (index < vertices.getCount())
        vertices.writableData()[index] = record.position;
    if (index < normals.getCount())
        normals.writableData()[index] = record.normal;
    if (index < colors.getCount())
        colors.writableData()[index] = record.color;
    const int32_t sets = std::min(static_cast<int32_t>(texCoordSetCount), kMaxTexCoordSets);
    for (int32_t set = 0; set < sets; ++set) {
        if (index < texCoords[set].getCount())
            texCoords[set].writableData()[index] = record.texCoords[set];
    }
    return 0;
}

int32_t GShell::getVertexRecordAt(int32_t index, ShellVertexRecord& record) const
{
    return GShell::getVertexRecord(index, record);
}

int32_t GShell::setVertexRecordAt(int32_t index, const ShellVertexRecord& record)
{
    return GShell::setVertexRecord(index, record);
}

int32_t GShell::getVertexIndexRecord(int32_t index, ShellVertexIndexRecord& record) const
{
    if (index < 0)
        return -1;
    if (index < vertices.getCount())
        record.vertex = index;
    if (index < normals.getCount())
        record.normal = index;
    if (index < colors.getCount())
        record.color = index;
    if (index < texCoords[0].getCount())
        record.texCoord = index;
    return 0;
}

const Array<int32_t>* GShell::tessellationRemap(Array<int32_t>&) const
{
    return nullptr;
}

int32_t GShell::getCounts(int32_t counts[4]) const
{
    counts[0] = vertices.getCount();
    counts[1] = normals.getCount();
    counts[2] = !colors.isEmpty() ? colors.getCount() : colorsRGBA.getCount();
    counts[3] = texCoords[0].getCount();
    return 0;
}

const int32_t* GShell::getCachedCounts()
{
    if ((pending & kPendingCounts) != 0) {
        getCounts(cachedCounts);
        pending &= ~kPendingCounts;
    }
    return cachedCounts;
}

int32_t GShell::getFaceList(Array<int32_t>& list) const
{
    list.copyFrom(faces);
    return list.getCount();
}

int32_t GShell::buildStrips()
{
    const Array<int32_t>& list = checkedFaces();
    Array<int32_t> built;
    int32_t count = 0;
    buildTriangleStrips(list.getCount(), list.data(), count, built);
    strips = std::move(built);
    pending &= ~kPendingStrips;
    return 0;
}
