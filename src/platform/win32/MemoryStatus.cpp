#include "platform/win32/MemoryStatus.h"

#include <fstream>
#include <string>

bool GlobalMemoryStatusEx(MEMORYSTATUSEX* status)
{
    if (status == nullptr)
        return false;
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    uint64_t value = 0;
    std::string unit;
    uint64_t total = 0;
    uint64_t available = 0;
    bool haveAvailable = false;
    while (meminfo >> key >> value >> unit) {
        if (key == "MemTotal:") {
            total = value * 1024;
        } else if (key == "MemAvailable:") {
            available = value * 1024;
            haveAvailable = true;
        }
        if (total != 0 && haveAvailable)
            break;
    }
    if (total == 0 || !haveAvailable)
        return false;
    status->ullTotalPhys = total;
    status->ullAvailPhys = available < total ? available : total;
    status->dwMemoryLoad = static_cast<uint32_t>((total - status->ullAvailPhys) * 100 / total);
    return true;
}
