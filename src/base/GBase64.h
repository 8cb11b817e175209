#pragma once

#include <cstdint>

// The value of a base64 digit ('A'-'Z', 'a'-'z', '0'-'9', '+', '/'); -1 for anything else.
int32_t base64DigitValue(wchar_t c);
