/*
 * Registers the 3D position damper under GvX3DDamperNode and fills its table through
 * registerFields().
 */
#include "nodes/followers/GvPositionDamper.h"

RT_DEFINE_TYPE(GvPositionDamper, GvX3DDamperNode)
GV_DEFINE_FIELD_TABLE(GvPositionDamper)

GvPositionDamper::GvPositionDamper() : GvTDamperNode(Point3<float>{})
{
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    registerFields(table);
}
