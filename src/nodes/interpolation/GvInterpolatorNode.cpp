#include "nodes/interpolation/GvInterpolatorNode.h"

#include <algorithm>
#include <cmath>

RT_DEFINE_ABSTRACT_TYPE(GvInterpolatorNode, GvChildNode)
GV_DEFINE_FIELD_TABLE(GvInterpolatorNode)

namespace {

// A fraction this close above a key outputs that key's value unblended.
constexpr float kOnKey = 1e-8f;
// Quantisation category of "key".
constexpr int32_t kKeyCategory = 8;

}  // namespace

GvInterpolatorNode::GvInterpolatorNode()
{
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    addMetadataField(table, metadata);
    table.addField(L"key", key, GvFieldEntry::kExposedField);
}

void GvInterpolatorNode::registerFields(GvFieldTableBuilder& table, GvField& keyValue, int32_t keyValueCategory,
                                        float minimum, float maximum, GvField& value)
{
    setFlag(kWantsAfterRead);
    table.addEventIn(L"set_fraction", GvSFFloat::rtTypeInfo, GvFieldTypeId::SFFloat,
                     static_cast<GvEventHandler>(&GvInterpolatorNode::setFraction), 0, 0);
    table.addFieldWithCodes(L"key", key, GvFieldEntry::kExposedField, 0, 0, 1, 0, -1, kKeyCategory, 0, -1, -1,
                            0.0f, 1.0f);
    table.addFieldWithCodes(L"keyValue", keyValue, GvFieldEntry::kExposedField, 0, 1, 2, 1, -1, keyValueCategory,
                            0, -1, -1, minimum, maximum);
    table.addFieldWithCodes(L"value", value, GvFieldEntry::kEventOut, 0, -1, -1, 2, -1);
    table.completeCoding();
    addMetadataField(table, metadata);
}

int32_t GvInterpolatorNode::doRender(GTraversal&)
{
    return 0;
}

int32_t GvInterpolatorNode::doGeneric(GTraversal&)
{
    return 0;
}

int32_t GvInterpolatorNode::setFraction(GvField* value)
{
    const auto* received = rtCast<GvSFFloat>(value);
    if (received == nullptr || evaluationDepth_ > 0)
        return 0;
    evaluate(received->getValue());
    return 0;
}

void GvInterpolatorNode::send(GvField& value)
{
    value.setDefault(false);
    value.touch();
}

void GvInterpolatorNode::findKeyInterval(int32_t n, const float* keys, float f, int32_t& lo, int32_t& hi,
                                         float& t)
{
    t = 0.0f;
    if (f <= keys[0]) {
        lo = hi = 0;
        return;
    }
    if (n == 1 || f >= keys[n - 1]) {
        lo = hi = n - 1;
        return;
    }
    lo = 0;
    hi = n - 1;
    while (lo + 1 < hi) {
        const int32_t mid = (lo + hi) / 2;
        if (keys[mid] > f) {
            hi = mid;
        } else if (keys[mid] < f) {
            lo = mid;
        } else {
            // On a key (or a fraction that compares with nothing): that key, unblended.
            lo = hi = mid;
            return;
        }
    }
    hi = lo + 1;
    const float d = keys[lo + 1] - keys[lo];
    t = d > 0.0f ? (f - keys[lo]) / d : 0.0f;
}

void GvInterpolatorNode::evenKeyInterval(int32_t n, float f, int32_t& lo, int32_t& hi, float& t)
{
    const float x = std::fabs(static_cast<float>(n - 1) * f);
    // Also catches a fraction that is no number, before any conversion to an index.
    if (!(x < static_cast<float>(n - 1))) {
        lo = hi = n - 1;
        t = 0.0f;
        return;
    }
    t = std::fmod(x, 1.0f);
    lo = static_cast<int32_t>(x);
    if (lo < n - 1) {
        hi = lo + 1;
    } else {
        lo = hi = n - 1;
        t = 0.0f;
    }
}

int32_t GvInterpolatorNode::locateValue(int32_t valueCount, float f, int32_t& lo, int32_t& hi, float& t) const
{
    lo = hi = 0;
    t = 0.0f;
    if (valueCount < 1)
        return -1;
    if (valueCount == 1)
        return 0;
    const int32_t keyCount = key.getCount();
    if (keyCount > 1)
        findKeyInterval(std::min(valueCount, keyCount), key.getValues(), f, lo, hi, t);
    else
        evenKeyInterval(valueCount, f, lo, hi, t);
    return t >= kOnKey ? 1 : 0;
}
