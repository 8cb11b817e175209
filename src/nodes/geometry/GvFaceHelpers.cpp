/*
 * Turns the index lists and texture coordinate nodes of face geometry into the arrays of a shell.
 * buildIndexedFaces() chooses how normals, colours and texture coordinates are bound, and
 * buildTupleFaces() then merges equal corners into tuples and writes the faces as counts followed
 * by tuple numbers. The texture functions fill the shell's sets either with coordinates or with a
 * generator, and the set count is written last. Two small tests at the end answer whether a shell
 * is hidden and on which side of a plane the eye lies.
 */
#include "nodes/geometry/GvFaceHelpers.h"

#include <algorithm>

#include "base/BBox.h"
#include "geometry/GShell.h"
#include "geometry/GShellI.h"
#include "geometry/GTexCoordMappings.h"
#include "geometry/GVertexTuples.h"
#include "io/GRepeatedWarning.h"
#include "io/GReporter.h"
#include "geometry/GTexCoordGen.h"
#include "nodes/geometry/GvPlainFaces.h"
#include "nodes/geometry/GvCoordinate.h"
#include "nodes/geometry/GvNormal.h"
#include "nodes/geometry/GvMultiTextureCoordinate.h"
#include "nodes/geometry/GvTextureCoordinate.h"
#include "traversal/GGeometryTraversal.h"
#include "traversal/GRenderTraversal.h"
#include "vrml/GvProto.h"

namespace {

constexpr int32_t kMaxSets = GShell::kMaxTexCoordSets;

using gvface::generatorOf;
using gvface::resolved;
using gvface::setGenerated;

// A set holds either coordinates or a generator, so emptying it means resetting both.
void clearSet(GShell& shell, int32_t set)
{
    shell.setTexCoords2(set, 0, nullptr);
    shell.texCoordGenerators[set] = nullptr;
}

// Set i from a raw 3-component view; false for any other layout.
bool fillFromView(GShell& shell, int32_t set, int32_t count, int32_t stride, const float* data)
{
    // The data is reinterpreted as an array of Point3<float>, which holds only when the points lie
    // 12 bytes apart with no gap between them.
    if (stride != static_cast<int32_t>(sizeof(Point3<float>)) || data == nullptr || count <= 0)
        return false;
    PointArray points;
    points.assign(count, reinterpret_cast<const Point3<float>*>(data));
    shell.setTexCoordArray(set, points, 3);
    shell.texCoordGenerators[set] = nullptr;
    return true;
}

// One set of a MultiTextureCoordinate from a TextureCoordinate, zero-padded to required after a warning.
void fillPadded(GShell& shell, int32_t set, const GvTextureCoordinate& node, int32_t required, GReporter* reporter)
{
    const int32_t n = node.point.getCount();
    if (n < required)
        reportWarning(reporter, L" to few texture coordinates %d  Required : %d", n, required);
    shell.setTexCoordArray(set, paddedTexCoords(node, required), 2);
    shell.texCoordGenerators[set] = nullptr;
}

}  // namespace

GvNode* gvface::resolved(GvNode* node)
{
    if (node == nullptr)
        return nullptr;
    // A prototype standing for a property node is met by no traversal: it is built on first use.
    if (auto* instance = rtCast<GvProtoInstance>(node); instance != nullptr && !instance->isExpanded())
        instance->expand(nullptr);
    // The effective node is asked for only after the expansion above, as an unexpanded prototype
    // instance has no body yet to stand for it.
    return node->getEffectiveNode(false);
}

// Finds the generator side of a node by a dynamic cast, null for a null node or one that generates
// nothing. The result points into the node itself, so it must not be used after the node is gone.
GTexCoordGen* gvface::generatorOf(GvNode* node)
{
    return node != nullptr ? dynamic_cast<GTexCoordGen*>(node) : nullptr;
}

// Clears the stored coordinates before the generator is entered, so the set never offers old
// coordinates beside it.
void gvface::setGenerated(GShell& shell, int32_t set, GTexCoordGen* generator)
{
    shell.texCoords[set].clear();
    shell.texCoordGenerators[set] = generator;
    shell.setTexCoordGenerated(set);
}

// Derives set 0 from the bounding box and makes it the only set. An indexed shell reaches its
// texture coordinates through its tuples, so the array is sized to required beforehand, a negative
// number counting as 0; a plain shell maps its vertices directly and ignores required.
void gvface::setDefaultMapping(GShell& shell, int32_t required)
{
    const BBox& box = shell.boundingBox();
    PointArray mapped;
    if (auto* indexed = rtCast<GShellI>(&shell)) {
        mapped.resize(std::max(required, 0), true, false);
        computeDefaultTexCoordsIndexed(box, indexed->tuples, indexed->vertices, mapped);
    } else {
        computeDefaultTexCoords(box, shell.vertices, mapped);
    }
    shell.setTexCoordArray(0, mapped, 2);
    shell.texCoordGenerators[0] = nullptr;
    shell.setTexCoordSetCount(1);
}

// Takes the list entry for this corner, or for its face with byFace, and falls back to the face or
// coordinate number when there is no list, the list is too short or the entry is outside 0 to
// limit - 1. With the list 4, 9 and a limit of 5, position 0 gives 4, while position 1 gives the
// fallback because 9 is too large.
int32_t GvCornerBinding::indexFor(int32_t position, int32_t face, int32_t coordinate) const
{
    if (list != nullptr) {
        const int32_t at = byFace ? face : position;
        if (at >= 0 && at < list->getCount()) {
            const int32_t value = (*list)[at];
            if (value >= 0 && value < limit)
                return value;
        }
    }
    return defaultFace ? face : coordinate;
}

// Reads coordIndex once, turning each corner into a tuple of four indices and each face into a
// count followed by its tuple numbers. For 0 1 2 -1 2 1 3 -1 without lists or per-face defaults,
// the corners share four tuples and faces becomes 3 0 1 2 3 2 1 3. With one colour per face
// nothing is shared between the two: six tuples, and faces becomes 3 0 1 2 3 3 4 5. The shell's
// vertices must be set beforehand, since their count decides which indices are valid.
GvTupleMaxima buildTupleFaces(GShellI& shell, const Array<int32_t>& coordIndex, const GvCornerBinding& normals,
                              const GvCornerBinding& colors, const GvCornerBinding& texCoords,
                              const Array<int32_t>* cornerNormals, GReporter* reporter,
                              const std::atomic<bool>* stop)
{
    const int32_t length = coordIndex.getCount();
    const int32_t coordCount = shell.vertices.getCount();
    const int32_t* list = coordIndex.data();
    // Built in the shell's own arrays, trimmed at the end: a face takes at most one entry more than its
    // corners, and the list's last face may lack its closing -1.
    Array<int32_t>& faces = shell.faces;
    faces.resize(0);
    faces.reserve(length + 1);
    faces.append(0);
    // Position in faces of the open face's count, which is written as 0 first and filled in when
    // the face closes.
    int32_t header = 0;
    Array<ShellVertexIndexRecord>& tuples = shell.tuples;
    tuples.resize(0);
    tuples.reserve(length);
    // With one normal or one colour per face and no list for it, every tuple names its face: corners of
    // two faces never merge, and only a face that repeats a coordinate needs the hash.
    const bool facesApart = (cornerNormals == nullptr && normals.list == nullptr && normals.defaultFace) ||
                            (colors.list == nullptr && colors.defaultFace);
    GVertexTupleHash hash;
    // The face that last named each coordinate, while faces stay apart.
    Array<int32_t> lastFace;
    if (facesApart) {
        lastFace.resize(coordCount);
        std::fill_n(lastFace.writableData(), coordCount, -1);
    } else {
        hash.init(tuples, coordCount, length);
    }
    bool faceStarts = true;
    bool hashed = !facesApart;
    GvTupleMaxima maxima;
    int32_t face = 0;
    int32_t corners = 0;
    GRepeatedWarning shortFaces(reporter, L"IndexedFaceSet faces with fewer than three vertices");
    GRepeatedWarning outOfRange(reporter, L"IndexedFaceSet coordIndex values past the coordinates");
    const auto dropShortFace = [&](int32_t position) {
        if (shortFaces.first())
            reportWarning(reporter, L"IndexedFaceSet: face %d has only %d vertices at list position %d number of "
                                L"coordinates %d",
                      face, corners, position, coordCount);
    };
    for (int32_t p = 0; p < length; ++p) {
        // The flag is polled only every kGvStopCheckCorners positions to keep the loop cheap. A
        // stop leaves the shell with empty tuples and faces instead of half a mesh, and the
        // returned maxima cover just the corners read so far.
        if (stop != nullptr && p % kGvStopCheckCorners == 0 && stop->load(std::memory_order_relaxed)) {
            hash.clear();
            shell.setTupleArray(Array<ShellVertexIndexRecord>());
            shell.setFaceArray(Array<int32_t>());
            return maxima;
        }
        if (facesApart && faceStarts) {
            // A face that names a coordinate twice may merge those corners: its tuples go through a hash of
            // their own, sized to the face.
            faceStarts = false;
            bool repeats = false;
            int32_t end = p;
            int32_t* last = lastFace.writableData();
            // Looks ahead to the end of the face and stamps each coordinate with the face number.
            // In 5 6 5 the second 5 meets its own stamp, so the face is hashed. Stamps of earlier
            // faces carry smaller numbers, so lastFace needs no clearing between faces.
            for (; end < length && list[end] >= 0; ++end) {
                if (list[end] < coordCount) {
                    repeats = repeats || last[list[end]] == face;
                    last[list[end]] = face;
                }
            }
            hashed = repeats;
            if (repeats)
                hash.init(tuples, coordCount, end - p);
        }
        const int32_t m = list[p];
        if (m < 0) {
            faceStarts = true;
            // A closing -1 at the very end is left to the code after the loop, so 0 1 2 -1 and 0 1
            // 2 finish the same way, as 3 0 1 2.
            if (p == length - 1)
                break;
            faces.writableData()[header] = corners;
            if (corners >= 3) {
                header = faces.getCount();
                faces.append(0);
            } else {
                dropShortFace(p);
                // Removes the corners of the short face but keeps its count entry, which the next
                // face reuses. Tuples already made for those corners stay in the tuple array.
                faces.resize(header + 1, false, false);
            }
            // Dropped faces are counted too, so per-face normals and colours stay matched to the
            // faces of coordIndex.
            ++face;
            corners = 0;
            continue;
        }
        if (m >= coordCount) {
            if (outOfRange.first())
                reportWarning(reporter,
                              L"IndexedFaceSet: coordIndex value %d at list position %d exceedes max number of "
                              L"coordinates %d",
                              m, p, coordCount);
            // Only this corner is left out: a quad with one bad index goes on as a triangle. The
            // position still advances, so the lists that run parallel to coordIndex stay in step.
            continue;
        }
        ShellVertexIndexRecord tuple{m, -1, colors.indexFor(p, face, m), texCoords.indexFor(p, face, m)};
        const int32_t corner = cornerNormals != nullptr && p < cornerNormals->getCount() ? (*cornerNormals)[p] : -1;
        // A corner's smoothing group takes precedence; a negative or absent one falls back to the
        // normal binding.
        tuple.normal = corner >= 0 ? corner : normals.indexFor(p, face, m);
        maxima.coordinate = std::max(maxima.coordinate, m);
        maxima.normal = std::max(maxima.normal, tuple.normal);
        maxima.color = std::max(maxima.color, tuple.color);
        maxima.texCoord = std::max(maxima.texCoord, tuple.texCoord);
        int32_t number = tuples.getCount();
        if (hashed)
            number = hash.findOrAdd(tuple);
        else
            tuples.append(tuple);
        // Without a tuple number the corner cannot be named in a face, so it is left out of the
        // count as well.
        if (number < 0)
            continue;
        faces.append(number);
        ++corners;
    }
    // Closes the last face, with or without its -1. If it is too short its count entry goes as
    // well, since no face follows to reuse it: 0 1 2 -1 3 4 leaves 3 0 1 2. An empty list ends
    // with no faces and no warning.
    faces.writableData()[header] = corners;
    if (corners < 3) {
        if (length > 0)
            dropShortFace(length);
        faces.resize(header, false, false);
    }
    hash.clear();
    tuples.resize(tuples.getCount(), false, true);
    faces.resize(faces.getCount(), false, true);
    // The counts and pointers are read after the trimming, so they describe the final arrays.
    shell.setTuples(tuples.getCount(), tuples.data());
    shell.setFaces(faces.getCount(), faces.data());
    shell.getFaceCount();
    // Index lists come from outside: a stray huge normal index must not size the array, and no shell needs
    // more normals than it has tuples, positions or faces.
    const int32_t normalLimit = std::max({tuples.getCount(), coordCount, shell.getFaceCount()});
    // With 6 tuples, 4 coordinates and 2 faces, a largest normal index of 1000000 gives an array
    // of 6 normals, not 1000001.
    shell.normals.resize(std::min(maxima.normal + 1, normalLimit), true, true);
    return maxima;
}

// Finds the smoothing groups first, as their outcome decides how normals are bound, then sets up
// the three bindings and builds the faces. The shell's vertices must already be in place. The
// result is 0 in every case, also after a stop, so a caller that passes stop has to check the flag
// itself.
int32_t buildIndexedFaces(GShellI& shell, bool normalPerFace, bool colorPerFace, bool useColorIndex,
                          bool useNormalIndex, bool ccw, bool smooth, float creaseAngle,
                          const Array<int32_t>& coordIndex, const Array<int32_t>& colorIndex,
                          const Array<int32_t>& normalIndex, const Array<int32_t>& texCoordIndex,
                          GReporter* reporter, const std::atomic<bool>* stop)
{
    Array<int32_t> cornerGroups;
    bool smoothed = false;
    if (smooth) {
        PointArray faceNormals;
        const int32_t result =
            computeCreaseNormalGroups(coordIndex.data(), coordIndex.getCount(), shell.vertices.getCount(),
                                      shell.vertices.data(), creaseAngle, ccw, faceNormals, cornerGroups, stop);
        // A result of -1 switches to one normal per face, and only a result of 1 or more lets the
        // corner groups be used. The face normals computed along the way are not kept.
        if (result == -1)
            normalPerFace = true;
        smoothed = result >= 1;
    }
    GvCornerBinding normals;
    normals.list = useNormalIndex && !normalIndex.isEmpty() ? &normalIndex : nullptr;
    normals.defaultFace = normalPerFace;
    GvCornerBinding colors;
    if (colorPerFace)
        colors.defaultFace = true;
    else
        colors.list = useColorIndex && !colorIndex.isEmpty() ? &colorIndex : nullptr;
    GvCornerBinding texCoords;
    texCoords.list = !texCoordIndex.isEmpty() ? &texCoordIndex : nullptr;
    buildTupleFaces(shell, coordIndex, normals, colors, texCoords, smoothed ? &cornerGroups : nullptr, reporter,
                    stop);
    return 0;
}

// Handles the nodes that set texture coordinates without an index list of their own: a generator
// fills set 0, a MultiTextureCoordinate one set per entry. It returns false for any other node, a
// plain TextureCoordinate included, and leaves the shell untouched then.
bool applyTexCoordGenerator(GGeometryTraversal& traversal, GShell* shell, GvNode* node)
{
    if (shell == nullptr || node == nullptr)
        return false;
    if (GTexCoordGen* generator = generatorOf(node)) {
        setGenerated(*shell, 0, generator);
        shell->setTexCoordSetCount(1);
        return true;
    }
    auto* multi = rtCast<GvMultiTextureCoordinate>(node);
    if (multi == nullptr)
        return false;
    // An indexed shell needs one entry past its largest texture index, a plain one one per vertex.
    int32_t required = shell->getVertexCount();
    if (rtCast<GShellI>(shell) != nullptr) {
        int32_t counts[4] = {};
        shell->getCounts(counts);
        required = counts[3];
    }
    GReporter* reporter = traversal.getReporter();
    const int32_t n = std::min(multi->coord.getCount(), kMaxSets);
    int32_t last = -1;
    // Entry i always goes to set i, so an unusable entry leaves an empty set instead of shifting
    // the later ones. A TextureCoordinate, a null entry and a generator fill sets 0 and 2, clear
    // set 1 and give a count of 3; unusable entries at the end are not counted.
    for (int32_t i = 0; i < n; ++i) {
        GvNode* entry = resolved(multi->coord.get1Value(i));
        if (auto* tc = rtCast<GvTextureCoordinate>(entry)) {
            fillPadded(*shell, i, *tc, required, reporter);
            last = i;
        } else if (GTexCoordGen* entryGenerator = generatorOf(entry)) {
            setGenerated(*shell, i, entryGenerator);
            last = i;
        } else {
            clearSet(*shell, i);
        }
    }
    shell->setTexCoordSetCount(last + 1);
    return true;
}

// Fills the texture sets of a shell by vertex, without padding to an index maximum as
// applyTexCoordGenerator() does. A null node is a valid request for no texture coordinates and
// returns true. False means that the node or one of its entries could not be used, though other
// entries may have been stored by then.
bool applyTexCoordNode(GShell* shell, GvNode* node)
{
    if (shell == nullptr)
        return false;
    if (node == nullptr) {
        clearSet(*shell, 0);
        shell->setTexCoordSetCount(0);
        return true;
    }
    bool result = true;
    int32_t count = 0;
    const int32_t vertexCount = shell->getVertexCount();
    if (auto* plain = rtCast<GvTextureCoordinate>(node)) {
        // Alone, a TextureCoordinate needs a point for each vertex: 7 points for 8 vertices are
        // refused. As an entry of a MultiTextureCoordinate, below, the same list is padded
        // instead.
        if (plain->point.getCount() < vertexCount) {
            result = false;
        } else {
            shell->setTexCoordArray(0, paddedTexCoords(*plain, 0), 2);
            shell->texCoordGenerators[0] = nullptr;
        }
        count = 1;
    } else if (GTexCoordGen* generator = generatorOf(node)) {
        setGenerated(*shell, 0, generator);
        count = 1;
    } else if (auto* multi = rtCast<GvMultiTextureCoordinate>(node)) {
        const int32_t n = std::min(multi->coord.getCount(), kMaxSets);
        for (int32_t i = 0; i < n; ++i) {
            GvNode* entry = resolved(multi->coord.get1Value(i));
            if (entry == nullptr)
                continue;
            int32_t views = 0;
            int32_t components = 0;
            int32_t stride = 0;
            const float* data = nullptr;
            if (auto* tc = rtCast<GvTextureCoordinate>(entry)) {
                shell->setTexCoordArray(i, paddedTexCoords(*tc, vertexCount), 2);
                shell->texCoordGenerators[i] = nullptr;
                ++count;
            } else if (GTexCoordGen* entryGenerator = generatorOf(entry)) {
                setGenerated(*shell, i, entryGenerator);
                ++count;
            } else if (auto* other = rtCast<GvTextureCoordinateNode>(entry)) {
                // Other texture coordinate nodes are read through their raw view, which
                // fillFromView() accepts only with a stride of 12 bytes.
                if (other->getVertexArray(views, components, stride, data) &&
                    fillFromView(*shell, i, views, stride, data))
                    ++count;
                else
                    result = false;
            } else if (auto* coordinate = rtCast<GvCoordinate>(entry)) {
                // Points, and normals in the next branch, serve directly as three-component
                // texture coordinates; their number is not compared with the vertex count.
                shell->setTexCoordArray(i, coordinate->point.storage(), 3);
                shell->texCoordGenerators[i] = nullptr;
                ++count;
            } else if (auto* normal = rtCast<GvNormal>(entry)) {
                shell->setTexCoordArray(i, normal->vector.storage(), 3);
                shell->texCoordGenerators[i] = nullptr;
                ++count;
            } else {
                result = false;
            }
        }
    } else {
        result = false;
    }
    shell->setTexCoordSetCount(count);
    return result;
}

bool isShellOccluded(GShell& shell, GRenderTraversal& traversal)
{
    // The box test is run only for shells above the vertex limit: with a limit of 100, a shell of
    // 100 vertices counts as visible untested and one of 101 is tested.
    if (!traversal.occlusionCulling || shell.getVertexCount() <= traversal.occlusionCullingVertexLimit)
        return false;
    return traversal.isMinMaxBoxOccluded(shell.boundingBox(), false);
}

bool isEyeOnPlaneSide(GGeometryTraversal& traversal, bool negativeSide, const Plane& plane)
{
    // The eye is taken in local coordinates, so the plane must be given in the same space. An eye
    // exactly on the plane has distance 0 and is on neither side, so both values of negativeSide
    // give false.
    const float d = plane.distance(traversal.localEyePoint());
    return negativeSide ? d < 0.0f : d > 0.0f;
}
