#include "nodes/interpolation/GvColorInterpolator.h"

RT_DEFINE_TYPE(GvColorInterpolator, GvInterpolatorNode)
GV_DEFINE_FIELD_TABLE(GvColorInterpolator)

GvColorInterpolator::GvColorInterpolator()
{
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable, kNodeTag, 2, 3, 3, 0);
    registerFields(table, keyValue, kKeyValueCategory, 0.0f, 1.0f, value);
}

void GvColorInterpolator::evaluate(float fraction)
{
    evaluateSingle(
        keyValue.getCount(), fraction, [this](int32_t i) { return keyValue[i]; },
        [this](int32_t lo, int32_t hi, float t) {
            Point3<float> rgb;
            blendColorHsv(1.0f - t, keyValue[lo], keyValue[hi], t, rgb);
            return rgb;
        },
        [this](const auto& result) { value.setValue(result); });
}

void GvColorInterpolator::afterRead()
{
    if (keyValue.getCount() > 0)
        storeQuietly(value, [this] { value.setValue(keyValue[0]); });
}
