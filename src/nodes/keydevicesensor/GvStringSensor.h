#pragma once

// The StringSensor node: collects typed characters into "enteredText" until Enter, which sends the text
// as "finalText"; Backspace deletes the last character while deletion is allowed.

#include <cstdint>

#include "nodes/keydevicesensor/GvKeyDeviceSensorNode.h"
#include "vrml/GvStringFields.h"

class GvStringSensor : public GvKeyDeviceSensorNode {
    RT_DECLARE_TYPE(GvStringSensor);
    GV_DECLARE_FIELD_TABLE();

    GvStringSensor();

    // Always consumes the character while enabled.
    bool characterTyped(int32_t character) override;

    GvSFBool deletionAllowed;
    GvSFString enteredText;
    GvSFString finalText;
};
