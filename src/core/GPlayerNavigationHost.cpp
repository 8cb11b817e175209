#include "core/GPlayerNavigationHost.h"

#include "core/GPlayer.h"

void GPlayerNavigationHost::publishSpeedFactor(int32_t factor)
{
    player_.speedFactor.setValue(factor);
}

void GPlayerNavigationHost::publishNavigationMode(const GString& name)
{
    player_.navigationMode.setValue(name);
}

void GPlayerNavigationHost::publishNavigating(bool on)
{
    player_.isNavigating.setValue(on);
}
