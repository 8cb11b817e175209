#pragma once
// Asks the system to back a large heap block with large pages, so that filling it takes a few page faults
// instead of one per small page. Only the part of the block that covers whole large pages is advised.

#include <cstddef>

// Blocks smaller than this are left alone: a large page held for a few bytes would waste its memory.
inline constexpr size_t kLargePageAdviceBytes = size_t{4} << 20;

void adviseLargePages(void* block, size_t bytes);
