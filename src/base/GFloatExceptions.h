#pragma once

// Masks all six floating-point exceptions (invalid, denormal, divide by zero, overflow, underflow,
// inexact) of the calling thread, so that divisions by zero and invalid operations give infinities and NaNs
// instead of traps, whatever foreign code unmasked before.
void maskFloatExceptions();
