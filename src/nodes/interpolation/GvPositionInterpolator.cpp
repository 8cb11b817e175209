/*
 * Blends 3D key points for a fraction and keeps the result in "value". The reading, mixing and
 * storing steps are handed to evaluateSingle as callbacks.
 */
#include "nodes/interpolation/GvPositionInterpolator.h"

RT_DEFINE_TYPE(GvPositionInterpolator, GvInterpolatorNode)
GV_DEFINE_FIELD_TABLE(GvPositionInterpolator)

GvPositionInterpolator::GvPositionInterpolator()
{
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable, kNodeTag, 2, 3, 3, 0);
    registerFields(table, keyValue, kKeyValueCategory, kNoBound.first, kNoBound.second, value);
}

void GvPositionInterpolator::evaluate(float fraction)
{
    // The two weights add up to 1: t = 0.25 takes 0.75 of key lo and 0.25 of key hi.
    evaluateSingle(
        keyValue.getCount(), fraction, [this](int32_t i) { return keyValue[i]; },
        [this](int32_t lo, int32_t hi, float t) { return blend(keyValue[lo], keyValue[hi], 1.0f - t, t); },
        [this](const auto& result) { value.setValue(result); });
}

void GvPositionInterpolator::afterRead()
{
    if (keyValue.getCount() > 0)
        storeQuietly(value, [this] { value.setValue(keyValue[0]); });
}
