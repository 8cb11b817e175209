/*
 * Registers the point list damper under GvX3DDamperNode and starts its stages from an empty list.
 */
#include "nodes/followers/GvCoordinateDamper.h"

RT_DEFINE_TYPE(GvCoordinateDamper, GvX3DDamperNode)
GV_DEFINE_FIELD_TABLE(GvCoordinateDamper)

GvCoordinateDamper::GvCoordinateDamper() : GvTDamperNode(PointArray{})
{
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    registerFields(table);
}
