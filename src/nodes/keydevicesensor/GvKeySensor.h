#pragma once

// The KeySensor node: reports key presses and releases (action keys as codes 1000 to 1019), the modifier
// keys and typed characters while enabled. The session has no clipboard, so Ctrl+V never pastes.

#include <cstdint>

#include "nodes/keydevicesensor/GvKeyDeviceSensorNode.h"
#include "vrml/GvScalarFields.h"
#include "vrml/GvStringFields.h"

class GvKeySensor : public GvKeyDeviceSensorNode {
    RT_DECLARE_TYPE(GvKeySensor);
    GV_DECLARE_FIELD_TABLE();

    // The character Ctrl+V types.
    static constexpr int32_t kPasteCharacter = 22;

    GvKeySensor();

    // Cursor keys, Page Up/Down, Home, End and F1 to their action codes; other codes unchanged.
    int32_t mapKeyCode(int32_t code) override;
    bool keyReleased(int32_t code) override;
    bool keyPressed(int32_t code) override;
    bool characterTyped(int32_t character) override;
    int32_t fieldChanged(GvField* field) override;

    // The mapping itself, for the device handler's record.
    static int32_t actionCode(int32_t code);
    static bool isActionCode(int32_t code) { return code >= 1000 && code <= 1019; }

    GvSFBool eventsProcessed;
    GvSFInt32 keyPress;
    GvSFInt32 keyRelease;
    GvSFInt32 actionKeyPress;
    GvSFInt32 actionKeyRelease;
    GvSFBool shiftKey_changed;
    GvSFBool controlKey_changed;
    GvSFBool altKey_changed;
    GvSFString character;
    GvSFString pastedString;

private:
    GvSFBool* modifierOutput(int32_t code);
};
