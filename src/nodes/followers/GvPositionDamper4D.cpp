/*
 * Registers the 4D vector damper under GvX3DDamperNode and fills its table through
 * registerFields().
 */
#include "nodes/followers/GvPositionDamper4D.h"

RT_DEFINE_TYPE(GvPositionDamper4D, GvX3DDamperNode)
GV_DEFINE_FIELD_TABLE(GvPositionDamper4D)

GvPositionDamper4D::GvPositionDamper4D() : GvTDamperNode(Point4<float>{})
{
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    registerFields(table);
}
