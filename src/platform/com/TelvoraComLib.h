#pragma once
// Interface ids of the automation type library TelvoraComLib for fields and events: one fixed set, used by
// every interface map that answers them. The ids of Node, Browser and the path object live with their
// classes but follow the same scheme.

#include <cstdint>

#include "platform/com/ComTypes.h"

extern const IID IID_Field;
extern const IID IID_EventIn;
extern const IID IID_EventOut;

// The typed interfaces, named EventIn / EventOut followed by the field type name.
extern const IID IID_EventInSFBool;
extern const IID IID_EventOutSFBool;
extern const IID IID_EventInSFImage;
extern const IID IID_EventOutSFImage;
extern const IID IID_EventInSFTime;
extern const IID IID_EventOutSFTime;
extern const IID IID_EventInSFColor;
extern const IID IID_EventOutSFColor;
extern const IID IID_EventInMFColor;
extern const IID IID_EventOutMFColor;
extern const IID IID_EventInSFFloat;
extern const IID IID_EventOutSFFloat;
extern const IID IID_EventInMFFloat;
extern const IID IID_EventOutMFFloat;
extern const IID IID_EventInSFInt32;
extern const IID IID_EventOutSFInt32;
extern const IID IID_EventInMFInt32;
extern const IID IID_EventOutMFInt32;
extern const IID IID_EventInSFNode;
extern const IID IID_EventOutSFNode;
extern const IID IID_EventInMFNode;
extern const IID IID_EventOutMFNode;
extern const IID IID_EventInSFRotation;
extern const IID IID_EventOutSFRotation;
extern const IID IID_EventInMFRotation;
extern const IID IID_EventOutMFRotation;
extern const IID IID_EventInSFString;
extern const IID IID_EventOutSFString;
extern const IID IID_EventInMFString;
extern const IID IID_EventOutMFString;
extern const IID IID_EventInSFVec2f;
extern const IID IID_EventOutSFVec2f;
extern const IID IID_EventInMFVec2f;
extern const IID IID_EventOutMFVec2f;
extern const IID IID_EventInSFVec3f;
extern const IID IID_EventOutSFVec3f;
extern const IID IID_EventInMFVec3f;
extern const IID IID_EventOutMFVec3f;
extern const IID IID_EventInSFMatrix;
extern const IID IID_EventOutSFMatrix;
extern const IID IID_EventInMFTime;
extern const IID IID_EventOutMFTime;
extern const IID IID_EventInSFVec4f;
extern const IID IID_EventOutSFVec4f;
extern const IID IID_EventInMFVec4f;
extern const IID IID_EventOutMFVec4f;
extern const IID IID_EventInMFBool;
extern const IID IID_EventOutMFBool;
extern const IID IID_EventInSFDouble;
extern const IID IID_EventOutSFDouble;
extern const IID IID_EventInMFDouble;
extern const IID IID_EventOutMFDouble;
extern const IID IID_EventInSFVec2d;
extern const IID IID_EventOutSFVec2d;
extern const IID IID_EventInMFVec2d;
extern const IID IID_EventOutMFVec2d;
extern const IID IID_EventInSFVec3d;
extern const IID IID_EventOutSFVec3d;
extern const IID IID_EventInMFVec3d;
extern const IID IID_EventOutMFVec3d;
extern const IID IID_EventInSFColorRGBA;
extern const IID IID_EventOutSFColorRGBA;
extern const IID IID_EventInMFColorRGBA;
extern const IID IID_EventOutMFColorRGBA;
extern const IID IID_EventInSFPath;
extern const IID IID_EventOutSFPath;
extern const IID IID_EventInSFVec4d;
extern const IID IID_EventOutSFVec4d;
// The typed interface ids of a field type id (SFString's for SFUrl as well); null for types without typed
// interfaces (SFEnum, SFBitMask, SFLong, MFLong and the unused ids).
const IID* typedEventInIid(int32_t fieldTypeId);
const IID* typedEventOutIid(int32_t fieldTypeId);
