#include "core/GPlayerCapabilities.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "core/GPlayer.h"
#include "core/GPlayerOptions.h"
#include "core/GPlayerSound.h"
#include "platform/win32/MemoryStatus.h"
#include "traversal/GRenderDevice.h"
#include "traversal/GRenderState.h"
#include "traversal/GRenderStateTypes.h"

namespace {

// A figure of this process in KiB from /proc/self/status ("VmRSS" ...); -1 when it cannot be read.
int32_t processFigure(const char* key)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    const size_t length = std::strlen(key);
    while (std::getline(in, line)) {
        if (line.compare(0, length, key) == 0 && line.size() > length && line[length] == ':')
            return static_cast<int32_t>(std::strtol(line.c_str() + length + 1, nullptr, 10));
    }
    return -1;
}

int32_t systemFigure(int32_t id)
{
    MEMORYSTATUSEX status;
    if (!GlobalMemoryStatusEx(&status))
        return -1;
    switch (id) {
    case 14: return static_cast<int32_t>(status.ullAvailPhys >> 10);
    case 15: return static_cast<int32_t>(status.ullTotalPhys >> 10);
    default: return static_cast<int32_t>(status.dwMemoryLoad);
    }
}

}  // namespace

int32_t playerCapability(const GPlayer& player, int32_t id)
{
    GRenderState* state = player.getRenderState();
    if (state == nullptr)
        return -1;
    const GTextureCaps& caps = state->textureCaps;
    switch (id) {
    case 8: return caps.limitWidth;
    case 9: return caps.maxWidth;
    case 22: return caps.maxHeight;
    case 23: return caps.minWidth;
    case 10: return (caps.flags & GTextureCaps::kPowerOfTwo) != 0 ? 1 : 0;
    case 5: return state->anisotropyAvailable ? 1 : 0;
    case 6: case 7: case 24: case 27: case 34: case 35: case 37: return 0;
    case 11: case 25: case 26: case 31: case 32: case 33: case 40: return 0;
    case 14: case 15: case 16: return systemFigure(id);
    case 17: return player.options().useTextures ? 1 : 0;
    case 18: return player.options().useMovies ? 1 : 0;
    case 19: return player.sound().soundEnabled() ? 1 : 0;
    case 20: return player.sound().soundAvailable() ? 1 : 0;
    case 21: return player.options().useBackground ? 1 : 0;
    case 29: case 30: return 0;
    // Working-set limits have no equivalent here.
    case 42: case 43: return -1;
    case 44: return processFigure("VmRSS");
    case 45: return processFigure("VmHWM");
    case 46: return processFigure("VmSize");
    case 47: return processFigure("VmPeak");
    default: break;
    }
    const GRenderDevice* device = player.getRenderDevice();
    return device != nullptr ? device->deviceCapability(id) : 0;
}
