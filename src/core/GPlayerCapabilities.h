#pragma once

// The numbered capability query of the browser: facts about the render back end, the media switches and
// the memory of the machine and of this process (in KiB; the load in percent).

#include <cstdint>

class GPlayer;

// -1 without a render state and for a memory figure this system cannot give; 0 where the back end knows
// nothing of an item.
int32_t playerCapability(const GPlayer& player, int32_t id);
