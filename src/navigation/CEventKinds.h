#pragma once

// The input event kinds by mask bit and name, with the groups of kinds, and the sensor-enable names. Names
// are compared exactly.

#include <cstdint>

class GReporter;

// The invalid kind: every bit.
constexpr uint32_t kEventKindInvalid = 0xFFFFFFFFu;

// The name of the first row of the table whose value is value ("<Invalid>" for the invalid kind); null when
// no row has it.
const wchar_t* eventKindName(uint32_t value);
// The value of the row named name (a single kind or a group); kEventKindInvalid when no row has the name.
uint32_t eventKindValue(const wchar_t* name);

// The option "sensorEnable": a comma-separated list of sensor-enable names, each optionally followed by "="
// and a boolean (true when left out); true sets the name's bits in mask, false clears them. A name not in
// the table is reported and skipped. The new mask.
uint32_t applySensorEnableOption(const wchar_t* text, uint32_t mask, GReporter* reporter);
