/*
 * Sets up the fields of a sensor that turns a drag into a rotation. The constructor sets the
 * starting values, marks rotation and trackPoint as outputs and fills the field table, coded
 * entries first, then completeCoding, then the entries without codes.
 */
#include "nodes/pointingdevicesensor/GvSphereSensor.h"

RT_DEFINE_TYPE(GvSphereSensor, GvGeometrySensor)
GV_DEFINE_FIELD_TABLE(GvSphereSensor)

GvSphereSensor::GvSphereSensor()
{
    setFlag(kGrouping);
    autoOffset.setValue(true);
    autoOffset.setDefault(true);
    // An angle of 0 about the y axis is no rotation, so the first drag starts from the unrotated
    // state.
    offset.setValue(0.0f, 1.0f, 0.0f, 0.0f);
    offset.setDefault(true);
    markOutput(rotation);
    markOutput(trackPoint);
    constexpr int32_t none = -1;
    constexpr int32_t kExposed = GvFieldEntry::kExposedField;
    // 3, 3 and 6 match the code columns below: 0..2, 0..2 and 0..5.
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable, kNodeTag, 3, 3, 6, 0);
    table.addFieldWithCodes(L"autoOffset", autoOffset, kExposed, 0, 0, 0, 0, none);
    table.addFieldWithCodes(L"enabled", enabled, kExposed, 0, 1, 1, 1, none);
    table.addFieldWithCodes(L"offset", offset, kExposed, 0, 2, 2, 2, none);
    table.addFieldWithCodes(L"isActive", isActive, GvFieldEntry::kEventOut, 0, none, none, 3, none);
    table.addFieldWithCodes(L"rotation", rotation, GvFieldEntry::kEventOut, 0, none, none, 4, none);
    table.addFieldWithCodes(L"trackPoint", trackPoint, GvFieldEntry::kEventOut, 0, none, none, 5, none);
    table.completeCoding();
    // No "isOver" entry: the sphere's table never listed one.
    table.addField(L"description", description, kExposed, nullptr, GvFieldEntry::kX3dField);
    addMetadataField(table, metadata);
}
