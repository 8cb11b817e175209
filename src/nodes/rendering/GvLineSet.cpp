/*
 * Builds a polyline shell from consecutive coordinates and keeps it current as coordinates and
 * colours change. buildShell cuts the coordinates into lines by vertexCount, adds vertex colours
 * if there are enough, and installs the shell as its last step. Changes to coord and color,
 * whether they arrive through fieldChanged, childChanged or addChild, are applied to the existing
 * shell or drop it for a rebuild. Other field changes go to the base class.
 */
#include "nodes/rendering/GvLineSet.h"

#include "base/GStopCheck.h"
#include "geometry/GPolyline.h"
#include "nodes/geometry/GvColor.h"
#include "nodes/geometry/GvColorRGBA.h"
#include "nodes/geometry/GvCoordinate.h"
#include "nodes/rendering/GvVertexSetSupport.h"
#include "vrml/GTraversal.h"

RT_DEFINE_TYPE(GvLineSet, GvGeometryNode)
GV_DEFINE_FIELD_TABLE(GvLineSet)

GvLineSet::GvLineSet()
{
    setFlag(kGrouping);
    constexpr int32_t kExposed = GvFieldEntry::kExposedField;
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    table.addField(L"color", color, kExposed);
    table.addField(L"coord", coord, kExposed);
    table.addField(L"vertexCount", vertexCount, kExposed);
    table.addField(L"metadata", metadata, kExposed, nullptr, GvFieldEntry::kX3dField);
}

GvLineSet::~GvLineSet() = default;

int32_t GvLineSet::buildShell(GTraversal& traversal)
{
    // The old shell goes first, so that each early return leaves the node without one.
    setShell(nullptr);
    GvCoordinate* coordinates = gvsets::coordinateOf(coord);
    if (coordinates == nullptr || vertexCount.getCount() == 0)
        return 0;
    GReporter* reporter = traversal.getReporter();
    const PointArray& points = coordinates->point.storage();
    const int32_t coordCount = points.getCount();
    // Each line is stored as its length followed by its indices: vertexCount 2 3 gives 2 0 1 3 2 3
    // 4.
    Array<int32_t> faces;
    int32_t cursor = 0;
    GStopCheck check(traversal.stopRequest());
    for (int32_t i = 0; i < vertexCount.getCount(); ++i) {
        const int32_t n = vertexCount[i];
        // A stopped session keeps no half-built shell.
        if (check.step(n > 0 ? static_cast<uint32_t>(n) : 1))
            return 0;
        // The sum is taken in 64 bits: a hostile count must not wrap.
        if (n <= 1 || static_cast<int64_t>(cursor) + n > coordCount) {
            // A refused count does not move the cursor, and the walk goes on. With five
            // coordinates, the counts 2 9 3 skip the 9, and the last line takes coordinates 2 to
            // 4.
            gvsets::warnAlways(reporter, L"LineSet:Bad vertexCount %d", n);
            continue;
        }
        faces.append(n);
        for (int32_t k = 0; k < n; ++k)
            faces.append(cursor + k);
        cursor += n;
    }
    GvNodeHandle built(new GPolyline);
    auto* shell = static_cast<GShell*>(built.get());
    shell->setVertices(coordCount, points.data());
    shell->setFaceArray(faces);
    shell->update();
    // Colours go by vertex, so the list must cover all coordinates, including those that no line
    // uses. A shorter list is reported and leaves the lines uncoloured.
    if (GvColor* colors = gvsets::colorOf(color)) {
        if (colors->color.getCount() < coordCount)
            gvsets::warnAlways(reporter, L"LineSet: to few vertex colors %d  Required : %d", colors->color.getCount(),
                               coordCount);
        else
            shell->copyColors(colors->color.getCount(), colors->color.storage().data());
    }
    // Splitting follows the colours, whose number is checked against the whole coordinate list.
    gvsets::splitToLimit(*shell, traversal);
    setShell(shell);
    return 1;
}

int32_t GvLineSet::doRender(GTraversal& traversal)
{
    return gvsets::renderLinesOrPoints(*this, traversal, false);
}

int32_t GvLineSet::doBBox(GTraversal& traversal)
{
    return gvsets::boxWithoutShell(*this, coord, traversal);
}

bool GvLineSet::getBBox(BBox& box)
{
    return gvsets::getBoxWithoutShell(*this, coord, box);
}

int32_t GvLineSet::fieldChanged(GvField* field)
{
    if (field == &coord)
        return gvsets::replaceCoordinates(*this, coord, false);
    if (field == &color)
        return updateColors();
    return GvGeometryNode::fieldChanged(field);
}

int32_t GvLineSet::childChanged(GvNode* child)
{
    GvSFNode* field = gvsets::fieldHolding(child, {&coord, &color});
    return field != nullptr ? fieldChanged(field) : 0;
}

bool GvLineSet::addChild(GvNode* child)
{
    GvSFNode* field = gvsets::propertyFieldFor(child, {.color = &color, .coord = &coord, .rgba = true});
    if (field == nullptr)
        return GvGeometryNode::addChild(child);
    // The child is stored before the update, because both updates read the field.
    field->setValue(child);
    if (field == &coord)
        gvsets::replaceCoordinates(*this, coord, false);
    else
        updateColors();
    return true;
}

int32_t GvLineSet::updateColors()
{
    GShell* shell = getShell();
    // With no shell there is nothing to bring up to date: the next build reads the field itself,
    // hence 1.
    if (shell == nullptr)
        return 1;
    GvColor* colors = gvsets::colorOf(color);
    // Too few colours for the lines: rebuilt, with the build's report.
    if (faceColorShapes.getCount() > 0 ||
        (colors != nullptr && colors->color.getCount() < shell->getVertexCount())) {
        return gvsets::dropForRebuild(*this);
    }
    if (colors != nullptr)
        shell->copyColors(colors->color.getCount(), colors->color.storage().data());
    else if (color.getValue() == nullptr)
        shell->copyColors(0, nullptr);
    shell->copyFaceColors(0, nullptr);
    invalidate();
    return 1;
}
