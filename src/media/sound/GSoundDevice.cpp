#include "media/sound/GSoundDevice.h"

RT_DEFINE_ABSTRACT_TYPE(GSoundDevice, RTRoot)

uint32_t GSoundDevice::release()
{
    const uint32_t left = references_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0)
        delete this;
    return left;
}

int32_t GSoundDevice::commitDone()
{
    listenerChanged = 0;
    return 0;
}
