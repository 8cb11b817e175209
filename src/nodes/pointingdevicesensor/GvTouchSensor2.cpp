/*
 * Adds double-click and right-button times to the touch sensor's fields. The constructor runs
 * after that of GvTouchSensor and fills a second, separate table for this class, without codes.
 */
#include "nodes/pointingdevicesensor/GvTouchSensor2.h"

RT_DEFINE_TYPE(GvTouchSensor2, GvTouchSensor)
GV_DEFINE_FIELD_TABLE(GvTouchSensor2)

GvTouchSensor2::GvTouchSensor2()
{
    // The time starts at -1 rather than at a time of 0, and is marked as the default value.
    touchTimeRMB.setValue(-1.0);
    touchTimeRMB.setDefault(true);
    markOutput(doubleClickTime);
    markOutput(touchTimeRMB);
    constexpr int32_t kOut = GvFieldEntry::kEventOut;
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    // This class has its own table, so the inherited fields are entered again; one left out here
    // would not be listed for this node.
    table.addField(L"enabled", enabled, GvFieldEntry::kExposedField);
    table.addField(L"hitNormal", hitNormal, kOut);
    table.addField(L"hitPoint", hitPoint, kOut);
    table.addField(L"hitTexCoord", hitTexCoord, kOut);
    table.addField(L"isActive", isActive, kOut);
    table.addField(L"isOver", isOver, kOut);
    table.addField(L"touchTime", touchTime, kOut);
    table.addField(L"doubleClickTime", doubleClickTime, kOut);
    table.addField(L"want2ndTouchTime", want2ndTouchTime, GvFieldEntry::kExposedField);
    table.addField(L"touchTimeRMB", touchTimeRMB, kOut);
    table.addField(L"description", description, GvFieldEntry::kExposedField, nullptr, GvFieldEntry::kX3dField);
    addMetadataField(table, metadata);
}
