/*
 * Decides what a ray pick meets below a collision group. doRaySelect hands its switch and proxy to
 * gvCollisionPick, which walks the children, skips the group or goes on to gvPickProxy. Both
 * functions take the group and proxy as arguments and keep no state, so another node class can use
 * them with its own fields.
 */
#include "nodes/grouping/GvCollision.h"

#include "traversal/GRaySelectTraversal.h"
#include "vrml/GTraversal.h"

RT_DEFINE_TYPE(GvCollision, GvGroup)
GV_DEFINE_FIELD_TABLE(GvCollision)

int32_t gvCollisionPick(GvGroup& group, GTraversal& traversal, bool collides, GvSFNode& proxy)
{
    auto* picker = rtCast<GRaySelectTraversal>(&traversal);
    // Relies on the order of the pick modes: those below kPickCollision get plain Group behaviour.
    // The qualified call bypasses virtual dispatch; an unqualified one would come back through the
    // node's own doRaySelect and recurse without end.
    if (picker == nullptr || picker->pickMode < GRaySelectTraversal::kPickCollision)
        return group.GvGroup::doRaySelect(traversal);
    if (!collides)
        return 0;
    if (proxy.getValue() == nullptr)
        return group.GvGroup::doRaySelect(traversal);
    return gvPickProxy(group, traversal, proxy);
}

int32_t gvPickProxy(GvGroup& group, GTraversal& traversal, GvSFNode& proxy)
{
    if (traversal.depth >= traversal.maxDepth)
        return GvGroup::kDepthLimit;
    ++traversal.depth;
    group.pushSensorsForPointer(traversal);
    // The link lives in this stack frame, so pathTop must be set back before the return, or it
    // would point at a dead local.
    GPathLink link;
    link.node = &group;
    link.parent = traversal.pathTop;
    link.field = &proxy;
    traversal.pathTop = &link;
    // Without a proxy the result is 0, and the path and attributes are still restored below.
    const int32_t result = proxy.getValue() != nullptr ? proxy.getValue()->traverse(traversal) : 0;
    traversal.pathTop = link.parent;
    traversal.popAttributes();
    return result;
}

GvCollision::GvCollision()
{
    collide.setValue(true);
    collide.setDefault(true);
    collideTime.setValue(-1.0);
    collideTime.setDefault(true);
    constexpr int32_t kExposed = GvFieldEntry::kExposedField;
    constexpr int32_t none = -1;
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable, kNodeTag, 3, 4, 3, 0);
    addMpeg4GroupingFields(table);
    table.addFieldWithCodes(L"collide", collide, kExposed, 0, 1, 3, 1, none);
    // A plain field, unlike collide: it is set in the file and takes no events.
    table.addFieldWithCodes(L"proxy", proxy, GvFieldEntry::kField, 0, 2, none, none, none);
    table.addFieldWithCodes(L"collideTime", collideTime, GvFieldEntry::kEventOut, 0, none, none, 2, none);
    table.addFieldWithCodes(L"bboxSize", bboxSize, kExposed, 0, none, none, none, none);
    table.addFieldWithCodes(L"bboxCenter", bboxCenter, kExposed, 0, none, none, none, none);
    table.addFieldWithCodes(L"metadata", metadata, kExposed, GvFieldEntry::kX3dField, none, none, none, none);
    table.completeCoding();
}

int32_t GvCollision::doRaySelect(GTraversal& traversal)
{
    return gvCollisionPick(*this, traversal, collide.getValue() != 0, proxy);
}

bool GvCollision::sendsOwnEvents() const { return true; }
