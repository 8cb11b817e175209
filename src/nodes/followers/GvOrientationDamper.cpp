/*
 * Registers the rotation damper and starts its stages at the identity quaternion, which is no
 * rotation.
 */
#include "nodes/followers/GvOrientationDamper.h"

RT_DEFINE_TYPE(GvOrientationDamper, GvX3DDamperNode)
GV_DEFINE_FIELD_TABLE(GvOrientationDamper)

GvOrientationDamper::GvOrientationDamper() : GvTDamperNode(Quaternation{0.0, 0.0, 0.0, 1.0})
{
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    registerFields(table);
}
