#include "platform/posix/LargePages.h"

#include <cstdint>

#include <sys/mman.h>

namespace {

constexpr uintptr_t kLargePageBytes = uintptr_t{2} << 20;

}  // namespace

void adviseLargePages(void* block, size_t bytes)
{
    if (block == nullptr || bytes < kLargePageAdviceBytes)
        return;
    const auto begin = reinterpret_cast<uintptr_t>(block);
    const uintptr_t first = (begin + kLargePageBytes - 1) & ~(kLargePageBytes - 1);
    const uintptr_t last = (begin + bytes) & ~(kLargePageBytes - 1);
    // Advice only: a system without large pages keeps small ones.
    if (last > first)
        madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}
