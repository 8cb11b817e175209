#include "nodes/interpolation/GvCoordinateInterpolator2D.h"

RT_DEFINE_TYPE(GvCoordinateInterpolator2D, GvInterpolatorNode)
GV_DEFINE_FIELD_TABLE(GvCoordinateInterpolator2D)

GvCoordinateInterpolator2D::GvCoordinateInterpolator2D()
{
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable, kNodeTag, 2, 3, 3, 0);
    registerFields(table, keyValue, kKeyValueCategory, kNoBound.first, kNoBound.second, value);
}

void GvCoordinateInterpolator2D::evaluate(float fraction)
{
    evaluateArray(keyValue, value, fraction, [](auto&) {});
}

void GvCoordinateInterpolator2D::afterRead()
{
    firstArrayValue(keyValue, value);
}
