#include "base/GFloatExceptions.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

TEST(FloatExceptions, MaskingTurnsTrapsIntoInfinities)
{
    feenableexcept(FE_DIVBYZERO | FE_INVALID);
    maskFloatExceptions();
    ASSERT_EQ(fegetexcept(), 0);
#if defined(__x86_64__) || defined(__i386__)
    EXPECT_EQ(_mm_getcsr() & _MM_MASK_MASK, unsigned(_MM_MASK_MASK));
    uint16_t control = 0;
    __asm__ volatile("fnstcw %0" : "=m"(control));
    EXPECT_EQ(control & 0x3F, 0x3F);
#endif
    volatile double zero = 0.0;
    EXPECT_TRUE(std::isinf(1.0 / zero));
    EXPECT_TRUE(std::isnan(zero / zero));
}
