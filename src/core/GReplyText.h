#pragma once

#include "base/GString.h"

// The reply texts of named event output (GPlayerFieldHook.cpp): the value as the page reads it.
// boolText answers the value itself; the others answer true.
bool boolText(GString& out, bool value);
bool floatText(GString& out, float value);
bool intText(GString& out, int32_t value);
bool doubleText(GString& out, double value);
