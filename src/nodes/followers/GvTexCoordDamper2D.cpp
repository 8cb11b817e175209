/*
 * Registers the texture coordinate damper under GvX3DDamperNode and starts its stages from an
 * empty list.
 */
#include "nodes/followers/GvTexCoordDamper2D.h"

RT_DEFINE_TYPE(GvTexCoordDamper2D, GvX3DDamperNode)
GV_DEFINE_FIELD_TABLE(GvTexCoordDamper2D)

GvTexCoordDamper2D::GvTexCoordDamper2D() : GvTDamperNode(Point2Array{})
{
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    registerFields(table);
}
