#pragma once
// The abstract sound device: the settings and listener state the DirectSound device and its emitters read,
// and the slots the device fills in. A device belongs to one browser; nothing here is shared.

#include <atomic>
#include <cstdint>

#include "base/RTRoot.h"
#include "platform/dsound/DSound.h"

class GSoundDevice : public RTRoot {
    RT_DECLARE_TYPE(GSoundDevice);

    GSoundDevice() = default;
    ~GSoundDevice() override = default;
    GSoundDevice(const GSoundDevice&) = delete;
    GSoundDevice& operator=(const GSoundDevice&) = delete;

    // Interlocked; the last release deletes the device.
    uint32_t addRef() { return references_.fetch_add(1, std::memory_order_relaxed) + 1; }
    uint32_t release();

    virtual void setFrequencyControl(int32_t on) { frequencyControl = on; }
    virtual void setBufferFlags(uint32_t bits) { bufferFlags |= bits; }
    virtual void clearBufferFlags(uint32_t bits) { bufferFlags &= ~bits; }
    // The listener values handed to DirectSound were committed: clears the flag; 0.
    virtual int32_t commitDone();
    virtual void reserved1() {}
    virtual void reserved2() {}

    // The device's slots.
    virtual bool isReady() const = 0;
    virtual int32_t update() = 0;
    virtual void shutdown() = 0;
    // A secondary buffer of the device for description (one reference to the caller), or a failure.
    virtual HRESULT createSecondaryBuffer(const DSBUFFERDESC& description, IDirectSoundBuffer** buffer) = 0;

    int32_t sound3D = 1;
    int32_t frequencyControl = 1;
    uint32_t bufferFlags = 0;
    int32_t muteInaudible = 1;
    int32_t listenerChanged = 0;
    int32_t updatePending = 0;
    float listenerPosition[3] = {0.0f, 0.0f, 2.0f};
    float listenerFront[3] = {0.0f, 0.0f, -1.0f};
    float listenerTop[3] = {0.0f, 1.0f, 0.0f};
    int32_t lastListenerTime = 0;
    int32_t maxActiveSounds = 8;
    int32_t max3DBuffers = 0;
    int32_t channels = -1;
    int32_t sampleRate = -1;
    int32_t bitsPerSample = -1;
    GUID algorithm{};
    int32_t speakerConfig = -1;
    int32_t speakerGeometry = -1;
    int32_t value1 = 0;
    int32_t value2 = 0;
    wchar_t description[128] = {};

private:
    std::atomic<uint32_t> references_{1};
};
