#include "nodes/pointingdevicesensor/GvFlickSensor.h"

RT_DEFINE_TYPE(GvFlickSensor, GvGeometrySensor)
GV_DEFINE_FIELD_TABLE(GvFlickSensor)

GvFlickSensor::GvFlickSensor()
{
    setFlag(kGrouping);
    GvField* outputs[] = {&flick,           &direction,        &hitNormal,         &hitPoint,
                          &hitTexCoord,     &flickLeftTime,    &flickRightTime,    &flickUpTime,
                          &flickDownTime,   &flickLeftUpTime,  &flickLeftDownTime, &flickRightUpTime,
                          &flickRightDownTime};
    for (GvField* output : outputs)
        markOutput(*output);
    constexpr int32_t kOut = GvFieldEntry::kEventOut;
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    table.addField(L"flick", flick, kOut);
    table.addField(L"direction", direction, kOut);
    table.addField(L"hitNormal", hitNormal, kOut);
    table.addField(L"hitPoint", hitPoint, kOut);
    table.addField(L"hitTexCoord", hitTexCoord, kOut);
    table.addField(L"flickLeftTime", flickLeftTime, kOut);
    table.addField(L"flickRightTime", flickRightTime, kOut);
    table.addField(L"flickUpTime", flickUpTime, kOut);
    table.addField(L"flickDownTime", flickDownTime, kOut);
    table.addField(L"flickLeftUpTime", flickLeftUpTime, kOut);
    table.addField(L"flickLeftDownTime", flickLeftDownTime, kOut);
    table.addField(L"flickRightUpTime", flickRightUpTime, kOut);
    table.addField(L"flickRightDownTime", flickRightDownTime, kOut);
    table.addField(L"returnValue", returnValue, GvFieldEntry::kExposedField);
    addMetadataField(table, metadata);
}

void GvFlickSensor::sendFlick(int32_t number, double time)
{
    static constexpr const wchar_t* kNames[kDirectionCount] = {L"Unknown", L"Left",    L"Right",
                                                               L"Up",      L"Down",    L"UpLeft",
                                                               L"UpRight", L"DownLeft", L"DownRight"};
    GvSFTime* const times[kDirectionCount] = {nullptr,          &flickLeftTime,     &flickRightTime,
                                              &flickUpTime,     &flickDownTime,     &flickLeftUpTime,
                                              &flickRightUpTime, &flickLeftDownTime, &flickRightDownTime};
    const int32_t code = number >= 0 && number < kDirectionCount ? number : 0;
    flick.setValue(kNames[code]);
    if (times[code] != nullptr)
        times[code]->setValue(time);
}
