#pragma once

// The browser's sound: its sound device's life (started on demand while sound is wanted, released when it
// is switched off or the browser shuts down), whether sound is wanted and still possible, the quality
// handed to the device at its start and how many sounds may play at once.

#include <cstdint>
#include <functional>

class GDSSoundDevice;
class GPlayer;

class GPlayerSound {
public:
    // Opens a new device; the default opens the output without a window.
    using Opener = std::function<bool(GDSSoundDevice&)>;

    explicit GPlayerSound(GPlayer& player);
    ~GPlayerSound();
    GPlayerSound(const GPlayerSound&) = delete;
    GPlayerSound& operator=(const GPlayerSound&) = delete;

    // Starts a new device with the listener at the active camera; false, and no further start for this
    // browser, when it does not open (reported through a verbose reporter).
    bool initSound();
    // Closes and drops the device.
    void releaseSound();
    // Playing a sound file as the world is not offered.
    bool playSoundAsWorld(const wchar_t*) { return false; }
    // The device, started first while sound is wanted; null without one.
    GDSSoundDevice* getSoundDevice();
    // The device as it is, never started here.
    GDSSoundDevice* soundDevice() const { return device_; }
    // Off releases the device; on restarts the world's sounds. Answers the switch.
    bool setSoundEnabled(bool on);
    bool soundEnabled() const { return soundEnabled_; }
    // False after a failed start: no start is tried again.
    bool soundAvailable() const { return soundAvailable_; }
    // 2 while sound is enabled, 0 after it was disabled.
    int32_t soundState() const { return soundState_; }
    // Tests open devices their own way.
    void setOpener(Opener opener) { opener_ = std::move(opener); }

    // The option "soundQuality": 1 or 0 (3 until set).
    int32_t soundQuality = 3;
    // Sounds the device may play at once (a host's "Sound.numSounds" would set it).
    int32_t maxSounds = 16;

private:
    GPlayer& player_;
    GDSSoundDevice* device_ = nullptr;  // one reference held
    Opener opener_;
    bool soundEnabled_ = true;
    bool soundAvailable_ = true;
    int32_t soundState_ = 2;
};
