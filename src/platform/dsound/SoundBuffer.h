#pragma once
// A secondary buffer: the bytes callers lock and write, played by an OpenAL source that is fed from them
// block by block as the mixer renders, so writes ahead of the write cursor are heard as they are in
// DirectSound. A source is held only while the buffer plays.

#include <AL/al.h>

#include <deque>
#include <memory>
#include <vector>

#include "platform/com/ComObject.h"
#include "platform/com/ComRef.h"
#include "platform/dsound/DSound.h"
#include "platform/dsound/SoundMixer.h"

class SoundEffect;

// The layer's own buffers answer it with their IDirectSoundBuffer8.
extern const IID kSoundBufferSelf;

class SoundBuffer final : public IDirectSoundBuffer8, public IDirectSound3DBuffer, private SoundVoice {
public:
    // A new buffer for a checked description (one reference), or null with the failure in result.
    static SoundBuffer* create(const std::shared_ptr<SoundMixer>& mixer, const DSBUFFERDESC& description,
                               HRESULT& result);
    // A buffer over the same sample memory with settings of its own (one reference), or null.
    SoundBuffer* duplicate(HRESULT& result);
    const SoundMixer* mixer() const { return mixer_.get(); }

    HRESULT QueryInterface(REFIID iid, void** object) override;
    uint32_t AddRef() override { return refs_.add(); }
    uint32_t Release() override;

    HRESULT GetCaps(DSBCAPS* caps) override;
    HRESULT GetCurrentPosition(uint32_t* play, uint32_t* write) override;
    HRESULT GetFormat(WAVEFORMATEX* format, uint32_t bytes, uint32_t* written) override;
    HRESULT GetVolume(int32_t* volume) override;
    HRESULT GetPan(int32_t* pan) override;
    HRESULT GetFrequency(uint32_t* frequency) override;
    HRESULT GetStatus(uint32_t* status) override;
    HRESULT Initialize(IDirectSound8*, const DSBUFFERDESC*) override { return DSERR_ALLOCATED; }
    HRESULT Lock(uint32_t offset, uint32_t bytes, void** first, uint32_t* firstBytes, void** second,
                 uint32_t* secondBytes, uint32_t flags) override;
    HRESULT Play(uint32_t reserved, uint32_t priority, uint32_t flags) override;
    HRESULT SetCurrentPosition(uint32_t position) override;
    HRESULT SetFormat(const WAVEFORMATEX*) override { return DSERR_INVALIDCALL; }
    HRESULT SetVolume(int32_t volume) override;
    HRESULT SetPan(int32_t pan) override;
    HRESULT SetFrequency(uint32_t frequency) override;
    HRESULT Stop() override;
    HRESULT Unlock(void* first, uint32_t firstBytes, void* second, uint32_t secondBytes) override;
    HRESULT Restore() override { return S_OK; }
    HRESULT SetFX(uint32_t count, const DSEFFECTDESC* effects, uint32_t* results) override;
    HRESULT AcquireResources(uint32_t flags, uint32_t count, uint32_t* results) override;
    HRESULT GetObjectInPath(const GUID& object, uint32_t index, REFIID iid, void** result) override;

    HRESULT GetConeAngles(uint32_t* inside, uint32_t* outside) override;
    HRESULT GetConeOrientation(D3DVECTOR* orientation) override;
    HRESULT GetConeOutsideVolume(int32_t* volume) override;
    HRESULT GetMaxDistance(float* distance) override;
    HRESULT GetMinDistance(float* distance) override;
    HRESULT GetMode(uint32_t* mode) override;
    HRESULT GetPosition(D3DVECTOR* position) override;
    HRESULT GetVelocity(D3DVECTOR* velocity) override;
    HRESULT SetConeAngles(uint32_t inside, uint32_t outside, uint32_t apply) override;
    HRESULT SetConeOrientation(float x, float y, float z, uint32_t apply) override;
    HRESULT SetConeOutsideVolume(int32_t volume, uint32_t apply) override;
    HRESULT SetMaxDistance(float distance, uint32_t apply) override;
    HRESULT SetMinDistance(float distance, uint32_t apply) override;
    HRESULT SetMode(uint32_t mode, uint32_t apply) override;
    HRESULT SetPosition(float x, float y, float z, uint32_t apply) override;
    HRESULT SetVelocity(float x, float y, float z, uint32_t apply) override;

private:
    struct Params3D {
        D3DVECTOR position{0.0f, 0.0f, 0.0f};
        D3DVECTOR velocity{0.0f, 0.0f, 0.0f};
        D3DVECTOR coneOrientation{0.0f, 0.0f, 1.0f};
        uint32_t coneInside = DS3D_DEFAULTCONEANGLE;
        uint32_t coneOutside = DS3D_DEFAULTCONEANGLE;
        int32_t coneOutsideVolume = 0;
        float minDistance = DS3D_DEFAULTMINDISTANCE;
        float maxDistance = DS3D_DEFAULTMAXDISTANCE;
        uint32_t mode = DS3DMODE_NORMAL;
    };
    struct Chunk {
        ALuint id;
        uint32_t start;
        uint32_t frames;
    };

    // Sample memory, shared by a buffer and its duplicates; its bytes count against the mixer's bound.
    struct Samples {
        std::vector<uint8_t> bytes;
        std::shared_ptr<SoundMixer> mixer;
        ~Samples() { mixer->releaseBytes(bytes.size()); }
    };

    SoundBuffer(std::shared_ptr<SoundMixer> mixer, const DSBUFFERDESC& description);
    SoundBuffer(const SoundBuffer& original);
    ~SoundBuffer();

    void feed(uint32_t frames) override;
    void settle() override;
    void commitDeferred() override;
    void listenerChanged() override;

    // Lock held for all below.
    template <class Change>
    HRESULT change3D(uint32_t apply, Change change);
    bool acquireSource();
    void releaseSource();
    void unqueueProcessed();
    void applySource();
    float currentGain() const;
    uint32_t size() const { return static_cast<uint32_t>(samples_->bytes.size()); }
    uint8_t* data() const { return samples_->bytes.data(); }

    ComCount refs_;
    std::shared_ptr<SoundMixer> mixer_;
    uint32_t flags_;
    WAVEFORMATEX format_{};
    std::shared_ptr<Samples> samples_;
    int32_t volume_ = 0;
    int32_t pan_ = 0;
    uint32_t frequency_ = 0;
    bool playing_ = false;
    bool looping_ = false;
    bool endQueued_ = false;
    uint32_t play_ = 0;
    uint32_t feed_ = 0;
    ALuint source_ = 0;
    std::deque<Chunk> queue_;
    Params3D params_;
    Params3D pending_;
    bool pending3D_ = false;
    std::vector<ComRef<IUnknown>> effectRefs_;
    std::vector<SoundEffect*> effects_;
};
