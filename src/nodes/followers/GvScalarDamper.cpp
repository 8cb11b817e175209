/*
 * Registers the scalar damper under GvX3DDamperNode and starts its stages at 0.
 */
#include "nodes/followers/GvScalarDamper.h"

RT_DEFINE_TYPE(GvScalarDamper, GvX3DDamperNode)
GV_DEFINE_FIELD_TABLE(GvScalarDamper)

GvScalarDamper::GvScalarDamper() : GvTDamperNode(float{})
{
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    registerFields(table);
}
