#pragma once
// One sound of the DirectSound device: a file in a static buffer (kind 1), a stream written into a looping
// buffer (kind 2) or a buffer owned by a media stream (kind 3). It keeps the sound's place, range and
// volume, attenuates by distance itself (modes 0 and 2) or leaves that to the 3D buffer (mode 1), and
// resumes at the right place when voice allocation unmutes it. Volumes are hundredths of a decibel; z is
// negated on the way to DirectSound.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "media/sound/GSoundLoad.h"
#include "platform/com/ComRef.h"
#include "platform/dsound/DSound.h"

class GDSSoundDevice;

class GDSSoundEmitter {
public:
    enum Kind : int32_t { kNone = 0, kFile = 1, kStream = 2, kMediaStream = 3 };

    static constexpr uint32_t kMaxPendingBytes = 500000;

    explicit GDSSoundEmitter(GDSSoundDevice* device);
    GDSSoundEmitter(const GDSSoundEmitter&) = delete;
    GDSSoundEmitter& operator=(const GDSSoundEmitter&) = delete;

    uint32_t addRef() { return references_.fetch_add(1, std::memory_order_relaxed) + 1; }
    uint32_t release();

    void mute(bool on);
    double priorityKey() const { return priority * 0.5 + currentVolume; }
    bool hasBuffer() const { return buffer_ != nullptr; }
    void enable(bool on);
    void setRange(float minBack, float minFront, float maxBack, float maxFront, float intensity);
    void setIntensity(float x);
    // Kind 3: plays the buffer a media stream fills (the stream object is held).
    bool attachStream(IUnknown* stream, IDirectSoundBuffer* buffer, bool spatialize);
    bool openStream(int32_t sampleRate, int32_t channels, int32_t bits, double seconds, bool spatialize);
    // limit: the decoded bytes the world's budget can still take.
    bool openFile(const wchar_t* name, bool spatialize, size_t limit = kMaxDecodedSoundBytes);
    // playing, time and duration in seconds; the two further outputs -1 and 1.
    void getPlaybackInfo(bool* playing, double* time, double* duration, double* reserved, double* rate);
    void start(bool looping, double offsetSeconds);
    void stop();
    double getPitch();
    void setPitch(double x);
    void setLoop(bool on);
    void setPosition(float x, float y, float z);
    void setDirection(float x, float y, float z);
    void setVelocity(float x, float y, float z);
    // Radians; each becomes whole degrees of at most 360.
    void setConeAngles(float inside, float outside);
    void setConeOutsideVolume(float x);
    HRESULT setEffects(uint32_t count, const DSEFFECTDESC* effects, uint32_t* results);
    HRESULT getEffectObject(const GUID& effectClass, uint32_t index, REFIID iid, void** object);
    void releaseBuffers();
    HRESULT appendStreamData(double time, const uint8_t* data, uint32_t length);
    // Kind 2, by the device's silencer, under the list lock.
    void refill();
    void silence();
    // Distance attenuation by mode into currentVolume and the buffer.
    void attenuate();
    void refreshStatus();
    void refreshDistance();
    uint32_t queuedBytes();
    double queuedSeconds();
    bool getStreamTime(double* time);
    IDirectSoundBuffer* buffer() const { return buffer_; }
    // The buffer shares the samples of a file another emitter of the device opened first.
    bool sharesSamples() const { return sharesSamples_; }
    uint32_t pendingBytes() const { return pendingUsed_; }

    // The mode of a distance model name: "DIRECTSOUND3D" (any case) the 3D buffer's own model, 1; "DEFAULT"
    // 0; anything else 2.
    static int32_t modeOfDistanceModel(const wchar_t* name);

    Kind kind = kNone;
    int32_t mode = 0;
    uint32_t extraFlags = 0;
    D3DVECTOR position{0.0f, 0.0f, 2.0f};
    D3DVECTOR direction{0.0f, 0.0f, -1.0f};
    D3DVECTOR velocity{0.0f, 0.0f, 0.0f};
    double pitch = 1.0;
    int32_t error = 0;
    bool enabled = true;
    int64_t startTime = 0;
    bool muted = false;
    float priority = 1.0f;
    float intensity = 1.0f;
    int32_t keep = 0;
    std::wstring name;
    WAVEFORMATEX format{};
    int64_t durationMs = 1;
    uint32_t bytesPerSecond = 0;
    uint32_t bufferSize = 0;
    bool has3DBuffer = false;
    double distanceSquared = 0.0;
    double maxDistanceSquared = 2500.0;
    int32_t volume = 0;
    int32_t currentVolume = 0;
    float minDistance = 5.0f;
    float maxDistance = 50.0f;
    float inverseRange = 1.0f / 45.0f;
    int32_t farVolume = -3000;
    int32_t coneInside = 360;
    int32_t coneOutside = 360;
    int32_t coneOutsideVolume = 0;
    bool loop = false;
    uint32_t status = 0;

private:
    friend class GDSSoundDevice;
    ~GDSSoundEmitter();

    void setBuffer(IDirectSoundBuffer* buffer);
    void finishOpen(bool spatialize);
    uint32_t bufferFlags(bool spatialize) const;
    void setBufferVolume(int32_t value);
    bool catchUp(uint32_t writeCursor);
    int64_t now() const;

    std::atomic<uint32_t> references_{1};
    GDSSoundDevice* device_;
    std::recursive_mutex lock_;
    IDirectSoundBuffer* buffer_ = nullptr;
    ComRef<IDirectSoundBuffer8> buffer8_;
    ComRef<IDirectSound3DBuffer> buffer3D_;
    ComRef<IUnknown> mediaStream_;
    GDSSoundEmitter* next_ = nullptr;
    bool listed_ = false;
    bool sharesSamples_ = false;

    // Streaming.
    uint32_t writePosition_ = 0;
    uint32_t lastWriteCursor_ = 0;
    int64_t lastWriteTime_ = 0;
    bool writeValid_ = false;
    double dataEndTime_ = 0.0;
    uint32_t lastSilencedCursor_ = 0;
    std::vector<uint8_t> pending_;
    uint32_t pendingUsed_ = 0;
    double pendingEndTime_ = 0.0;
    bool nothingWritten_ = true;
    double secondsPerByte_ = 0.0;
    uint32_t queued_ = 0;
};
