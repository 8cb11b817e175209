#pragma once

// The event-name table: the names a device sensor's "eventType" lists and a GvEvent's "type" carries,
// each with its bit (or bits, for the group names) of the event mask.

#include <cstdint>

namespace GvEventNames {

// Single event kinds.
constexpr uint32_t kMouseDown = 0x1;
constexpr uint32_t kMouseMove = 0x2;
constexpr uint32_t kMouseOut = 0x4;
constexpr uint32_t kMouseOver = 0x8;
constexpr uint32_t kMouseUp = 0x10;
constexpr uint32_t kKeyDown = 0x20;
constexpr uint32_t kKeyUp = 0x40;
constexpr uint32_t kKeyPress = 0x80;
constexpr uint32_t kCharacter = 0x20000;
constexpr uint32_t kHitStatus = 0x40000;
constexpr uint32_t kMouseLeave = 0x80000;
constexpr uint32_t kClick = 0x100;
constexpr uint32_t kDblClick = 0x200;
constexpr uint32_t kJoystick = 0x400;
constexpr uint32_t kMouseWheel = 0x800;
constexpr uint32_t kDrop = 0x1000;
constexpr uint32_t kWindow = 0x2000;
constexpr uint32_t kSensors = 0x10000;
constexpr uint32_t kSpaceMouse = 0x100000;
constexpr uint32_t kFocus = 0x200000;
constexpr uint32_t kTouchStart = 0x400000;
constexpr uint32_t kTouchMove = 0x800000;
constexpr uint32_t kTouchEnd = 0x1000000;
constexpr uint32_t kTouchCancel = 0x2000000;
constexpr uint32_t kGesture = 0x4000000;
constexpr uint32_t kFlick = 0x8000000;
constexpr uint32_t kHmdHave = 0x10000000;
constexpr uint32_t kHmdPosOri = 0x20000000;
// What an empty "eventType" means at read completion: every kind but 0x40000000.
constexpr uint32_t kAll = 0xbfffffff;

// The mask of an "eventType" text: the words (split at commas and blanks) found in the table, ORed;
// unknown words add nothing. Matching is exact and case-sensitive.
uint32_t parseMask(const wchar_t* text);
// The first table name whose mask is exactly bits; "" when none.
const wchar_t* nameOf(uint32_t bits);

}  // namespace GvEventNames
