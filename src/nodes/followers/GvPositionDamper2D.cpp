/*
 * Registers the 2D position damper under GvX3DDamperNode and fills its table through
 * registerFields().
 */
#include "nodes/followers/GvPositionDamper2D.h"

RT_DEFINE_TYPE(GvPositionDamper2D, GvX3DDamperNode)
GV_DEFINE_FIELD_TABLE(GvPositionDamper2D)

GvPositionDamper2D::GvPositionDamper2D() : GvTDamperNode(Point2d<float>{})
{
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    registerFields(table);
}
