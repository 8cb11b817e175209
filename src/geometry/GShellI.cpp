// GShellI: tuples, construction, conversion, compaction, the vertex operations, split parts' data, the
// collision model, the dump's index lists and the draw view. What is derived from the faces is in
// GShellIFaces.cpp.

#include "geometry/GShellI.h"

#include <algorithm>
#include <utility>

#include "base/GStopCheck.h"
#include "geometry/GFaceLists.h"
#include "geometry/GPolylineI.h"
#include "geometry/GShellCollision.h"
#include "geometry/GShellCounts.h"
#include "geometry/GShellDump.h"

// Lets one position serve several corners with different attributes: the face list numbers tuples,
// and a tuple holds separate indexes of a position, a normal, a colour and a texture coordinate.
// Reading a corner goes from the face list to its tuple and from there into the data arrays, with
// the index checked against the array first. Adding or replacing tuples ends in tuplesChanged,
// which makes the counts, the box and the face check due again. Conversion unfolds the tuples into
// plain vertices, compaction drops what the faces do not reach, and the collision model and the
// dump translate the face list into indexes of one component.
RT_DEFINE_TYPE(GShellI, GShell)

namespace {

using gshell::magnitude;
using gshell::inside;

// Grows a tuple array that is full as addTriangle asks: doubling (at least 3 more) up to 1023, then by 1024.
void reserveForTriangle(Array<ShellVertexIndexRecord>& tuples)
{
    const int32_t count = tuples.getCount();
    const int32_t capacity = tuples.getCapacity();
    // Nothing to do while three more tuples fit.
    if (count + 3 <= capacity)
        return;
    // The growth is added to the count: with 99 of 100 places used it asks for 99 + 200 = 299,
    // with 2000 of 2000 for 3024, and an empty array starts at 3.
    const int32_t grown = capacity <= 1023 ? count + std::max(2 * capacity, 3) : count + 1024;
    tuples.reserve(std::max(grown, count + 3));
}

}  // namespace

GShellI::GShellI() = default;

// Only positions and faces are stored here. The tuples stay empty, so the caller has to supply
// them before the face list means anything; constructWithFaces and copyGeometry do so right after.
GShellI::GShellI(int32_t vertexCount, const Point3<float>* points, int32_t faceListLength, const int32_t* faceList)
    : GShell(vertexCount, points, faceListLength, faceList)
{
}

GShellI::~GShellI() = default;

// Without perFaceCorners there is one tuple per position, and the face list serves unchanged as a
// list of tuple numbers. With it each corner gets a tuple of its own, whose normal index is the
// number of its outer face, and the face list is rewritten to match.
GShellI* GShellI::constructWithFaces(int32_t vertexCount, const Point3<float>* points, int32_t faceListLength,
                                     const int32_t* faceList, bool perFaceCorners)
{
    auto* shell = new GShellI(vertexCount, points, faceListLength, faceList);
    if (!perFaceCorners) {
        const int32_t count = shell->vertices.getCount();
        // The new entries need no clearing, as the loop below writes all of them.
        shell->tuples.resize(count);
        ShellVertexIndexRecord* out = shell->tuples.writableData();
        for (int32_t i = 0; i < count; ++i)
            out[i] = {i, i, i, i};
    } else {
        const int32_t length = shell->faces.getCount();
        // In a list of triangles three entries of four are corners, so this is slightly short of
        // the need; append grows the array for the rest.
        shell->tuples.reserve(static_cast<int32_t>(0.7 * length));
        // The pointer stays good during the loop because only the tuple array grows, not the face
        // list.
        int32_t* list = shell->faces.writableData();
        int32_t outerFace = -1;
        for (int32_t position = 0; position < length;) {
            const int32_t n = faceIndexCount(list, length, position);
            // A face that does not fit the list ends the walk, and the entries from there on keep
            // their original values.
            if (n < 0)
                break;
            // A negative count marks a hole, which keeps the number of the outer face before it.
            // The list {3, 5, 6, 7, -3, 8, 9, 10} gives six tuples, all with normal index 0, and
            // becomes {3, 0, 1, 2, -3, 3, 4, 5}.
            if (list[position] >= 0)
                ++outerFace;
            for (int32_t i = 1; i <= n; ++i) {
                // The position index has to be read before the next line overwrites it with the
                // tuple number.
                const int32_t c = list[position + i];
                list[position + i] = shell->tuples.getCount();
                shell->tuples.append({c, outerFace, c, c});
            }
            position += n + 1;
        }
    }
    shell->tuplesChanged(true);
    return shell;
}

// To be called after the tuple array has been edited. Tuples are the vertices of this shell, so
// vertex changes are flagged along with tuple changes.
void GShellI::tuplesChanged(bool countChanged)
{
    changes |= kChangeTuples | kChangeVertices;
    if (countChanged)
        changes |= kChangeVertexCount;
    pending |= kPendingCounts | kPendingBBox;
    // Face entries are tuple numbers, so a different tuple array can put entries that were in
    // range outside it.
    facesNeedCheck();
}

// Tuple operations.

void GShellI::setTuples(int32_t count, const ShellVertexIndexRecord* records)
{
    // A negative count empties the array.
    count = std::max(count, 0);
    // Compared before the array is touched, since afterwards the old count is gone.
    const bool countChanged = count != tuples.getCount();
    // Null records ask for a resize only, with no tuples to copy.
    if (records == nullptr)
        tuples.resize(count, true);
    else
        tuples.assign(count, records);
    tuplesChanged(countChanged);
}

void GShellI::setTupleArray(const Array<ShellVertexIndexRecord>& records)
{
    setTuples(records.getCount(), records.data());
}

// Returns the number of the tuple, which is what a face list entry has to hold. With merge an
// existing tuple may be returned; nothing is appended then and no change is flagged.
int32_t GShellI::addTuple(const ShellVertexIndexRecord& record, bool merge)
{
    // Builders that add many tuples find them through a hash of their own; this search is for single adds.
    if (merge) {
        for (int32_t t = 0; t < tuples.getCount(); ++t) {
            // Only position and normal decide a match. Adding {4, 2, 9, 9} when {4, 2, 4, 4}
            // exists returns the existing tuple, with colour and texture index 4.
            if (tuples[t].vertex == record.vertex && tuples[t].normal == record.normal)
                return t;
        }
    }
    tuples.append(record);
    tuplesChanged(true);
    return tuples.getCount() - 1;
}

int64_t GShellI::storageBytes() const
{
    // Counts the reserved capacity, not just the tuples in use.
    return GShell::storageBytes() + int64_t{tuples.getCapacity()} * int64_t{sizeof(ShellVertexIndexRecord)};
}

int32_t GShellI::getVertexIndexRecord(int32_t index, ShellVertexIndexRecord& record) const
{
    // On failure the caller's record is left as it was.
    if (!inside(index, tuples.getCount()))
        return -1;
    record = tuples[index];
    return 0;
}

int32_t GShellI::setVertexIndexRecord(int32_t index, const ShellVertexIndexRecord& record)
{
    if (!inside(index, tuples.getCount()))
        return -1;
    tuples.writableData()[index] = record;
    return 0;
}

// Appends three new tuples and one face that uses them, without looking for equal tuples to share.
// The normal index is either the corner's own or faceNormal for all three, and the colour index is
// chosen the same way between faceColor and the corner.
void GShellI::addTriangle(int32_t c0, int32_t c1, int32_t c2, int32_t faceNormal, int32_t faceColor,
                          bool normalsPerVertex, bool colorsPerFace)
{
    // Room for all three is made at once, so the appends below do not grow the array one by one.
    reserveForTriangle(tuples);
    const int32_t first = tuples.getCount();
    for (const int32_t c : {c0, c1, c2})
        tuples.append({c, normalsPerVertex ? c : faceNormal, colorsPerFace ? faceColor : c, c});
    // The face refers to the new tuples, not to c0, c1 and c2: with 6 tuples before, it is {3, 6,
    // 7, 8}.
    const int32_t face[4] = {3, first, first + 1, first + 2};
    appendFaceList(4, face);
    tuplesChanged(true);
}

// Two steps can fail, the tuple number and the position index inside the tuple; either gives null,
// so callers must test the result.
const Point3<float>* GShellI::tuplePosition(int32_t t) const
{
    if (!inside(t, tuples.getCount()))
        return nullptr;
    const int32_t c = tuples[t].vertex;
    return inside(c, vertices.getCount()) ? vertices.at(c) : nullptr;
}

void GShellI::describeDrawing(GShellDrawData& data)
{
    GShell::describeDrawing(data);
    data.indexed = true;
    // A view into the tuple array, not a copy: it must not be used after the array has been
    // resized or reallocated.
    data.tuples = {tuples.data(), static_cast<size_t>(tuples.getCount())};
    for (int32_t set = 0; set < kMaxTexCoordSets; ++set)
        data.texCoordsByVertex[set] = texCoordGenerators[set] != nullptr;
}

// A set with a generator is read at the position index, other sets at the tuple's texture index.
// For the tuple {7, 0, 0, 3} that is entry 7 with a generator and entry 3 without one.
int32_t GShellI::texCoordIndexOf(int32_t set, const ShellVertexIndexRecord& record) const
{
    return inside(set, kMaxTexCoordSets) && texCoordGenerators[set] != nullptr ? record.vertex : record.texCoord;
}

// Conversion.

GShell* GShellI::convertToShell(GShell* target, bool withAttributes) const
{
    if (target == nullptr) {
        if (rtCast<GPolylineI>(this) != nullptr)
            target = new GPolylineI;
        else
            target = new GShell;
    }
    // Remembers that the target received vertex normals, for the pending flag cleared near the
    // end.
    bool normalsGiven = false;
    if (auto* indexed = rtCast<GShellI>(target)) {
        indexed->setVertexArray(vertices);
        indexed->setTupleArray(tuples);
        if (withAttributes) {
            indexed->setNormalArray(normals);
            normalsGiven = !normals.isEmpty();
            indexed->setColorArray(colors);
            indexed->copyColorsRGBA(colorsRGBA.getCount(), colorsRGBA.data());
            indexed->setTexCoordSetCount(static_cast<int32_t>(texCoordSetCount));
            for (int32_t set = 0; set < kMaxTexCoordSets; ++set) {
                if (!texCoords[set].isEmpty())
                    indexed->setTexCoordArray(set, texCoords[set], getTexCoordDimension(set));
            }
        }
    } else {
        const int32_t n = tuples.getCount();
        const int32_t sets = std::min(static_cast<int32_t>(texCoordSetCount), kMaxTexCoordSets);
        PointArray positions(n);
        PointArray expandedNormals;
        PointArray expandedColors;
        PointArray expandedSets[kMaxTexCoordSets];
        if (withAttributes) {
            // An expanded array gets a size only when its source has data, and the loop below
            // takes an empty one as a sign to skip that attribute.
            if (!normals.isEmpty())
                expandedNormals.resize(n, true);
            if (!colors.isEmpty())
                expandedColors.resize(n, true);
            for (int32_t set = 0; set < sets; ++set) {
                if (!texCoords[set].isEmpty())
                    expandedSets[set].resize(n, true);
            }
        }
        for (int32_t i = 0; i < n; ++i) {
            // Cleared for each tuple, because getVertexRecord leaves a field alone when its index
            // is outside; otherwise the values of the previous tuple would carry over.
            ShellVertexRecord record{};
            getVertexRecord(i, record);
            positions.writableData()[i] = record.position;
            if (!expandedNormals.isEmpty())
                expandedNormals.writableData()[i] = record.normal;
            if (!expandedColors.isEmpty())
                expandedColors.writableData()[i] = record.color;
            for (int32_t set = 0; set < sets; ++set) {
                if (!expandedSets[set].isEmpty())
                    expandedSets[set].writableData()[i] = record.texCoords[set];
            }
        }
        target->setVertexArray(positions);
        if (withAttributes) {
            if (!expandedNormals.isEmpty()) {
                target->setNormalArray(expandedNormals);
                normalsGiven = true;
            }
            if (!expandedColors.isEmpty())
                target->setColorArray(expandedColors);
            target->setTexCoordSetCount(static_cast<int32_t>(texCoordSetCount));
            for (int32_t set = 0; set < sets; ++set) {
                // The set keeps its component count, so 3D texture coordinates stay 3D.
                if (!expandedSets[set].isEmpty())
                    target->setTexCoordArray(set, expandedSets[set], getTexCoordDimension(set));
            }
        }
    }
    // The list needs no translation, as its entries number tuples and the target has either the
    // same tuples or one vertex for each.
    target->setFaceArray(faces);
    target->updateState();
    if (withAttributes) {
        // Done after the faces are set and the state is updated, so the normals handed over are
        // not left marked as due for computing.
        if (normalsGiven)
            target->pending &= ~kPendingNormals;
        if (!faceNormals.isEmpty())
            target->setFaceNormalArray(faceNormals);
        if (!faceColors.isEmpty())
            target->setFaceColors(faceColors);
        if (!faceColorsRGBA.isEmpty())
            target->setFaceColorArrayRGBA(faceColorsRGBA);
        if (!faceColorIndex.isEmpty())
            target->faceColorIndex.copyFrom(faceColorIndex);
        // Flags are only added; those the target already has stay set.
        target->attributes |= attributes & (kAttributeFlat | kAttributeAllTriangles | kAttributeFlipped);
    }
    return target;
}

namespace {

// Marks, then numbers in order, the entries of one array that kept tuples use.
class EntryNumbering {
public:
    // All entries start as zero, meaning unmarked. The order of use is mark, then number once,
    // then newIndex, used and gather.
    explicit EntryNumbering(int32_t count) { numbers_.resize(count, true); }

    void mark(int32_t index)
    {
        // Indexes outside the array are ignored, so tuples with stray indexes can be passed in
        // unchecked.
        if (inside(index, numbers_.getCount()))
            numbers_.writableData()[index] = 1;
    }
    // Turns the marks into new numbers (-1 unused); the number of used entries.
    int32_t number()
    {
        int32_t* n = numbers_.writableData();
        int32_t next = 0;
        // With entries 1 and 3 of 5 marked the result is {-1, 0, -1, 1, -1} and 2 is returned. A
        // second call would misread it, since -1 counts as marked and the new number 0 as
        // unmarked.
        for (int32_t i = 0; i < numbers_.getCount(); ++i)
            n[i] = n[i] != 0 ? next++ : -1;
        used_ = next;
        return next;
    }
    // The new number of index, or -1 when it is outside or unused.
    int32_t newIndex(int32_t index) const { return inside(index, numbers_.getCount()) ? numbers_[index] : -1; }
    int32_t used() const { return used_; }

    // The used entries of source, in order; entries source lacks stay zero.
    template <class A>
    A gather(const A& source) const
    {
        A out;
        out.resize(used_, true);
        auto* o = out.writableData();
        for (int32_t i = 0; i < numbers_.getCount(); ++i) {
            // The numbering can be longer than source, as when RGB and RGBA colours of different
            // lengths share one.
            if (numbers_[i] >= 0 && i < source.getCount())
                o[numbers_[i]] = source[i];
        }
        return out;
    }

private:
    Array<int32_t> numbers_;
    int32_t used_ = 0;
};

}  // namespace

// Builds a new shell without the tuples that no face uses and without the data entries that only
// such tuples used; this shell is unchanged. It works from the faces to the tuples and from those
// to the entries, then renumbers both levels. Order is kept throughout.
GShellI* GShellI::compact() const
{
    const int32_t tupleCount = tuples.getCount();
    int32_t texCount = 0;
    // All texture sets share the tuple's one texture index, so a single numbering as long as the
    // longest set serves them all.
    for (const PointArray& set : texCoords)
        texCount = std::max(texCount, set.getCount());

    EntryNumbering keptTuples(tupleCount);
    forEachFace(faces.data(), faces.getCount(), [&](int32_t n, const int32_t* v, int32_t) {
        for (int32_t i = 0; i < magnitude(n); ++i)
            keptTuples.mark(v[i]);
    });
    // Must come before the loop over the tuples, which uses newIndex to tell kept tuples from
    // dropped ones.
    keptTuples.number();

    EntryNumbering positions(vertices.getCount());
    EntryNumbering normalEntries(normals.getCount());
    // Both colour arrays are read at the same index and so must be renumbered alike.
    EntryNumbering colorEntries(std::max(colors.getCount(), colorsRGBA.getCount()));
    EntryNumbering texEntries(texCount);
    for (int32_t t = 0; t < tupleCount; ++t) {
        if (keptTuples.newIndex(t) < 0)
            continue;
        const ShellVertexIndexRecord& r = tuples[t];
        positions.mark(r.vertex);
        normalEntries.mark(r.normal);
        colorEntries.mark(r.color);
        texEntries.mark(r.texCoord);
    }
    positions.number();
    normalEntries.number();
    colorEntries.number();
    texEntries.number();

    GShellI* result = rtCast<GPolylineI>(this) != nullptr ? new GPolylineI : new GShellI;
    result->setVertexArray(positions.gather(vertices));
    if (!normals.isEmpty())
        result->setNormalArray(normalEntries.gather(normals));
    if (!colors.isEmpty())
        result->setColorArray(colorEntries.gather(colors));
    if (!colorsRGBA.isEmpty()) {
        const Point4Array rgba = colorEntries.gather(colorsRGBA);
        result->copyColorsRGBA(rgba.getCount(), rgba.data());
    }
    result->setTexCoordSetCount(static_cast<int32_t>(texCoordSetCount));
    for (int32_t set = 0; set < kMaxTexCoordSets; ++set) {
        if (!texCoords[set].isEmpty())
            result->setTexCoordArray(set, texEntries.gather(texCoords[set]), getTexCoordDimension(set));
    }

    Array<ShellVertexIndexRecord> kept;
    kept.resize(keptTuples.used());
    ShellVertexIndexRecord* out = kept.writableData();
    for (int32_t t = 0; t < tupleCount; ++t) {
        const int32_t k = keptTuples.newIndex(t);
        if (k < 0)
            continue;
        const ShellVertexIndexRecord& r = tuples[t];
        auto renumber = [k](const EntryNumbering& numbering, int32_t index) {
            const int32_t n = numbering.newIndex(index);
            // An index with no entry behind it, as when the shell has no normals, becomes the
            // tuple's own new number: tuple 7 kept as number 4 then gets normal index 4.
            return n >= 0 ? n : k;
        };
        out[k] = {renumber(positions, r.vertex), renumber(normalEntries, r.normal), renumber(colorEntries, r.color),
                  renumber(texEntries, r.texCoord)};
    }
    result->setTupleArray(kept);

    // A copy of the whole list, so the face counts with their signs stay and only the corners are
    // replaced below.
    Array<int32_t> list(faces);
    int32_t* l = list.writableData();
    forEachFace(faces.data(), faces.getCount(), [&](int32_t n, const int32_t* v, int32_t) {
        // The corner's offset in the source list gives its place in the copy.
        int32_t* w = l + (v - faces.data());
        // Corners in range were all marked above, so only one outside the tuple array has no new
        // number; it is sent to tuple 0.
        for (int32_t i = 0; i < magnitude(n); ++i)
            w[i] = std::max(keptTuples.newIndex(v[i]), 0);
    });
    result->setFaceArray(list);
    result->updateState();

    // Normals that were still due for computing here stay due in the result.
    if (!normals.isEmpty() && (pending & kPendingNormals) == 0)
        result->pending &= ~kPendingNormals;
    // No face is dropped or moved, so per-face data is copied without renumbering.
    if (!faceNormals.isEmpty())
        result->setFaceNormalArray(faceNormals);
    if (!faceColors.isEmpty())
        result->setFaceColors(faceColors);
    if (!faceColorsRGBA.isEmpty())
        result->setFaceColorArrayRGBA(faceColorsRGBA);
    if (!faceColorIndex.isEmpty())
        result->faceColorIndex.copyFrom(faceColorIndex);
    result->attributes |= attributes & (kAttributeFlat | kAttributeFlipped);
    return result;
}

// Overridden shell operations.

GvNode* GShellI::asType(RTType type, bool withAttributes)
{
    if (type == getType())
        return this;
    if (type == GShell::classType())
        return convertToShell(nullptr, withAttributes);
    return nullptr;
}

int32_t GShellI::update()
{
    // The flag is raised before the base class update runs, so that it already sees the counts as
    // due.
    if ((changes & kChangeTuples) != 0)
        pending |= kPendingCounts;
    return GShell::update();
}

// Takes positions, faces and, where the target can hold them, tuples. Normals, colours and texture
// coordinates are not copied.
GShell* GShellI::copyGeometry(GShell* target) const
{
    if (target == nullptr) {
        auto* copy = new GShellI(vertices.getCount(), vertices.data(), faces.getCount(), faces.data());
        copy->setTupleArray(tuples);
        return copy;
    }
    target->setVertexArray(vertices);
    if (auto* indexed = rtCast<GShellI>(target))
        indexed->setTupleArray(tuples);
    target->setFaceArray(faces);
    return target;
}

// Vertices are counted as tuples, which is what face entries number; the count of positions can be
// smaller or larger.
int32_t GShellI::getVertexCount() const
{
    return tuples.getCount();
}

// Appends the position and one entry to each attribute array in use, then a tuple that points at
// them. The arrays may differ in length: with 10 positions and 4 normals the new tuple has vertex
// 10 and normal 4. Returns the tuple's number.
int32_t GShellI::appendVertexRecord(const ShellVertexRecord& record)
{
    vertices.append(record.position);
    const int32_t c = vertices.getCount() - 1;
    auto appendTo = [c](PointArray& array, const Point3<float>& value) {
        // An unused array stays empty, and the position index stands in for its entry.
        if (array.isEmpty())
            return c;
        array.append(value);
        return array.getCount() - 1;
    };
    ShellVertexIndexRecord tuple{c, c, c, c};
    tuple.normal = appendTo(normals, record.normal);
    if (!colors.isEmpty()) {
        tuple.color = appendTo(colors, record.color);
    } else if (!colorsRGBA.isEmpty()) {
        // The record's colour has no alpha, so the new entry is opaque.
        colorsRGBA.append({record.color.x, record.color.y, record.color.z, 1.0f});
        tuple.color = colorsRGBA.getCount() - 1;
    }
    tuple.texCoord = appendTo(texCoords[0], record.texCoords[0]);
    // Further sets are read at the texture index too: they are kept as long as set 0.
    for (int32_t set = 1; set < kMaxTexCoordSets; ++set) {
        if (!texCoords[set].isEmpty())
            texCoords[set].append(record.texCoords[set]);
    }
    changes |= kChangeVertexData;
    tuples.append(tuple);
    tuplesChanged(true);
    return tuples.getCount() - 1;
}

int32_t GShellI::addVertex(const Point3<float>& point, bool merge)
{
    // This gives a position index, while the value returned at the end is a tuple number; the two
    // need not be equal.
    const int32_t c = GShell::addVertex(point, merge);
    for (PointArray* array : {&normals, &texCoords[0], &colors}) {
        // The new tuple uses c for all its components, so arrays in use are lengthened to reach
        // it. With c = 8 an array of 8 normals grows to 9.
        if (!array->isEmpty() && array->getCount() < c + 1)
            array->resize(c + 1, true);
    }
    return addTuple({c, c, c, c}, merge);
}

// Measures only positions that face corners reach, so unused ones do not widen the box. Corners
// without a valid position are skipped.
void GShellI::computeUsedBBox(BBox& box)
{
    const Array<int32_t>& list = checkedFaces();
    if (vertices.isEmpty() || list.isEmpty()) {
        bbox.setEmpty();
        return;
    }
    BBox used;
    forEachFace(list.data(), list.getCount(), [&](int32_t n, const int32_t* v, int32_t) {
        for (int32_t i = 0; i < magnitude(n); ++i) {
            if (const Point3<float>* p = tuplePosition(v[i]))
                used.extendByPoint(*p);
        }
    });
    box = used;
}

// Maps each tuple to its position index, so that corners at one position can be recognised as the
// same point: if tuples 0 and 5 both have vertex 2, both map to 2. The result is the caller's
// storage and lives only as long as that does.
const Array<int32_t>* GShellI::tessellationRemap(Array<int32_t>& storage) const
{
    storage.resize(tuples.getCount());
    int32_t* out = storage.writableData();
    for (int32_t t = 0; t < tuples.getCount(); ++t)
        out[t] = tuples[t].vertex;
    return &storage;
}

// Collects the data of one tuple. Fields whose index is outside its array are not written, so a
// caller that needs defined values has to clear the record first, as convertToShell and
// readPartVertex do.
int32_t GShellI::getVertexRecord(int32_t index, ShellVertexRecord& record) const
{
    if (!inside(index, tuples.getCount()))
        return -1;
    const ShellVertexIndexRecord& r = tuples[index];
    if (inside(r.vertex, vertices.getCount()))
        record.position = vertices[r.vertex];
    if (inside(r.normal, normals.getCount()))
        record.normal = normals[r.normal];
    if (inside(r.color, colors.getCount()))
        record.color = colors[r.color];
    const int32_t sets = std::min(static_cast<int32_t>(texCoordSetCount), kMaxTexCoordSets);
    for (int32_t set = 0; set < sets; ++set) {
        const int32_t t = texCoordIndexOf(set, r);
        if (inside(t, texCoords[set].getCount()))
            record.texCoords[set] = texCoords[set][t];
    }
    return 0;
}

// Gives for each component the highest index in the tuples plus one, that is the array length they
// need, not the length present. Tuples {2, 0, 5, 1} and {4, 0, 1, 1} give 5, 1, 6, 2. Negative
// indexes do not count, and no tuples give zeros.
int32_t GShellI::getCounts(int32_t counts[4]) const
{
    std::fill_n(counts, 4, 0);
    for (const ShellVertexIndexRecord& r : tuples) {
        // Compared as int64 so that an index of INT32_MAX does not wrap.
        const int32_t indexes[4] = {r.vertex, r.normal, r.color, r.texCoord};
        for (int32_t k = 0; k < 4; ++k) {
            if (indexes[k] >= counts[k])
                counts[k] = static_cast<int32_t>(std::min<int64_t>(int64_t{indexes[k]} + 1, INT32_MAX));
        }
    }
    return 0;
}

void GShellI::readPartVertex(int32_t index, ShellVertexRecord& record) const
{
    record = ShellVertexRecord{};
    getVertexRecord(index, record);
}

// Turns the faces into triangles over the positions, bypassing the tuples, and builds the model
// from them. Returns 1 when the build succeeded and 0 otherwise; without faces the result is that
// of the buffer build.
int32_t GShellI::buildCollisionModel(const std::atomic<bool>* stop)
{
    if (faces.isEmpty()) {
        const int32_t result = buildCollisionModelFromBuffer();
        pending &= ~kPendingCollision;
        return result;
    }
    if (!collisionModel)
        collisionModel = std::make_unique<GCollisionModel>();
    if (!collisionMesh)
        collisionMesh = std::make_unique<GCollisionMesh>();
    const Array<int32_t>& list = checkedFaces();
    const int32_t tupleCount = tuples.getCount();
    const int32_t positionCount = vertices.getCount();
    // A tuple number out of range becomes -1, which the position check below rejects.
    auto coordinateOf = [&](int32_t t) { return inside(t, tupleCount) ? tuples[t].vertex : -1; };
    Array<int32_t> triples;
    // Exact for a list of triangles, where 4 entries give 3 indexes. Larger polygons need more,
    // and the array then grows.
    triples.reserve(list.getCount() - list.getCount() / 4);
    forEachFace(list.data(), list.getCount(), [&](int32_t n, const int32_t* v, int32_t) {
        // A polygon is cut into a fan around its first corner: 5 corners give (0, 1, 2), (0, 2, 3)
        // and (0, 3, 4). Holes have a negative count, so the loop does not run for them.
        for (int32_t k = 2; k < n; ++k) {
            const int32_t triangle[3] = {coordinateOf(v[0]), coordinateOf(v[k - 1]), coordinateOf(v[k])};
            // A corner without a position would send the model outside the positions.
            if (inside(triangle[0], positionCount) && inside(triangle[1], positionCount) &&
                inside(triangle[2], positionCount))
                triples.appendItems(3, triangle);
        }
    });
    const int32_t triangleCount = triples.getCount() / 3;
    // The triangle count goes in front of the indexes, hence one element more; this also keeps the
    // block from being empty when there are no triangles.
    collisionTriangles = std::make_unique<int32_t[]>(1 + static_cast<size_t>(triples.getCount()));
    collisionTriangles[0] = triangleCount;
    std::copy_n(triples.data(), triples.getCount(), collisionTriangles.get() + 1);

    GCollisionMesh& mesh = *collisionMesh;
    mesh.bufferPositions.clear();
    mesh.triangleCount = static_cast<uint32_t>(triangleCount);
    mesh.vertexCount = static_cast<uint32_t>(positionCount);
    // Signed and unsigned forms of one type may alias.
    mesh.triangles = reinterpret_cast<const uint32_t*>(collisionTriangles.get() + 1);
    // The mesh points at the shell's own positions and at collisionTriangles, so neither may be
    // freed or moved while the mesh is in use.
    mesh.positions = vertices.data();
    const bool built =
        collisionModel->model.build(mesh.triangles, mesh.triangleCount, mesh.positions, mesh.vertexCount, stop);
    // A stopped build is done again when asked for next.
    if (stopRequested(stop))
        pending |= kPendingCollision;
    else
        pending &= ~kPendingCollision;
    return built ? 1 : 0;
}

// The dump (the rest of its layout is the shell's, GShellDump.cpp).

const wchar_t* GShellI::vrmlCountsComment() const
{
    // A format string: its two %d take the vertex count first and the face count second.
    return L" ShellI Vertices = %d, Faces = %d";
}

// Writes one index list per component in use, each with the shape of the face list but with tuple
// numbers replaced by that component's index. VRML 1 and 2 name some of the lists differently.
int32_t GShellI::writeVrmlIndexLists(AStream& stream, bool vrml2, const Array<int32_t>& list) const
{
    // A VRML 2 line set has no fields for normals or texture coordinates, so their index lists are
    // left out for polylines.
    const bool lineMode = vrml2 && isPolylineShell();
    // One working copy serves all the lists: the face counts stay from the copy, and each call
    // overwrites the corners.
    Array<int32_t> mapped(list);
    int32_t* out = mapped.writableData();
    auto writeComponent = [&](const wchar_t* keyword, int32_t ShellVertexIndexRecord::*component) {
        forEachFace(list.data(), list.getCount(), [&](int32_t n, const int32_t* v, int32_t) {
            int32_t* w = out + (v - list.data());
            // The source is the unchanged list, not the working copy, which holds the previous
            // component's indexes by the second call. A corner without a tuple is written as 0.
            for (int32_t i = 0; i < magnitude(n); ++i)
                w[i] = inside(v[i], tuples.getCount()) ? tuples[v[i]].*component : 0;
        });
        return writeVrmlIndexList(stream, keyword, mapped.data(), mapped.getCount());
    };
    int32_t result = writeComponent(L"coordIndex", &ShellVertexIndexRecord::vertex);
    // Normal indexes go with the vertex normals, which the dump writes only for a shell that is not flat.
    if (!lineMode && !normals.isEmpty() && (attributes & kAttributeFlat) == 0)
        result = writeComponent(L"normalIndex", &ShellVertexIndexRecord::normal);
    if (!colors.isEmpty())
        result = writeComponent(vrml2 ? L"colorIndex" : L"materialIndex", &ShellVertexIndexRecord::color);
    if (!lineMode && !texCoords[0].isEmpty())
        result = writeComponent(vrml2 ? L"texCoordIndex" : L"textureCoordIndex", &ShellVertexIndexRecord::texCoord);
    return result;
}
