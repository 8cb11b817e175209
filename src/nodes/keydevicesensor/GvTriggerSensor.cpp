/*
 * Passes input events on as outputs. Both handlers read a bool from the field they receive and
 * send it through sendActive, and setTrigger adds the time when the bool is true.
 */
#include "nodes/keydevicesensor/GvTriggerSensor.h"

#include "vrml/GvBoolEnumFields.h"
#include "vrml/GvBrowserServices.h"

RT_DEFINE_TYPE(GvTriggerSensor, GvSensor)
GV_DEFINE_FIELD_TABLE(GvTriggerSensor)

GvTriggerSensor::GvTriggerSensor()
{
    setFlag(kGrouping);
    markOutput(triggerTime);
    constexpr int32_t none = -1;
    // The last four numbers are the sizes of the four code columns. In the second column the two
    // inputs take 0 and 1, description and enabled 2 and 3, which makes 4.
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable, kNodeTag, 2, 4, 4, 0);
    table.addEventIn(L"set_trigger", GvSFBool::rtTypeInfo, GvFieldTypeId::SFBool,
                     static_cast<GvEventHandler>(&GvTriggerSensor::setTrigger), 0, 0);
    table.addEventIn(L"set_isActive", GvSFBool::rtTypeInfo, GvFieldTypeId::SFBool,
                     static_cast<GvEventHandler>(&GvTriggerSensor::setIsActive), 0, 1);
    table.addFieldWithCodes(L"description", description, GvFieldEntry::kExposedField, 0, 0, 2, 0, none);
    table.addFieldWithCodes(L"enabled", enabled, GvFieldEntry::kExposedField, 0, 1, 3, 1, none);
    table.addFieldWithCodes(L"isActive", isActive, GvFieldEntry::kEventOut, 0, none, none, 2, none);
    table.addFieldWithCodes(L"triggerTime", triggerTime, GvFieldEntry::kEventOut, 0, none, none, 3, none);
    table.completeCoding();
}

// Repeats count as events: a TRUE sent while isActive is already TRUE goes out through touch().
void GvTriggerSensor::sendActive(bool active)
{
    if ((isActive.getValue() != 0) == active) {
        isActive.setDefault(false);
        isActive.touch();
    } else {
        isActive.setValue(active);
    }
}

int32_t GvTriggerSensor::setTrigger(GvField* value)
{
    // A field of another type is ignored, yet the handler still answers 1.
    const auto* flag = rtCast<GvSFBool>(value);
    if (flag == nullptr)
        return 1;
    const bool on = flag->getValue() != 0;
    // isActive goes out before triggerTime, whose time is 0 when there is no browser.
    sendActive(on);
    if (on) {
        const GvBrowserServices* browser = getBrowser();
        triggerTime.setValue(browser != nullptr ? browser->getTime() : 0.0);
    }
    return 1;
}

int32_t GvTriggerSensor::setIsActive(GvField* value)
{
    if (const auto* flag = rtCast<GvSFBool>(value))
        sendActive(flag->getValue() != 0);
    return 1;
}

int32_t GvTriggerSensor::doGeneric(GTraversal&)
{
    return 1;
}
