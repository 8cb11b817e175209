/*
 * Builds a shell of points from a Coordinate node, coloured per point when there are enough
 * colours. The build takes the coordinates first, then the colours, and last splits a shell that
 * exceeds the traversal's vertex limit. A child that changes or is added leads to
 * updateCoordinates or updateColors, which alter the built shell or drop it for a rebuild. Both
 * Color and ColorRGBA nodes can supply the colours.
 */
#include "nodes/rendering/GvPointSet.h"

#include "geometry/GPoints.h"
#include "nodes/geometry/GvColor.h"
#include "nodes/geometry/GvColorRGBA.h"
#include "nodes/geometry/GvCoordinate.h"
#include "nodes/rendering/GvVertexSetSupport.h"
#include "vrml/GTraversal.h"

RT_DEFINE_TYPE(GvPointSet, GvGeometryNode)
GV_DEFINE_FIELD_TABLE(GvPointSet)

GvPointSet::GvPointSet()
{
    setFlag(kGrouping);
    constexpr int32_t kExposed = GvFieldEntry::kExposedField;
    constexpr int32_t none = -1;
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable, kNodeTag, 2, 2, 2, 0);
    table.addFieldWithCodes(L"color", color, kExposed, 0, 0, 0, 0, none);
    table.addFieldWithCodes(L"coord", coord, kExposed, 0, 1, 1, 1, none);
    table.addField(L"metadata", metadata, kExposed, nullptr, GvFieldEntry::kX3dField);
    table.completeCoding();
}

GvPointSet::~GvPointSet() = default;

int32_t GvPointSet::buildShell(GTraversal& traversal)
{
    setShell(nullptr);
    GvCoordinate* coordinates = gvsets::coordinateOf(coord);
    // A missing Coordinate node is the one case that ends the build early; an empty point list
    // goes on to make a shell of no points.
    if (coordinates == nullptr)
        return 0;
    const PointArray& points = coordinates->point.storage();
    GvNodeHandle built(new GPoints(points.getCount(), points.data()));
    auto* shell = static_cast<GShell*>(built.get());
    // Too few colours leave the points uncoloured, without a word.
    if (GvColor* colors = gvsets::colorOf(color); colors != nullptr && colors->color.getCount() >= points.getCount())
        shell->copyColors(colors->color.getCount(), colors->color.storage().data());
    else if (GvColorRGBA* rgba = gvsets::colorRgbaOf(color);
             rgba != nullptr && rgba->color.getCount() >= points.getCount())
        shell->copyColorsRGBA(rgba->color.getCount(), rgba->color.storage().data());
    shell->update();
    // Splitting comes last, so the colour count is compared with the whole point list and not with
    // a part of it.
    if (shell->getVertexCount() > gvsets::vertexLimit(traversal))
        shell->split(gvsets::vertexLimit(traversal), traversal.stopRequest());
    setShell(shell);
    return 1;
}

int32_t GvPointSet::doRender(GTraversal& traversal)
{
    return gvsets::renderLinesOrPoints(*this, traversal, true);
}

int32_t GvPointSet::doRaySelect(GTraversal&)
{
    return 0;
}

int32_t GvPointSet::doBBox(GTraversal& traversal)
{
    return gvsets::boxWithoutShell(*this, coord, traversal);
}

bool GvPointSet::getBBox(BBox& box)
{
    return gvsets::getBoxWithoutShell(*this, coord, box);
}

int32_t GvPointSet::childChanged(GvNode* child)
{
    // Other field changes take the base path: only the parent notification updates in place.
    GvSFNode* field = gvsets::fieldHolding(child, {&coord, &color});
    if (field == nullptr)
        return 0;
    return field == &coord ? updateCoordinates() : updateColors();
}

bool GvPointSet::addChild(GvNode* child)
{
    GvSFNode* field = gvsets::propertyFieldFor(child, {.color = &color, .coord = &coord, .rgba = true});
    if (field == nullptr)
        return GvGeometryNode::addChild(child);
    field->setValue(child);
    if (field == &coord)
        updateCoordinates();
    else
        updateColors();
    return true;
}

int32_t GvPointSet::updateCoordinates()
{
    // The triangle sets use the last argument to say whether supplied normals were taken. Points
    // have none, so it is false.
    return gvsets::replaceCoordinates(*this, coord, false);
}

int32_t GvPointSet::updateColors()
{
    GShell* shell = getShell();
    if (shell == nullptr)
        return 1;
    GvColor* colors = gvsets::colorOf(color);
    // Color is tried before ColorRGBA, in the same order as in the build.
    GvColorRGBA* rgba = colors == nullptr ? gvsets::colorRgbaOf(color) : nullptr;
    const int32_t count = colors != nullptr ? colors->color.getCount() : rgba != nullptr ? rgba->color.getCount() : 0;
    // Five colours for eight points drop the shell, and the rebuild then leaves the points
    // uncoloured. Having no colour node at all is not a shortage, so that case is handled in place
    // below.
    if (faceColorShapes.getCount() > 0 || ((colors != nullptr || rgba != nullptr) && count < shell->getVertexCount())) {
        return gvsets::dropForRebuild(*this);
    }
    if (colors != nullptr) {
        shell->copyColors(count, colors->color.storage().data());
    } else if (rgba != nullptr) {
        // The three-component colours are cleared first, so that they do not stay beside the RGBA
        // ones.
        shell->copyColors(0, nullptr);
        shell->copyColorsRGBA(count, rgba->color.storage().data());
    } else if (color.getValue() == nullptr) {
        shell->copyColors(0, nullptr);
        shell->copyColorsRGBA(0, nullptr);
    } else {
        // The field holds a node that is neither kind of colour: the shell keeps what it has and
        // is not invalidated.
        return 0;
    }
    shell->copyFaceColors(0, nullptr);
    shell->addAttributes(GShell::kAttributeDynamic);
    invalidate();
    return 1;
}
