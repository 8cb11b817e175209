#include "base/GFloatExceptions.h"

#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#else
#include <cfenv>
#endif

void maskFloatExceptions()
{
#if defined(__x86_64__) || defined(__i386__)
    // Both units: SSE does the double and float arithmetic, x87 the long doubles. The x87 mask bits
    // (invalid, denormal, zero divide, overflow, underflow, precision) are the low six of its control word.
    _mm_setcsr(_mm_getcsr() | _MM_MASK_MASK);
    uint16_t control = 0;
    __asm__ volatile("fnstcw %0" : "=m"(control));
    control |= 0x3F;
    __asm__ volatile("fldcw %0" : : "m"(control));
#else
    fedisableexcept(FE_ALL_EXCEPT);
#endif
}
