#pragma once

// VRML text of shells (GShell::writeVrml is defined in GShellDump.cpp): the point lists and the index lists
// that the shell dump and the indexed shells' dump share. The stream's format decides the punctuation;
// these fix only the order of the items.

#include <cstdint>

#include "base/Array.h"

class AStream;

// A point list: list open, the points as three floats each (in parentheses unless the syntax is classic),
// a separator between points and a new line before every fifth one, list close. Reading takes optional
// parentheses and separators until the list closes. The last write result, or the number of points read;
// -1 when the stream is in neither mode or the text is not a point list.
int32_t ioVrmlPoints(AStream& stream, PointArray& points);
int32_t writeVrmlPoints(AStream& stream, const PointArray& points);
int32_t readVrmlPoints(AStream& stream, PointArray& points);

// keyword, then the faces and holes of a count-prefixed list, each on a new line as its indexes followed by
// separators and ended by -1. The last write result.
int32_t writeVrmlIndexList(AStream& stream, const wchar_t* keyword, const int32_t* faces, int32_t length);
