#include "core/GPlayerSound.h"

#include "core/GPlayer.h"

bool GPlayerSound::setSoundEnabled(bool on)
{
    soundEnabled_ = on;
    if (on) {
        soundState_ = 2;
        player_.notifySettingsChanged();
    } else {
        soundState_ = 0;
    }
    return soundEnabled_;
}
