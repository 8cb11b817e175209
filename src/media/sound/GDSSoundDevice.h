#pragma once
// The browser's sound device over the DirectSound-shaped layer: the output format and speakers, the 3D
// listener, the list of emitters with voice allocation, one commit of 3D changes per frame, and the
// silencer thread that feeds streaming emitters every 30 ms. Each browser has its own device (and with it
// its own mixer): nothing is shared between sessions.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

#include "media/sound/GSoundDevice.h"
#include "platform/com/ComRef.h"
#include "platform/dsound/DSound.h"

class GDSSoundEmitter;

// Emitters hold their device and the list holds its emitters: the owner calls shutdown, which lets the
// list go, before its last release.
class GDSSoundDevice final : public GSoundDevice {
    RT_DECLARE_TYPE(GDSSoundDevice);

    GDSSoundDevice();
    ~GDSSoundDevice() override;

    void setQuality(int32_t level) { quality = level; }
    // "High Quality (WDM only)", "Light Quality (WDM only)", "No Virtualization", "<Default>", "No 3D";
    // false for other names.
    bool set3DAlgorithm(const std::wstring& name);
    void setPitchEnabled(bool on) { frequencyControl = on ? 1 : 0; }
    void setMaxActive(int32_t n) { maxActiveSounds = n; }
    bool isReady() const override { return static_cast<bool>(directSound_); }
    int32_t update() override;
    // Opens the output; false (and no DirectSound) on failure.
    bool init(HWND window);
    void shutdown() override;
    void releaseDirectSound();
    void setListener(const float position[3], const float direction[3], const float up[3], int32_t time);
    void setDopplerFactor(float factor);
    void setRolloffFactor(float factor);
    // False when the output refuses the value (outside DSBVOLUME_MIN to 0, DSBPAN_LEFT to DSBPAN_RIGHT).
    bool setVolume(int32_t volume);
    // Balance of the whole output.
    bool setPan(int32_t pan);
    bool playBackground(const wchar_t* url);
    // A new emitter (one reference to the caller), not yet in the list.
    GDSSoundEmitter* createEmitter();
    void dumpSoundList(const std::function<void(const std::string&)>& sink);
    void removeAllEmitters();
    void releaseAllBuffers();
    void releaseUnusedBuffers();
    void clearKeep();
    // Voice allocation: mutes what cannot be heard or has no voice; the number of candidates.
    int32_t prioritize();
    HRESULT createSecondaryBuffer(const DSBUFFERDESC& description, IDirectSoundBuffer** buffer) override;

    void addEmitter(GDSSoundEmitter* emitter);
    void removeEmitter(GDSSoundEmitter* emitter);
    // A copy over the samples of the file buffer kept under key (one reference), or null; files that many
    // sounds play are held once.
    IDirectSoundBuffer* sharedBuffer(const std::wstring& key);
    void keepShared(const std::wstring& key, IDirectSoundBuffer* buffer);
    // Starts the silencer once, for the first streaming emitter.
    void startSilencer();

    IDirectSound8* directSound() const { return directSound_.get(); }
    IDirectSound3DListener* listener() const { return listener_.get(); }
    bool has3D() const { return static_cast<bool>(listener_); }
    // Milliseconds of the device's clock; tests set their own.
    int64_t nowMs() const;
    void setClock(std::function<int64_t()> clock) { clock_ = std::move(clock); }
    std::recursive_mutex& listLock() { return listLock_; }

    int32_t quality = 3;
    int32_t commitPending = 0;
    int32_t listChanged = 0;
    int32_t activeCount = 0;
    uint32_t channelMask = 0;
    bool extensibleFormat = false;
    std::wstring info;

private:
    void silencerLoop();

    ComRef<IDirectSound8> directSound_;
    ComRef<IDirectSoundBuffer> primary_;
    ComRef<IDirectSound3DListener> listener_;
    GDSSoundEmitter* emitters_ = nullptr;
    GDSSoundEmitter* background_ = nullptr;
    std::recursive_mutex listLock_;
    std::function<int64_t()> clock_;
    std::unordered_map<std::wstring, ComRef<IDirectSoundBuffer>> shared_;

    std::thread silencer_;
    std::mutex silencerMutex_;
    std::condition_variable silencerWake_;
    bool stopSilencer_ = false;
    int32_t silencerPhase_ = 0;
};
