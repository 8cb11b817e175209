/*
 * Reports action keys as numbers, and ordinary keys as text, to the scene. A press sends only an
 * action number or a modifier; the text of other keys comes through characterTyped, while their
 * release is sent from keyReleased. As in the other key sensor, a handler clears "eventsProcessed"
 * before it sends and returns it afterwards as the answer. mapKeyCode is not overridden, so the
 * codes keep their plain values and actionNumber sorts them.
 */
#include "nodes/keydevicesensor/GvKeySensorX3D.h"

RT_DEFINE_TYPE(GvKeySensorX3D, GvKeyDeviceSensorNode)
GV_DEFINE_FIELD_TABLE(GvKeySensorX3D)

GvKeySensorX3D::GvKeySensorX3D()
{
    for (GvField* output : {static_cast<GvField*>(&keyPress), static_cast<GvField*>(&keyRelease),
                            static_cast<GvField*>(&actionKeyPress), static_cast<GvField*>(&actionKeyRelease),
                            static_cast<GvField*>(&shiftKey), static_cast<GvField*>(&controlKey),
                            static_cast<GvField*>(&altKey)})
        markOutput(*output);
    constexpr int32_t kOut = GvFieldEntry::kEventOut;
    constexpr int32_t kExposed = GvFieldEntry::kExposedField;
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    table.addField(L"metadata", metadata, kExposed);
    table.addField(L"eventsProcessed", eventsProcessed, kExposed);
    table.addField(L"enabled", enabled, kExposed);
    table.addField(L"isActive", isActive, kOut);
    table.addField(L"keyPress", keyPress, kOut);
    table.addField(L"keyRelease", keyRelease, kOut);
    table.addField(L"actionKeyPress", actionKeyPress, kOut);
    table.addField(L"actionKeyRelease", actionKeyRelease, kOut);
    table.addField(L"shiftKey", shiftKey, kOut);
    table.addField(L"controlKey", controlKey, kOut);
    table.addField(L"altKey", altKey, kOut);
    if (table.registering())
        table.table().classFlags |= GvFieldTable::kClassFlag8;
}

int32_t GvKeySensorX3D::actionNumber(int32_t code)
{
    // F1 is 112 - 111 = 1 and F12 is 123 - 111 = 12, so the numbers of the keys below start at 13.
    if (code >= 112 && code <= 123)
        return code - 111;  // F1 to F12
    switch (code) {
    case 36: return 13;  // Home
    case 35: return 14;  // End
    case 33: return 15;  // Page Up
    case 34: return 16;  // Page Down
    case 38: return 17;  // Up
    case 40: return 18;  // Down
    case 37: return 19;  // Left
    case 39: return 20;  // Right
    default: break;
    }
    // Codes from 256 up pass unchanged, 1005 as 1005. What is left, such as 65 or the modifiers 16
    // to 18, gives 0, which the callers take as no action key.
    if ((code >= 1000 && code <= 1019) || code >= 256)
        return code;
    return 0;
}

GvSFBool* GvKeySensorX3D::modifierOutput(int32_t code)
{
    switch (code) {
    case kShift: return &shiftKey;
    case kControl: return &controlKey;
    case kAlt: return &altKey;
    default: return nullptr;
    }
}

bool GvKeySensorX3D::keyPressed(int32_t code)
{
    if (enabled.getValue() == 0)
        return false;
    // Must come before any send, or the clearing would wipe out the scene's answer to this key.
    storeQuietly(eventsProcessed, [this] { eventsProcessed.setValue(false); });
    // Code 38 sends 17 and code 16 sets "shiftKey"; code 65 matches neither, so of this press only
    // "isActive" is sent.
    if (const int32_t action = actionNumber(code); action != 0)
        actionKeyPress.setValue(action);
    else if (GvSFBool* modifier = modifierOutput(code))
        modifier->setValue(true);  // a repeat of a held modifier sends nothing
    // Any other key's text arrives as a character.
    sendBool(isActive, true);
    return eventsProcessed.getValue() != 0;
}

bool GvKeySensorX3D::keyReleased(int32_t code)
{
    if (enabled.getValue() == 0)
        return false;
    storeQuietly(eventsProcessed, [this] { eventsProcessed.setValue(false); });
    if (const int32_t action = actionNumber(code); action != 0) {
        actionKeyRelease.setValue(action);
    } else if (GvSFBool* modifier = modifierOutput(code)) {
        // Set plainly rather than through sendBool, so a release without a press before it changes
        // nothing.
        modifier->setValue(false);
    } else {
        // The key code itself serves as the character: 65 is released as "A", whatever text the
        // press typed.
        const wchar_t text[2] = {static_cast<wchar_t>(code), 0};
        keyRelease.setValue(text);
    }
    // Quietly back to 0, so that pressing the same action key again changes the value: 17, 0, 17.
    storeQuietly(actionKeyPress, [this] { actionKeyPress.setValue(0); });
    sendBool(isActive, false);
    return eventsProcessed.getValue() != 0;
}

bool GvKeySensorX3D::characterTyped(int32_t typed)
{
    if (enabled.getValue() == 0)
        return false;
    storeQuietly(eventsProcessed, [this] { eventsProcessed.setValue(false); });
    const wchar_t text[2] = {static_cast<wchar_t>(typed), 0};
    keyPress.setValue(text);
    return eventsProcessed.getValue() != 0;
}

int32_t GvKeySensorX3D::fieldChanged(GvField* field)
{
    // Once disabled, keyReleased returns early and would leave "isActive" TRUE, so the FALSE is
    // sent here. The last test keeps a sensor that is not active from sending one.
    if (field == &enabled && enabled.getValue() == 0 && isActive.getValue() != 0)
        sendBool(isActive, false);
    return 0;
}
