#include "nodes/eventutilities/GvSequencerNode.h"

#include <algorithm>

#include "vrml/GvBoolEnumFields.h"

RT_DEFINE_ABSTRACT_TYPE(GvSequencerNode, GvInterpolatorNode)
GV_DEFINE_FIELD_TABLE(GvSequencerNode)

namespace {

// Quantisation category of "key".
constexpr int32_t kSequencerKeyCategory = 8;

}  // namespace

GvSequencerNode::GvSequencerNode()
{
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    table.addField(L"key", key, GvFieldEntry::kExposedField);
    addMetadataField(table, metadata);
}

void GvSequencerNode::registerFields(GvFieldTableBuilder& table, GvField& keyValue, GvField& value)
{
    table.addEventIn(L"next", GvSFBool::rtTypeInfo, GvFieldTypeId::SFBool,
                     static_cast<GvEventHandler>(&GvSequencerNode::ignoreEvent), 0, 0);
    table.addEventIn(L"previous", GvSFBool::rtTypeInfo, GvFieldTypeId::SFBool,
                     static_cast<GvEventHandler>(&GvSequencerNode::ignoreEvent), 0, 1);
    table.addEventIn(L"set_fraction", GvSFFloat::rtTypeInfo, GvFieldTypeId::SFFloat,
                     static_cast<GvEventHandler>(&GvInterpolatorNode::setFraction), 0, 2);
    table.addFieldWithCodes(L"key", key, GvFieldEntry::kExposedField, 0, 0, 3, 0, -1, kSequencerKeyCategory, 0, -1,
                            -1, 0.0f, 1.0f);
    table.addFieldWithCodes(L"keyValue", keyValue, GvFieldEntry::kExposedField, 0, 1, 4, 1, -1);
    table.addFieldWithCodes(L"value", value, GvFieldEntry::kEventOut, 0, -1, -1, 2, -1);
    table.completeCoding();
    addMetadataField(table, metadata);
}

int32_t GvSequencerNode::ignoreEvent(GvField*)
{
    return 0;
}

int32_t GvSequencerNode::sequenceIndex(int32_t count, float fraction) const
{
    if (count < 1)
        return -1;
    if (count == 1)
        return 0;
    int32_t lo = 0;
    int32_t hi = 0;
    float t = 0.0f;
    const int32_t keyCount = key.getCount();
    if (keyCount >= 2)
        findKeyInterval(std::min(keyCount, count), key.getValues(), fraction, lo, hi, t);
    else
        evenKeyInterval(count, fraction, lo, hi, t);
    return t >= 1.0f ? hi : lo;
}
