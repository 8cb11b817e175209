#include "nodes/interpolation/GvCoordinateInterpolator.h"

RT_DEFINE_TYPE(GvCoordinateInterpolator, GvInterpolatorNode)
GV_DEFINE_FIELD_TABLE(GvCoordinateInterpolator)

GvCoordinateInterpolator::GvCoordinateInterpolator()
{
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable, kNodeTag, 2, 3, 3, 0);
    registerFields(table, keyValue, kKeyValueCategory, kNoBound.first, kNoBound.second, value);
}

void GvCoordinateInterpolator::evaluate(float fraction)
{
    evaluateArray(keyValue, value, fraction, [](auto&) {});
}

void GvCoordinateInterpolator::afterRead()
{
    firstArrayValue(keyValue, value);
}
