/*
 * Renders rooms in two passes that share one walk record on the stack. The first pass traverses
 * the children until one answers with the stop value, and the cells reached on the way add
 * themselves to activeCells; the second traverses that list so each cell draws through the plane
 * sets it stored. The traversal's walk pointer, BSP order and culling flag are changed for both
 * passes and restored before returning.
 */
#include "nodes/spatial/GvCellGroup.h"

#include <cmath>

#include "nodes/geometry/GvFaceHelpers.h"
#include "nodes/spatial/GTraversalLevel.h"
#include "nodes/spatial/GvCell.h"
#include "traversal/GBBoxTraversal.h"
#include "traversal/GCellWalk.h"
#include "traversal/GGeometryTraversal.h"

RT_DEFINE_TYPE(GvCellGroup, GvGroup)
GV_DEFINE_FIELD_TABLE(GvCellGroup)

GvCellGroup::GvCellGroup()
{
    range.setValue(-50);
    range.setDefault(true);
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    addBoxFields(table);
    table.addField(L"range", range, GvFieldEntry::kExposedField);
    table.addField(L"cells", cells, GvFieldEntry::kExposedField);
    table.addField(L"children", children, GvFieldEntry::kExposedField);
    addChildrenEvents(table);
    table.addField(L"activeCells", activeCells, GvFieldEntry::kEventOut);
}

GvCellGroup::~GvCellGroup()
{
    // An instance never expanded holds no cell yet.
    for (int32_t i = 0; i < cells.getCount(); ++i) {
        GvNode* entry = cells.get1Value(i);
        // Emptying the portals breaks the ownership cycle between cells and portals, which would
        // otherwise keep both alive. It applies to each cell listed, even one that is also used
        // elsewhere.
        if (auto* cell = rtCast<GvCell>(entry != nullptr ? entry->getEffectiveNode(false) : nullptr))
            cell->portals.removeAll();
    }
    cells.removeAll();
    activeCells.removeAll();
}

int32_t GvCellGroup::portalDepthLimit(int32_t range, float lodScale)
{
    // A range of 10 gives 10 whatever the scale, and -50 with a scale of 0.5 gives 25. The
    // negation is done in double, where even the lowest 32-bit value has a positive counterpart.
    const double limit = range >= 0 ? static_cast<double>(range) : -static_cast<double>(range) * lodScale;
    // Written as a negated comparison so that a NaN scale also gives 0. The cap below is applied
    // before the cast, so a huge limit cannot overflow the integer.
    if (!(limit > 0.0))
        return 0;
    return limit >= kMaxPortalDepth ? kMaxPortalDepth : static_cast<int32_t>(limit);
}

int32_t GvCellGroup::traverseChildren(GTraversal& traversal, ChildKinds kinds)
{
    int32_t result = GvGroup::traverseChildren(traversal, kinds);
    if (rtCast<GBBoxTraversal>(&traversal) == nullptr)
        return result;
    // A cell also among the children merges its box twice, which changes nothing.
    for (int32_t i = 0; i < cells.getCount(); ++i) {
        if (GvNode* cell = cells.get1Value(i))
            result = cell->traverse(traversal);
    }
    return result;
}

int32_t GvCellGroup::doRender(GTraversal& traversal)
{
    auto* geometry = rtCast<GGeometryTraversal>(&traversal);
    GMatrixStack* element = geometry != nullptr ? geometry->getMatrixElement() : nullptr;
    if (element == nullptr)
        return GvGroup::doRender(traversal);
    if (traversal.depth >= traversal.maxDepth)
        return kDepthLimit;
    activeCells.removeAll();
    groupFlags();
    // Sets left from the last render would otherwise be drawn again, and a cell still marked as
    // reached would not enter the emptied activeCells.
    for (int32_t i = 0; i < cells.getCount(); ++i) {
        if (auto* cell = rtCast<GvCell>(gvface::resolved(cells.get1Value(i))))
            cell->resetWalk();
    }

    GCellWalk walk;
    walk.reached = &activeCells;
    walk.viewer = geometry->localEyePoint();
    if ((element->cacheBits & GMatrixStack::kLocalFrustumPointsValid) == 0)
        geometry->cacheLocalFrustumPoints(*element);
    if ((element->cacheBits & GMatrixStack::kLocalFrustumPlanesValid) == 0)
        geometry->cacheLocalFrustumPlanes(*element);
    const Array<Plane>& local = element->localFrustumPlanes;
    // A copy in the group's local coordinates: the walk starts from the whole view and keeps its
    // own planes.
    walk.planes.assign(local.data(), local.data() + local.getCount());
    // The frustum ends with its far and near planes unless it has none.
    if (!geometry->noDepthPlanes && walk.planes.size() >= 6) {
        // With six planes, index 4 is the far plane and index 5 the near one.
        walk.depthPlanes = true;
        walk.farPlane = walk.planes[walk.planes.size() - 2];
        walk.nearPlane = walk.planes.back();
    }
    walk.depthLimit = portalDepthLimit(range.getValue(), geometry->lodScale);
    walk.pass = GCellWalk::kPortalWalk;

    // Saved because groups can nest; walk is a local, so its address must not stay in the
    // traversal after the return.
    GCellWalk* const outerWalk = geometry->cellWalk;
    const int32_t bspOrderMode = geometry->bspOrderMode;
    const bool culling = geometry->viewCulling;
    geometry->cellWalk = &walk;
    // Mode 2 makes a BspTree among the children visit the viewer's side first, so the first cell
    // it comes to is on the near side.
    geometry->bspOrderMode = 2;
    geometry->viewCulling = true;
    int32_t result = 0;
    {
        GTraversalLevel level(traversal);
        for (int32_t i = 0; i < children.getCount(); ++i) {
            GvNode* child = children.get1Value(i);
            // Children ahead of the one that stops the walk are rendered by this very pass; those
            // after it are not visited.
            if (child != nullptr && child->traverse(traversal) == GvCell::kStopWalk)
                break;
        }
        // Cells choose their part by this value, so it has to change before they are traversed
        // again. They no longer add to the list that the loop below runs through.
        walk.pass = GCellWalk::kDrawing;
        walk.reached = nullptr;
        activeCells.touch();
        for (int32_t i = 0; i < activeCells.getCount(); ++i) {
            if (GvNode* cell = activeCells.get1Value(i))
                result = cell->traverse(traversal);
        }
    }
    geometry->cellWalk = outerWalk;
    geometry->bspOrderMode = bspOrderMode;
    geometry->viewCulling = culling;
    return result;
}
