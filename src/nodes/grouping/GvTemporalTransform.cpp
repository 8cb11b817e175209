/*
 * Sets the starting values of the timing fields and registers them with their codes. No walk is
 * overridden, so the children are handled as in GvGroup and the timing values have no effect on
 * them here.
 */
#include "nodes/grouping/GvTemporalTransform.h"

RT_DEFINE_TYPE(GvTemporalTransform, GvGroup)
GV_DEFINE_FIELD_TABLE(GvTemporalTransform)

GvTemporalTransform::GvTemporalTransform()
{
    // The cast gives the braced list a single element type, which the range loop needs to deduce
    // it.
    for (GvSFTime* time : {static_cast<GvSFTime*>(&startTime), &optimalDuration, &actualDuration}) {
        time->setValue(-1.0);
        time->setDefault(true);
    }
    speed.setValue(1.0f);
    speed.setDefault(true);
    scalability.setValue(1.0f, 1.0f);
    scalability.setDefault(true);
    constexpr int32_t kExposed = GvFieldEntry::kExposedField;
    constexpr int32_t none = -1;
    // This is the lowest finite float, so stretchMode and shrinkMode are in effect bounded only
    // from above, at 2 and 1.
    constexpr float kNoMinimum = -3.4028235e38f;
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable, kNodeTag, 10, 12, 11, 2);
    // The grouping fields come first and url continues at 1, 3 and 1. The columns then end at 9,
    // 11, 10 and 1, matching the counts 10, 12, 11 and 2 given to the builder.
    addMpeg4GroupingFields(table);
    table.addFieldWithCodes(L"url", url, kExposed, 0, 1, 3, 1, none);
    table.addFieldWithCodes(L"startTime", startTime, kExposed, 0, 2, 4, 2, none);
    table.addFieldWithCodes(L"optimalDuration", optimalDuration, kExposed, 0, 3, 5, 3, none);
    table.addFieldWithCodes(L"active", active, kExposed, 0, 4, 6, 4, none);
    table.addFieldWithCodes(L"speed", speed, kExposed, 0, 5, 7, 5, 0, 0, 7);
    table.addFieldWithCodes(L"scalability", scalability, kExposed, 0, 6, 8, 6, 1, 12, 12, -1, -1, -1.0f);
    table.addFieldWithCodes(L"stretchMode", stretchMode, kExposed, 0, 7, 9, 7, none, 13, 0, -1, 2, kNoMinimum, 2.0f);
    table.addFieldWithCodes(L"shrinkMode", shrinkMode, kExposed, 0, 8, 10, 8, none, 13, 0, -1, 1, kNoMinimum, 1.0f);
    table.addFieldWithCodes(L"maxDelay", maxDelay, kExposed, 0, 9, 11, 9, none);
    table.addFieldWithCodes(L"actualDuration", actualDuration, GvFieldEntry::kEventOut, 0, none, none, 10, none);
    table.addFieldWithCodes(L"bboxSize", bboxSize, kExposed, 0, none, none, none, none);
    table.addFieldWithCodes(L"bboxCenter", bboxCenter, kExposed, 0, none, none, none, none);
    table.addFieldWithCodes(L"metadata", metadata, kExposed, GvFieldEntry::kX3dField, none, none, none, none);
    table.completeCoding();
}
