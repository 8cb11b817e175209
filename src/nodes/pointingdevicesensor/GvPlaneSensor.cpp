/*
 * Sets up the fields of a plane-drag sensor and limits a translation to the range between
 * minPosition and maxPosition. The constructor gives the starting values, then enters the fields
 * into the class's table, the coded ones before completeCoding and the rest after it.
 * clampTranslation reads both limits on every call, so a changed limit applies from the next call.
 */
#include "nodes/pointingdevicesensor/GvPlaneSensor.h"

#include <algorithm>

RT_DEFINE_TYPE(GvPlaneSensor, GvGeometrySensor)
GV_DEFINE_FIELD_TABLE(GvPlaneSensor)

GvPlaneSensor::GvPlaneSensor()
{
    setFlag(kGrouping);
    autoOffset.setValue(true);
    autoOffset.setDefault(true);
    // With -1 on both axes, clampTranslation leaves an axis free for as long as its minimum is
    // above -1.
    maxPosition.setValue(-1.0f, -1.0f);
    maxPosition.setDefault(true);
    markOutput(trackPoint);
    markOutput(translation);
    constexpr int32_t none = -1;
    constexpr int32_t kExposed = GvFieldEntry::kExposedField;
    // 5, 5 and 8 match the codes given out in the three code columns below (0..4, 0..4 and 0..7),
    // so they change together with the coded fields.
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable, kNodeTag, 5, 5, 8, 0);
    table.addFieldWithCodes(L"autoOffset", autoOffset, kExposed, 0, 0, 0, 0, none);
    table.addFieldWithCodes(L"enabled", enabled, kExposed, 0, 1, 1, 1, none);
    table.addFieldWithCodes(L"maxPosition", maxPosition, kExposed, 0, 2, 2, 2, none, 2);
    table.addFieldWithCodes(L"minPosition", minPosition, kExposed, 0, 3, 3, 3, none, 2);
    table.addFieldWithCodes(L"offset", offset, kExposed, 0, 4, 4, 4, none, 1);
    table.addFieldWithCodes(L"isActive", isActive, GvFieldEntry::kEventOut, 0, none, none, 5, none);
    table.addFieldWithCodes(L"trackPoint", trackPoint, GvFieldEntry::kEventOut, 0, none, none, 6, none);
    table.addFieldWithCodes(L"translation", translation, GvFieldEntry::kEventOut, 0, none, none, 7, none);
    table.completeCoding();
    table.addField(L"description", description, kExposed, nullptr, GvFieldEntry::kX3dField);
    addMetadataField(table, metadata);
    table.addField(L"axisRotation", axisRotation, kExposed, nullptr, GvFieldEntry::kX3dField);
    table.addField(L"isOver", isOver, GvFieldEntry::kEventOut);
}

Point3<float> GvPlaneSensor::clampTranslation(const Point3<float>& value) const
{
    // Limits (0, 0) and (2, -1) turn (3, 5, 7) into (2, 5, 7). The tests also keep std::clamp
    // defined, as it needs a low bound that is not above the high one.
    const Point2d<float>& low = minPosition.getValue();
    const Point2d<float>& high = maxPosition.getValue();
    Point3<float> out = value;
    // A maximum below its minimum leaves that axis free.
    if (high.x >= low.x)
        out.x = std::clamp(out.x, low.x, high.x);
    if (high.y >= low.y)
        out.y = std::clamp(out.y, low.y, high.y);
    return out;
}
