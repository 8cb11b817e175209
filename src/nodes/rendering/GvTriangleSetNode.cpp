/*
 * Builds and maintains the shells of the triangle set nodes. A derived class supplies
 * makeTriangles, which yields four values per triangle: three corners and a group number.
 * buildShell turns these into faces, adds normals, colours and texture coordinates, and records in
 * colorPerFace_ and normalsTaken_ how the shell was made. rebuildFaces and the update methods rely
 * on that record when they refill the shell or choose between patching and rebuilding it.
 * countedRuns and indexedRuns are walks for derived classes to share.
 */
#include "nodes/rendering/GvTriangleSetNode.h"

#include <algorithm>

#include "geometry/GShell.h"
#include "geometry/GShellI.h"
#include "geometry/GTexCoordGen.h"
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
#include "traversal/GRenderState.h"
#include "traversal/GglRenderTraversal.h"
#include "traversal/GvAppearanceApply.h"
#include "vrml/GTraversal.h"

RT_DEFINE_ABSTRACT_TYPE(GvTriangleSetNode, GvGeometryNode)

namespace {

// The result goes to a %s in a warning, so a node without a name gives an empty string instead of
// null.
const wchar_t* texNodeName(const GvNode& node)
{
    const wchar_t* name = node.getName().text();
    return name != nullptr ? name : L"";
}

}  // namespace

GvTriangleSetNode::GvTriangleSetNode(bool indexed, bool rgba, const GvTriangleSetTraits& traits)
    : indexed_(indexed), rgba_(rgba), traits_(traits)
{
    setFlag(kGrouping);
    // These defaults are in place before a derived constructor registers the fields.
    ccw.setValue(true);
    colorPerVertex.setValue(true);
    normalPerVertex.setValue(true);
}

GvTriangleSetNode::~GvTriangleSetNode() = default;

// The first code column runs from 0 to 7, and to 8 with a count field. The next two number only
// the coded exposed fields, and kField entries carry none there. countName is used only when count
// is not null.
void GvTriangleSetNode::addPlainFields(GvFieldTableBuilder& table, const wchar_t* countName, GvMFInt32* count)
{
    constexpr int32_t kExposed = GvFieldEntry::kExposedField;
    constexpr int32_t kField = GvFieldEntry::kField;
    constexpr int32_t none = -1;
    table.addFieldWithCodes(L"color", color, kExposed, 0, 0, 0, 0, none);
    table.addFieldWithCodes(L"coord", coord, kExposed, 0, 1, 1, 1, none);
    table.addFieldWithCodes(L"normal", normal, kExposed, 0, 2, 2, 2, none);
    table.addFieldWithCodes(L"texCoord", texCoord, kExposed, 0, 3, 3, 3, none);
    table.addFieldWithCodes(L"ccw", ccw, kField, 0, 4, none, none, none);
    table.addFieldWithCodes(L"colorPerVertex", colorPerVertex, kField, 0, 5, none, none, none);
    table.addFieldWithCodes(L"normalPerVertex", normalPerVertex, kField, 0, 6, none, none, none);
    table.addFieldWithCodes(L"solid", solid, kField, 0, 7, none, none, none);
    if (count != nullptr)
        table.addFieldWithCodes(countName, *count, kExposed, 0, 8, 4, 4, none, kIndexCoding, 0, -1, -1, -1.0f,
                                kIndexMaximum);
    table.addField(L"metadata", metadata, kExposed, nullptr, GvFieldEntry::kX3dField);
    table.addField(L"useTransparentQuality", useTransparentQuality, kExposed);
    table.completeCoding();
}

// The first code column runs from 0 to 10 without gaps. The next two number only the coded exposed
// fields, from 1 to 6 and from 0 to 5, so a field inserted in the middle would shift the codes
// after it.
void GvTriangleSetNode::addIndexedFields(GvFieldTableBuilder& table, GvEventHandler setIndex, GvMFInt32& index,
                                         GvSFNode& fogCoord)
{
    constexpr int32_t kExposed = GvFieldEntry::kExposedField;
    constexpr int32_t kField = GvFieldEntry::kField;
    constexpr int32_t none = -1;
    table.addEventIn(L"set_index", GvMFInt32::rtTypeInfo, GvFieldTypeId::MFInt32, setIndex, 0, 0);
    table.addFieldWithCodes(L"color", color, kExposed, 0, 0, 1, 0, none);
    table.addFieldWithCodes(L"coord", coord, kExposed, 0, 1, 2, 1, none);
    table.addFieldWithCodes(L"normal", normal, kExposed, 0, 2, 3, 2, none);
    table.addFieldWithCodes(L"texCoord", texCoord, kExposed, 0, 3, 4, 3, none);
    table.addFieldWithCodes(L"fogCoord", fogCoord, kExposed, 0, 4, 5, 4, none);
    table.addFieldWithCodes(L"metadata", metadata, kExposed, GvFieldEntry::kX3dField, 5, 6, 5, none);
    table.addFieldWithCodes(L"ccw", ccw, kField, 0, 6, none, none, none);
    table.addFieldWithCodes(L"colorPerVertex", colorPerVertex, kField, 0, 7, none, none, none);
    table.addFieldWithCodes(L"index", index, kField, 0, 8, none, none, none, kIndexCoding, 0, -1, -1, -1.0f,
                            kIndexMaximum);
    table.addFieldWithCodes(L"normalPerVertex", normalPerVertex, kField, 0, 9, none, none, none);
    table.addFieldWithCodes(L"solid", solid, kField, 0, 10, none, none, none);
    table.addField(L"useTransparentQuality", useTransparentQuality, kExposed);
    table.completeCoding();
}

// A Color node wins over RGBA: alpha counts only in a class that takes RGBA and has a ColorRGBA
// node in its field. doRender passes the result on as its blend setting.
bool GvTriangleSetNode::hasAlpha() const
{
    return rgba_ && gvsets::colorOf(color) == nullptr && gvsets::colorRgbaOf(color) != nullptr;
}

// Triangle walks.

void GvTriangleSetNode::countedRuns(const GvMFInt32& counts, int32_t coordCount, bool fans, Array<int32_t>& triangles,
                                    GReporter* reporter, const wchar_t* tooFew, const wchar_t* overrun)
{
    // This is enough for all runs: a run of n coordinates makes n - 2 triangles of four values,
    // and the runs together use no more than coordCount coordinates.
    triangles.reserve(4 * coordCount);
    int32_t start = 0;
    for (int32_t i = 0; i < counts.getCount(); ++i) {
        const int32_t n = counts[i];
        // Short runs use no coordinates: the next one starts at the same place.
        if (n < 3 || coordCount < 3) {
            gvsets::warnAlways(reporter, tooFew, n);
            continue;
        }
        // The 64-bit sum keeps a huge count from wrapping past the test. Unlike a short run, an
        // overrun ends the walk, but the triangles made so far stay: counts 3 9 3 with six
        // coordinates give just the first triangle.
        if (static_cast<int64_t>(start) + n > coordCount) {
            gvsets::warnAlways(reporter, overrun);
            return;
        }
        for (int32_t k = 0; k + 2 < n; ++k) {
            const int32_t s = start;
            if (fans) {
                triangles.append(s);
                triangles.append(s + k + 1);
                triangles.append(s + k + 2);
            } else {
                // Odd triangles swap their last two corners to keep the winding: a strip of four
                // starting at 0 gives 0 1 2 and 1 3 2.
                triangles.append(s + k);
                triangles.append(s + k + ((k & 1) != 0 ? 2 : 1));
                triangles.append(s + k + ((k & 1) != 0 ? 1 : 2));
            }
            // The group number is the position in counts, so a skipped run leaves its number
            // unused.
            triangles.append(i);
        }
        start += n;
    }
}

// a and b hold the two corners that the next triangle builds on, with -1 for one not yet read, and
// k counts triangles for the strip winding. A fan keeps a as its centre and moves b, while a strip
// moves both. With seven coordinates the strips 0 1 2 3 -1 4 5 6 give 0 1 2 and 2 1 3 in run 0,
// then 4 5 6 in run 1.
void GvTriangleSetNode::indexedRuns(const GvMFInt32& index, int32_t coordCount, bool fans, Array<int32_t>& triangles,
                                    GReporter* reporter, const wchar_t* outOfRange)
{
    triangles.reserve(index.getCount() + index.getCount() / 2);
    int32_t run = 0;
    int32_t runStart = 0;
    int32_t a = -1;
    int32_t b = -1;
    int32_t k = 0;
    for (int32_t p = 0; p < index.getCount(); ++p) {
        const int32_t v = index[p];
        const bool tooLarge = v >= coordCount;
        if (tooLarge)
            reportWarning(reporter, outOfRange, v, fans ? p - runStart : p, coordCount);
        if (a < 0) {
            // An invalid first value is skipped; the next one starts the run.
            if (v >= 0 && !tooLarge) {
                a = v;
                runStart = p;
            }
            continue;
        }
        if (b < 0) {
            if (v < 0 || tooLarge) {
                // The run's start is dropped; reading goes on after it.
                a = -1;
                continue;
            }
            b = v;
            k = 0;
            continue;
        }
        // Within a run, a value that is too large is passed over without ending the run: with four
        // coordinates the fan 0 1 2 9 3 gives 0 1 2 and 0 2 3.
        if (tooLarge)
            continue;
        if (v < 0) {
            a = -1;
            b = -1;
            // A run is counted once it had two corners, even if it made no triangle. A single
            // value before a separator uses up no number.
            ++run;
            continue;
        }
        if (fans) {
            triangles.append(a);
            triangles.append(b);
            triangles.append(v);
            b = v;
        } else {
            triangles.append((k & 1) != 0 ? b : a);
            triangles.append((k & 1) != 0 ? a : b);
            triangles.append(v);
            a = b;
            b = v;
        }
        triangles.append(run);
        ++k;
    }
}

// Shell build.

void GvTriangleSetNode::fillFaces(GShell& shell, const Array<int32_t>& triangles, bool colorPerFace) const
{
    const int32_t count = triangles.getCount() / 4;
    // An indexed shell takes the triangle's own number and its group number besides the corners.
    // It is emptied first because rebuildFaces comes here with a shell that already has faces.
    if (auto* indexed = rtCast<GShellI>(&shell)) {
        const bool perVertexNormals = normalPerVertex.getValue() != 0;
        indexed->setTuples(0, nullptr);
        indexed->setFaces(0, nullptr);
        indexed->tuples.reserve(3 * count);
        for (int32_t t = 0; t < count; ++t) {
            const int32_t* q = triangles.data() + 4 * t;
            indexed->addTriangle(q[0], q[1], q[2], t, q[3], perVertexNormals, colorPerFace);
        }
        return;
    }
    // The plain shell takes corners only, each face as its length and then its indices, such as 3
    // 0 1 2. The group number is not passed on.
    Array<int32_t> faces;
    faces.reserve(4 * count);
    for (int32_t t = 0; t < count; ++t) {
        const int32_t* q = triangles.data() + 4 * t;
        faces.append(3);
        faces.append(q[0]);
        faces.append(q[1]);
        faces.append(q[2]);
    }
    shell.setFaceArray(faces);
}

void GvTriangleSetNode::applyTexCoords(GShell& shell, GvNode* node, int32_t coordCount, GReporter* reporter) const
{
    // An empty point list fails this test and falls through to the cases below. A short one is
    // reported and still used.
    if (auto* plain = rtCast<GvTextureCoordinate>(node); plain != nullptr && plain->point.getCount() > 0) {
        if (plain->point.getCount() < coordCount)
            reportWarning(reporter, traits_.texCoords, texNodeName(*plain), plain->point.getCount(), coordCount);
        shell.setTexCoordArray(0, repeatedTexCoords(*plain, coordCount), 2);
        shell.texCoordGenerators[0] = nullptr;
        shell.setTexCoordSetCount(1);
    } else if (GTexCoordGen* generator = gvface::generatorOf(node)) {
        gvface::setGenerated(shell, 0, generator);
        shell.setTexCoordSetCount(1);
    } else if (auto* multi = rtCast<GvMultiTextureCoordinate>(node)) {
        const int32_t n = std::min(multi->coord.getCount(), GShell::kMaxTexCoordSets);
        // Holds the highest entry that was filled: if entries 0 and 1 are usable and entry 2 is
        // not, the shell gets two sets. If none is usable, it stays -1 and the set count becomes
        // 0.
        int32_t last = -1;
        for (int32_t i = 0; i < n; ++i) {
            GvNode* entry = gvface::resolved(multi->coord.get1Value(i));
            if (auto* tc = rtCast<GvTextureCoordinate>(entry)) {
                // A short list is padded with zeros.
                if (tc->point.getCount() < coordCount)
                    reportWarning(reporter, traits_.multiTexCoords, tc->point.getCount(), coordCount);
                shell.setTexCoordArray(i, paddedTexCoords(*tc, coordCount), 2);
                shell.texCoordGenerators[i] = nullptr;
            } else if (GTexCoordGen* entryGenerator = gvface::generatorOf(entry)) {
                gvface::setGenerated(shell, i, entryGenerator);
            } else if (auto* points = rtCast<GvCoordinate>(entry)) {
                // Coordinate and Normal nodes go in with three components per vertex, against two
                // for a TextureCoordinate node.
                shell.setTexCoordArray(i, points->point.storage(), 3);
                shell.texCoordGenerators[i] = nullptr;
            } else if (auto* vectors = rtCast<GvNormal>(entry)) {
                shell.setTexCoordArray(i, vectors->vector.storage(), 3);
                shell.texCoordGenerators[i] = nullptr;
            } else {
                continue;
            }
            last = i;
        }
        shell.setTexCoordSetCount(last + 1);
    } else {
        shell.setTexCoordSetCount(0);
    }
}

int32_t GvTriangleSetNode::buildShell(GTraversal& traversal)
{
    // The old shell is dropped before anything is tested, so a build that returns 0 cannot leave
    // faces made from earlier field values.
    setShell(nullptr);
    faceColorShapes.setCount(0);
    GvCoordinate* coordinates = gvsets::coordinateOf(coord);
    if (coordinates == nullptr)
        return 0;
    GReporter* reporter = traversal.getReporter();
    const PointArray& points = coordinates->point.storage();
    const int32_t coordCount = points.getCount();
    Array<int32_t> triangles;
    if (!makeTriangles(coordCount, triangles, reporter))
        return 0;

    GvColor* colors = gvsets::colorOf(color);
    GvColorRGBA* colorsRgba = rgba_ && colors == nullptr ? gvsets::colorRgbaOf(color) : nullptr;
    const bool hasColor = colors != nullptr || colorsRgba != nullptr;
    const bool perVertexNormals = normalPerVertex.getValue() != 0;
    const bool perVertexColors = colorPerVertex.getValue() != 0;
    // One setting per face, colour or normal, is enough to choose the indexed shell. colorPerFace
    // also needs a colour node, so colorPerVertex false without one gives an indexed shell with no
    // face colours.
    const bool indexedShell = !perVertexColors || !perVertexNormals;
    const bool colorPerFace = !perVertexColors && hasColor;

    GvNodeHandle built(indexedShell ? new GShellI : new GShell);
    auto* shell = static_cast<GShell*>(built.get());
    shell->setVertices(coordCount, points.data());
    fillFaces(*shell, triangles, colorPerFace);
    gvsets::orientComputedNormals(*shell, ccw.getValue() != 0);
    shell->update();

    bool normalsTaken = false;
    if (GvNormal* normals = gvsets::normalOf(normal)) {
        const int32_t n = normals->vector.getCount();
        Point3<float>* vectors = normals->vector.storage().writableData();
        // Supplied normals are taken when there are enough of them and otherwise not at all. With
        // normalPerVertex false, a class that has no faceNormals text passes over them without a
        // warning.
        if (perVertexNormals) {
            if (traits_.vertexNormalsOnPlainShellOnly && indexedShell) {
                // Not taken: computed.
            } else if (n >= coordCount) {
                shell->setNormalsEx(n, vectors, true, false);
                normalsTaken = true;
            } else {
                reportWarning(reporter, traits_.vertexNormals, n, coordCount);
            }
        } else if (traits_.faceNormals != nullptr) {
            // Here the need is one normal per face, whatever the number of coordinates, so the
            // count is read once the faces are in the shell.
            const int32_t faces = shell->getFaceCount();
            if (n >= faces) {
                shell->setNormalsEx(n, vectors, true, false);
                normalsTaken = true;
            } else {
                reportWarning(reporter, traits_.faceNormals, n, faces);
            }
        }
    }

    if (hasColor) {
        const int32_t n = colors != nullptr ? colors->color.getCount() : colorsRgba->color.getCount();
        // The number needed is asked of the built shell, so this step has to follow fillFaces. A
        // list that is too short is reported and not used in part.
        const int32_t required = gvsets::colorsReached(*shell);
        if (n < required)
            reportWarning(reporter, traits_.colors, n, required);
        else if (colors != nullptr)
            shell->copyColors(n, colors->color.storage().data());
        else
            shell->copyColorsRGBA(n, colorsRgba->color.storage().data());
    }

    applyTexCoords(*shell, gvsets::resolvedNode(texCoord), coordCount, reporter);

    // An indexed set whose normals were missing or refused is flat even when normalPerVertex is
    // true. The other sets are flat only when it is false.
    const bool flat = indexed_ ? (!perVertexNormals || !normalsTaken) : !perVertexNormals;
    if (flat)
        shell->addAttributes(GShell::kAttributeFlat);
    // Splitting waits until normals, colours and texture coordinates are in, since those lists are
    // made for the undivided shell.
    gvsets::splitToLimit(*shell, traversal, true);
    // Both flags must describe the shell installed below, because later updates compare the fields
    // with them.
    colorPerFace_ = colorPerFace;
    normalsTaken_ = normalsTaken;
    setShell(shell);
    return 1;
}

// Refills the faces over the vertices the shell already has, in the colour layout of the last
// build. It refuses a shell that has no vertices or is in parts, and a case where makeTriangles
// fails. Each refusal comes before the shell is touched, so the caller can still take its ordinary
// path.
bool GvTriangleSetNode::rebuildFaces()
{
    GShell* shell = getShell();
    if (shell == nullptr || shell->vertices.isEmpty() || shell->parts != nullptr)
        return false;
    Array<int32_t> triangles;
    // No reporter is passed here, so an override of makeTriangles has to cope with a null one.
    if (!makeTriangles(shell->vertices.getCount(), triangles, nullptr))
        return false;
    fillFaces(*shell, triangles, colorPerFace_);
    shell->addAttributes(GShell::kAttributeAllTriangles);
    shell->update();
    return true;
}

// Traversal hooks.

int32_t GvTriangleSetNode::doRender(GTraversal& traversal)
{
    // The shell is built on demand: one that an update dropped comes back at the next draw.
    if (getShell() == nullptr)
        buildShell(traversal);
    return gvsets::renderFaces(*this, traversal,
                               {.ccw = ccw.getValue() != 0, .invisibleResult = -4, .blend = hasAlpha()});
}

int32_t GvTriangleSetNode::doBBox(GTraversal& traversal)
{
    return gvsets::boxWithoutShell(*this, coord, traversal);
}

bool GvTriangleSetNode::getBBox(BBox& box)
{
    return gvsets::getBoxWithoutShell(*this, coord, box);
}

// Changes.

GvFaceSetNode::PropertyFields GvTriangleSetNode::propertyFields() const
{
    return {.coord = &coord, .color = &color, .normal = &normal, .texCoord = &texCoord};
}

int32_t GvTriangleSetNode::updateCoordinates()
{
    // normalsTaken_ tells the helper whether the shell carries normals from the normal field or
    // computed ones.
    return gvsets::replaceCoordinates(*this, coord, normalsTaken_);
}

int32_t GvTriangleSetNode::childChanged(GvNode* child)
{
    GvSFNode* field = gvsets::fieldHolding(child, {&coord, &color, &normal, &texCoord});
    // The change is treated like one of the field itself; a child that none of the four fields
    // holds gives 0.
    return field != nullptr ? fieldChanged(field) : 0;
}

bool GvTriangleSetNode::addChild(GvNode* child)
{
    GvSFNode* field = gvsets::propertyFieldFor(
        child, {.color = &color, .coord = &coord, .normal = &normal, .texCoord = &texCoord, .rgba = rgba_});
    if (field == nullptr)
        return GvGeometryNode::addChild(child);
    // The field is set first, since the handling of the change reads the new node from it.
    field->setValue(child);
    // The call is virtual, so a derived class's own fieldChanged also sees an added child.
    fieldChanged(field);
    return true;
}

// In-place updates: values that no longer fit the built shell drop it, so that the next use rebuilds it
// with the build's warnings.

int32_t GvTriangleSetNode::updateColors()
{
    const GvColorValues values = gvsets::colorValues(color, rgba_);
    const bool hasColor = values.rgb != nullptr || values.rgba != nullptr;
    const bool colorPerFace = colorPerVertex.getValue() == 0 && hasColor;
    GShell* shell = getShell();
    // A switch between vertex and face colours changes how the faces are laid out, so a new colour
    // list is not enough. With colorPerVertex false, removing the colour node turns colorPerFace
    // from true to false and forces a rebuild.
    const bool rebuild = shell != nullptr && (faceColorShapes.getCount() > 0 || colorPerFace != colorPerFace_ ||
                                              (hasColor && values.count < gvsets::colorsReached(*shell)));
    return gvupdate::updateColors(*this, {.rebuild = rebuild}, values);
}

int32_t GvTriangleSetNode::updateNormals()
{
    GShell* shell = getShell();
    // With normals per face the field's vectors are not read here, and the helper gets empty
    // values.
    if (normalPerVertex.getValue() == 0)
        return gvupdate::updateNormals(*this, {}, {});
    // Normals refused at the build leave normalsTaken_ false, so even a list that is now long
    // enough goes through a rebuild, which also decides the flat attribute anew.
    const GvNormalValues values = gvsets::normalValues(normal);
    // Normals not taken at build (or now too few) mean another shading: rebuilt.
    const bool rebuild = shell != nullptr && (faceColorShapes.getCount() > 0 || !normalsTaken_ ||
                                              values.data == nullptr || values.count < shell->vertices.getCount());
    return gvupdate::updateNormals(*this, {.rebuild = rebuild}, values);
}

int32_t GvTriangleSetNode::updateTexCoords()
{
    // Neither recorded flag matters to texture coordinates, so only existing face colour shapes
    // ask for a rebuild here.
    return gvupdate::updateTexCoords(*this, {.rebuild = faceColorShapes.getCount() > 0}, [&](GShell& shell) {
        return applyTexCoordNode(&shell, gvsets::resolvedNode(texCoord));
    });
}
