#include "nodes/interpolation/GvNormalInterpolator.h"

RT_DEFINE_TYPE(GvNormalInterpolator, GvInterpolatorNode)
GV_DEFINE_FIELD_TABLE(GvNormalInterpolator)

GvNormalInterpolator::GvNormalInterpolator()
{
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable, kNodeTag, 2, 3, 3, 0);
    registerFields(table, keyValue, kKeyValueCategory, kNoBound.first, kNoBound.second, value);
}

void GvNormalInterpolator::evaluate(float fraction)
{
    evaluateArray(keyValue, value, fraction, [](Point3<float>& normal) { normal.normalize(); });
}

void GvNormalInterpolator::afterRead()
{
    firstArrayValue(keyValue, value);
}
