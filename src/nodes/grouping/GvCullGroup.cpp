/*
 * Skips or replaces a subtree by means of one box measured from its children. The box is kept in
 * box_ with boxValid_ telling whether it still holds: setChanged drops it, and box() measures
 * again on the next use. Rendering tests it against the view, then against the occlusion query,
 * and last picks either the children or a substitute by distance. Picking uses the same box to
 * turn away rays, and a box walk passing through refreshes it at no extra cost.
 */
#include "nodes/grouping/GvCullGroup.h"

#include <cmath>
#include <optional>

#include "traversal/GGvBBoxTraversal.h"
#include "traversal/GRaySelectTraversal.h"
#include "traversal/GRenderTraversal.h"
#include "vrml/GTraversal.h"

RT_DEFINE_TYPE(GvCullGroup, GvGroup)
GV_DEFINE_FIELD_TABLE(GvCullGroup)

namespace {

Point3<float> centreOf(const BBox& box)
{
    return (box.minimum + box.maximum) * 0.5f;
}

}  // namespace

GvCullGroup::GvCullGroup()
{
    clearFlag(kGrouping);
    constexpr int32_t kExposed = GvFieldEntry::kExposedField;
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    addBoxFields(table);
    table.addField(L"occlusion", occlusion, kExposed);
    table.addField(L"lod", lod, kExposed);
    table.addField(L"level", level, kExposed);
    table.addField(L"range", range, kExposed);
    table.addField(L"parameter", parameter, kExposed);
    addChildrenEvents(table);
    table.addField(L"children", children, kExposed);
}

bool GvCullGroup::getBBox(BBox& out)
{
    // The children only: the node's own declared box is not used.
    GGvBBoxTraversal traversal;
    traversal.browser = getBrowser();
    traversal.useDeclaredBoxes = true;
    traversal.viewCulling = false;
    traversal.searchAll = true;
    traversal.skipAttributes = true;
    traversal.initStacks();
    for (int32_t i = 0; i < children.getCount(); ++i) {
        if (GvNode* child = children.get1Value(i))
            child->traverse(traversal);
    }
    // An empty result is cached too, so a group without geometry is not measured again on each
    // draw, only after setChanged.
    box_ = traversal.worldBox;
    boxValid_ = true;
    out = box_;
    return !box_.isEmpty();
}

const BBox& GvCullGroup::box()
{
    // The call is made for its effect on box_; the local copy is dropped.
    if (!boxValid_) {
        BBox measured;
        getBBox(measured);
    }
    return box_;
}

int32_t GvCullGroup::setChanged()
{
    // Marked stale before the base class passes the change on, so that a box asked for meanwhile
    // is measured afresh.
    boxValid_ = false;
    return GvGroup::setChanged();
}

// Reads box_ as it stands and does not measure, so box() has to be called first, as doRender does.
int32_t GvCullGroup::chooseLevel(GGeometryTraversal& traversal) const
{
    if (!lod.getValue() || box_.isEmpty() || range.getCount() == 0)
        return 0;
    const Point3<float> centre = centreOf(box_);
    const Point3<float> eye = traversal.localEyePoint();
    float d = (eye - centre).length();
    if (traversal.lodScaleDiffers) {
        // Distances grow with the scale of the coordinates the group lives in; the factor multiplies.
        if (const Matrix* inverse = traversal.getInverseMatrix())
            d *= inverse->averageScale();
        d *= traversal.lodScale;
    }
    // Counts the leading ranges below the distance. With range 10, 50 a distance of 30 gives 1,
    // one of 60 gives 2, and exactly 10 still gives 0. The search stops at the first range not
    // below d, so the values need to ascend.
    int32_t k = 0;
    while (k < range.getCount() && range[k] < d)
        ++k;
    return k;
}

int32_t GvCullGroup::doRender(GTraversal& traversal)
{
    if (traversal.depth >= traversal.maxDepth)
        return kDepthLimit;
    const BBox& cached = box();
    // Taken before the view test, which may switch culling off; the scope puts the switch back on
    // every return below.
    CullingScope culling(traversal);
    auto* render = rtCast<GRenderTraversal>(&traversal);
    if (render != nullptr && !cached.isEmpty()) {
        const Point3<float> size = cached.maximum - cached.minimum;
        // A box wholly in view switches culling off for the subtree.
        if (!render->isCenterSizeBoxVisible(centreOf(cached), size, true))
            return kCulled;
        if (occlusion.getValue() && render->occlusionCulling && render->isMinMaxBoxOccluded(cached, false))
            return kCulled;
    }
    auto* geometry = rtCast<GGeometryTraversal>(&traversal);
    const int32_t k = geometry != nullptr ? chooseLevel(*geometry) : 0;
    if (k > 0) {
        // Index k belongs to level[k-1]. With two ranges but one level, k = 2 finds no substitute
        // and nothing is drawn, which makes a last range a cut-off distance.
        GvNode* substitute = k - 1 < level.getCount() ? level.get1Value(k - 1) : nullptr;
        if (substitute == nullptr)
            return kCulled;
        ++traversal.depth;
        // The scale comes first and the move second. For a box from (0,0,0) to (4,2,2) the scale
        // is (2,1,1) and the move (2,1,1), so x = -1 lands on 0 and x = 1 on 4.
        Matrix unitToBox;
        unitToBox.scale((cached.maximum - cached.minimum) * 0.5f);
        Matrix toCentre;
        toCentre.initTranslation(centreOf(cached));
        unitToBox.postMultiply(toCentre);
        geometry->pushMatrix(unitToBox);
        const int32_t result = substitute->traverse(traversal);
        traversal.popAttributes();
        return result;
    }
    ++traversal.depth;
    const int32_t result = renderChildren(traversal);
    traversal.popAttributes();
    return result;
}

int32_t GvCullGroup::doRaySelect(GTraversal& traversal)
{
    if (traversal.depth >= traversal.maxDepth)
        return kDepthLimit;
    const BBox& cached = box();
    auto* picker = rtCast<GRaySelectTraversal>(&traversal);
    // An empty box turns no ray away: the children are then walked as if there were no box.
    if (picker != nullptr && !cached.isEmpty() && !picker->rayHitsBox(cached))
        return kCulled;
    ++traversal.depth;
    pushSensorsForPointer(traversal);
    const int32_t result = traverseChildrenPath(traversal);
    traversal.popAttributes();
    return result;
}

int32_t GvCullGroup::doBBox(GTraversal& traversal)
{
    auto* boxes = rtCast<GBBoxTraversal>(&traversal);
    if (boxes == nullptr)
        return GvGroup::doBBox(traversal);
    std::optional<BBox> measured;
    if (mergeChildrenBox(*boxes, &measured) == kDepthLimit)
        return kDepthLimit;
    // Without a gathered box the old one and its validity stay as they were.
    if (measured) {
        box_ = *measured;
        boxValid_ = true;
    }
    return 1;
}
