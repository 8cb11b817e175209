#include "nodes/environment/GvProximitySensor2D.h"

RT_DEFINE_TYPE(GvProximitySensor2D, GvSensor)
GV_DEFINE_FIELD_TABLE(GvProximitySensor2D)

GvProximitySensor2D::GvProximitySensor2D()
{
    enterTime.setValue(-1.0);
    enterTime.setDefault(true);
    exitTime.setValue(-1.0);
    exitTime.setDefault(true);
    for (GvField* output : {static_cast<GvField*>(&position), static_cast<GvField*>(&orientation),
                            static_cast<GvField*>(&enterTime), static_cast<GvField*>(&exitTime)})
        markOutput(*output);
    constexpr int32_t none = -1;
    constexpr int32_t kExposed = GvFieldEntry::kExposedField;
    constexpr int32_t kOut = GvFieldEntry::kEventOut;
    constexpr float kLargest = 3.4028235e38f;
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable, kNodeTag, 3, 3, 8, 0);
    table.addFieldWithCodes(L"center", center, kExposed, 0, 0, 0, 0, none, 2, 0, -1, -1, -1.0f, kLargest);
    table.addFieldWithCodes(L"size", size, kExposed, 0, 1, 1, 1, none, 12, 0, -1, -1, 0.0f, kLargest);
    table.addFieldWithCodes(L"enabled", enabled, kExposed, 0, 2, 2, 2, none);
    table.addFieldWithCodes(L"isActive", isActive, kOut, 0, none, none, 3, none);
    table.addFieldWithCodes(L"position", position, kOut, 0, none, none, 4, none);
    table.addFieldWithCodes(L"orientation", orientation, kOut, 0, none, none, 5, none);
    table.addFieldWithCodes(L"enterTime", enterTime, kOut, 0, none, none, 6, none);
    table.addFieldWithCodes(L"exitTime", exitTime, kOut, 0, none, none, 7, none);
    table.completeCoding();
    addMetadataField(table, metadata);
}
