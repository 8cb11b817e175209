#pragma once

// The functions behind Math's methods, and the single-precision rounding parseFloat, toFloat and noise use.

#include "script/VsCalls.h"

class VsRandom;

// The Math function of the first argument a and, for the functions that take two, the second b; random
// and randomGaussian draw from random. Unknown gives NaN; the caller answers undefined for it.
double vsMathApply(VsMathFunction function, double a, double b, VsRandom& random);
// Whether the function reads a second argument.
bool vsMathTakesTwo(VsMathFunction function);

// The number rounded to single precision; beyond the float range it becomes the infinity of its sign.
double vsToSingle(double value);
