#include "nodes/geometry3d/GvShellConversions.h"

#include <algorithm>
#include <bit>
#include <initializer_list>
#include <unordered_map>
#include <utility>
#include <vector>

#include "geometry/GFaceLists.h"
#include "geometry/GGluTessellator.h"
#include "geometry/GShell.h"
#include "geometry/GShellI.h"
#include "geometry/GTessCombiner.h"
#include "nodes/geometry3d/GvIndexedFaceSet.h"
#include "nodes/geometry/GvColor.h"
#include "nodes/geometry/GvColorRGBA.h"
#include "nodes/geometry/GvCoordinate.h"
#include "nodes/geometry/GvNormal.h"
#include "nodes/shape/GvAppearance.h"
#include "nodes/shape/GvMaterial.h"
#include "nodes/shape/GvShape.h"
#include "nodes/geometry/GvTextureCoordinate.h"
#include "vrml/GvNode.h"
#include "vrml/GvNodeFields.h"

namespace {

// Wide enough that the face set's own normals smooth every edge.
constexpr float kSmoothCreaseAngle = 3.16f;

bool inside(int32_t index, int32_t count)
{
    return index >= 0 && index < count;
}

bool isBlack(const Point3<float>& c)
{
    return c.x == 0.0f && c.y == 0.0f && c.z == 0.0f;
}

int32_t magnitude(int32_t count)
{
    return count < 0 ? -count : count;
}

template <class List, class Points>
void fillList(List& list, const Points& points)
{
    list.storage().assign(points.getCount(), points.data());
    list.setDefault(false);
    list.touch();
}

// The shell's vertex data under one numbering of vertex ids: positions for a plain shell, tuples for an
// indexed one. Attribute arrays that cannot be read are left empty.
struct Working {
    bool indexed = false;
    PointArray positions;
    PointArray normals;
    PointArray colors;
    Point4Array colorsRGBA;
    PointArray texCoords;
    Array<ShellVertexIndexRecord> tuples;

    int32_t count() const { return indexed ? tuples.getCount() : positions.getCount(); }
    ShellVertexIndexRecord record(int32_t id) const
    {
        return indexed ? tuples[id] : ShellVertexIndexRecord{id, id, id, id};
    }
    bool valid(int32_t id) const
    {
        return inside(id, count()) && (!indexed || inside(tuples[id].vertex, positions.getCount()));
    }
};

// A plain shell's per-vertex arrays are read at the vertex: an array shorter than the vertices is left out.
template <class Points>
void copyCovering(Points& out, const Points& in, int32_t count)
{
    if (count > 0 && in.getCount() >= count)
        out.assign(count, in.data());
}

Working plainWorking(const GShell& shell)
{
    Working working;
    working.positions.assign(shell.vertices.getCount(), shell.vertices.data());
    const int32_t count = working.positions.getCount();
    copyCovering(working.normals, shell.normals, count);
    copyCovering(working.colors, shell.colors, count);
    if (working.colors.isEmpty())
        copyCovering(working.colorsRGBA, shell.colorsRGBA, count);
    copyCovering(working.texCoords, shell.texCoords[0], count);
    return working;
}

Working indexedWorking(const GShellI& shell)
{
    Working working;
    working.indexed = true;
    working.positions.assign(shell.vertices.getCount(), shell.vertices.data());
    working.normals.assign(shell.normals.getCount(), shell.normals.data());
    working.colors.assign(shell.colors.getCount(), shell.colors.data());
    if (working.colors.isEmpty())
        working.colorsRGBA.assign(shell.colorsRGBA.getCount(), shell.colorsRGBA.data());
    working.texCoords.assign(shell.texCoords[0].getCount(), shell.texCoords[0].data());
    working.tuples.assign(shell.tuples.getCount(), shell.tuples.data());
    // A set that a generator fills is read at the position: the copy says so in its tuples.
    ShellVertexIndexRecord* tuples = working.tuples.writableData();
    for (int32_t t = 0; t < working.tuples.getCount(); ++t)
        tuples[t].texCoord = shell.texCoordIndexOf(0, tuples[t]);
    return working;
}

// The faces worth writing: whole outer faces with their holes, in the shell's order.
struct FaceList {
    Array<int32_t> list;
    // Per outer face: the shell's outer-face number, where its count stands in list, and whether it has holes.
    Array<int32_t> source;
    Array<int32_t> start;
    Array<uint8_t> holed;

    int32_t faceCount() const { return source.getCount(); }
    int32_t end(int32_t face) const { return face + 1 < faceCount() ? start[face + 1] : list.getCount(); }
};

FaceList cleanFaces(const Array<int32_t>& faces, const Working& working)
{
    FaceList out;
    out.list.reserve(faces.getCount());
    bool open = false;
    forEachFace(faces.data(), faces.getCount(), [&](int32_t n, const int32_t* v, int32_t face) {
        const int32_t m = magnitude(n);
        bool usable = m >= 3;
        for (int32_t i = 0; usable && i < m; ++i)
            usable = working.valid(v[i]);
        if (n >= 0) {
            open = usable;
            if (!usable)
                return;
            out.start.append(out.list.getCount());
            out.source.append(face);
            out.holed.append(0);
        } else {
            if (!open || !usable)
                return;
            out.holed.writableData()[out.holed.getCount() - 1] = 1;
        }
        out.list.append(n);
        out.list.appendItems(m, v);
    });
    return out;
}

// Vertices the tessellator makes where contours cross join the working arrays, their attributes weighted
// from the sources.
class WorkingCombiner final : public GTessCombiner {
public:
    explicit WorkingCombiner(Working& working) : working_(working) {}

    int32_t combineVertex(const double position[3], const int32_t sources[4], const float weights[4]) override
    {
        Point3<float> normal{};
        Point3<float> colour{};
        Point4<float> rgba{};
        Point3<float> texCoord{};
        for (int32_t k = 0; k < 4; ++k) {
            if (weights[k] == 0.0f || !inside(sources[k], working_.count()))
                continue;
            const ShellVertexIndexRecord r = working_.record(sources[k]);
            const float w = weights[k];
            if (inside(r.normal, working_.normals.getCount()))
                normal += working_.normals[r.normal] * w;
            if (inside(r.color, working_.colors.getCount()))
                colour += working_.colors[r.color] * w;
            if (inside(r.color, working_.colorsRGBA.getCount())) {
                const Point4<float>& c = working_.colorsRGBA[r.color];
                rgba = {rgba.x + c.x * w, rgba.y + c.y * w, rgba.z + c.z * w, rgba.w + c.w * w};
            }
            if (inside(r.texCoord, working_.texCoords.getCount()))
                texCoord += working_.texCoords[r.texCoord] * w;
        }
        const float length = normal.length();
        if (length > 0.0f)
            normal = normal * (1.0f / length);

        working_.positions.append(Point3<float>{static_cast<float>(position[0]), static_cast<float>(position[1]),
                                                static_cast<float>(position[2])});
        const int32_t vertex = working_.positions.getCount() - 1;
        auto add = [vertex](auto& array, const auto& value) {
            if (array.isEmpty())
                return vertex;
            array.append(value);
            return array.getCount() - 1;
        };
        ShellVertexIndexRecord tuple{vertex, add(working_.normals, normal), vertex, add(working_.texCoords, texCoord)};
        if (!working_.colors.isEmpty())
            tuple.color = add(working_.colors, colour);
        else if (!working_.colorsRGBA.isEmpty())
            tuple.color = add(working_.colorsRGBA, rgba);
        if (!working_.indexed)
            return vertex;
        working_.tuples.append(tuple);
        return working_.tuples.getCount() - 1;
    }

private:
    Working& working_;
};

// The faces as the face set gets them: outer faces only, faces with holes cut into triangles; source holds
// the shell's outer-face number of each.
struct WrittenFaces {
    Array<int32_t> list;
    Array<int32_t> source;
};

WrittenFaces triangulateHoles(FaceList&& faces, Working& working)
{
    const int32_t faceCount = faces.faceCount();
    // The faces with holes go to the tessellator together.
    Array<int32_t> holedList;
    Array<int32_t> holedIndex;
    holedIndex.resize(faceCount);
    int32_t holedCount = 0;
    for (int32_t f = 0; f < faceCount; ++f) {
        holedIndex.writableData()[f] = -1;
        if (faces.holed[f] == 0)
            continue;
        holedIndex.writableData()[f] = holedCount++;
        holedList.appendItems(faces.end(f) - faces.start[f], faces.list.data() + faces.start[f]);
    }
    // Without holes the clean list is already what the face set gets.
    if (holedCount == 0)
        return {std::move(faces.list), std::move(faces.source)};

    Array<int32_t> triangles;
    Array<int32_t> faceMap;
    if (holedCount > 0) {
        WorkingCombiner combiner(working);
        Array<int32_t> remap;
        if (working.indexed) {
            remap.resize(working.tuples.getCount());
            for (int32_t t = 0; t < working.tuples.getCount(); ++t)
                remap.writableData()[t] = working.tuples[t].vertex;
        }
        tessellateFacesGuarded(holedList, working.positions, working.indexed ? &remap : nullptr, triangles, &faceMap,
                               &combiner);
    }

    // Each holed face's triangles, in the order the tessellator gave them.
    const int32_t triangleCount = std::min(triangles.getCount() / 4, faceMap.getCount());
    Array<int32_t> firstTriangle;
    firstTriangle.resize(holedCount + 1, true);
    for (int32_t t = 0; t < triangleCount; ++t) {
        if (inside(faceMap[t], holedCount))
            ++firstTriangle.writableData()[faceMap[t] + 1];
    }
    for (int32_t h = 0; h < holedCount; ++h)
        firstTriangle.writableData()[h + 1] += firstTriangle[h];
    Array<int32_t> order;
    order.resize(firstTriangle[holedCount]);
    {
        Array<int32_t> next(firstTriangle);
        for (int32_t t = 0; t < triangleCount; ++t) {
            if (inside(faceMap[t], holedCount))
                order.writableData()[next.writableData()[faceMap[t]]++] = t;
        }
    }

    WrittenFaces out;
    out.list.reserve(faces.list.getCount() + 4 * triangleCount);
    out.source.reserve(faceCount + triangleCount);
    const int32_t ids = working.count();
    for (int32_t f = 0; f < faceCount; ++f) {
        const int32_t start = faces.start[f];
        const int32_t h = holedIndex[f];
        int32_t written = 0;
        if (h >= 0) {
            for (int32_t k = firstTriangle[h]; k < firstTriangle[h + 1]; ++k) {
                const int32_t* v = triangles.data() + 4 * order[k] + 1;
                if (!inside(v[0], ids) || !inside(v[1], ids) || !inside(v[2], ids))
                    continue;
                appendTriangleFace(out.list, v[0], v[1], v[2]);
                out.source.append(faces.source[f]);
                ++written;
            }
        }
        // Without the tessellator a face with holes keeps its outer contour.
        if (written == 0) {
            out.list.appendItems(faces.list[start] + 1, faces.list.data() + start);
            out.source.append(faces.source[f]);
        }
    }
    return out;
}

bool hasFaceColours(const GShell& shell)
{
    return !shell.faceColors.isEmpty() || !shell.faceColorsRGBA.isEmpty();
}

// The colour of outer face f, white where the shell has none for it.
Point4<float> faceColour(const GShell& shell, int32_t face)
{
    int32_t entry = face;
    if (!shell.faceColorIndex.isEmpty())
        entry = inside(face, shell.faceColorIndex.getCount()) ? shell.faceColorIndex[face] : -1;
    if (!shell.faceColors.isEmpty()) {
        if (!inside(entry, shell.faceColors.getCount()))
            return {1.0f, 1.0f, 1.0f, 1.0f};
        const Point3<float>& c = shell.faceColors[entry];
        return {c.x, c.y, c.z, 1.0f};
    }
    if (inside(entry, shell.faceColorsRGBA.getCount()))
        return shell.faceColorsRGBA[entry];
    return {1.0f, 1.0f, 1.0f, 1.0f};
}

// What the written faces can carry: an attribute whose index runs outside its array is left out, and an
// index list is written only where some tuple differs from the position index.
struct Attributes {
    bool normals = false;
    bool normalIndex = false;
    bool colours = false;
    bool colourIndex = false;
    bool texCoords = false;
    bool texCoordIndex = false;
};

Attributes usableAttributes(const Working& working, const WrittenFaces& faces, bool withNormals)
{
    Attributes a;
    a.normals = withNormals && !working.normals.isEmpty();
    const int32_t colourCount = !working.colors.isEmpty() ? working.colors.getCount() : working.colorsRGBA.getCount();
    a.colours = colourCount > 0;
    a.texCoords = !working.texCoords.isEmpty();
    forEachFace(faces.list.data(), faces.list.getCount(), [&](int32_t n, const int32_t* v, int32_t) {
        for (int32_t i = 0; i < magnitude(n); ++i) {
            const ShellVertexIndexRecord r = working.record(v[i]);
            a.normals = a.normals && inside(r.normal, working.normals.getCount());
            a.normalIndex = a.normalIndex || r.normal != r.vertex;
            a.colours = a.colours && inside(r.color, colourCount);
            a.colourIndex = a.colourIndex || r.color != r.vertex;
            a.texCoords = a.texCoords && inside(r.texCoord, working.texCoords.getCount());
            a.texCoordIndex = a.texCoordIndex || r.texCoord != r.vertex;
        }
    });
    a.normalIndex = a.normals && a.normalIndex;
    a.colourIndex = a.colours && a.colourIndex;
    a.texCoordIndex = a.texCoords && a.texCoordIndex;
    return a;
}

void appendFaceIndex(Array<int32_t>& list, const int32_t* v, int32_t m, bool reverse,
                     int32_t ShellVertexIndexRecord::*part, const Working& working)
{
    for (int32_t i = 0; i < m; ++i)
        list.append(working.record(v[reverse ? m - 1 - i : i]).*part);
    list.append(-1);
}

GvIndexedFaceSet* writeFaceSet(const GShell& shell, const Working& working, const WrittenFaces& faces, bool reverse)
{
    const bool flat = (shell.attributes & GShell::kAttributeFlat) != 0;
    const Attributes a = usableAttributes(working, faces, !flat);
    // Normals that cannot be written leave the smoothing to the face set.
    const bool explicitNormals = a.normals && (shell.attributes & GShell::kAttributeNormalsComputed) == 0;

    auto* node = new GvIndexedFaceSet;
    GvIndexedFaceSet& set = *node;
    set.coord.setValue(toCoordinate(working.positions));

    const int32_t indexLength = faces.list.getCount();
    // Written in the field's own storage: setValues then only sizes it.
    Array<int32_t>& coordIndex = set.coordIndex.storage();
    Array<int32_t> normalIndex;
    Array<int32_t> colourIndex;
    Array<int32_t> texCoordIndex;
    coordIndex.reserve(indexLength);
    forEachFace(faces.list.data(), faces.list.getCount(), [&](int32_t n, const int32_t* v, int32_t) {
        const int32_t m = magnitude(n);
        appendFaceIndex(coordIndex, v, m, reverse, &ShellVertexIndexRecord::vertex, working);
        if (a.normalIndex)
            appendFaceIndex(normalIndex, v, m, reverse, &ShellVertexIndexRecord::normal, working);
        if (a.colourIndex)
            appendFaceIndex(colourIndex, v, m, reverse, &ShellVertexIndexRecord::color, working);
        if (a.texCoordIndex)
            appendFaceIndex(texCoordIndex, v, m, reverse, &ShellVertexIndexRecord::texCoord, working);
    });
    set.coordIndex.setValues(coordIndex.getCount(), coordIndex.data());

    if (a.normals) {
        set.normal.setValue(toNormal(working.normals));
        if (a.normalIndex)
            set.normalIndex.setValues(normalIndex.getCount(), normalIndex.data());
    }
    if (a.colours) {
        if (!working.colors.isEmpty())
            set.color.setValue(toColor(working.colors));
        else
            set.color.setValue(toColorRGBA(working.colorsRGBA));
        if (a.colourIndex)
            set.colorIndex.setValues(colourIndex.getCount(), colourIndex.data());
    } else if (hasFaceColours(shell)) {
        // One colour per written face, so a triangle of a face with holes takes its face's colour.
        Point4Array colours;
        colours.resize(faces.source.getCount());
        for (int32_t f = 0; f < faces.source.getCount(); ++f)
            colours.writableData()[f] = faceColour(shell, faces.source[f]);
        if (!shell.faceColors.isEmpty()) {
            PointArray rgb;
            rgb.resize(colours.getCount());
            for (int32_t f = 0; f < colours.getCount(); ++f)
                rgb.writableData()[f] = {colours[f].x, colours[f].y, colours[f].z};
            set.color.setValue(toColor(rgb));
        } else {
            set.color.setValue(toColorRGBA(colours));
        }
        set.colorPerVertex.setValue(false);
    }
    if (a.texCoords) {
        set.texCoord.setValue(toTextureCoordinate(working.texCoords));
        if (a.texCoordIndex)
            set.texCoordIndex.setValues(texCoordIndex.getCount(), texCoordIndex.data());
    }
    if (!flat && !explicitNormals)
        set.creaseAngle.setValue(kSmoothCreaseAngle);
    return node;
}

GvIndexedFaceSet* convert(const GShell& shell, Working working, bool reverse)
{
    FaceList faces;
    {
        Array<int32_t> list;
        shell.getFaceList(list);
        faces = cleanFaces(list, working);
    }
    const WrittenFaces written = triangulateHoles(std::move(faces), working);
    return writeFaceSet(shell, working, written, reverse);
}

// Gathers a group of faces into an indexed shell of its own, renumbering only the entries the group uses,
// so that splitting a shell costs its size however many groups it has.
class GroupGatherer {
public:
    explicit GroupGatherer(const Working& working) : working_(working)
    {
        tupleMap_.resize(working.count());
        positionMap_.resize(working.positions.getCount());
        normalMap_.resize(working.normals.getCount());
        texMap_.resize(working.texCoords.getCount());
        for (Array<int32_t>* map : {&tupleMap_, &positionMap_, &normalMap_, &texMap_}) {
            int32_t* entries = map->writableData();
            for (int32_t i = 0; i < map->getCount(); ++i)
                entries[i] = -1;
        }
    }

    // A new indexed shell (no reference taken) of the given faces of faces.list.
    GShellI* gather(const FaceList& faces, const int32_t* group, int32_t groupSize)
    {
        PointArray positions;
        PointArray normals;
        PointArray texCoords;
        Array<ShellVertexIndexRecord> tuples;
        Array<int32_t> list;
        for (int32_t g = 0; g < groupSize; ++g) {
            const int32_t face = group[g];
            for (int32_t p = faces.start[face]; p < faces.end(face);) {
                const int32_t n = faces.list[p];
                list.append(n);
                for (int32_t i = 0; i < magnitude(n); ++i)
                    list.append(tupleFor(faces.list[p + 1 + i], positions, normals, texCoords, tuples));
                p += magnitude(n) + 1;
            }
        }
        for (int32_t id : touched_)
            tupleMap_.writableData()[id] = -1;
        for (const auto& [map, index] : touchedEntries_)
            map->writableData()[index] = -1;
        touched_.clear();
        touchedEntries_.clear();

        auto* node = new GShellI;
        GShellI& shell = *node;
        shell.setVertexArray(positions);
        if (!normals.isEmpty())
            shell.setNormalArray(normals);
        if (!texCoords.isEmpty())
            shell.setTexCoordArray(0, texCoords, 2);
        shell.setTupleArray(tuples);
        shell.setFaceArray(list);
        return node;
    }

private:
    int32_t entryFor(Array<int32_t>& map, int32_t index, const PointArray& from, PointArray& to)
    {
        if (!inside(index, map.getCount()))
            return -1;
        int32_t& entry = map.writableData()[index];
        if (entry < 0) {
            entry = to.getCount();
            to.append(from[index]);
            touchedEntries_.push_back({&map, index});
        }
        return entry;
    }

    int32_t tupleFor(int32_t id, PointArray& positions, PointArray& normals, PointArray& texCoords,
                     Array<ShellVertexIndexRecord>& tuples)
    {
        int32_t& entry = tupleMap_.writableData()[id];
        if (entry >= 0)
            return entry;
        const ShellVertexIndexRecord r = working_.record(id);
        ShellVertexIndexRecord out{};
        out.vertex = entryFor(positionMap_, r.vertex, working_.positions, positions);
        out.normal = entryFor(normalMap_, r.normal, working_.normals, normals);
        out.texCoord = entryFor(texMap_, r.texCoord, working_.texCoords, texCoords);
        // Entries the source lacks fall back to the position index, which the writer then checks.
        if (out.normal < 0)
            out.normal = out.vertex;
        if (out.texCoord < 0)
            out.texCoord = out.vertex;
        out.color = out.vertex;
        entry = tuples.getCount();
        tuples.append(out);
        touched_.push_back(id);
        return entry;
    }

    const Working& working_;
    Array<int32_t> tupleMap_;
    Array<int32_t> positionMap_;
    Array<int32_t> normalMap_;
    Array<int32_t> texMap_;
    std::vector<int32_t> touched_;
    std::vector<std::pair<Array<int32_t>*, int32_t>> touchedEntries_;
};

struct ColourKey {
    uint32_t r;
    uint32_t g;
    uint32_t b;
    bool operator==(const ColourKey&) const = default;
};

struct ColourKeyHash {
    size_t operator()(const ColourKey& key) const
    {
        const uint64_t mixed = (uint64_t(key.r) * 0x9E3779B97F4A7C15ULL) ^ (uint64_t(key.g) * 0xC2B2AE3D27D4EB4FULL) ^
                               (uint64_t(key.b) * 0x165667B19E3779F9ULL);
        return static_cast<size_t>(mixed ^ (mixed >> 29));
    }
};

// Exact match of the components, with 0 and -0 taken as one.
ColourKey colourKey(const Point4<float>& c)
{
    return {std::bit_cast<uint32_t>(c.x + 0.0f), std::bit_cast<uint32_t>(c.y + 0.0f),
            std::bit_cast<uint32_t>(c.z + 0.0f)};
}

}  // namespace

GvCoordinate* toCoordinate(const PointArray& points)
{
    auto* node = new GvCoordinate;
    fillList(node->point, points);
    return node;
}

GvNormal* toNormal(const PointArray& vectors)
{
    auto* node = new GvNormal;
    fillList(node->vector, vectors);
    return node;
}

GvColor* toColor(const PointArray& colours)
{
    auto* node = new GvColor;
    fillList(node->color, colours);
    return node;
}

GvColorRGBA* toColorRGBA(const Point4Array& colours)
{
    auto* node = new GvColorRGBA;
    fillList(node->color, colours);
    return node;
}

GvTextureCoordinate* toTextureCoordinate(const PointArray& points)
{
    Point2Array flat;
    flat.resize(points.getCount());
    Point2d<float>* out = flat.writableData();
    for (int32_t i = 0; i < points.getCount(); ++i)
        out[i] = {points[i].x, points[i].y};
    return toTextureCoordinate(flat);
}

GvTextureCoordinate* toTextureCoordinate(const Point2Array& points)
{
    auto* node = new GvTextureCoordinate;
    fillList(node->point, points);
    return node;
}

GvIndexedFaceSet* shellToIndexedFaceSet(const GShell& shell)
{
    if (const GShellI* indexed = rtCast<GShellI>(&shell))
        return shellIToIndexedFaceSet(*indexed, false);
    if (shell.isPolylineShell() || shell.isPointsShell())
        return nullptr;
    return convert(shell, plainWorking(shell), false);
}

GvIndexedFaceSet* shellIToIndexedFaceSet(const GShellI& shell, bool reverse)
{
    if (shell.isPolylineShell() || shell.isPointsShell())
        return nullptr;
    return convert(shell, indexedWorking(shell), reverse);
}

GvMaterial* materialFromRecord(const GvMaterialRecord& record)
{
    auto* material = new GvMaterial;
    if ((record.set & GvMaterialRecord::kAmbientIntensity) != 0)
        material->ambientIntensity.setValue(record.ambientIntensity);
    if ((record.set & GvMaterialRecord::kDiffuseColor) != 0)
        material->diffuseColor.setValue(record.diffuseColor);
    if ((record.set & GvMaterialRecord::kEmissiveColor) != 0)
        material->emissiveColor.setValue(record.emissiveColor);
    if ((record.set & GvMaterialRecord::kSpecularColor) != 0)
        material->specularColor.setValue(record.specularColor);
    if ((record.set & GvMaterialRecord::kShininess) != 0)
        material->shininess.setValue(record.shininess);
    if ((record.set & GvMaterialRecord::kTransparency) != 0)
        material->transparency.setValue(record.transparency);

    if (material->ambientIntensity.getValue() == 0.2f)
        material->ambientIntensity.setDefault(true);
    if (material->shininess.getValue() == 0.2f)
        material->shininess.setDefault(true);
    if (material->transparency.getValue() == 0.0f)
        material->transparency.setDefault(true);
    // The whole colour, so that (0, 1, 0) is kept.
    if (isBlack(material->emissiveColor.getValue()))
        material->emissiveColor.setDefault(true);
    if (isBlack(material->specularColor.getValue()))
        material->specularColor.setDefault(true);
    return material;
}

bool splitByFaceColour(const GShell& shell, const GvMaterialRecord& material, GvNode* texture,
                       GvNode* textureTransform, bool solid, bool reverse, bool colourAsEmissive, GvMFNode& out)
{
    if (shell.isPolylineShell() || shell.isPointsShell())
        return out.getCount() > 0;
    const GShellI* indexed = rtCast<GShellI>(&shell);
    const Working working = indexed != nullptr ? indexedWorking(*indexed) : plainWorking(shell);
    Array<int32_t> list;
    shell.getFaceList(list);
    const FaceList faces = cleanFaces(list, working);
    const int32_t faceCount = faces.faceCount();

    // Each face's group, numbered in the order the colours first appear.
    const bool coloured = hasFaceColours(shell);
    Array<int32_t> groupOf;
    groupOf.resize(faceCount, true);
    Array<Point4<float>> groupColours;
    if (coloured) {
        std::unordered_map<ColourKey, int32_t, ColourKeyHash> groups;
        for (int32_t f = 0; f < faceCount; ++f) {
            const Point4<float> colour = faceColour(shell, faces.source[f]);
            const auto [found, added] = groups.try_emplace(colourKey(colour), groupColours.getCount());
            if (added)
                groupColours.append(colour);
            groupOf.writableData()[f] = found->second;
        }
    }
    const int32_t groupCount = coloured ? groupColours.getCount() : (faceCount > 0 ? 1 : 0);

    Array<int32_t> groupStart;
    groupStart.resize(groupCount + 1, true);
    for (int32_t f = 0; f < faceCount; ++f)
        ++groupStart.writableData()[groupOf[f] + 1];
    for (int32_t g = 0; g < groupCount; ++g)
        groupStart.writableData()[g + 1] += groupStart[g];
    Array<int32_t> order;
    order.resize(faceCount);
    {
        Array<int32_t> next(groupStart);
        for (int32_t f = 0; f < faceCount; ++f)
            order.writableData()[next.writableData()[groupOf[f]]++] = f;
    }

    GroupGatherer gatherer(working);
    for (int32_t g = 0; g < groupCount; ++g) {
        const GvNodeHandle groupShell(
            gatherer.gather(faces, order.data() + groupStart[g], groupStart[g + 1] - groupStart[g]));
        const GvNodeHandle geometry(shellIToIndexedFaceSet(static_cast<const GShellI&>(*groupShell), reverse));
        if (!geometry)
            continue;
        static_cast<GvIndexedFaceSet&>(*geometry).solid.setValue(solid);

        GvMaterialRecord record = material;
        if (coloured) {
            const Point3<float> colour{groupColours[g].x, groupColours[g].y, groupColours[g].z};
            if (colourAsEmissive) {
                record.emissiveColor = colour;
                record.set |= GvMaterialRecord::kEmissiveColor;
            } else {
                record.diffuseColor = colour;
                record.set |= GvMaterialRecord::kDiffuseColor;
            }
        }
        const GvNodeHandle appearanceHold(new GvAppearance);
        auto& appearance = static_cast<GvAppearance&>(*appearanceHold);
        appearance.material.setValue(materialFromRecord(record));
        if (texture != nullptr)
            appearance.texture.setValue(texture);
        if (textureTransform != nullptr)
            appearance.textureTransform.setValue(textureTransform);

        const GvNodeHandle shapeHold(new GvShape);
        auto& shape = static_cast<GvShape&>(*shapeHold);
        shape.appearance.setValue(appearanceHold.get());
        shape.geometry.setValue(geometry.get());
        out.append(shapeHold.get());
    }
    return out.getCount() > 0;
}
