/*
 * Sets up the fields of a touch sensor and decides whether hit details are wanted. The constructor
 * enters the inherited outputs into this class's table; needsHitInfo later looks at the
 * connections of four of them, afresh on each call, so a connection added or removed counts from
 * the next call.
 */
#include "nodes/pointingdevicesensor/GvTouchSensor.h"

RT_DEFINE_TYPE(GvTouchSensor, GvGeometrySensor)
GV_DEFINE_FIELD_TABLE(GvTouchSensor)

GvTouchSensor::GvTouchSensor()
{
    setFlag(kGrouping);
    constexpr int32_t none = -1;
    // enabled is the one coded field that takes input, hence 1, 1 and 7 outputs with codes 0..6.
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable, kNodeTag, 1, 1, 7, 0);
    table.addFieldWithCodes(L"enabled", enabled, GvFieldEntry::kExposedField, 0, 0, 0, 0, none);
    table.addFieldWithCodes(L"hitNormal", hitNormal, GvFieldEntry::kEventOut, 0, none, none, 1, none);
    table.addFieldWithCodes(L"hitPoint", hitPoint, GvFieldEntry::kEventOut, 0, none, none, 2, none);
    table.addFieldWithCodes(L"hitTexCoord", hitTexCoord, GvFieldEntry::kEventOut, 0, none, none, 3, none);
    table.addFieldWithCodes(L"isActive", isActive, GvFieldEntry::kEventOut, 0, none, none, 4, none);
    table.addFieldWithCodes(L"isOver", isOver, GvFieldEntry::kEventOut, 0, none, none, 5, none);
    table.addFieldWithCodes(L"touchTime", touchTime, GvFieldEntry::kEventOut, 0, none, none, 6, none);
    table.completeCoding();
    table.addField(L"description", description, GvFieldEntry::kExposedField, nullptr, GvFieldEntry::kX3dField);
    addMetadataField(table, metadata);
}

bool GvTouchSensor::needsHitInfo() const
{
    // The casts give the list one element type, as the fields have different classes. With
    // touchTime or isOver as the sole connected output the result is false.
    for (const GvField* output : {static_cast<const GvField*>(&hitNormal), static_cast<const GvField*>(&hitPoint),
                                  static_cast<const GvField*>(&hitTexCoord), static_cast<const GvField*>(&isActive)}) {
        if (output->getConnections() != nullptr)
            return true;
    }
    return false;
}
