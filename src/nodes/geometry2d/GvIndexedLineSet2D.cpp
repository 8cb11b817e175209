#include "nodes/geometry2d/GvIndexedLineSet2D.h"

#include <algorithm>

#include "geometry/GPolyline.h"
#include "geometry/GPolylineI.h"
#include "io/GReporter.h"
#include "nodes/geometry2d/GvCoordinate2D.h"
#include "nodes/geometry/GvFaceHelpers.h"
#include "nodes/geometry/GvColor.h"
#include "nodes/rendering/GvVertexSetSupport.h"
#include "nodes/shape/GvLineProperties.h"
#include "nodes/shape/GvMaterial2D.h"
#include "traversal/GRenderState.h"
#include "traversal/GglRenderTraversal.h"
#include "traversal/GvAppearanceApply.h"
#include "vrml/GvFieldTable.h"

RT_DEFINE_TYPE(GvIndexedLineSet2D, GvGeometryNode)
GV_DEFINE_FIELD_TABLE(GvIndexedLineSet2D)

namespace {

// Count-prefixed polylines of coordIndex over the points that exist (a negative entry ends a polyline);
// with tuples, one tuple per kept entry whose colour is colorIndex at the same position when there is one.
// The number of polylines; the largest coordinate and colour used.
struct PolylineWalk {
    int32_t polylines = 0;
    int32_t largestCoordinate = -1;
    int32_t largestColor = -1;
};

PolylineWalk walkPolylines(const Array<int32_t>& coordIndex, const Array<int32_t>* colorIndex, int32_t pointCount,
                           Array<int32_t>& faces, Array<ShellVertexIndexRecord>* tuples)
{
    PolylineWalk walk;
    faces.reserve(coordIndex.getCount() + 2);
    int32_t header = -1;
    for (int32_t p = 0; p < coordIndex.getCount(); ++p) {
        const int32_t m = coordIndex[p];
        if (m < 0) {
            header = -1;
            continue;
        }
        // Indices past the points never reach the shell.
        if (m >= pointCount)
            continue;
        if (header < 0) {
            header = faces.getCount();
            faces.append(0);
            ++walk.polylines;
        }
        faces.writableData()[header] += 1;
        walk.largestCoordinate = std::max(walk.largestCoordinate, m);
        if (tuples != nullptr) {
            const int32_t c = p < colorIndex->getCount() ? (*colorIndex)[p] : m;
            walk.largestColor = std::max(walk.largestColor, c);
            faces.append(tuples->getCount());
            tuples->append(ShellVertexIndexRecord{m, m, c, m});
        } else {
            faces.append(m);
        }
    }
    return walk;
}

}  // namespace

GvIndexedLineSet2D::GvIndexedLineSet2D()
{
    colorPerVertex.setValue(true);
    constexpr int32_t kExposed = GvFieldEntry::kExposedField;
    constexpr int32_t kField = GvFieldEntry::kField;
    const int32_t none = -1;
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable, kNodeTag, 5, 4, 2, 0);
    addIndexListEvents<&GvIndexedLineSet2D::colorIndex, &GvIndexedLineSet2D::coordIndex>(
        table, {L"set_colorIndex", L"set_coordIndex"});
    table.addFieldWithCodes(L"color", color, kExposed, 0, 0, 2, 0, none);
    table.addFieldWithCodes(L"coord", coord, kExposed, 0, 1, 3, 1, none);
    table.addFieldWithCodes(L"colorIndex", colorIndex, kField, 0, 2, none, none, none);
    table.addFieldWithCodes(L"colorPerVertex", colorPerVertex, kField, 0, 3, none, none, none);
    table.addFieldWithCodes(L"coordIndex", coordIndex, kField, 0, 4, none, none, none);
    addMetadataEntry(table, metadata);
    table.completeCoding();
}

int32_t GvIndexedLineSet2D::buildShell(GTraversal& traversal)
{
    auto [points, colors] = startBuild(coord, color);
    if (points.isEmpty())
        return 0;
    GReporter* reporter = traversal.getReporter();
    const int32_t pointCount = points.getCount();
    const bool perVertex = colorPerVertex.getValue() != 0;

    GvNodeHandle built;
    GShell* shell = nullptr;
    Array<int32_t> faces;
    PolylineWalk walk;
    if (perVertex && colorIndex.getCount() > 0) {
        auto* indexed = new GPolylineI;
        built.set(indexed);
        indexed->setVertices(pointCount, points.data());
        walk = walkPolylines(coordIndex.storage(), &colorIndex.storage(), pointCount, faces, &indexed->tuples);
        indexed->setTuples(indexed->tuples.getCount(), indexed->tuples.data());
        indexed->setFaceArray(faces);
        shell = indexed;
    } else {
        auto* plain = new GPolyline;
        built.set(plain);
        plain->setVertices(pointCount, points.data());
        walk = walkPolylines(coordIndex.storage(), nullptr, pointCount, faces, nullptr);
        plain->setFaceArray(faces);
        walk.largestColor = walk.largestCoordinate;
        shell = plain;
    }

    if (colors != nullptr) {
        const int32_t colorCount = colors->color.getCount();
        const Point3<float>* palette = colors->color.storage().data();
        if (perVertex) {
            if (colorCount < walk.largestColor + 1)
                reportWarning(reporter, L"IndexedLineSet: to few vertex colors %d  Required : %d", colorCount,
                              walk.largestColor + 1);
            else
                shell->copyColors(colorCount, palette);
        } else if (colorIndex.getCount() == 0) {
            if (colorCount < walk.polylines)
                reportWarning(reporter, L"IndexedLineSet: to few color values %d  Required : %d", colorCount,
                              walk.polylines);
            else
                shell->copyFaceColors(walk.polylines, palette);
        } else {
            // A negative, missing or out-of-range entry takes colour 0.
            Array<int32_t> lookup;
            lookup.reserve(walk.polylines);
            for (int32_t i = 0; i < walk.polylines; ++i) {
                const int32_t c = i < colorIndex.getCount() ? colorIndex[i] : 0;
                lookup.append(c >= 0 && c < colorCount ? c : 0);
            }
            shell->setFaceColorsIndexed(lookup.getCount(), lookup.data(), colorCount, palette);
        }
    }
    shell->update();
    if (colors != nullptr && !perVertex && gvsets::linesNeedVertexColors(traversal))
        shell->faceColorsToVertexColors();
    gvsets::splitToLimit(*shell, traversal);
    setShell(shell);
    return 1;
}

int32_t GvIndexedLineSet2D::doRender(GTraversal& traversal)
{
    if (getShell() == nullptr)
        buildShell(traversal);
    GShell* shell = getShell();
    if (shell == nullptr)
        return -1;
    auto* render = rtCast<GglRenderTraversal>(&traversal);
    if (render == nullptr || render->renderState == nullptr)
        return 0;
    if (!render->isShellVisible(shell->boundingBox()))
        return -4;
    const int32_t marks = render->applyAppearance(shell, true);
    if ((marks & GvAppearanceApply::kInvisible) != 0)
        return -4;
    if (queueIfTransparent(*render, *shell))
        return kQueuedTransparent;
    GRenderState& state = *render->renderState;
    if (!render->linePropertiesApplied || (marks & GvMaterial2D::kNewLineProperties) != 0) {
        if (auto* lines = rtCast<GvLineProperties>(render->currentLineProperties)) {
            lines->apply(*render);
            if (state.lineSmoothing)
                state.setLineSmooth(true);
        }
    }
    const int32_t result = shell->render(*render, state);
    const bool coloured = !shell->colors.isEmpty() || !shell->faceColors.isEmpty();
    if (coloured && state.vertexColorsChangeMaterial()) {
        render->currentMaterial = GTraversal::reapplyMarker();
        render->appearanceApplied = 0;
    }
    return result;
}

int32_t GvIndexedLineSet2D::doBBox(GTraversal& traversal)
{
    return listSetBBox(traversal, coord);
}

int32_t GvIndexedLineSet2D::childChanged(GvNode* child)
{
    GvSFNode* field = gvsets::fieldHolding(child, {&color, &coord});
    return field != nullptr ? fieldChanged(field) : 0;
}
