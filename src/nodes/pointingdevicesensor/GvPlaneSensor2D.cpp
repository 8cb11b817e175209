/*
 * Sets up the plane sensor for 2D scenes, with offset, trackPoint and translation as two-component
 * fields. The constructor turns autoOffset on, marks the two drag outputs and fills the field
 * table, where the coded entries have to come before completeCoding.
 */
#include "nodes/pointingdevicesensor/GvPlaneSensor2D.h"

RT_DEFINE_TYPE(GvPlaneSensor2D, GvGeometrySensor)
GV_DEFINE_FIELD_TABLE(GvPlaneSensor2D)

GvPlaneSensor2D::GvPlaneSensor2D()
{
    setFlag(kGrouping);
    autoOffset.setValue(true);
    autoOffset.setDefault(true);
    markOutput(trackPoint);
    markOutput(translation);
    constexpr int32_t none = -1;
    constexpr int32_t kExposed = GvFieldEntry::kExposedField;
    constexpr int32_t kOut = GvFieldEntry::kEventOut;
    // The three counts follow the code columns below: 0..4, 0..4 and 0..7.
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable, kNodeTag, 5, 5, 8, 0);
    table.addFieldWithCodes(L"autoOffset", autoOffset, kExposed, 0, 0, 0, 0, none);
    table.addFieldWithCodes(L"enabled", enabled, kExposed, 0, 1, 1, 1, none);
    table.addFieldWithCodes(L"maxPosition", maxPosition, kExposed, 0, 2, 2, 2, none, 2);
    table.addFieldWithCodes(L"minPosition", minPosition, kExposed, 0, 3, 3, 3, none, 2);
    // This offset has two components and ends in 12, where the three-component offset of
    // GvPlaneSensor ends in 1.
    table.addFieldWithCodes(L"offset", offset, kExposed, 0, 4, 4, 4, none, 12);
    table.addFieldWithCodes(L"isActive", isActive, kOut, 0, none, none, 5, none);
    table.addFieldWithCodes(L"trackPoint", trackPoint, kOut, 0, none, none, 6, none);
    table.addFieldWithCodes(L"translation", translation, kOut, 0, none, none, 7, none);
    table.completeCoding();
    addMetadataField(table, metadata);
    table.addField(L"isOver", isOver, kOut);
}
