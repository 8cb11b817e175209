#pragma once

// The browser's sound switches: whether sound is wanted and still possible, the quality handed to the
// sound device at its start and how many sounds may play at once.

#include <cstdint>

class GPlayer;

class GPlayerSound {
public:
    explicit GPlayerSound(GPlayer& player) : player_(player) {}
    GPlayerSound(const GPlayerSound&) = delete;
    GPlayerSound& operator=(const GPlayerSound&) = delete;

    // Sound wanted; on restarts the world's sounds. Answers the switch.
    bool setSoundEnabled(bool on);
    bool soundEnabled() const { return soundEnabled_; }
    // False after a failed device start: no start is tried again.
    bool soundAvailable() const { return soundAvailable_; }
    // 2 while sound is enabled, 0 after it was disabled.
    int32_t soundState() const { return soundState_; }
    // The option "soundQuality": 1 or 0 (3 until set).
    int32_t soundQuality = 3;
    int32_t maxSounds = 0;
    // Playing a sound file as the world is not offered.
    bool playSoundAsWorld(const wchar_t*) { return false; }

private:
    GPlayer& player_;
    bool soundEnabled_ = true;
    bool soundAvailable_ = true;
    int32_t soundState_ = 2;
};
