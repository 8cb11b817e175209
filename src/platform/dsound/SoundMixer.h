#pragma once
// One DirectSound device's mixer: an OpenAL loopback device with its own context, the listener, and the
// buffers that play on it. Every OpenAL call of the device's objects runs under the mixer's lock with the
// mixer's context current on the calling thread only, so devices in one process share no sound state.

#include <AL/al.h>
#include <AL/alc.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/dsound/DSound.h"

// A buffer as the mixer drives it; all three run under the mixer's lock.
class SoundVoice {
public:
    // Queues what the next frames output frames will play.
    virtual void feed(uint32_t frames) = 0;
    // Reads back where playback went after a render.
    virtual void settle() = 0;
    virtual void commitDeferred() = 0;
    // Applies listener-wide values (the roll-off factor) again.
    virtual void listenerChanged() = 0;

protected:
    ~SoundVoice() = default;
};

struct SoundListenerState {
    D3DVECTOR position{0.0f, 0.0f, 0.0f};
    D3DVECTOR velocity{0.0f, 0.0f, 0.0f};
    D3DVECTOR front{0.0f, 0.0f, 1.0f};
    D3DVECTOR top{0.0f, 1.0f, 0.0f};
    float distanceFactor = 1.0f;
    float dopplerFactor = 1.0f;
    float rolloffFactor = 1.0f;
};

// GetFormat of a buffer whose format is format: the size alone when out is null.
HRESULT soundCopyFormat(const WAVEFORMATEX& format, WAVEFORMATEX* out, uint32_t bytes, uint32_t* written);

// Gain of a volume in hundredths of a decibel; -10000 is silence.
float soundGainOf(int32_t volume);

class SoundMixer {
public:
    // Null when no loopback device or context can be made.
    static std::shared_ptr<SoundMixer> create();
    ~SoundMixer();
    SoundMixer(const SoundMixer&) = delete;
    SoundMixer& operator=(const SoundMixer&) = delete;

    std::recursive_mutex& mutex() { return mutex_; }

    // The mixer's context, current on this thread for the scope; take the lock first.
    class Current {
    public:
        explicit Current(SoundMixer& mixer);
        ~Current();
        Current(const Current&) = delete;
        Current& operator=(const Current&) = delete;

    private:
        ALCcontext* previous_;
    };

    // Lock held. DSERR_BADFORMAT for a layout the mixer cannot render.
    HRESULT setFormat(uint32_t rate, uint32_t channels);
    uint32_t rate() const { return rate_; }
    uint32_t channels() const { return channels_; }
    int32_t maxSends() const { return maxSends_; }

    void attach(SoundVoice* voice);
    void detach(SoundVoice* voice);
    // Counts buffer memory against the device's bound; false when it would pass it.
    bool reserveBytes(uint64_t bytes);
    void releaseBytes(uint64_t bytes);

    // Mixes frames frames; samples may be null to discard them.
    void render(uint32_t frames, int16_t* samples);
    void setRealTime(bool realTime);

    // Lock held.
    const SoundListenerState& listener() const { return listener_; }
    SoundListenerState& pendingListener() { return pending_; }
    void setListener(const SoundListenerState& state, bool deferred);
    void commitDeferred();
    void setMasterVolume(int32_t volume);
    // Balance of the whole mix, DSBPAN_LEFT to DSBPAN_RIGHT: the far side loses the pan in hundredths of a dB.
    void setMasterPan(int32_t pan) { masterPan_ = pan; }

private:
    SoundMixer() = default;
    bool open();
    void applyListener();
    void pace();
    void stopPacing(std::unique_lock<std::mutex>& hold);
    void applyMasterPan();

    ALCdevice* device_ = nullptr;
    ALCcontext* context_ = nullptr;
    std::atomic<uint32_t> rate_{44100};
    uint32_t channels_ = 2;
    int32_t maxSends_ = 1;
    uint64_t reservedBytes_ = 0;
    std::recursive_mutex mutex_;
    std::vector<SoundVoice*> voices_;
    std::vector<float> scratch_;
    SoundListenerState listener_;
    SoundListenerState pending_;
    bool listenerPending_ = false;
    int32_t masterPan_ = 0;

    std::mutex paceMutex_;
    std::condition_variable wake_;
    std::thread pacer_;
    bool stopping_ = false;
};
