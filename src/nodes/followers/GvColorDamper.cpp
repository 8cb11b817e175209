/*
 * Registers the colour damper under GvX3DDamperNode and fills its field table from the shared
 * damper entries.
 */
#include "nodes/followers/GvColorDamper.h"

RT_DEFINE_TYPE(GvColorDamper, GvX3DDamperNode)
GV_DEFINE_FIELD_TABLE(GvColorDamper)

GvColorDamper::GvColorDamper() : GvTDamperNode(Point3<float>{})
{
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    registerFields(table);
}
