/*
 * Blends the rotation keys for a fraction and keeps the result in "value". evaluateSingle is given
 * three callbacks: one reads a key, one mixes two keys, one stores the outcome. afterRead gives
 * "value" its start when reading ends.
 */
#include "nodes/interpolation/GvOrientationInterpolator.h"

RT_DEFINE_TYPE(GvOrientationInterpolator, GvInterpolatorNode)
GV_DEFINE_FIELD_TABLE(GvOrientationInterpolator)

GvOrientationInterpolator::GvOrientationInterpolator()
{
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable, kNodeTag, 2, 3, 3, 0);
    registerFields(table, keyValue, kKeyValueCategory, kNoBound.first, kNoBound.second, value);
}

void GvOrientationInterpolator::evaluate(float fraction)
{
    evaluateSingle(
        keyValue.getCount(), fraction, [this](int32_t i) { return keyValue[i]; },
        [this](int32_t lo, int32_t hi, float t) {
            // Starts as the z axis with angle 0, which is no turn, until slerpRotation sets it.
            Rotation rotation{0.0f, 0.0f, 1.0f, 0.0f};
            slerpRotation(rotation, keyValue[lo], keyValue[hi], t);
            return rotation;
        },
        [this](const auto& result) { value.setValue(result); });
}

void GvOrientationInterpolator::afterRead()
{
    if (keyValue.getCount() > 0)
        storeQuietly(value, [this] { value.setValue(keyValue[0]); });
}
