#pragma once

// The values of the number-based field types (scalars, vectors, colours) are runs of one to four floats,
// doubles or integers. These helpers move such a run in every direction a field needs: from the classic
// text parser, through a text stream in its syntax, from a scanf-style text and as a linear blend. The
// field classes only say which run they hold; the text forms themselves are formatted by the classes with
// their exact formats (GString formats numbers in the "C" locale whatever the process locale is).

#include <cstdint>

class AStream;
class GvTextParser;

// How a run is written in the JSON syntax: a single value of two or more components is bracketed with
// the components separated by the stream's separator; a list element only gets the separators, so the
// list stays one flat array. The other syntaxes write the components one after the other.
enum class GvComponentForm { kValue, kElement };

// The number type of list elements that are nothing but a run of numbers of one type (see
// GvMField::plainElement).
enum class GvNumberKind : int32_t { kNone, kFloat, kDouble, kInt32 };

// In read mode a stream call succeeded when it scanned its item (numbers answer 1, characters the
// character); in write mode the value has been handed to the stream and the run counts as moved.
bool gvStreamMoved(const AStream& stream, int32_t result);

// Read n components with the parser's number readers; stops at the first that fails (false), keeping
// those read before it. Stores straight into the values: no flag change, no touch.
bool gvReadComponents(GvTextParser& parser, float* values, int32_t n);
bool gvReadComponents(GvTextParser& parser, double* values, int32_t n);
bool gvReadComponents(GvTextParser& parser, int32_t* values, int32_t n);

// Move n components through the stream: writes in write mode (answer true), reads in read mode (true
// when every component and bracket was read). Floats use the stream's float format of the category,
// doubles "%.16lg", integers " %d".
bool gvStreamFloats(AStream& stream, float* values, int32_t n, int32_t category, GvComponentForm form);
bool gvStreamDoubles(AStream& stream, double* values, int32_t n, GvComponentForm form);
bool gvStreamInts(AStream& stream, int32_t* values, int32_t n);

// scanf-style conversion of up to n blank-separated numbers ("%f", "%lg", "%d"): each may be preceded by
// white space and a sign; conversion stops at the first that does not convert. Answers the number
// converted; the values before that are stored. A number out of the type's range does not convert.
int32_t gvScanComponents(const wchar_t* text, float* values, int32_t n);
int32_t gvScanComponents(const wchar_t* text, double* values, int32_t n);
int32_t gvScanComponents(const wchar_t* text, int32_t* values, int32_t n);

// out[i] = (1 - t) * a[i] + t * b[i]; the double form computes in double precision.
void gvBlendComponents(float* out, const float* a, const float* b, int32_t n, float t);
void gvBlendComponents(double* out, const double* a, const double* b, int32_t n, double t);

// The integer blend: computed in floating point and truncated toward zero. Results beyond the 32-bit range
// (extrapolation with t outside 0 to 1) saturate rather than overflow.
int32_t gvBlendInt(int32_t a, int32_t b, float t);
