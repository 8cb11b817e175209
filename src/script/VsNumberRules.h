#pragma once

// The value rules of the script operators over plain numbers and texts, apart from the trees that apply
// them. Every conversion is defined for every double: no input gives undefined behaviour.

#include <cstdint>

// The 32-bit pattern of a number: truncated toward zero and taken modulo 2^32, so -1 gives all ones and
// 2^32 + 5 gives 5; NaN and the infinities give 0.
uint32_t vsNumberPattern(double number);

// The pattern read as a two's-complement signed integer.
int32_t vsSignedPattern(uint32_t pattern);

// The result of a binary arithmetic or bitwise operator (token codes 291 to 307) over two numbers; NaN for
// a code that is none of them.
double vsArithNumbers(int32_t code, double left, double right);

// "~": the signed pattern with every bit inverted.
double vsBitNotNumber(double number);

// The order of two texts compared as sequences of 16-bit code units (a code point above 0xFFFF counts as
// its surrogate pair), unsigned, from the first; a prefix is the smaller. Negative, zero or positive.
int vsCompareTextUnits(const wchar_t* a, const wchar_t* b);

// Whether a relational operator (token codes 296 to 299) holds for an order.
bool vsRelationHolds(int32_t code, int order);
