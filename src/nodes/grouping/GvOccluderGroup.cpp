/*
 * Draws children with colour writes off, so that they mark the depth buffer alone. doRender()
 * saves the sorting mode, masks colour, walks the children through renderChild() and then undoes
 * each change. A traversal that is not a GglRenderTraversal gets the plain group walk.
 */
#include "nodes/grouping/GvOccluderGroup.h"

#include "traversal/GRenderState.h"
#include "traversal/GglRenderTraversal.h"
#include "vrml/GTraversal.h"

RT_DEFINE_TYPE(GvOccluderGroup, GvDrawGroup)
GV_DEFINE_FIELD_TABLE(GvOccluderGroup)

GvOccluderGroup::GvOccluderGroup()
{
    constexpr int32_t kExposed = GvFieldEntry::kExposedField;
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    addBoxFields(table);
    table.addField(L"children", children, kExposed);
    addChildrenEvents(table);
}

int32_t GvOccluderGroup::doRender(GTraversal& traversal)
{
    auto* render = rtCast<GglRenderTraversal>(&traversal);
    if (render == nullptr)
        return GvGroup::doRender(traversal);
    if (const int32_t refused = renderRefusal(traversal))
        return refused;
    const int32_t savedSorting = render->sortTransparent;
    const bool sorted = sortedAlpha.getValue();
    // Shapes queued before this group have to be drawn while colour writes are still on; under the
    // zero mask they would leave no colour.
    if (!sorted)
        render->drawTransparentQueue(0);
    ++traversal.depth;
    GRenderState* state = render->renderState;
    if (state != nullptr)
        state->setAttribute(kColorWriteMask, 0);
    render->sortTransparent = 0;
    int32_t result = 0;
    for (int32_t i = 0; i < children.getCount(); ++i) {
        result = renderChild(traversal, i);
        // Draining here draws the child's transparent shapes under the zero mask. With sortedAlpha
        // on, this method leaves them queued.
        if (!sorted)
            render->drawTransparentQueue(0);
    }
    if (state != nullptr)
        state->setAttribute(kColorWriteMask, -1);
    traversal.popAttributes();
    render->sortTransparent = savedSorting;
    return result;
}
