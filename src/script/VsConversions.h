#pragma once

// The argument conversions every built-in method reads its arguments with, the conversions of script
// values into new list fields, and base-62 text. A conversion evaluates the argument, checks it and
// answers true, or reports "script error: bad argument value %d, %s in %s " and answers false; an index
// beyond the list answers false silently. On false the output keeps the caller's default.

#include <cstdint>
#include <string>

#include "base/GPoint.h"
#include "base/GString.h"

class GvField;
class GvMFFloat;
class GvMField;
class GvMFNode;
class GvMFString;
class Matrix;
struct Rotation;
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

// The field of an object argument of the type id; value keeps the argument's wrapper alive. "Only" asks
// for a list of exactly one argument (silently false otherwise).
GvField* fieldArg(const VsExprList& arguments, int32_t i, VsContext& context, int32_t typeId,
                  const wchar_t* expected, VsValue& value, bool only = false);
GvField* getSFVec2fArg(const VsExprList& arguments, VsContext& context, VsValue& value);
GvField* getSFVec2dArg(const VsExprList& arguments, VsContext& context, VsValue& value);
GvField* getSFVec3fArg(const VsExprList& arguments, VsContext& context, VsValue& value);
GvField* getFirstSFVec3fArg(const VsExprList& arguments, VsContext& context, VsValue& value);
GvField* getSFVec3dArg(const VsExprList& arguments, VsContext& context, VsValue& value);
GvField* getSFVec4fArg(const VsExprList& arguments, VsContext& context, VsValue& value);
GvField* getSFNodeArg(const VsExprList& arguments, int32_t i, VsContext& context, VsValue& value);
GvField* getMFNodeArg(const VsExprList& arguments, VsContext& context, VsValue& value);
GvField* getSecondSFRotationArg(const VsExprList& arguments, VsContext& context, VsValue& value);
GvField* getMFInt32Arg(const VsExprList& arguments, int32_t i, VsContext& context, VsValue& value);
GvField* getMFFloatArg(const VsExprList& arguments, VsContext& context, VsValue& value);
GvField* getMFVec3fArg(const VsExprList& arguments, int32_t i, VsContext& context, VsValue& value);
GvField* getMFRotationArg(const VsExprList& arguments, int32_t i, VsContext& context, VsValue& value);
// An SFVec3f or SFVec3d: three floats (doubles rounded).
bool getVec3Arg(const VsExprList& arguments, int32_t i, VsContext& context, float out[3]);
// An SFRotation: axis x, y, z and angle.
bool getRotationArg(const VsExprList& arguments, int32_t i, VsContext& context, float out[4]);
// The first argument, an SFMatrix: a copy of its matrix, kind included. out is the identity first.
bool getMatrixArg(const VsExprList& arguments, VsContext& context, Matrix& out);

// Out-parameters: when argument i (for the rotation the second) evaluates to an object, a new SFVec3f or
// SFRotation holding the value is assigned to it through its own assignment; false, silently, otherwise.
bool storeVec3Arg(const VsExprList& arguments, int32_t i, VsContext& context, const Point3<float>& vector);
bool storeRotationArg(const VsExprList& arguments, VsContext& context, const Rotation& rotation);

// New fields the caller owns, never null; empty after a reported error.
GvMFString* mfStringFromValue(const VsValue& value, VsContext& context);
GvMFNode* mfNodeFromValue(const VsValue& value, VsContext& context);

GvMFString* mfUrlFromValue(const VsValue& value, VsContext& context);

// Stores value at index, growing the list to index + 1 with zeros first; clears the default flag and
// touches (an index below 0 stores nothing but still touches). A growth beyond kVsMaxGrowCount elements is
// refused with a script error and false.
bool vsSetElementGrow(GvMFFloat& list, int32_t index, float value, VsContext& context);
// Grows the list to n zero-filled elements when n is at least its count.
void vsEnsureCount(GvMField& list, int32_t n);

// Eleven digits of "0-9A-Za-z", least significant first.
GString base62Text(uint64_t value);

// The meta sequences of a URL's path resolved: "." segments dropped, each ".." segment taking the segment
// before it along (one that climbs above an absolute path's root is dropped, a relative path keeps it). The
// scheme and host, and everything from the first "?" or "#", stay as they are.
std::wstring vsResolveUrlDotSegments(const std::wstring& url);
