/*
 * Plays two parts in a cell group's render, chosen by the pass of the current walk. In the portal
 * pass it stores the walk's current planes and traverses its portals, which may lead to further
 * cells; otherwise it renders its children once per stored plane set. The group has to call
 * resetWalk on its cells before each walk, since the sets stay in the cell between the passes and
 * after the render.
 */
#include "nodes/spatial/GvCell.h"

#include "nodes/spatial/GTraversalLevel.h"
#include "nodes/spatial/GvPortal.h"
#include "traversal/GCellWalk.h"
#include "traversal/GGeometryTraversal.h"

RT_DEFINE_TYPE(GvCell, GvGroup)
GV_DEFINE_FIELD_TABLE(GvCell)

GvCell::GvCell()
{
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    addBoxFields(table);
    table.addField(L"content", content, GvFieldEntry::kExposedField);
    table.addField(L"portals", portals, GvFieldEntry::kExposedField);
    table.addField(L"children", children, GvFieldEntry::kExposedField);
    addChildrenEvents(table);
}

void GvCell::resetWalk()
{
    reached_ = false;
    used_ = 0;
}

int32_t GvCell::doRender(GTraversal& traversal)
{
    auto* geometry = rtCast<GGeometryTraversal>(&traversal);
    if (geometry == nullptr)
        return GvGroup::doRender(traversal);
    if (geometry->cellWalk != nullptr && geometry->cellWalk->pass == GCellWalk::kPortalWalk)
        return walkPortals(traversal);
    return drawThroughPlaneSets(traversal);
}

int32_t GvCell::walkPortals(GTraversal& traversal)
{
    auto& geometry = static_cast<GGeometryTraversal&>(traversal);
    GCellWalk& walk = *geometry.cellWalk;
    // The first visit of a render enters the cell in the group's list; later visits, through other
    // portals, only add plane sets.
    if (!reached_) {
        walk.reached->addUnique(this);
        used_ = 0;
        reached_ = true;
    }
    // Storage grows only when this render needs more sets than any before it; otherwise an old
    // entry is overwritten.
    if (static_cast<size_t>(used_) == planeSets_.size())
        planeSets_.emplace_back();
    planeSets_[used_++] = walk.planes;

    ++walk.depth;
    geometry.viewCulling = true;
    // The planes are recorded before this test, so a cell at the limit is still drawn but leads
    // nowhere. With a limit of 2, the starting cell (depth 1) follows its portals and the next
    // cell (depth 2) does not.
    if (walk.depth < walk.depthLimit) {
        for (int32_t i = 0; i < portals.getCount(); ++i) {
            if (GvNode* portal = portals.get1Value(i))
                portal->traverse(traversal);
        }
    }
    for (int32_t i = 0; i < portals.getCount(); ++i) {
        if (auto* portal = rtCast<GvPortal>(portals.get1Value(i)))
            portal->clearVisiting();
    }
    --walk.depth;
    return kStopWalk;
}

int32_t GvCell::drawThroughPlaneSets(GTraversal& traversal)
{
    // No recorded set means the portal walk did not reach this cell, so nothing is drawn.
    if (used_ == 0)
        return 0;
    auto& geometry = static_cast<GGeometryTraversal&>(traversal);
    GMatrixStack* element = geometry.getMatrixElement();
    if (element == nullptr)
        return 0;
    if (traversal.depth >= traversal.maxDepth)
        return kDepthLimit;
    // A copy, because the loop overwrites the traversal's planes; the planes and the culling flag
    // are put back at the end for whatever is drawn next.
    const Array<Plane> worldPlanes = geometry.frustumPlanes;
    const bool culling = geometry.viewCulling;
    const Matrix& inverse = element->getInverse();
    int32_t result = 0;
    for (int32_t s = 0; s < used_; ++s) {
        const std::vector<Plane>& planes = planeSets_[s];
        const auto count = static_cast<int32_t>(planes.size());
        element->localFrustumPlanes.resize(count);
        geometry.frustumPlanes.resize(count);
        for (int32_t i = 0; i < count; ++i) {
            element->localFrustumPlanes.writableData()[i] = planes[i];
            // The sets are stored in local coordinates, so the world planes are derived from them
            // through the inverse matrix. Both forms have to describe the same volume.
            transformVec4(inverse, planes[i], geometry.frustumPlanes.writableData()[i]);
        }
        // Marks the local planes as current, so they are not computed afresh in place of the
        // recorded set.
        element->cacheBits |= GMatrixStack::kLocalFrustumPlanesValid;
        geometry.viewCulling = true;
        GTraversalLevel level(traversal);
        result = renderChildren(traversal);
    }
    // The local planes still hold the last set and no longer match the restored world planes, so
    // they have to be computed again on next use.
    element->cacheBits &= ~GMatrixStack::kLocalFrustumPlanesValid;
    geometry.frustumPlanes = worldPlanes;
    geometry.viewCulling = culling;
    return result;
}
