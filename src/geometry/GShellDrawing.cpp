// GShell: the render hook with its texture-coordinate generators and the draw view it hands the render
// state, the index lists both back ends draw from, and the split of large shells into parts.

#include <algorithm>
#include <climits>
#include <utility>
#include <vector>

#include "base/GStopCheck.h"
#include "base/Matrix.h"
#include "geometry/GFaceLists.h"
#include "geometry/GShell.h"
#include "geometry/GShellCounts.h"
#include "geometry/GShellDrawView.h"
#include "geometry/GShellPart.h"
#include "geometry/GTexCoordGen.h"
#include "geometry/ShellClasses.h"
#include "traversal/GGeometryTraversal.h"
#include "traversal/GInstanceDraw.h"
#include "traversal/GRenderState.h"
#include "traversal/GVertexBuffer.h"

namespace {

using gshell::magnitude;

// Loads the traversal's current matrix into the render state once per shape.
void loadModelMatrix(GGeometryTraversal& traversal, GRenderState& renderState)
{
    if (traversal.matrixLoaded)
        return;
    if (const Matrix* matrix = traversal.getMatrix())
        renderState.setWorldMatrix(*matrix);
    else
        renderState.loadIdentityWorld();
    traversal.matrixLoaded = true;
}

// A new shell of the class of that name in the shell table, else a GShell.
GShell* newShellNamed(const wchar_t* name)
{
    const RTClassEntry* entry = rtFindClass(shellClasses(), name);
    RTRoot* object = entry != nullptr ? RTType(*entry->type).createInstance() : nullptr;
    if (GShell* shell = rtCast<GShell>(object))
        return shell;
    delete object;
    return new GShell;
}

// The end of the outer face at position with its holes, and the number of indexes they hold.
int32_t faceUnitEnd(const int32_t* list, int32_t length, int32_t position, int64_t& indexes)
{
    indexes = 0;
    do {
        const int32_t n = faceIndexCount(list, length, position);
        if (n < 0)
            return length;
        indexes += n;
        position += n + 1;
    } while (position < length && list[position] < 0);
    return position;
}

}  // namespace

int32_t GShell::render(GGeometryTraversal& traversal, GRenderState& renderState)
{
    update();
    loadModelMatrix(traversal, renderState);

    const bool generatorsUsed = (attributes & kAttributeGeneratedTexCoords) != 0;
    const int32_t sets = std::min(static_cast<int32_t>(texCoordSetCount), kMaxTexCoordSets);
    int32_t generated = 0;
    if (generatorsUsed && (pending & kPendingTexGen) != 0) {
        for (int32_t set = 0; set < sets; ++set) {
            GTexCoordGen* generator = texCoordGenerators[set];
            if (generator == nullptr)
                continue;
            const bool unitTextured = set < GRenderState::kMaxTextureUnits && renderState.unitTexturing[set];
            if (unitTextured || (pending & kPendingTexGen) != 0)
                generated |= generator->generate(traversal, *this, set);
        }
        renderState.textureGenerationMask = static_cast<uint32_t>(generated);
        update();
        if ((generated & (GTexCoordGen::kRestoreAfterDrawing | GTexCoordGen::kGenerateAgain)) == 0)
            pending &= ~kPendingTexGen;
    }

    int32_t result = -1;
    if (parts != nullptr) {
        if ((pending & kPendingCreateBuffer) != 0) {
            if (parts->shell() == nullptr)
                splitInWindows(renderState.maxVerticesPerBuffer);
            else
                split(renderState.maxVerticesPerBuffer);
            pending &= ~(kPendingCreateBuffer | kPendingRefillBuffer | kPendingParts);
        } else if ((pending & (kPendingRefillBuffer | kPendingParts)) != 0) {
            pending &= ~(kPendingRefillBuffer | kPendingParts);
            updateParts();
        }
        changes = 0;
        // A split shell draws no copies in one call: its parts draw as they are, the request stays untaken.
        GInstanceDraw* request = std::exchange(traversal.instanceRequest, nullptr);
        for (GShellPart* part = parts.get(); part != nullptr; part = part->next.get()) {
            if (GShell* sub = part->shell()) {
                result = sub->render(traversal, renderState);
            } else {
                GShellDrawView view(*this, *part);
                result = renderState.drawShell(traversal, view);
            }
        }
        traversal.instanceRequest = request;
    } else if (GInstanceDraw* request = traversal.instanceRequest) {
        // Taken once: the shape's own shell draws every copy.
        traversal.instanceRequest = nullptr;
        changes = 0;
        GShellDrawView view(*this);
        result = renderState.drawShellInstances(traversal, view, *request);
    } else {
        changes = 0;
        GShellDrawView view(*this);
        result = renderState.drawShell(traversal, view);
    }

    if (generatorsUsed && (generated & GTexCoordGen::kRestoreAfterDrawing) != 0) {
        for (int32_t set = 0; set < sets; ++set) {
            if (texCoordGenerators[set] != nullptr)
                texCoordGenerators[set]->restore(traversal, set);
        }
        renderState.textureGenerationMask = 0;
    }
    return result;
}

void GShell::describeDrawing(GShellDrawData& data)
{
    const Array<int32_t>& list = checkedFaces();
    data.kind = isPolylineShell()  ? GShellDrawData::Kind::polyline
                : isPointsShell() ? GShellDrawData::Kind::points
                                  : GShellDrawData::Kind::faces;
    data.indexed = false;
    // Normals given to a flat shell are drawn as they stand; without them it draws from its face normals.
    data.flat = (attributes & kAttributeFlat) != 0 &&
                (normals.isEmpty() || (attributes & kAttributeNormalsComputed) != 0);
    data.vertexCount = getVertexCount();
    data.positions = {vertices.data(), static_cast<size_t>(vertices.getCount())};
    data.normals = {normals.data(), static_cast<size_t>(normals.getCount())};
    data.colors = {colors.data(), static_cast<size_t>(colors.getCount())};
    data.colorsRGBA = {colorsRGBA.data(), static_cast<size_t>(colorsRGBA.getCount())};
    data.texCoordSetCount = static_cast<int32_t>(std::min<uint32_t>(texCoordSetCount, kMaxTexCoordSets));
    for (int32_t set = 0; set < kMaxTexCoordSets; ++set) {
        data.texCoords[set] = {texCoords[set].data(), static_cast<size_t>(texCoords[set].getCount())};
        data.texCoordsByVertex[set] = false;
        const int32_t dimension = getTexCoordDimension(set);
        data.texCoordDimensions[set] = dimension >= 1 && dimension <= 4 ? dimension : 2;
    }
    data.tuples = {};
    data.faces = {list.data(), static_cast<size_t>(list.getCount())};
    data.faceNormals = {faceNormals.data(), static_cast<size_t>(faceNormals.getCount())};
    data.faceColors = {faceColors.data(), static_cast<size_t>(faceColors.getCount())};
    data.faceColorsRGBA = {faceColorsRGBA.data(), static_cast<size_t>(faceColorsRGBA.getCount())};
    data.faceColorIndex = {faceColorIndex.data(), static_cast<size_t>(faceColorIndex.getCount())};
    data.strips = {strips.data(), static_cast<size_t>(strips.getCount())};
    const int32_t pairs = std::clamp(edgeCount, 0, edges.getCount() / 2);
    data.edges = {edges.data(), static_cast<size_t>(2 * pairs)};
    data.indices = {indices.data(), static_cast<size_t>(indices.getCount())};
    data.primitiveKind = primitiveKind;
    data.meshColumns = 0;
    data.meshRows = 0;
    data.deviceBuffer = &deviceBuffer;
    data.bufferStale = (pending & (kPendingCreateBuffer | kPendingRefillBuffer)) != 0;
    data.bufferRecreate = (pending & kPendingCreateBuffer) != 0;
}

const int32_t* GShell::buildIndexList(int32_t kind, bool twoSided)
{
    auxIndices.resize(0);
    const Array<int32_t>& list = checkedFaces();
    const int32_t vertexCount = getVertexCount();
    switch (kind) {
    case kPrimitiveTriangleList: {
        int64_t triangles = 0;
        forEachFace(list.data(), list.getCount(), [&](int32_t n, const int32_t*, int32_t) {
            if (n >= 3)
                triangles += n - 2;
        });
        const int64_t total = 3 * triangles * (twoSided ? 2 : 1);
        if (total > INT32_MAX || (twoSided && vertexCount > INT32_MAX / 2))
            return nullptr;
        indices.resize(0);
        indices.reserve(static_cast<int32_t>(total));
        facesToTriangleIndices(list.data(), list.getCount(), indices);
        if (twoSided) {
            const int32_t oneSided = indices.getCount();
            for (int32_t i = 0; i < oneSided; i += 3) {
                const int32_t* t = indices.data() + i;
                const int32_t back[3] = {t[0] + vertexCount, t[2] + vertexCount, t[1] + vertexCount};
                indices.appendItems(3, back);
            }
        }
        indexCount = indices.getCount();
        break;
    }
    case kPrimitiveLineList:
        if ((attributes & kAttributeEdgesValid) != 0)
            indices.assign(std::min(2 * edgeCount, edges.getCount()), edges.data());
        else
            facesToLineIndices(list.data(), list.getCount(), !isPolylineShell(), indices);
        indexCount = indices.getCount();
        break;
    case kPrimitivePoints:
        indices.resize(0);
        indexCount = vertexCount;
        primitiveKind = kind;
        return nullptr;
    default:
        return nullptr;
    }
    primitiveKind = kind;
    return indices.data();
}

int32_t GShell::prepareSplit()
{
    parts.reset();
    if (checkedFaces().isEmpty())
        return 0;
    if (getFaceCount() < 1)
        return -1;
    getNormals();
    return 1;
}

int32_t GShell::split(int32_t maxVertices, const std::atomic<bool>* stop)
{
    if (const int32_t ready = prepareSplit(); ready != 1)
        return ready;
    const Array<int32_t>& list = checkedFaces();
    const int32_t* l = list.data();
    const int32_t length = list.getCount();
    const wchar_t* partClass = isPolylineShell() ? L"GPolyline" : isPointsShell() ? L"GPoints" : nullptr;
    // Parent vertex -> sub-shell vertex of the part being made; reset through each part's vertex map.
    Array<int32_t> remapTable;
    // Face entries were checked against getVertexCount (tuples for an indexed shell).
    remapTable.resize(getVertexCount());
    int32_t* remap = remapTable.writableData();
    std::fill_n(remap, getVertexCount(), -1);

    int32_t position = 0;
    int32_t nextFace = 0;
    while (position < length) {
        if (stopRequested(stop)) {
            parts.reset();
            return -1;
        }
        auto part = std::make_unique<GShellPart>(partClass != nullptr ? newShellNamed(partClass) : new GShell);
        GShell* sub = part->shell();
        sub->attributes |= attributes & kAttributeDynamic;
        part->firstFace = nextFace;
        Array<int32_t> subFaces;
        int32_t subVertices = 0;
        int32_t unitsTaken = 0;
        while (position < length) {
            int64_t unitIndexes = 0;
            const int32_t end = faceUnitEnd(l, length, position, unitIndexes);
            // A face larger than a part gets a part of its own, so every round takes at least one.
            if (unitsTaken > 0 && subVertices + unitIndexes > maxVertices)
                break;
            for (int32_t p = position; p < end;) {
                const int32_t n = l[p];
                subFaces.append(n);
                for (int32_t i = 1; i <= magnitude(n); ++i) {
                    const int32_t v = l[p + i];
                    if (remap[v] < 0) {
                        remap[v] = subVertices++;
                        part->vertexMap.append(v);
                    }
                    subFaces.append(remap[v]);
                }
                p += magnitude(n) + 1;
            }
            position = end;
            ++nextFace;
            ++unitsTaken;
            if (subVertices > maxVertices)
                break;
        }
        part->lastFace = nextFace - 1;
        for (const int32_t v : part->vertexMap)
            remap[v] = -1;

        sub->attributes |= attributes & kAttributeFlat;
        sub->vertices.resize(subVertices, true);
        if (!normals.isEmpty())
            sub->normals.resize(subVertices, true);
        if (!colors.isEmpty())
            sub->colors.resize(subVertices, true);
        sub->setTexCoordSetCount(static_cast<int32_t>(texCoordSetCount));
        for (int32_t set = 0; set < kMaxTexCoordSets; ++set) {
            if (texCoords[set].isEmpty())
                continue;
            sub->texCoords[set].resize(subVertices, true);
            sub->setTexCoordDimension(set, getTexCoordDimension(set));
        }
        const int32_t partFaces = part->lastFace - part->firstFace + 1;
        if (!faceColors.isEmpty())
            sub->faceColors.resize(partFaces, true);
        if (!faceColorsRGBA.isEmpty())
            sub->faceColorsRGBA.resize(partFaces, true);
        sub->setFaceArray(subFaces);
        sub->changes |= kChangeVertexCount;

        part->next = std::move(parts);
        parts = std::move(part);
    }
    updateParts();
    return 1;
}

int32_t GShell::splitInWindows(int32_t maxVertices, const std::atomic<bool>* stop)
{
    if (const int32_t ready = prepareSplit(); ready != 1)
        return ready;
    if (isPolylineShell() || isPointsShell() || maxVertices < 1)
        return split(maxVertices, stop);
    const Array<int32_t>& list = checkedFaces();

    // The parts as the faces fall into windows: where each starts in the list, its first face and window.
    struct Cut {
        int32_t position;
        int32_t face;
        int32_t low;
        int32_t high;
    };
    std::vector<Cut> cuts;
    const int32_t* l = list.data();
    const int32_t length = list.getCount();
    int64_t windowed = 0;
    Cut cut{0, 0, INT32_MAX, -1};
    int32_t face = 0;
    for (int32_t position = 0; position < length; ++face) {
        int64_t unitIndexes = 0;
        const int32_t end = faceUnitEnd(l, length, position, unitIndexes);
        int32_t low = INT32_MAX;
        int32_t high = -1;
        for (int32_t p = position; p < end; p += magnitude(l[p]) + 1) {
            for (int32_t i = 1; i <= magnitude(l[p]); ++i) {
                low = std::min(low, l[p + i]);
                high = std::max(high, l[p + i]);
            }
        }
        if (high >= 0 && int64_t{high} - low >= maxVertices)
            return split(maxVertices, stop);
        if (cut.high >= 0 && high >= 0 && int64_t{std::max(high, cut.high)} - std::min(low, cut.low) >= maxVertices) {
            windowed += cut.high - cut.low + 1;
            cuts.push_back(cut);
            cut = Cut{position, face, INT32_MAX, -1};
        }
        cut.low = std::min(cut.low, low);
        cut.high = std::max(cut.high, high);
        position = end;
    }
    if (cut.high >= 0)
        windowed += cut.high - cut.low + 1;
    cuts.push_back(cut);
    if (windowed > 2 * int64_t{getVertexCount()})
        return split(maxVertices, stop);

    for (size_t k = 0; k < cuts.size(); ++k) {
        if (stopRequested(stop)) {
            parts.reset();
            return -1;
        }
        const Cut& c = cuts[k];
        const bool last = k + 1 == cuts.size();
        const int32_t end = last ? length : cuts[k + 1].position;
        auto part = std::make_unique<GShellPart>();
        part->firstFace = c.face;
        part->lastFace = (last ? face : cuts[k + 1].face) - 1;
        part->vertexBase = c.high >= 0 ? c.low : 0;
        part->vertexCount = c.high >= 0 ? c.high - c.low + 1 : 0;
        part->faces.resize(end - c.position, false, true);
        int32_t* out = part->faces.writableData();
        for (int32_t p = c.position; p < end; p += magnitude(l[p]) + 1) {
            out[p - c.position] = l[p];
            for (int32_t i = 1; i <= magnitude(l[p]); ++i)
                out[p - c.position + i] = l[p + i] - part->vertexBase;
        }
        part->next = std::move(parts);
        parts = std::move(part);
    }
    return 1;
}

void GShell::updateParts()
{
    if ((attributes & kAttributeFlat) == 0)
        getNormals();
    for (GShellPart* part = parts.get(); part != nullptr; part = part->next.get()) {
        GShell* sub = part->shell();
        if (sub == nullptr) {
            // The part draws from the parent's arrays: its buffer is filled again from them.
            part->bufferStale = true;
            continue;
        }
        ShellVertexRecord record{};
        for (int32_t k = 0; k < part->vertexMap.getCount(); ++k) {
            readPartVertex(part->vertexMap[k], record);
            sub->setVertexRecordAt(k, record);
        }
        sub->changes |= kChangeVertices;
        sub->attributes |= attributes & kAttributeDynamic;
        if (!sub->faceColors.isEmpty() || !sub->faceColorsRGBA.isEmpty()) {
            Point3<float>* rgb = sub->faceColors.isEmpty() ? nullptr : sub->faceColors.writableData();
            Point4<float>* rgba = sub->faceColorsRGBA.isEmpty() ? nullptr : sub->faceColorsRGBA.writableData();
            for (int32_t f = part->firstFace; f <= part->lastFace; ++f) {
                int32_t entry = f;
                if (!faceColorIndex.isEmpty())
                    entry = f < faceColorIndex.getCount() ? faceColorIndex[f] : -1;
                const int32_t k = f - part->firstFace;
                if (rgb != nullptr && k < sub->faceColors.getCount() && entry >= 0 && entry < faceColors.getCount())
                    rgb[k] = faceColors[entry];
                if (rgba != nullptr && k < sub->faceColorsRGBA.getCount() && entry >= 0 &&
                    entry < faceColorsRGBA.getCount())
                    rgba[k] = faceColorsRGBA[entry];
            }
            sub->changes |= kChangeFaceData;
        }
        sub->update();
        sub->pending &= ~kPendingNormals;
    }
}

void GShell::readPartVertex(int32_t index, ShellVertexRecord& record) const
{
    getVertexRecordAt(index, record);
}

int32_t GShell::releaseBuffer()
{
    refRelease(deviceBuffer);
    return 0;
}

void GShell::releaseDeviceObjects()
{
    strips.free();
    releaseBuffer();
    indices.free();
    auxIndices.free();
    texCoordFormats.reset();
    pending |= kPendingCreateBuffer;
}
