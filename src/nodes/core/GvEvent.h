#pragma once

// The event record the browser hands to scene event handlers and the device handler hands to device
// sensors: what happened, where, with which keys and buttons. The browser makes one at construction and
// keeps it in its "event" field; "returnValue" cleared by the scene consumes the event.

#include <cstdint>

#include "vrml/GvAbstractNodes.h"
#include "vrml/GvBoolEnumFields.h"
#include "vrml/GvNodeFields.h"
#include "vrml/GvNumericFields.h"
#include "vrml/GvRotationFields.h"
#include "vrml/GvScalarFields.h"
#include "vrml/GvStringFields.h"
#include "vrml/GvTimeFields.h"
#include "vrml/GvVectorFields.h"

class GTraversal;

class GvEvent : public GvNodeMetadata {
    RT_DECLARE_TYPE(GvEvent);
    GV_DECLARE_FIELD_TABLE();

    GvEvent();

    // Input modifier flags behind the three modifier outputs.
    static constexpr int32_t kShiftFlag = 0x04;
    static constexpr int32_t kControlFlag = 0x08;
    static constexpr int32_t kAltFlag = 0x20;

    // Bits of the copy mask that says which fields a dispatch copies into a sensor's own record.
    static constexpr uint32_t kCopyType = 0x2;
    static constexpr uint32_t kCopyButton = 0x20;
    static constexpr uint32_t kCopyKeyCode = 0x40;
    static constexpr uint32_t kCopyCharacter = 0x80;
    static constexpr uint32_t kCopyClient = 0x100;
    static constexpr uint32_t kCopyScreen = 0x200;
    static constexpr uint32_t kCopyPosition = 0x400;
    static constexpr uint32_t kCopyWheelDelta = 0x800;
    static constexpr uint32_t kCopyTranslation = 0x1000;
    static constexpr uint32_t kCopyRotation = 0x2000;
    static constexpr uint32_t kCopyData = 0x4000;
    static constexpr uint32_t kCopyDataType = 0x8000;
    static constexpr uint32_t kCopyTouches = 0x10000;
    static constexpr uint32_t kCopyGuesture = 0x40000;
    static constexpr uint32_t kCopyFlickDir = 0x80000;
    static constexpr uint32_t kCopyHmdPose = 0x100000;
    static constexpr uint32_t kCopyHmdHave = 0x200000;

    // Sets the three modifier outputs from input modifier flags.
    void setModifiers(int32_t modifierFlags);
    // Copies the modifiers always, and the fields the copy mask names, from other.
    void copyFrom(const GvEvent& other, uint32_t copyMask);

    // Records carry no geometry: the scene-info hook is the path hook, the default hook does nothing.
    int32_t doSceneInfo(GTraversal& traversal) override;
    int32_t doGeneric(GTraversal& traversal) override;
    // Values are filled by their owners; no change handling.
    int32_t fieldChanged(GvField* field) override;

    GvSFString type;
    GvSFBool cancelBubble;
    GvSFBool altKey;
    GvSFBool ctrlKey;
    GvSFBool shiftKey;
    GvSFInt32 button;
    GvSFInt32 keyCode;
    GvSFString character;
    GvSFVec2f client;
    GvSFVec2f screen;
    // The pointer in window pixels.
    GvSFVec2f position;
    GvSFFloat wheelDelta;
    GvSFVec3f translation;
    GvSFRotation rotation;
    GvSFNode target;
    GvSFString data;
    GvSFString dataType;
    GvMFNode touches;
    GvSFNode guesture;
    GvSFString flickDir;
    GvSFVec3f hmdPos;
    GvSFRotation hmdOri;
    GvSFString hmdHave;
    GvSFBool returnValue;
    GvSFTime time;
};
