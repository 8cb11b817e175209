/*
 * Blends float keys for a fraction through the callbacks it hands to evaluateSingle, and keeps the
 * result in "value".
 */
#include "nodes/interpolation/GvScalarInterpolator.h"

RT_DEFINE_TYPE(GvScalarInterpolator, GvInterpolatorNode)
GV_DEFINE_FIELD_TABLE(GvScalarInterpolator)

GvScalarInterpolator::GvScalarInterpolator()
{
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable, kNodeTag, 2, 3, 3, 0);
    registerFields(table, keyValue, kKeyValueCategory, kNoBound.first, kNoBound.second, value);
}

void GvScalarInterpolator::evaluate(float fraction)
{
    // With keys 2 and 6 and t = 0.25, the weights 0.75 and 0.25 give 1.5 + 1.5 = 3.
    evaluateSingle(
        keyValue.getCount(), fraction, [this](int32_t i) { return keyValue.get1Value(i); },
        [this](int32_t lo, int32_t hi, float t) { return blend(keyValue.get1Value(lo), keyValue.get1Value(hi), 1.0f - t, t); },
        [this](const auto& result) { value.setValue(result); });
}

void GvScalarInterpolator::afterRead()
{
    if (keyValue.getCount() > 0)
        storeQuietly(value, [this] { value.setValue(keyValue.get1Value(0)); });
}
