/*
 * Blends 2D key points for a fraction through the callbacks it hands to evaluateSingle, and keeps
 * the result in "value".
 */
#include "nodes/interpolation/GvPositionInterpolator2D.h"

RT_DEFINE_TYPE(GvPositionInterpolator2D, GvInterpolatorNode)
GV_DEFINE_FIELD_TABLE(GvPositionInterpolator2D)

GvPositionInterpolator2D::GvPositionInterpolator2D()
{
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable, kNodeTag, 2, 3, 3, 0);
    registerFields(table, keyValue, kKeyValueCategory, kNoBound.first, kNoBound.second, value);
}

void GvPositionInterpolator2D::evaluate(float fraction)
{
    evaluateSingle(
        keyValue.getCount(), fraction, [this](int32_t i) { return keyValue[i]; },
        [this](int32_t lo, int32_t hi, float t) { return blend(keyValue[lo], keyValue[hi], 1.0f - t, t); },
        [this](const auto& result) { value.setValue(result); });
}

void GvPositionInterpolator2D::afterRead()
{
    // An empty "keyValue" has no element 0 to read, so "value" then keeps what it had.
    if (keyValue.getCount() > 0)
        storeQuietly(value, [this] { value.setValue(keyValue[0]); });
}
