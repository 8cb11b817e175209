#include "nodes/geometry2d/GvIndexedFaceSet2D.h"

#include <algorithm>

#include "base/BBox.h"
#include "geometry/GShell.h"
#include "geometry/GShellI.h"
#include "geometry/GTexCoordMappings.h"
#include "io/GReporter.h"
#include "nodes/geometry2d/GvCoordinate2D.h"
#include "nodes/geometry/GvColor.h"
#include "nodes/geometry/GvFaceHelpers.h"
#include "nodes/geometry/GvMultiTextureCoordinate.h"
#include "nodes/geometry/GvPlainFaces.h"
#include "nodes/geometry/GvShellUpdates.h"
#include "nodes/geometry/GvTextureCoordinate.h"
#include "nodes/rendering/GvVertexSetSupport.h"
#include "vrml/GTraversal.h"
#include "vrml/GvFieldTable.h"

RT_DEFINE_TYPE(GvIndexedFaceSet2D, GvGeometryNode)
GV_DEFINE_FIELD_TABLE(GvIndexedFaceSet2D)

namespace {

constexpr int32_t kMinIndexedEntries = 6;

// The texture-coordinate sets of a 2D face shell; required is the number of coordinates the faces reach.
void attachTexCoords(GShell& shell, GvNode* texNode, int32_t required, GReporter* reporter)
{
    if (auto* plain = rtCast<GvTextureCoordinate>(texNode)) {
        if (plain->point.getCount() < required) {
            const wchar_t* defName = plain->getName().text();
            reportWarning(reporter, L"IndexedFaceSet %s: to few texture coordinates %d  Required : %d",
                          defName != nullptr ? defName : L"", plain->point.getCount(), required);
        }
        shell.setTexCoordArray(0, repeatedTexCoords(*plain, required), 2);
        shell.texCoordGenerators[0] = nullptr;
        shell.setTexCoordSetCount(1);
        return;
    }
    if (GTexCoordGen* generator = gvface::generatorOf(texNode)) {
        gvface::setGenerated(shell, 0, generator);
        shell.setTexCoordSetCount(1);
        return;
    }
    if (auto* multi = rtCast<GvMultiTextureCoordinate>(texNode)) {
        const int32_t n = std::min(multi->coord.getCount(), GShell::kMaxTexCoordSets);
        for (int32_t i = 0; i < n; ++i) {
            GvNode* entry = gvface::resolved(multi->coord.get1Value(i));
            if (auto* tc = rtCast<GvTextureCoordinate>(entry)) {
                if (tc->point.getCount() < required)
                    reportWarning(reporter, L"IndexedFaceSet: to few texture coordinates %d  Required : %d",
                                  tc->point.getCount(), required);
                shell.setTexCoordArray(i, paddedTexCoords(*tc, required), 2);
            } else if (GTexCoordGen* entryGenerator = gvface::generatorOf(entry)) {
                gvface::setGenerated(shell, i, entryGenerator);
            }
        }
        shell.setTexCoordSetCount(n);
        return;
    }
    gvface::setDefaultMapping(shell, required);
}

}  // namespace

GvIndexedFaceSet2D::GvIndexedFaceSet2D()
{
    colorPerVertex.setValue(true);
    convex.setValue(true);
    constexpr int32_t kExposed = GvFieldEntry::kExposedField;
    constexpr int32_t kField = GvFieldEntry::kField;
    const int32_t none = -1;
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable, kNodeTag, 8, 6, 3, 0);
    addIndexListEvents<&GvIndexedFaceSet2D::colorIndex, &GvIndexedFaceSet2D::coordIndex,
                       &GvIndexedFaceSet2D::texCoordIndex>(
        table, {L"set_colorIndex", L"set_coordIndex", L"set_texCoordIndex"});
    table.addFieldWithCodes(L"color", color, kExposed, 0, 0, 3, 0, none);
    table.addFieldWithCodes(L"coord", coord, kExposed, 0, 1, 4, 1, none);
    table.addFieldWithCodes(L"texCoord", texCoord, kExposed, 0, 2, 5, 2, none);
    table.addFieldWithCodes(L"colorIndex", colorIndex, kField, 0, 3, none, none, none);
    table.addFieldWithCodes(L"colorPerVertex", colorPerVertex, kField, 0, 4, none, none, none);
    table.addFieldWithCodes(L"convex", convex, kField, 0, 5, none, none, none);
    table.addFieldWithCodes(L"coordIndex", coordIndex, kField, 0, 6, none, none, none);
    table.addFieldWithCodes(L"texCoordIndex", texCoordIndex, kField, 0, 7, none, none, none);
    addMetadataEntry(table, metadata);
    table.completeCoding();
}

int32_t GvIndexedFaceSet2D::buildShell(GTraversal& traversal)
{
    auto [points, colors] = startBuild(coord, color);
    if (points.isEmpty())
        return 0;
    GvNode* texNode = gvface::resolved(texCoord.getValue());
    if (auto* plain = rtCast<GvTextureCoordinate>(texNode); plain != nullptr && plain->point.getCount() == 0)
        texNode = nullptr;
    for (GvMFInt32* list : {&colorIndex, &coordIndex, &texCoordIndex}) {
        if (list->getCount() == 0)
            list->setDefault(true);
    }
    GReporter* reporter = traversal.getReporter();
    const int32_t pointCount = points.getCount();
    const int32_t colorCount = colors != nullptr ? colors->color.getCount() : 0;
    const bool perVertex = colorPerVertex.getValue() != 0;
    const bool perFace = !perVertex && colors != nullptr;
    const bool indexed = !texCoordIndex.isDefault() || (perVertex && colorIndex.getCount() > 0) ||
                         (perFace && coordIndex.getCount() >= kMinIndexedEntries);

    GvNodeHandle built;
    GShell* shell = nullptr;
    int32_t largestColor = -1;
    int32_t largestTex = -1;
    if (indexed) {
        auto* indexedShell = new GShellI;
        built.set(indexedShell);
        indexedShell->setVertices(pointCount, points.data());
        GvCornerBinding normalBinding;
        GvCornerBinding colorBinding;
        colorBinding.defaultFace = perFace;
        if (perVertex && colorIndex.getCount() > 0) {
            colorBinding.list = &colorIndex.storage();
            colorBinding.limit = colorCount;
        }
        GvCornerBinding texBinding;
        if (!texCoordIndex.isDefault()) {
            texBinding.list = &texCoordIndex.storage();
            auto* plain = rtCast<GvTextureCoordinate>(texNode);
            texBinding.limit = plain != nullptr ? plain->point.getCount() : pointCount;
        }
        const GvTupleMaxima maxima = buildTupleFaces(*indexedShell, coordIndex.storage(), normalBinding,
                                                     colorBinding, texBinding, nullptr, reporter,
                                                     traversal.stopRequest());
        largestColor = maxima.color;
        largestTex = maxima.texCoord;
        shell = indexedShell;
    } else {
        Array<int32_t> faces;
        int32_t largest = -1;
        if (coordIndex.getCount() == 0) {
            faces.append(pointCount);
            for (int32_t i = 0; i < pointCount; ++i)
                faces.append(i);
            largest = pointCount - 1;
        } else {
            largest = plainFaces(coordIndex.storage(), pointCount, faces, reporter);
        }
        built.set(GShell::constructWithFaces(pointCount, points.data(), faces.getCount(), faces.data()));
        shell = static_cast<GShell*>(built.get());
        largestColor = largest;
        largestTex = largest;
    }
    shell->update();
    requiredColors_ = largestColor + 1;
    requiredTexCoords_ = largestTex + 1;
    indexedShell_ = indexed;

    if (colors != nullptr) {
        const Point3<float>* palette = colors->color.storage().data();
        if (!perFace) {
            if (colorCount >= largestColor + 1)
                shell->copyColors(colorCount, palette);
            else
                reportWarning(reporter, L"IndexedFaceSet: to few vertex colors %d  Required : %d", colorCount,
                              largestColor + 1);
        } else if (colorIndex.getCount() == 0) {
            shell->copyFaceColors(colorCount, palette);
        } else {
            shell->setFaceColorsIndexed(colorIndex.getCount(), colorIndex.storage().data(), colorCount, palette);
        }
    }
    attachTexCoords(*shell, texNode, largestTex + 1, reporter);

    shell->addAttributes(GShell::kAttributePlanar);
    shell->update();
    shell->buildEdges(true);
    shell->triangulateInPlace(traversal.stopRequest());
    setShell(shell);
    return 1;
}

int32_t GvIndexedFaceSet2D::doBBox(GTraversal& traversal)
{
    return listSetBBox(traversal, coord);
}

int32_t GvIndexedFaceSet2D::childChanged(GvNode* child)
{
    GvSFNode* field = gvsets::fieldHolding(child, {&color, &coord, &texCoord});
    return field != nullptr ? fieldChanged(field) : 0;
}

int32_t GvIndexedFaceSet2D::fieldChanged(GvField* field)
{
    if (field == &color)
        return updateColors();
    if (field == &coord)
        return updateCoordinates();
    if (field == &texCoord)
        return updateTexCoords();
    return GvGeometryNode2D::fieldChanged(field);
}

int32_t GvIndexedFaceSet2D::updateColors()
{
    GvColorValues values = gvsets::colorValues(color, false);
    if (values.count == 0)
        values = {};
    // An indexed shell's tuples name their colours, a plain one's per-face colours are its faces'.
    const bool perVertex = colorPerVertex.getValue() != 0;
    values.perFace = !perVertex && !indexedShell_;
    values.faceIndex = &colorIndex.storage();
    // Too few colours for the vertices, or per-face colours of tuples: the rebuild decides and reports.
    const bool fits = values.count == 0 || (perVertex ? values.count >= requiredColors_ : !indexedShell_);
    return gvupdate::updateColors(*this, {.rebuild = !fits}, values);
}

int32_t GvIndexedFaceSet2D::updateCoordinates()
{
    GShell* shell = getShell();
    if (shell == nullptr)
        return 1;
    auto* coordinates = rtCast<GvCoordinate2D>(gvface::resolved(coord.getValue()));
    if (convex.getValue() != 0 && coordinates != nullptr && !shell->faces.isEmpty() &&
        coordinates->point.getCount() == shell->vertices.getCount()) {
        PointArray points;
        coordinates->point.toPointArray(points);
        shell->setVertices(points.getCount(), points.data());
        shell->addAttributes(GShell::kAttributeDynamic);
        shell->update();
        // The default mapping follows the box of the points.
        if (gvface::resolved(texCoord.getValue()) == nullptr)
            gvface::setDefaultMapping(*shell, requiredTexCoords_);
        invalidate();
        return 1;
    }
    setShell(nullptr);
    invalidate();
    return coord.getValue() == nullptr ? 1 : 0;
}

int32_t GvIndexedFaceSet2D::updateTexCoords()
{
    GvNode* node = gvface::resolved(texCoord.getValue());
    return gvupdate::updateTexCoords(*this, {}, [&](GShell& shell) {
        auto* plain = rtCast<GvTextureCoordinate>(node);
        if (plain != nullptr && plain->point.getCount() == 0)
            plain = nullptr, node = nullptr;
        // Another kind of node, or too few points (repeated with a warning by the build), is rebuilt.
        if (node != nullptr && (plain == nullptr || plain->point.getCount() < requiredTexCoords_))
            return false;
        shell.texCoordGenerators[0] = nullptr;
        if (plain == nullptr) {
            gvface::setDefaultMapping(shell, requiredTexCoords_);
            return true;
        }
        shell.setTexCoordArray(0, repeatedTexCoords(*plain, requiredTexCoords_), 2);
        shell.setTexCoordSetCount(1);
        return true;
    });
}
