/*
 * Provides the X3D form of the collision group, with its own field table and start values. Picking
 * is shared with GvCollision through gvCollisionPick(), which receives enabled in the role of
 * collide.
 */
#include "nodes/grouping/GvCollisionX3D.h"

#include "nodes/grouping/GvCollision.h"

RT_DEFINE_TYPE(GvCollisionX3D, GvGroup)
GV_DEFINE_FIELD_TABLE(GvCollisionX3D)

namespace {

// An output the browser sets: not streamed by the event-streaming node.
void markBrowserOutput(GvField& field)
{
    field.clearFlag(GvField::kStreamable);
    field.setFlag(GvField::kReserved);
}

}  // namespace

GvCollisionX3D::GvCollisionX3D()
{
    enabled.setValue(true);
    // Follows setValue so that TRUE counts as the default and not as a value the world sets.
    enabled.setDefault(true);
    collideTime.setValue(-1.0);
    collideTime.setDefault(true);
    markBrowserOutput(collideTime);
    markBrowserOutput(isActive);
    constexpr int32_t kExposed = GvFieldEntry::kExposedField;
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    table.addField(L"bboxSize", bboxSize, kExposed, nullptr, GvFieldEntry::kX3dField);
    table.addField(L"bboxCenter", bboxCenter, kExposed, nullptr, GvFieldEntry::kX3dField);
    table.addField(L"metadata", metadata, kExposed);
    table.addField(L"enabled", enabled, kExposed);
    // Exposed, so events can replace the proxy at run time; doRaySelect passes the field itself,
    // and each pick uses its current node.
    table.addField(L"proxy", proxy, kExposed);
    table.addField(L"collideTime", collideTime, GvFieldEntry::kEventOut);
    table.addField(L"isActive", isActive, GvFieldEntry::kEventOut);
    table.addField(L"children", children, kExposed);
    addChildrenEvents(table);
}

int32_t GvCollisionX3D::doRaySelect(GTraversal& traversal)
{
    // With enabled FALSE a collision pick skips the proxy as well as the children, while a pointer
    // pick still reaches the children.
    return gvCollisionPick(*this, traversal, enabled.getValue() != 0, proxy);
}

bool GvCollisionX3D::sendsOwnEvents() const { return true; }
