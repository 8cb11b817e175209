#pragma once

// The argument conversions every built-in method reads its arguments with, the conversions of script
// values into new list fields, and base-62 text. A conversion evaluates the argument, checks it and
// answers true, or reports "script error: bad argument value %d, %s in %s " and answers false; an index
// beyond the list answers false silently. On false the output keeps the caller's default.

#include <cstdint>

#include "base/GString.h"

class GvMFNode;
class GvMFString;
class VsExprList;
class VsValue;
struct VsContext;

// Truncated toward zero to 32 bits; numbers beyond the range wrap, NaN and the infinities give 0.
int32_t vsTruncateToInt32(double number);

bool getStringArg(const VsExprList& arguments, int32_t i, VsContext& context, GString& out);
bool getFloatArg(const VsExprList& arguments, int32_t i, VsContext& context, float& out);
bool getDoubleArg(const VsExprList& arguments, int32_t i, VsContext& context, double& out);
bool getIntArg(const VsExprList& arguments, int32_t i, VsContext& context, int32_t& out);
// Any value: its truth; no message.
bool getBoolArg(const VsExprList& arguments, int32_t i, VsContext& context, bool& out);

// New fields the caller owns, never null; empty after a reported error.
GvMFString* mfStringFromValue(const VsValue& value, VsContext& context);
GvMFNode* mfNodeFromValue(const VsValue& value, VsContext& context);

// Eleven digits of "0-9A-Za-z", least significant first.
GString base62Text(uint64_t value);
