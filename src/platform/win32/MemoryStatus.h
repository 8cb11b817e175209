#pragma once
// The system memory figures shaped after GlobalMemoryStatusEx, over /proc/meminfo.

#include <cstdint>

struct MEMORYSTATUSEX {
    uint32_t dwLength = sizeof(MEMORYSTATUSEX);
    // Percentage of physical memory in use, 0 to 100.
    uint32_t dwMemoryLoad = 0;
    uint64_t ullTotalPhys = 0;
    uint64_t ullAvailPhys = 0;
};

// False when the figures cannot be read; the structure then keeps its zeroes.
bool GlobalMemoryStatusEx(MEMORYSTATUSEX* status);
