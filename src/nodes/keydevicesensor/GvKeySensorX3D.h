#pragma once

// The X3D form of the KeySensor: action keys as numbers 1 to 20, typed text as "keyPress" strings and
// released keys as "keyRelease" strings.

#include <cstdint>

#include "nodes/keydevicesensor/GvKeyDeviceSensorNode.h"
#include "vrml/GvScalarFields.h"
#include "vrml/GvStringFields.h"

class GvKeySensorX3D : public GvKeyDeviceSensorNode {
    RT_DECLARE_TYPE(GvKeySensorX3D);
    GV_DECLARE_FIELD_TABLE();

    GvKeySensorX3D();

    bool keyReleased(int32_t code) override;
    bool keyPressed(int32_t code) override;
    bool characterTyped(int32_t character) override;
    // "enabled" turning false while active ends the activity.
    int32_t fieldChanged(GvField* field) override;

    // The action number of a key code: 1 to 20 for the function, cursor and paging keys, the code itself
    // for codes 1000 to 1019 and 256 or more; 0 for a key that is no action key.
    static int32_t actionNumber(int32_t code);

    GvSFBool eventsProcessed;
    GvSFString keyPress;
    GvSFString keyRelease;
    GvSFInt32 actionKeyPress;
    GvSFInt32 actionKeyRelease;
    GvSFBool shiftKey;
    GvSFBool controlKey;
    GvSFBool altKey;

private:
    GvSFBool* modifierOutput(int32_t code);
};
