#include <algorithm>
#include <cmath>
#include <mutex>
#include <new>

#include "platform/com/ComObject.h"
#include "platform/com/ComRef.h"
#include "platform/dsound/DSound.h"
#include "platform/dsound/SoundBuffer.h"
#include "platform/dsound/SoundMixer.h"

namespace {

bool finite(float x, float y, float z) { return std::isfinite(x) && std::isfinite(y) && std::isfinite(z); }

// The primary buffer: the mix's format and volume, and the 3D listener.
class PrimaryBuffer final : public IDirectSoundBuffer, public IDirectSound3DListener {
public:
    PrimaryBuffer(std::shared_ptr<SoundMixer> mixer, uint32_t flags) : mixer_(std::move(mixer)), flags_(flags) {}

    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        if (object == nullptr)
            return E_POINTER;
        *object = nullptr;
        if (iid == IID_IUnknown || iid == IID_IDirectSoundBuffer)
            return comHandOut(static_cast<IDirectSoundBuffer*>(this), object);
        if (iid == IID_IDirectSound3DListener && (flags_ & DSBCAPS_CTRL3D) != 0)
            return comHandOut(static_cast<IDirectSound3DListener*>(this), object);
        return E_NOINTERFACE;
    }
    COM_REFERENCE_COUNT();

    HRESULT GetCaps(DSBCAPS* caps) override
    {
        if (caps == nullptr)
            return E_POINTER;
        caps->dwFlags = flags_ | DSBCAPS_LOCSOFTWARE;
        caps->dwBufferBytes = mixer_->rate() * blockAlign() / 10;
        caps->dwUnlockTransferRate = 0;
        caps->dwPlayCpuOverhead = 0;
        return S_OK;
    }
    HRESULT GetCurrentPosition(uint32_t* play, uint32_t* write) override
    {
        if (play != nullptr)
            *play = 0;
        if (write != nullptr)
            *write = 0;
        return S_OK;
    }
    HRESULT GetFormat(WAVEFORMATEX* format, uint32_t bytes, uint32_t* written) override
    {
        std::lock_guard<std::recursive_mutex> hold(mixer_->mutex());
        WAVEFORMATEX mix{};
        mix.wFormatTag = WAVE_FORMAT_PCM;
        mix.nChannels = static_cast<uint16_t>(mixer_->channels());
        mix.nSamplesPerSec = mixer_->rate();
        mix.wBitsPerSample = bits_;
        mix.nBlockAlign = static_cast<uint16_t>(blockAlign());
        mix.nAvgBytesPerSec = mix.nSamplesPerSec * mix.nBlockAlign;
        return soundCopyFormat(mix, format, bytes, written);
    }
    HRESULT GetVolume(int32_t* volume) override
    {
        if (volume == nullptr)
            return E_POINTER;
        *volume = volume_;
        return S_OK;
    }
    HRESULT GetPan(int32_t* pan) override
    {
        if (pan == nullptr)
            return E_POINTER;
        *pan = pan_;
        return S_OK;
    }
    HRESULT GetFrequency(uint32_t*) override { return DSERR_CONTROLUNAVAIL; }
    HRESULT GetStatus(uint32_t* status) override
    {
        if (status == nullptr)
            return E_POINTER;
        *status = DSBSTATUS_PLAYING | DSBSTATUS_LOOPING;
        return S_OK;
    }
    HRESULT Initialize(IDirectSound8*, const DSBUFFERDESC*) override { return DSERR_ALLOCATED; }
    HRESULT Lock(uint32_t, uint32_t, void**, uint32_t*, void**, uint32_t*, uint32_t) override
    {
        return DSERR_PRIOLEVELNEEDED;
    }
    HRESULT Play(uint32_t, uint32_t, uint32_t flags) override
    {
        return (flags & DSBPLAY_LOOPING) != 0 ? S_OK : DSERR_INVALIDPARAM;
    }
    HRESULT SetCurrentPosition(uint32_t) override { return DSERR_INVALIDCALL; }
    HRESULT SetFormat(const WAVEFORMATEX* format) override
    {
        if (format == nullptr)
            return E_POINTER;
        if ((format->wFormatTag != WAVE_FORMAT_PCM && format->wFormatTag != WAVE_FORMAT_EXTENSIBLE) ||
            (format->wFormatTag == WAVE_FORMAT_EXTENSIBLE && format->cbSize < 22) ||
            (format->wBitsPerSample != 8 && format->wBitsPerSample != 16) ||
            format->nBlockAlign != format->nChannels * format->wBitsPerSample / 8)
            return DSERR_BADFORMAT;
        std::lock_guard<std::recursive_mutex> hold(mixer_->mutex());
        const HRESULT hr = mixer_->setFormat(format->nSamplesPerSec, format->nChannels);
        if (SUCCEEDED(hr))
            bits_ = format->wBitsPerSample;
        return hr;
    }
    HRESULT SetVolume(int32_t volume) override
    {
        if ((flags_ & DSBCAPS_CTRLVOLUME) == 0)
            return DSERR_CONTROLUNAVAIL;
        if (volume < DSBVOLUME_MIN || volume > DSBVOLUME_MAX)
            return DSERR_INVALIDPARAM;
        std::lock_guard<std::recursive_mutex> hold(mixer_->mutex());
        volume_ = volume;
        mixer_->setMasterVolume(volume);
        return S_OK;
    }
    HRESULT SetPan(int32_t pan) override
    {
        if ((flags_ & DSBCAPS_CTRLPAN) == 0)
            return DSERR_CONTROLUNAVAIL;
        if (pan < DSBPAN_LEFT || pan > DSBPAN_RIGHT)
            return DSERR_INVALIDPARAM;
        std::lock_guard<std::recursive_mutex> hold(mixer_->mutex());
        pan_ = pan;
        mixer_->setMasterPan(pan);
        return S_OK;
    }
    HRESULT SetFrequency(uint32_t) override { return DSERR_CONTROLUNAVAIL; }
    HRESULT Stop() override { return S_OK; }
    HRESULT Unlock(void*, uint32_t, void*, uint32_t) override { return DSERR_INVALIDCALL; }
    HRESULT Restore() override { return S_OK; }

    HRESULT GetDistanceFactor(float* factor) override { return get(factor, &SoundListenerState::distanceFactor); }
    HRESULT GetDopplerFactor(float* factor) override { return get(factor, &SoundListenerState::dopplerFactor); }
    HRESULT GetRolloffFactor(float* factor) override { return get(factor, &SoundListenerState::rolloffFactor); }
    HRESULT GetPosition(D3DVECTOR* position) override { return get(position, &SoundListenerState::position); }
    HRESULT GetVelocity(D3DVECTOR* velocity) override { return get(velocity, &SoundListenerState::velocity); }
    HRESULT GetOrientation(D3DVECTOR* front, D3DVECTOR* top) override
    {
        if (front == nullptr || top == nullptr)
            return E_POINTER;
        std::lock_guard<std::recursive_mutex> hold(mixer_->mutex());
        *front = mixer_->listener().front;
        *top = mixer_->listener().top;
        return S_OK;
    }
    HRESULT SetDistanceFactor(float factor, uint32_t apply) override
    {
        if (!(factor > 0.0f) || !std::isfinite(factor))
            return DSERR_INVALIDPARAM;
        return change(apply, [&](SoundListenerState& s) { s.distanceFactor = factor; });
    }
    HRESULT SetDopplerFactor(float factor, uint32_t apply) override
    {
        if (!(factor >= 0.0f && factor <= 10.0f))
            return DSERR_INVALIDPARAM;
        return change(apply, [&](SoundListenerState& s) { s.dopplerFactor = factor; });
    }
    HRESULT SetRolloffFactor(float factor, uint32_t apply) override
    {
        if (!(factor >= 0.0f && factor <= 10.0f))
            return DSERR_INVALIDPARAM;
        return change(apply, [&](SoundListenerState& s) { s.rolloffFactor = factor; });
    }
    HRESULT SetOrientation(float fx, float fy, float fz, float tx, float ty, float tz, uint32_t apply) override
    {
        if (!finite(fx, fy, fz) || !finite(tx, ty, tz))
            return DSERR_INVALIDPARAM;
        return change(apply, [&](SoundListenerState& s) {
            s.front = {fx, fy, fz};
            s.top = {tx, ty, tz};
        });
    }
    HRESULT SetPosition(float x, float y, float z, uint32_t apply) override
    {
        if (!finite(x, y, z))
            return DSERR_INVALIDPARAM;
        return change(apply, [&](SoundListenerState& s) { s.position = {x, y, z}; });
    }
    HRESULT SetVelocity(float x, float y, float z, uint32_t apply) override
    {
        if (!finite(x, y, z))
            return DSERR_INVALIDPARAM;
        return change(apply, [&](SoundListenerState& s) { s.velocity = {x, y, z}; });
    }
    HRESULT CommitDeferredSettings() override
    {
        std::lock_guard<std::recursive_mutex> hold(mixer_->mutex());
        mixer_->commitDeferred();
        return S_OK;
    }

private:
    ~PrimaryBuffer() = default;

    uint32_t blockAlign() const { return mixer_->channels() * bits_ / 8; }

    template <class T>
    HRESULT get(T* out, T SoundListenerState::*member)
    {
        if (out == nullptr)
            return E_POINTER;
        std::lock_guard<std::recursive_mutex> hold(mixer_->mutex());
        *out = mixer_->listener().*member;
        return S_OK;
    }
    template <class Change>
    HRESULT change(uint32_t apply, Change edit)
    {
        if (apply != DS3D_IMMEDIATE && apply != DS3D_DEFERRED)
            return DSERR_INVALIDPARAM;
        std::lock_guard<std::recursive_mutex> hold(mixer_->mutex());
        SoundListenerState state = mixer_->pendingListener();
        edit(state);
        mixer_->setListener(state, apply == DS3D_DEFERRED);
        return S_OK;
    }

    std::shared_ptr<SoundMixer> mixer_;
    uint32_t flags_;
    uint16_t bits_ = 16;
    int32_t volume_ = 0;
    int32_t pan_ = 0;
};

class DirectSoundDevice final : public IDirectSound8, public IDirectSoundLoopback {
public:
    explicit DirectSoundDevice(std::shared_ptr<SoundMixer> mixer) : mixer_(std::move(mixer)) {}

    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        if (object == nullptr)
            return E_POINTER;
        *object = nullptr;
        if (iid == IID_IUnknown || iid == IID_IDirectSound8)
            return comHandOut(static_cast<IDirectSound8*>(this), object);
        if (iid == IID_IDirectSoundLoopback)
            return comHandOut(static_cast<IDirectSoundLoopback*>(this), object);
        return E_NOINTERFACE;
    }
    COM_REFERENCE_COUNT();

    HRESULT CreateSoundBuffer(const DSBUFFERDESC* description, IDirectSoundBuffer** buffer, IUnknown* outer) override
    {
        if (buffer == nullptr || description == nullptr)
            return E_POINTER;
        *buffer = nullptr;
        if (outer != nullptr || (description->dwSize != kDSBufferDescSize && description->dwSize != kDSBufferDesc1Size))
            return DSERR_INVALIDPARAM;
        if (level_ == 0)
            return DSERR_PRIOLEVELNEEDED;
        if ((description->dwFlags & DSBCAPS_PRIMARYBUFFER) != 0) {
            if (description->dwBufferBytes != 0 || description->lpwfxFormat != nullptr ||
                (description->dwFlags & (DSBCAPS_CTRLFX | DSBCAPS_CTRLFREQUENCY)) != 0)
                return DSERR_INVALIDPARAM;
            auto* primary = new (std::nothrow) PrimaryBuffer(mixer_, description->dwFlags);
            if (primary == nullptr)
                return E_OUTOFMEMORY;
            *buffer = primary;
            return S_OK;
        }
        DSBUFFERDESC own = *description;
        if (own.dwSize == kDSBufferDesc1Size)
            own.guid3DAlgorithm = GUID{};
        HRESULT hr = S_OK;
        SoundBuffer* made = SoundBuffer::create(mixer_, own, hr);
        *buffer = made;
        return hr;
    }
    HRESULT GetCaps(DSCAPS* caps) override
    {
        if (caps == nullptr)
            return E_POINTER;
        *caps = DSCAPS{};
        caps->dwFlags = DSCAPS_PRIMARYMONO | DSCAPS_PRIMARYSTEREO | DSCAPS_PRIMARY8BIT | DSCAPS_PRIMARY16BIT |
                        DSCAPS_CONTINUOUSRATE | DSCAPS_SECONDARYMONO | DSCAPS_SECONDARYSTEREO |
                        DSCAPS_SECONDARY8BIT | DSCAPS_SECONDARY16BIT;
        caps->dwMinSecondarySampleRate = DSBFREQUENCY_MIN;
        caps->dwMaxSecondarySampleRate = DSBFREQUENCY_MAX;
        caps->dwPrimaryBuffers = 1;
        return S_OK;
    }
    // The copy shares the original's samples and starts with its settings, stopped at position 0.
    HRESULT DuplicateSoundBuffer(IDirectSoundBuffer* original, IDirectSoundBuffer** duplicate) override
    {
        if (duplicate == nullptr || original == nullptr)
            return E_POINTER;
        *duplicate = nullptr;
        ComRef<IDirectSoundBuffer8> own = comQuery<IDirectSoundBuffer8>(original, kSoundBufferSelf);
        auto* buffer = static_cast<SoundBuffer*>(own.get());
        if (buffer == nullptr || buffer->mixer() != mixer_.get())
            return DSERR_INVALIDPARAM;
        HRESULT hr = S_OK;
        *duplicate = buffer->duplicate(hr);
        return hr;
    }
    HRESULT SetCooperativeLevel(HWND, uint32_t level) override
    {
        if (level < DSSCL_NORMAL || level > DSSCL_WRITEPRIMARY)
            return DSERR_INVALIDPARAM;
        level_ = level;
        return S_OK;
    }
    HRESULT Compact() override { return S_OK; }
    HRESULT GetSpeakerConfig(uint32_t* config) override
    {
        if (config == nullptr)
            return E_POINTER;
        *config = speakers_;
        return S_OK;
    }
    HRESULT SetSpeakerConfig(uint32_t config) override
    {
        const uint32_t kind = config & 0xFF;
        if (kind < DSSPEAKER_HEADPHONE || kind > DSSPEAKER_7POINT1 || (config & 0xFF00FF00u) != 0)
            return DSERR_INVALIDPARAM;
        speakers_ = config;
        return S_OK;
    }
    HRESULT Initialize(const GUID*) override { return DSERR_ALLOCATED; }
    HRESULT VerifyCertification(uint32_t* certified) override
    {
        if (certified == nullptr)
            return E_POINTER;
        *certified = 0;
        return S_OK;
    }

    HRESULT SetPacing(bool realTime) override
    {
        mixer_->setRealTime(realTime);
        return S_OK;
    }
    HRESULT Render(uint32_t frames, int16_t* samples) override
    {
        mixer_->render(frames, samples);
        return S_OK;
    }
    HRESULT GetMixFormat(uint32_t* rate, uint32_t* channels) override
    {
        std::lock_guard<std::recursive_mutex> hold(mixer_->mutex());
        if (rate != nullptr)
            *rate = mixer_->rate();
        if (channels != nullptr)
            *channels = mixer_->channels();
        return S_OK;
    }

private:
    ~DirectSoundDevice() = default;

    std::shared_ptr<SoundMixer> mixer_;
    uint32_t level_ = 0;
    uint32_t speakers_ = DSSPEAKER_STEREO | (DSSPEAKER_GEOMETRY_WIDE << 16);
};

}  // namespace

HRESULT DirectSoundCreate8(const GUID* device, IDirectSound8** result, IUnknown* outer)
{
    if (result == nullptr)
        return E_POINTER;
    *result = nullptr;
    if (outer != nullptr || (device != nullptr && !(*device == GUID{})))
        return DSERR_INVALIDPARAM;
    std::shared_ptr<SoundMixer> mixer = SoundMixer::create();
    if (!mixer)
        return DSERR_NODRIVER;
    auto* made = new (std::nothrow) DirectSoundDevice(std::move(mixer));
    if (made == nullptr)
        return E_OUTOFMEMORY;
    *result = made;
    return S_OK;
}
