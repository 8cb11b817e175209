#include "nodes/pointingdevicesensor/GvDiscSensor.h"

RT_DEFINE_TYPE(GvDiscSensor, GvGeometrySensor)
GV_DEFINE_FIELD_TABLE(GvDiscSensor)

GvDiscSensor::GvDiscSensor()
{
    setFlag(kGrouping);
    autoOffset.setValue(true);
    autoOffset.setDefault(true);
    markOutput(rotation);
    markOutput(trackPoint);
    constexpr int32_t none = -1;
    constexpr int32_t kExposed = GvFieldEntry::kExposedField;
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable, kNodeTag, 5, 5, 8, 0);
    table.addFieldWithCodes(L"autoOffset", autoOffset, kExposed, 0, 0, 0, 0, none);
    table.addFieldWithCodes(L"enabled", enabled, kExposed, 0, 1, 1, 1, none);
    table.addFieldWithCodes(L"maxAngle", maxAngle, kExposed, 0, 2, 2, 2, none, kAngleCategory, 0, -1, -1, -kTwoPi,
                            kTwoPi);
    table.addFieldWithCodes(L"minAngle", minAngle, kExposed, 0, 3, 3, 3, none, kAngleCategory, 0, -1, -1, -kTwoPi,
                            kTwoPi);
    table.addFieldWithCodes(L"offset", offset, kExposed, 0, 4, 4, 4, none, kAngleCategory, 0, -1, -1, 0.0f, kTwoPi);
    table.addFieldWithCodes(L"isActive", isActive, GvFieldEntry::kEventOut, 0, none, none, 5, none);
    table.addFieldWithCodes(L"rotation", rotation, GvFieldEntry::kEventOut, 0, none, none, 6, none);
    table.addFieldWithCodes(L"trackPoint", trackPoint, GvFieldEntry::kEventOut, 0, none, none, 7, none);
    table.completeCoding();
    // No "description" entry.
    addMetadataField(table, metadata);
    table.addField(L"isOver", isOver, GvFieldEntry::kEventOut);
}
