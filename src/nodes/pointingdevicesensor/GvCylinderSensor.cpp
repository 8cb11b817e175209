#include "nodes/pointingdevicesensor/GvCylinderSensor.h"

#include <algorithm>
#include <cmath>
#include <numbers>

RT_DEFINE_TYPE(GvCylinderSensor, GvGeometrySensor)
GV_DEFINE_FIELD_TABLE(GvCylinderSensor)

GvCylinderSensor::GvCylinderSensor()
{
    setFlag(kGrouping);
    autoOffset.setValue(true);
    autoOffset.setDefault(true);
    markOutput(rotation);
    markOutput(trackPoint);
    constexpr int32_t none = -1;
    constexpr int32_t kExposed = GvFieldEntry::kExposedField;
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable, kNodeTag, 6, 6, 9, 0);
    table.addFieldWithCodes(L"autoOffset", autoOffset, kExposed, 0, 0, 0, 0, none);
    table.addFieldWithCodes(L"diskAngle", diskAngle, kExposed, 0, 1, 1, 1, none, kAngleCategory, 0, -1, -1, 0.0f,
                            kTwoPi);
    table.addFieldWithCodes(L"enabled", enabled, kExposed, 0, 2, 2, 2, none);
    table.addFieldWithCodes(L"maxAngle", maxAngle, kExposed, 0, 3, 3, 3, none, kAngleCategory, 0, -1, -1, 0.0f,
                            kTwoPi);
    table.addFieldWithCodes(L"minAngle", minAngle, kExposed, 0, 4, 4, 4, none, kAngleCategory, 0, -1, -1, 0.0f,
                            kTwoPi);
    table.addFieldWithCodes(L"offset", offset, kExposed, 0, 5, 5, 5, none, kAngleCategory, 0, -1, -1, 0.0f, kTwoPi);
    table.addFieldWithCodes(L"isActive", isActive, GvFieldEntry::kEventOut, 0, none, none, 6, none);
    table.addFieldWithCodes(L"rotation", rotation, GvFieldEntry::kEventOut, 0, none, none, 7, none);
    table.addFieldWithCodes(L"trackPoint", trackPoint, GvFieldEntry::kEventOut, 0, none, none, 8, none);
    table.completeCoding();
    table.addField(L"description", description, kExposed, nullptr, GvFieldEntry::kX3dField);
    addMetadataField(table, metadata);
    table.addField(L"isOver", isOver, GvFieldEntry::kEventOut);
}

float GvCylinderSensor::clampAngle(float angle) const
{
    const float low = minAngle.getValue();
    const float high = maxAngle.getValue();
    return low <= high ? std::clamp(angle, low, high) : angle;
}

bool GvCylinderSensor::isDiskBearing(const Point3<float>& bearing) const
{
    const float length = std::sqrt(bearing.dot(bearing));
    if (!(length > 0.0f))
        return false;
    const float cosine = std::clamp(bearing.y / length, -1.0f, 1.0f);
    const float angle = std::acos(cosine);
    // Looking down the axis from either end counts alike.
    const float folded = std::min(angle, std::numbers::pi_v<float> - angle);
    return diskAngle.getValue() > folded;
}
