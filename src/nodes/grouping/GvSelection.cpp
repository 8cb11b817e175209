#include "nodes/grouping/GvSelection.h"

#include "nodes/grouping/GvCollision.h"
#include "traversal/GBBoxTraversal.h"
#include "traversal/GRaySelectTraversal.h"

RT_DEFINE_TYPE(GvSelection, GvGroup)
GV_DEFINE_FIELD_TABLE(GvSelection)

GvSelection::GvSelection()
{
    clearFlag(kGrouping);
    collide.setValue(true);
    collide.setDefault(true);
    select.setValue(true);
    select.setDefault(true);
    constexpr int32_t kExposed = GvFieldEntry::kExposedField;
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    addBoxFields(table);
    table.addField(L"collide", collide, kExposed);
    table.addField(L"select", select, kExposed);
    table.addField(L"proxy", proxy, kExposed);
    table.addField(L"children", children, kExposed);
    addChildrenEvents(table);
}

int32_t GvSelection::doRaySelect(GTraversal& traversal)
{
    auto* picker = rtCast<GRaySelectTraversal>(&traversal);
    // A pickMode of kPickCollision or above obeys collide. Other modes, and a traversal that is
    // not a GRaySelectTraversal, obey select. When the switch is off, neither proxy nor children
    // are visited.
    const bool collisionPick = picker != nullptr && picker->pickMode >= GRaySelectTraversal::kPickCollision;
    if (!(collisionPick ? collide.getValue() : select.getValue()))
        return 0;
    if (proxy.getValue() != nullptr)
        return gvPickProxy(*this, traversal, proxy);
    return GvGroup::doRaySelect(traversal);
}

int32_t GvSelection::doBBox(GTraversal& traversal)
{
    auto* boxes = rtCast<GBBoxTraversal>(&traversal);
    if (boxes != nullptr && boxes->useDeclaredBoxes) {
        // Only x decides whether a box is declared: a negative x means none, while 0 counts as a
        // declared box.
        if (bboxSize.getValue().x >= 0.0f) {
            boxes->addCenterSizeBox(bboxCenter.getValue(), bboxSize.getValue());
            return 1;
        }
        // The proxy stands for the whole group.
        if (GvNode* stand = proxy.getValue())
            return traversal.depth >= traversal.maxDepth ? kDepthLimit : stand->traverse(traversal);
    }
    return GvGroup::doBBox(traversal);
}
