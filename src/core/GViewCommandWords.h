#pragma once

// The words of the script view commands and of their text arguments, with their codes. Lookups are exact
// and case-sensitive.

#include <cstdint>

namespace GViewCommandWords {

// The command code of a word: 31 for "animate-center-defaul", 34 for a word starting "view ", -1 for an
// unknown word.
int32_t command(const wchar_t* word);
// "FRONT" 1 ... "ISO" 8; an unknown name gives 1.
int32_t viewType(const wchar_t* name);
// "front" 1 ... "closest" 7; else 0.
int32_t side(const wchar_t* name);
// "+x" 1, "+y" 2, "+z" 3, "-x" 4, "-y" 5, "-z" 6 (either case); else 0.
int32_t upAxis(const wchar_t* name);
// "left" 1, "right" 2, "up" 3, "down" 4, "clockwise" 9, "counterclockwise" 10, "closest" 11; else 0.
int32_t direction(const wchar_t* name);
// "no-zoom" 1, "no-center" 2; else 0.
int32_t closestSideMode(const wchar_t* name);

}  // namespace GViewCommandWords
