/*
 * Renders the children with the renderer's tessellation factor multiplied by the group's own
 * scale, then puts the old factor back. Nested groups therefore compound: a scale of 2 inside one
 * of 0.5 gives 1.
 */
#include "nodes/nurbs/GvNurbsGroup.h"

#include "traversal/GRenderTraversal.h"
#include "vrml/GvFieldTable.h"

RT_DEFINE_TYPE(GvNurbsGroup, GvGroup)
GV_DEFINE_FIELD_TABLE(GvNurbsGroup)

GvNurbsGroup::GvNurbsGroup()
{
    tessellationScale.setValue(1.0f);
    constexpr int32_t kExposed = GvFieldEntry::kExposedField;
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    table.addField(L"bboxSize", bboxSize, kExposed);
    table.addField(L"bboxCenter", bboxCenter, kExposed);
    table.addField(L"tessellationScale", tessellationScale, kExposed);
    table.addField(L"children", children, kExposed);
    addChildrenEvents(table);
}

int32_t GvNurbsGroup::doRender(GTraversal& traversal)
{
    auto* renderer = rtCast<GRenderTraversal>(&traversal);
    if (renderer == nullptr)
        return GvGroup::doRender(traversal);
    const int32_t surfaces = renderer->currentStats[1];
    const int32_t primitives = renderer->currentStats[2];
    const float factor = renderer->nurbsTessellationScale;
    const float scale = tessellationScale.getValue();
    // A scale of zero or less, or NaN, leaves the inherited factor in place.
    if (scale > 0.0f) {
        renderer->nurbsTessellationScale = factor * scale;
        renderer->nurbsTrimScale = scale;
    }
    const int32_t result = GvGroup::doRender(traversal);
    renderer->nurbsTessellationScale = factor;
    // The counters run on through the render, so the difference to the values read before is this
    // group's share: 10 before and 14 after gives 4.
    surfacesDrawn = renderer->currentStats[1] - surfaces;
    primitivesDrawn = renderer->currentStats[2] - primitives;
    return result;
}
