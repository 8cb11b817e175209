/*
 * Builds a drawable shell from the index lists and property nodes, draws it, answers box queries
 * and patches the shell when a property node changes. buildShell() first settles how normals are
 * shaded, and that together with the index lists decides between tuples and plain faces;
 * attributes, triangulation, flattening, splitting and the declared box follow in that order. It
 * also records flags and counts of what it bound, which doRender() and the update methods read
 * later. A change the current shell cannot absorb drops the shell, and the next traversal that
 * needs one builds it again.
 */
#include "nodes/geometry3d/GvIndexedFaceSet.h"

#include <algorithm>

#include "base/BBox.h"
#include "geometry/GShell.h"
#include "geometry/GShellI.h"
#include "geometry/GTexCoordGen.h"
#include "geometry/GTexCoordMappings.h"
#include "geometry/GVertexTuples.h"
#include "io/GReporter.h"
#include "nodes/geometry/GvColor.h"
#include "nodes/geometry/GvColorRGBA.h"
#include "nodes/geometry/GvCoordinate.h"
#include "nodes/geometry/GvFaceHelpers.h"
#include "nodes/geometry/GvNormal.h"
#include "nodes/geometry/GvPlainFaces.h"
#include "nodes/geometry/GvShellUpdates.h"
#include "nodes/rendering/GvVertexSetSupport.h"
#include "nodes/geometry/GvMultiTextureCoordinate.h"
#include "nodes/geometry/GvTextureCoordinate.h"
#include "traversal/GBBoxTraversal.h"
#include "traversal/GRenderState.h"
#include "traversal/GglRenderTraversal.h"
#include "traversal/GvAppearanceApply.h"
#include "vrml/GvBrowserServices.h"

RT_DEFINE_TYPE(GvIndexedFaceSet, GvGeometryNode)
GV_DEFINE_FIELD_TABLE(GvIndexedFaceSet)

namespace {

constexpr float kMinCreaseAngle = 0.0001f;
// From this crease angle on the shell's own averaged normals are used.
constexpr float kSmoothAllAngle = 3.1f;
// Length of coordIndex from which a faceted set gets vertex tuples. A lone triangle (0 1 2 -1,
// four entries) or quad (five entries) stays below it and keeps a plain shell, while two triangles
// with a -1 between them have seven entries and pass it.
constexpr int32_t kMinIndexedEntries = 6;

using gvface::generatorOf;
using gvface::resolved;
using gvface::setGenerated;
using gvsets::colorOf;
using gvsets::colorRgbaOf;
using gvsets::coordinateOf;
using gvsets::normalOf;

// Overload for a field beside the imported one that takes a node pointer. The inner call passes a
// pointer, so it picks the imported function and does not recurse.
GvNode* resolved(const GvSFNode& field)
{
    return resolved(field.getValue());
}


// The texture state of the traversal: a texture is applied for the current shape.
bool textureActive(const GTraversal& traversal)
{
    return traversal.textureFlags != 0;
}

// Returns the field's own array, not a copy. buildShell() keeps pointers to it in its corner
// bindings, so the index fields must not change while a build runs.
const Array<int32_t>& listOf(const GvMFInt32& field)
{
    return field.storage();
}

}  // namespace

GvIndexedFaceSet::GvIndexedFaceSet()
{
    setFlag(kGrouping);
    ccw.setValue(true);
    colorPerVertex.setValue(true);
    convex.setValue(true);
    normalPerVertex.setValue(true);
    constexpr int32_t kExposed = GvFieldEntry::kExposedField;
    constexpr int32_t kField = GvFieldEntry::kField;
    constexpr int32_t none = -1;
    constexpr float kUnbounded = 3.4028235e38f;
    // The fifth argument of the coded fields below runs from 0 to 13 in the order of the calls,
    // and the 14 passed here is their number. A new coded field therefore means adjusting both,
    // whereas the fields added with plain addField() stay outside this numbering.
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable, kNodeTag, 14, 8, 4, 0);
    addIndexListEvents<&GvIndexedFaceSet::colorIndex, &GvIndexedFaceSet::coordIndex, &GvIndexedFaceSet::normalIndex,
                       &GvIndexedFaceSet::texCoordIndex>(
        table, {L"set_colorIndex", L"set_coordIndex", L"set_normalIndex", L"set_texCoordIndex"});
    table.addFieldWithCodes(L"color", color, kExposed, 0, 0, 4, 0, none);
    table.addFieldWithCodes(L"coord", coord, kExposed, 0, 1, 5, 1, none);
    table.addFieldWithCodes(L"normal", normal, kExposed, 0, 2, 6, 2, none);
    table.addFieldWithCodes(L"texCoord", texCoord, kExposed, 0, 3, 7, 3, none);
    table.addFieldWithCodes(L"ccw", ccw, kField, 0, 4, none, none, none);
    // The last two arguments are the bounds of the values. Index lists start at -1, the entry that
    // ends a face, and go up to the largest float; creaseAngle further down is held between 0 and
    // a full turn in radians.
    table.addFieldWithCodes(L"colorIndex", colorIndex, kField, 0, 5, none, none, none, 0, 0, -1, -1, -1.0f,
                            kUnbounded);
    table.addFieldWithCodes(L"colorPerVertex", colorPerVertex, kField, 0, 6, none, none, none);
    table.addFieldWithCodes(L"convex", convex, kField, 0, 7, none, none, none);
    table.addFieldWithCodes(L"coordIndex", coordIndex, kField, 0, 8, none, none, none, 0, 0, -1, -1, -1.0f,
                            kUnbounded);
    table.addFieldWithCodes(L"creaseAngle", creaseAngle, kField, 0, 9, none, none, none, 6, 0, -1, -1, 0.0f,
                            6.2831853f);
    table.addFieldWithCodes(L"normalIndex", normalIndex, kField, 0, 10, none, none, none, 0, 0, -1, -1, -1.0f,
                            kUnbounded);
    table.addFieldWithCodes(L"normalPerVertex", normalPerVertex, kField, 0, 11, none, none, none);
    table.addFieldWithCodes(L"solid", solid, kField, 0, 12, none, none, none);
    table.addFieldWithCodes(L"texCoordIndex", texCoordIndex, kField, 0, 13, none, none, none, 0, 0, -1, -1, -1.0f,
                            kUnbounded);
    table.addField(L"useTransparentQuality", useTransparentQuality, kExposed);
    table.addField(L"metadata", metadata, kExposed, nullptr, GvFieldEntry::kX3dField);
    table.addField(L"bboxSize", bboxSize, kExposed, nullptr, GvFieldEntry::kX3dField);
    table.addField(L"bboxCenter", bboxCenter, kExposed, nullptr, GvFieldEntry::kX3dField);
    table.completeCoding();
    resetBBoxSize();
    bboxCenter.setDefault(true);
}

GvIndexedFaceSet::~GvIndexedFaceSet() = default;

// Index-list events.

// Shell build.

int32_t GvIndexedFaceSet::buildShell(GTraversal& traversal)
{
    // The old shell and what was noted about it go first, so that each early return below leaves a
    // consistent state without a shell. dynamic_ is deliberately left out, since it has to outlive
    // the rebuild it was set for.
    setShell(nullptr);
    faceColorShapes.setCount(0);
    indexedShell_ = false;
    flattened_ = false;
    GvNode* coordNode = resolved(coord);
    // No node in coord gives -1. A node that is no usable Coordinate, or fewer than three indices,
    // gives 0 and also leaves the node without a shell, so callers have to test getShell() and not
    // the result.
    if (coordNode == nullptr)
        return -1;
    GvCoordinate* coordinates = coordinateOf(coord);
    if (coordinates == nullptr || coordIndex.getCount() < 3)
        return 0;
    GvColor* colors = colorOf(color);
    GvColorRGBA* colorsRgba = colors == nullptr ? colorRgbaOf(color) : nullptr;
    const bool hasColorNode = colors != nullptr || colorsRgba != nullptr;
    const int32_t colorCount = colors != nullptr ? colors->color.getCount()
                               : colorsRgba != nullptr ? colorsRgba->color.getCount()
                                                       : 0;
    GvNormal* normals = normalOf(normal);
    GvNode* texNode = resolved(texCoord);
    auto* plainTexCoords = rtCast<GvTextureCoordinate>(texNode);
    // An empty TextureCoordinate counts as no node at all. Clearing texNode as well lets the
    // texture branch further down reach the default mapping instead of stopping at a set without
    // points.
    if (plainTexCoords != nullptr && plainTexCoords->point.getCount() == 0) {
        plainTexCoords = nullptr;
        texNode = nullptr;
    }
    GReporter* reporter = traversal.getReporter();
    const std::atomic<bool>* stop = traversal.stopRequest();

    // An index list that was set but is empty means the same as one that was not set. The tests
    // below ask isDefault() for normalIndex and texCoordIndex, and an empty list without the mark
    // would wrongly force tuples or block crease smoothing.
    if (colorIndex.getCount() == 0)
        colorIndex.setDefault(true);
    if (normalIndex.getCount() == 0)
        normalIndex.setDefault(true);
    if (texCoordIndex.getCount() == 0)
        texCoordIndex.setDefault(true);

    const float angle = creaseAngle.getValue();
    const bool perVertexNormals = normalPerVertex.getValue() != 0;
    const bool perVertexColors = colorPerVertex.getValue() != 0;
    // Flat faces come from normalPerVertex being false, or from a crease angle under 0.0001 when
    // no Normal node overrides it. With a creaseAngle of 0 and no normals, each face thus keeps
    // its own hard edges.
    bool faceted = !perVertexNormals || (angle < kMinCreaseAngle && normals == nullptr);
    // Crease groups are needed only between the two limits: an angle of 0.5 gives smooth true,
    // while 3.14 gives neither smooth nor faceted and leaves the shell to average its normals over
    // all faces. Given normals or a normalIndex make the groups pointless.
    bool smooth = !faceted && normals == nullptr && normalIndex.isDefault() && angle < kSmoothAllAngle;
    // Colours per face with no colorIndex still need tuples, because a vertex shared by two faces
    // must then carry two different colours.
    const bool faceColorsWithoutIndex = !perVertexColors && hasColorNode && colorIndex.getCount() == 0;
    bool indexed = normalIndex.getCount() > 0 || colorIndex.getCount() > 0 || faceColorsWithoutIndex ||
                   !texCoordIndex.isDefault();

    const Array<int32_t>& coordList = listOf(coordIndex);
    const PointArray& points = coordinates->point.storage();
    Array<int32_t> cornerGroups;
    if (smooth) {
        PointArray faceNormals;
        const int32_t result = computeCreaseNormalGroups(coordList.data(), coordList.getCount(), points.getCount(),
                                                         points.data(), angle, ccw.getValue() != 0, faceNormals,
                                                         cornerGroups, stop);
        // A positive result means that groups were found, and corners of one point may now differ
        // in their normal, which only tuples can express. With -1 the set falls back to flat
        // faces; other results drop the groups and leave the averaged normals.
        if (result > 0) {
            indexed = true;
        } else {
            smooth = false;
            if (result == -1)
                faceted = true;
        }
    }
    // Flat shading gives a shared point one normal per face, so larger faceted sets use tuples
    // too. The test stands after the crease step because that step can still turn faceted on.
    if (faceted && coordList.getCount() >= kMinIndexedEntries)
        indexed = true;

    const int32_t normalCount = normals != nullptr ? normals->vector.getCount() : 0;
    const int32_t texCount = plainTexCoords != nullptr ? plainTexCoords->point.getCount() : 0;
    GvNodeHandle built;
    GShell* shell = nullptr;
    int32_t largestNormal = -1;
    int32_t largestColor = -1;
    int32_t largestTex = -1;
    int32_t faceCount = 0;
    if (indexed) {
        auto* indexedShell = new GShellI;
        built.set(indexedShell);
        indexedShell->setVertices(points.getCount(), points.data());
        // Each binding tells buildTupleFaces() where a corner's attribute index comes from: an
        // explicit list if there is one, counted by face or by corner. The limit is the number of
        // values on hand, or 0 when the node is missing.
        GvCornerBinding normalBinding;
        normalBinding.list = normalIndex.getCount() > 0 ? &listOf(normalIndex) : nullptr;
        normalBinding.byFace = !perVertexNormals;
        normalBinding.defaultFace = faceted;
        normalBinding.limit = normalCount;
        GvCornerBinding colorBinding;
        colorBinding.list = colorIndex.getCount() > 0 ? &listOf(colorIndex) : nullptr;
        colorBinding.byFace = !perVertexColors;
        // Without a list, colours per face go to the faces in their order, the first colour to the
        // first face and so on. This is requested only if a colour node exists, as there would be
        // nothing to number otherwise.
        colorBinding.defaultFace = colorBinding.list == nullptr && !perVertexColors && hasColorNode;
        colorBinding.limit = colorCount;
        GvCornerBinding texBinding;
        texBinding.list = !texCoordIndex.isDefault() ? &listOf(texCoordIndex) : nullptr;
        texBinding.limit = texCount;
        const GvTupleMaxima maxima = buildTupleFaces(*indexedShell, coordList, normalBinding, colorBinding,
                                                     texBinding, smooth ? &cornerGroups : nullptr, reporter, stop);
        // A stopped session keeps no half-built shell.
        if (stop != nullptr && stop->load(std::memory_order_relaxed))
            return 0;
        largestNormal = maxima.normal;
        largestColor = maxima.color;
        largestTex = maxima.texCoord;
        shell = indexedShell;
    } else {
        Array<int32_t> faces;
        // In a plain shell the attributes share the coordinate index, so the largest index used
        // sets the demand for normals, colours and texture coordinates alike. With 7 as the
        // largest index, each of them needs 8 entries.
        const int32_t largest = plainFaces(coordList, points.getCount(), faces, reporter);
        built.set(GShell::constructWithFaces(points.getCount(), points.data(), faces.getCount(), faces.data()));
        shell = static_cast<GShell*>(built.get());
        largestNormal = largest;
        largestColor = largest;
        largestTex = largest;
    }
    gvsets::orientComputedNormals(*shell, ccw.getValue() != 0);
    faceCount = shell->getFaceCount();
    shell->update();

    // Normals from the Normal node.
    if (normals != nullptr) {
        auto* vectors = normals->vector.storage().data();
        if (perVertexNormals) {
            // The count is compared with the largest index plus one, so that no tuple or face can
            // point past the array. With 6 normals and a largest index of 7 the warning reports 6
            // against 8, and the shell goes on with its computed normals.
            if (normalCount >= largestNormal + 1)
                shell->setNormalsEx(normalCount, const_cast<Point3<float>*>(vectors), true, false);
            else
                reportWarning(reporter, L"IndexedFaceSet: to few vertex normals %d  Required : %d", normalCount,
                              largestNormal + 1);
        } else {
            // Per-face normals must cover the faces, not the vertices. An indexed shell receives
            // them as an ordinary array, because its tuples already name the entry for each face;
            // a plain shell has no such link and needs setFaceNormals().
            if (normalCount < faceCount)
                reportWarning(reporter, L"IndexedFaceSet: to few face normals %d  Required : %d", normalCount,
                              faceCount);
            else if (indexed)
                shell->setNormalsEx(normalCount, const_cast<Point3<float>*>(vectors), true, false);
            else
                shell->setFaceNormals(faceCount, vectors, true);
            shell->addAttributes(GShell::kAttributeFlat);
        }
    }

    // Colours.
    if (hasColorNode) {
        if (indexed || perVertexColors) {
            // Too few colours are reported and then left out entirely, so the shape is drawn
            // without colours of its own and no index reads beyond the array.
            if (colorCount >= largestColor + 1) {
                if (colors != nullptr)
                    shell->copyColors(colorCount, colors->color.storage().data());
                else
                    shell->copyColorsRGBA(colorCount, colorsRgba->color.storage().data());
            } else {
                reportWarning(reporter,
                              indexed ? L"IndexedFaceSet: to few colors %d  Required : %d"
                                      : L"IndexedFaceSet: to few vertex colors %d  Required : %d",
                              colorCount, largestColor + 1);
            }
        } else if (colorIndex.getCount() == 0) {
            if (colors != nullptr)
                shell->copyFaceColors(colorCount, colors->color.storage().data());
            else
                shell->copyFaceColorsRGBA(colorCount, colorsRgba->color.storage().data());
        } else if (colors != nullptr) {
            shell->setFaceColorsIndexed(colorIndex.getCount(), colorIndex.storage().data(), colorCount,
                                        colors->color.storage().data());
        } else {
            shell->setFaceColorsRGBAIndexed(colorIndex.getCount(), colorIndex.storage().data(), colorCount,
                                            colorsRgba->color.storage().data());
        }
    }

    // Texture coordinates.
    const int32_t requiredTex = largestTex + 1;
    if (plainTexCoords != nullptr) {
        // Unlike normals and colours, a short texture coordinate list is still used after the
        // warning. The required count goes to repeatedTexCoords() so that the array can be brought
        // to the length the indices need.
        if (texCount < requiredTex) {
            const wchar_t* defName = plainTexCoords->getName().text();
            reportWarning(reporter, L"IndexedFaceSet %s: to few texture coordinates %d  Required : %d",
                          defName != nullptr ? defName : L"", texCount, requiredTex);
        }
        shell->setTexCoordArray(0, repeatedTexCoords(*plainTexCoords, requiredTex), 2);
        shell->texCoordGenerators[0] = nullptr;
        shell->setTexCoordSetCount(1);
    } else if (GTexCoordGen* generator = generatorOf(texNode)) {
        setGenerated(*shell, 0, generator);
        shell->setTexCoordSetCount(1);
    } else if (auto* multi = rtCast<GvMultiTextureCoordinate>(texNode)) {
        const int32_t n = std::min(multi->coord.getCount(), GShell::kMaxTexCoordSets);
        // Holds the highest set that was filled, so that set numbers keep matching the positions
        // in the node. With a plain entry, an unsupported one and another plain entry, last ends
        // at 2 and three sets are declared, the middle one unfilled; unsupported entries at the
        // end are cut off.
        int32_t last = -1;
        for (int32_t i = 0; i < n; ++i) {
            GvNode* entry = resolved(multi->coord.get1Value(i));
            if (auto* tc = rtCast<GvTextureCoordinate>(entry)) {
                if (tc->point.getCount() < requiredTex)
                    reportWarning(reporter, L"IndexedFaceSet: to few texture coordinates %d  Required : %d",
                                  tc->point.getCount(), requiredTex);
                shell->setTexCoordArray(i, paddedTexCoords(*tc, requiredTex), 2);
            } else if (GTexCoordGen* entryGenerator = generatorOf(entry)) {
                setGenerated(*shell, i, entryGenerator);
            } else if (auto* c = rtCast<GvCoordinate>(entry)) {
                shell->setTexCoordArray(i, c->point.storage(), 3);
            } else if (auto* v = rtCast<GvNormal>(entry)) {
                shell->setTexCoordArray(i, v->vector.storage(), 3);
            } else {
                continue;
            }
            last = i;
        }
        shell->setTexCoordSetCount(last + 1);
    } else if (textureActive(traversal)) {
        // Default coordinates are made only while a texture is applied. A shape built without one
        // gets no sets here.
        gvface::setDefaultMapping(*shell, requiredTex);
    }

    if (faceted)
        shell->addAttributes(GShell::kAttributeFlat);
    // Concave faces cannot be drawn as they stand, so they are cut into triangles here, before the
    // shell is flattened or split. A stop request during this step abandons the build, and the
    // node stays without a shell.
    if (convex.getValue() == 0) {
        shell->triangulateInPlace(stop);
        if (stop != nullptr && stop->load(std::memory_order_relaxed))
            return 0;
    }

    // Where indexed shells draw in parts, small ones draw as plain shells; flattened first, they are never
    // split in vain.
    const bool gl = gvsets::splitsIndexedShells(traversal);
    // A set of 120 vertices on such a back end is flattened, and one of 200 or more keeps its
    // tuples. dynamic_ blocks the step once a property has changed, because a flattened shell no
    // longer matches the coordinates entry for entry and could not be updated in place.
    if (indexed && gl && !dynamic_ && shell->getVertexCount() < kFlattenBelowVertices &&
        (shell->attributes & GShell::kAttributeDynamic) == 0) {
        auto* indexedShell = static_cast<GShellI*>(shell);
        indexedShell->getNormals();
        // The conversion finishes before the handle is reassigned, so the indexed shell is still
        // held while it is read. Afterwards the old pointer must not be used, which is why shell
        // is fetched again from the handle.
        built.set(indexedShell->convertToShell(nullptr, true));
        shell = static_cast<GShell*>(built.get());
        indexed = false;
        flattened_ = true;
    }
    // Large shells are split to the vertex limit, and indexed ones where the back end draws them in parts.
    if (shell->parts == nullptr &&
        (shell->getVertexCount() > kDefaultMaxVertices || (indexed && gl && shell->getVertexCount() > 8)))
        shell->split(kDefaultMaxVertices, stop);
    // The declared box replaces the computed one as the last change to the shell, so that none of
    // the steps above can overwrite it.
    if (hasDeclaredBox())
        applyDeclaredBox(*shell);

    // These values describe the shell as finally stored, after flattening has cleared indexed.
    // updateColors() and updateTexCoords() depend on them to treat the shell the way this build
    // bound it.
    indexedShell_ = indexed;
    requiredNormals_ = largestNormal + 1;
    requiredColors_ = largestColor + 1;
    requiredTexCoords_ = requiredTex;
    setShell(shell);
    return 0;
}

bool GvIndexedFaceSet::hasDeclaredBox() const
{
    // One positive component is enough: a size of (2, 0, 0) counts as declared, while (-1, -1, -1)
    // or all zeros leaves the box to be computed.
    const Point3<float>& size = bboxSize.getValue();
    return size.x > 0.0f || size.y > 0.0f || size.z > 0.0f;
}

void GvIndexedFaceSet::applyDeclaredBox(GShell& shell) const
{
    // Pending work is completed first and the box written after it. Clearing the pending bit at
    // the end keeps the shell from computing its own box over the declared one. Centre (1, 0, 0)
    // with size (2, 4, 6) gives the corners (0, -2, -3) and (2, 2, 3).
    shell.update();
    const Point3<float>& c = bboxCenter.getValue();
    const Point3<float>& s = bboxSize.getValue();
    shell.bbox.minimum = Point3<float>{c.x - s.x / 2, c.y - s.y / 2, c.z - s.z / 2};
    shell.bbox.maximum = Point3<float>{c.x + s.x / 2, c.y + s.y / 2, c.z + s.z / 2};
    shell.pending &= ~GShell::kPendingBBox;
}

// Traversal hooks.

int32_t GvIndexedFaceSet::doRender(GTraversal& traversal)
{
    if (getShell() == nullptr)
        buildShell(traversal);
    // Colours with alpha blend, and sort the shape with the transparent ones.
    const bool blend = colorOf(color) == nullptr && colorRgbaOf(color) != nullptr;
    // Blending is asked for only when the colours in use are the RGBA ones, since a Color node
    // takes precedence in buildShell() as well. The number of mapped entries is the one the last
    // build required.
    return gvsets::renderFaces(*this, traversal,
                               {.ccw = ccw.getValue() != 0,
                                .invisibleResult = -4,
                                .blend = blend,
                                .defaultMapping = true,
                                .mappedEntries = requiredTexCoords_});
}

int32_t GvIndexedFaceSet::doEvents(GTraversal& traversal)
{
    if (getShell() == nullptr && traversal.preloadInlines)
        buildShell(traversal);
    return 1;
}

int32_t GvIndexedFaceSet::doBBox(GTraversal& traversal)
{
    // A box query builds the shell only while preloading; at other times it makes do with the
    // cheaper sources below: the declared box first, then the Coordinate node.
    if (getShell() == nullptr && traversal.preloadInlines)
        buildShell(traversal);
    if (getShell() != nullptr)
        return GvGeometryNode::doBBox(traversal);
    if (hasDeclaredBox()) {
        if (auto* boxes = rtCast<GBBoxTraversal>(&traversal))
            boxes->addCenterSizeBox(bboxCenter.getValue(), bboxSize.getValue());
        return 1;
    }
    // The Coordinate node is asked on its own, without coordIndex, so this box can also take in
    // points that no face uses.
    if (GvCoordinate* coordinates = coordinateOf(coord))
        return coordinates->doBBox(traversal);
    return 0;
}

bool GvIndexedFaceSet::getBBox(BBox& box)
{
    // Same order of sources as doBBox(), but without a traversal there is nothing to build a shell
    // with, so a missing one is simply passed over.
    if (getShell() != nullptr)
        return GvGeometryNode::getBBox(box);
    if (hasDeclaredBox()) {
        const Point3<float>& c = bboxCenter.getValue();
        const Point3<float>& s = bboxSize.getValue();
        box.minimum = Point3<float>{c.x - s.x / 2, c.y - s.y / 2, c.z - s.z / 2};
        box.maximum = Point3<float>{c.x + s.x / 2, c.y + s.y / 2, c.z + s.z / 2};
        return true;
    }
    if (GvCoordinate* coordinates = coordinateOf(coord))
        return coordinates->getBBox(box);
    return GvGeometryNode::getBBox(box);
}

// Changes.

int32_t GvIndexedFaceSet::fieldChanged(GvField* field)
{
    // The box fields concern no property of the faces, so a redraw is requested and the base class
    // is not involved.
    if (field == &bboxCenter || field == &bboxSize) {
        invalidate();
        return 0;
    }
    return GvFaceSetNode::fieldChanged(field);
}

GvFaceSetNode::PropertyFields GvIndexedFaceSet::propertyFields() const
{
    return {.coord = &coord, .color = &color, .normal = &normal, .texCoord = &texCoord};
}

int32_t GvIndexedFaceSet::childChanged(GvNode* child)
{
    // A changed child is treated as a change of the field that holds it, so both routes end in the
    // same update. A child found in none of the four fields is ignored with 0.
    GvSFNode* field = gvsets::fieldHolding(child, {&coord, &color, &normal, &texCoord});
    return field != nullptr ? fieldChanged(field) : 0;
}

bool GvIndexedFaceSet::addChild(GvNode* child)
{
    if (child == nullptr)
        return false;
    // The type of the child picks the field, and setValue() replaces what the field held before.
    // Children that fit none of the four are left to the base class.
    GvSFNode* field = gvsets::propertyFieldFor(
        child, {.color = &color, .coord = &coord, .normal = &normal, .texCoord = &texCoord});
    if (field == nullptr)
        return GvGeometryNode::addChild(child);
    field->setValue(child);
    return true;
}

bool GvIndexedFaceSet::markDefaultFields()
{
    bboxCenter.setDefault(bboxCenter.getValue().x == 0.0f);
    coord.setDefault(coord.getValue() == nullptr);
    normal.setDefault(normal.getValue() == nullptr);
    texCoord.setDefault(texCoord.getValue() == nullptr);
    // These flags are true by default, so a set flag is marked as default; creaseAngle is at its
    // default when exactly 0.
    ccw.setDefault(ccw.getValue() != 0);
    convex.setDefault(convex.getValue() != 0);
    colorPerVertex.setDefault(colorPerVertex.getValue() != 0);
    normalPerVertex.setDefault(normalPerVertex.getValue() != 0);
    solid.setDefault(solid.getValue() != 0);
    creaseAngle.setDefault(creaseAngle.getValue() == 0.0f);
    return true;
}

// In-place updates.

bool GvIndexedFaceSet::takesUpdates() const
{
    return !flattened_ && faceColorShapes.getCount() == 0;
}

int32_t GvIndexedFaceSet::dropForUpdates()
{
    // Only a flattened shell sets the mark. The first change to a small set costs one full
    // rebuild, which then keeps the tuples because buildShell() tests dynamic_; from then on
    // changes of the same kind can go straight into the shell.
    if (flattened_)
        dynamic_ = true;
    setShell(nullptr);
    invalidate();
    return 0;
}

int32_t GvIndexedFaceSet::updateColors()
{
    if (getShell() != nullptr && !takesUpdates())
        return dropForUpdates();
    GvColorValues values = gvsets::colorValues(color);
    // An indexed shell's tuples name their colours, a plain one's per-face colours are its faces'.
    values.perFace = colorPerVertex.getValue() == 0 && !indexedShell_;
    values.faceIndex = &colorIndex.storage();
    return gvupdate::updateColors(*this, {}, values);
}

int32_t GvIndexedFaceSet::updateCoordinates()
{
    GShell* shell = getShell();
    if (shell == nullptr)
        return 1;
    if (!takesUpdates())
        return dropForUpdates();
    GvCoordinate* coordinates = coordinateOf(coord);
    // The faces are kept, so the new points must match the old vertices in number or the indices
    // would no longer fit. Eight points replaced by eight are moved in place; eight replaced by
    // nine lead to a rebuild.
    if (coordinates != nullptr && !shell->faces.isEmpty() &&
        coordinates->point.getCount() == shell->vertices.getCount()) {
        // Normals from a Normal node do not depend on the positions, yet update() may compute new
        // ones from the moved vertices. They are therefore copied beforehand and put back after
        // it, whereas computed normals are left to follow the new shape.
        const bool keepNormals = normalOf(normal) != nullptr;
        PointArray keptNormals;
        if (keepNormals)
            keptNormals.copyFrom(shell->normals);
        shell->setVertices(coordinates->point.getCount(), coordinates->point.storage().data());
        shell->addAttributes(GShell::kAttributeDynamic);
        shell->update();
        if (keepNormals)
            shell->setNormalsEx(keptNormals.getCount(), keptNormals.writableData(), true, false);
        // The update above works from the new points, so a declared box has to be written again.
        if (hasDeclaredBox())
            applyDeclaredBox(*shell);
        invalidate();
        return 1;
    }
    setShell(nullptr);
    invalidate();
    // With the coord field empty there is nothing to rebuild from, and having no shell is already
    // the current state, hence 1. Otherwise 0 tells that a build is still due.
    return coord.getValue() == nullptr ? 1 : 0;
}

int32_t GvIndexedFaceSet::updateNormals()
{
    if (getShell() != nullptr && !takesUpdates())
        return dropForUpdates();
    // Normals per face are not handed on as vertex normals; an empty set of values is passed in
    // their place.
    const GvNormalValues values = normalPerVertex.getValue() != 0 ? gvsets::normalValues(normal) : GvNormalValues{};
    return gvupdate::updateNormals(*this, {}, values);
}

int32_t GvIndexedFaceSet::updateTexCoords()
{
    if (getShell() != nullptr && !takesUpdates())
        return dropForUpdates();
    GvNode* node = resolved(texCoord);
    return gvupdate::updateTexCoords(*this, {}, [&](GShell& shell) {
        auto* plain = rtCast<GvTextureCoordinate>(node);
        // Only a plain TextureCoordinate or an empty field can be applied here. Generators and
        // multi-texture nodes need the set-by-set work of buildShell(), so the callback declines
        // them with false.
        if (node != nullptr && plain == nullptr)
            return false;
        // An emptied field removes the array of set 0 and brings the count to 0. A plain node is
        // fitted to the count noted by the last build, so that the indices already in the shell
        // stay in range.
        if (plain == nullptr)
            shell.setTexCoords2(0, 0, nullptr);
        else
            shell.setTexCoordArray(0, repeatedTexCoords(*plain, requiredTexCoords_), 2);
        shell.texCoordGenerators[0] = nullptr;
        shell.setTexCoordSetCount(plain == nullptr ? 0 : 1);
        return true;
    });
}
