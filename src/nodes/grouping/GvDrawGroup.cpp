/*
 * Draws children strictly in their order while changing how the OpenGL render traversal treats
 * transparency, render path and render operations. doRender saves those traversal settings,
 * applies the node's own, runs renderChild for each index and puts the settings back. Other
 * traversals get the plain Group rendering.
 */
#include "nodes/grouping/GvDrawGroup.h"

#include "traversal/GglRenderTraversal.h"
#include "vrml/GTraversal.h"

RT_DEFINE_TYPE(GvDrawGroup, GvGroup)
GV_DEFINE_FIELD_TABLE(GvDrawGroup)

GvDrawGroup::GvDrawGroup()
{
    clearFlag(kGrouping);
    sortedAlpha.setValue(true);
    sortedAlpha.setDefault(true);
    constexpr int32_t kExposed = GvFieldEntry::kExposedField;
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    addBoxFields(table);
    table.addField(L"sortedAlpha", sortedAlpha, kExposed);
    table.addField(L"restoreOp", restoreOp, kExposed);
    table.addField(L"drawOp", drawOp, kExposed);
    table.addField(L"path", path, kExposed);
    table.addField(L"sortAlphaInGroup", sortAlphaInGroup, kExposed);
    table.addField(L"children", children, kExposed);
    addChildrenEvents(table);
}

int32_t GvDrawGroup::renderChild(GTraversal& traversal, int32_t i)
{
    // The operation runs even when the child at its index is null. Operations beyond the last
    // child are not reached, as the caller counts children.
    if (GvNode* op = i < drawOp.getCount() ? drawOp.get1Value(i) : nullptr)
        op->traverse(traversal);
    GvNode* child = children.get1Value(i);
    return child != nullptr ? child->traverse(traversal) : 0;
}

int32_t GvDrawGroup::doRender(GTraversal& traversal)
{
    auto* render = rtCast<GglRenderTraversal>(&traversal);
    if (render == nullptr)
        return GvGroup::doRender(traversal);
    // Asked before any setting is touched, so a refusal has nothing to restore.
    if (const int32_t refused = renderRefusal(traversal))
        return refused;
    const int32_t savedSorting = render->sortTransparent;
    const bool savedRestore = render->saveRenderOps;
    if (!sortedAlpha.getValue()) {
        // What was queued before this group is drawn while sorting is still on; only then is it
        // switched off.
        render->drawTransparentQueue(0);
        render->sortTransparent = 0;
    }
    // Taken after the flush above. If five shapes are waiting, the mark is 5 and each child's own
    // shapes are drawn from there, leaving the five in the queue.
    const int32_t mark = sortAlphaInGroup.getValue() ? render->transparentCount() : 0;
    const GString savedPath = render->renderPath;
    if (!path.getValue().isEmpty())
        render->setRenderPath(path.getValue());
    ++traversal.depth;
    render->saveRenderOps = restoreOp.getValue();
    int32_t result = 0;
    for (int32_t i = 0; i < children.getCount(); ++i) {
        result = renderChild(traversal, i);
        // The child's transparent shapes are drawn at once, sorted among themselves.
        if (sortAlphaInGroup.getValue())
            render->drawTransparentQueue(mark);
    }
    // The level is popped while saveRenderOps still has this group's value; the caller's settings
    // follow.
    render->popRenderAttributes();
    render->setRenderPath(savedPath);
    render->sortTransparent = savedSorting;
    render->saveRenderOps = savedRestore;
    return result;
}
