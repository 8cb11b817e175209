#include "nodes/geometry/GvGeometryAttribute.h"

RT_DEFINE_ABSTRACT_TYPE(GvGeometryAttribute, GvAttribute)
GV_DEFINE_FIELD_TABLE(GvGeometryAttribute)

GvGeometryAttribute::GvGeometryAttribute()
{
    clearFlag(kGrouping);
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
}

GvGeometryAttribute::~GvGeometryAttribute() = default;
