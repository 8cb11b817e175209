/*
 * Turns key codes and typed characters into output events and answers whether the scene consumed
 * them. While "enabled" is FALSE a handler does nothing and answers false. Otherwise it clears
 * "eventsProcessed", sends its outputs and returns "eventsProcessed", which the scene may have set
 * in answer. A code selects one of three outputs: action key, modifier or ordinary key.
 */
#include "nodes/keydevicesensor/GvKeySensor.h"

RT_DEFINE_TYPE(GvKeySensor, GvKeyDeviceSensorNode)
GV_DEFINE_FIELD_TABLE(GvKeySensor)

GvKeySensor::GvKeySensor()
{
    for (GvField* output : {static_cast<GvField*>(&keyPress), static_cast<GvField*>(&keyRelease),
                            static_cast<GvField*>(&actionKeyPress), static_cast<GvField*>(&actionKeyRelease),
                            static_cast<GvField*>(&shiftKey_changed), static_cast<GvField*>(&controlKey_changed),
                            static_cast<GvField*>(&altKey_changed), static_cast<GvField*>(&character),
                            static_cast<GvField*>(&pastedString)})
        markOutput(*output);
    constexpr int32_t kOut = GvFieldEntry::kEventOut;
    constexpr int32_t kExposed = GvFieldEntry::kExposedField;
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    table.addField(L"eventsProcessed", eventsProcessed, kExposed);
    table.addField(L"enabled", enabled, kExposed);
    table.addField(L"isActive", isActive, kOut);
    table.addField(L"keyPress", keyPress, kOut);
    table.addField(L"keyRelease", keyRelease, kOut);
    table.addField(L"actionKeyPress", actionKeyPress, kOut);
    table.addField(L"actionKeyRelease", actionKeyRelease, kOut);
    table.addField(L"shiftKey_changed", shiftKey_changed, kOut);
    table.addField(L"controlKey_changed", controlKey_changed, kOut);
    table.addField(L"altKey_changed", altKey_changed, kOut);
    table.addField(L"character", character, kOut);
    table.addField(L"pastedString", pastedString, kOut);
    addMetadataField(table, metadata);
    if (table.registering())
        table.table().classFlags |= GvFieldTable::kClassFlag8;
}

int32_t GvKeySensor::mapKeyCode(int32_t code)
{
    return actionCode(code);
}

int32_t GvKeySensor::actionCode(int32_t code)
{
    // Left, 37, becomes 1006, which isActionCode accepts; F2, 113, has no case and stays 113.
    switch (code) {
    case 33: return 1002;  // Page Up
    case 34: return 1003;  // Page Down
    case 35: return 1001;  // End
    case 36: return 1000;  // Home
    case 37: return 1006;  // Left
    case 38: return 1004;  // Up
    case 39: return 1007;  // Right
    case 40: return 1005;  // Down
    case 112: return 1008;  // F1
    default: return code;
    }
}

GvSFBool* GvKeySensor::modifierOutput(int32_t code)
{
    // Null tells the callers that the code is no modifier, so they go on to treat it as another
    // key.
    switch (code) {
    case kShift: return &shiftKey_changed;
    case kControl: return &controlKey_changed;
    case kAlt: return &altKey_changed;
    default: return nullptr;
    }
}

bool GvKeySensor::keyPressed(int32_t code)
{
    if (enabled.getValue() == 0)
        return false;
    // Cleared before the first send, because a TRUE left by an earlier key would consume this one.
    // The quiet store keeps the reset itself from reaching the scene as an event.
    storeQuietly(eventsProcessed, [this] { eventsProcessed.setValue(false); });
    // Goes out before the key's own output, and again for a repeated press, since sendBool also
    // sends an unchanged value.
    sendBool(isActive, true);
    if (isActionCode(code)) {
        actionKeyPress.setValue(code);
    } else if (GvSFBool* modifier = modifierOutput(code)) {
        // A held modifier repeats its press; only the first is reported.
        modifier->setValue(true);
    } else {
        keyPress.setValue(code);
    }
    return eventsProcessed.getValue() != 0;
}

bool GvKeySensor::keyReleased(int32_t code)
{
    if (enabled.getValue() == 0)
        return false;
    storeQuietly(eventsProcessed, [this] { eventsProcessed.setValue(false); });
    // Modifier codes 16 to 18 and action codes 1000 to 1019 do not overlap, so either test could
    // come first. Code 1006 goes to "actionKeyRelease", 65 to "keyRelease". A modifier's FALSE is
    // sent even when no press was seen.
    if (GvSFBool* modifier = modifierOutput(code))
        sendBool(*modifier, false);
    else if (isActionCode(code))
        actionKeyRelease.setValue(code);
    else
        keyRelease.setValue(code);
    // Follows the release output, the reverse of the order at a press. No count of held keys is
    // kept, so the release of one key is enough to send FALSE.
    sendBool(isActive, false);
    // Back to 0 without an event, so the next press of the same key is a change of value again:
    // 65, 0, 65.
    storeQuietly(actionKeyPress, [this] { actionKeyPress.setValue(0); });
    storeQuietly(keyPress, [this] { keyPress.setValue(0); });
    return eventsProcessed.getValue() != 0;
}

bool GvKeySensor::characterTyped(int32_t typed)
{
    if (enabled.getValue() == 0)
        return false;
    storeQuietly(eventsProcessed, [this] { eventsProcessed.setValue(false); });
    // Ctrl+V would paste the clipboard of the machine the service runs on into a downloaded world; the
    // session has none, which is a failed read: no "pastedString", the character goes out as typed.
    const wchar_t text[2] = {static_cast<wchar_t>(typed), 0};
    // The closing 0 makes the single character a string: 97 goes out as "a".
    character.setValue(text);
    return eventsProcessed.getValue() != 0;
}

int32_t GvKeySensor::fieldChanged(GvField*)
{
    return 0;
}
