#include "platform/dsound/SoundBuffer.h"

#include "platform/dsound/OpenAlApi.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "platform/dsound/SoundEffects.h"

namespace {

// Frames queued beyond what the next render needs, so the resampler never runs dry inside a render.
constexpr uint32_t kFeedMargin = 256;
constexpr double kPi = 3.14159265358979323846;

ALenum alFormatOf(const WAVEFORMATEX& format)
{
    if (format.nChannels == 1)
        return format.wBitsPerSample == 8 ? AL_FORMAT_MONO8 : AL_FORMAT_MONO16;
    return format.wBitsPerSample == 8 ? AL_FORMAT_STEREO8 : AL_FORMAT_STEREO16;
}

}  // namespace

// Answered only by the layer's own buffers, so a duplicate is made only of one of them.
const IID kSoundBufferSelf = {0x6A31D500, 0x2C4B, 0x4E7A, {0x9B, 0x15, 0x53, 0x4F, 0x55, 0x4E, 0x44, 0x80}};

namespace {

bool validVolume(int32_t volume) { return volume >= DSBVOLUME_MIN && volume <= DSBVOLUME_MAX; }

}  // namespace

SoundBuffer* SoundBuffer::create(const std::shared_ptr<SoundMixer>& mixer, const DSBUFFERDESC& description,
                                 HRESULT& result)
{
    const WAVEFORMATEX* format = description.lpwfxFormat;
    if (format == nullptr || description.dwBufferBytes < DSBSIZE_MIN || description.dwBufferBytes > DSBSIZE_MAX) {
        result = DSERR_INVALIDPARAM;
        return nullptr;
    }
    if ((format->wFormatTag != WAVE_FORMAT_PCM && format->wFormatTag != WAVE_FORMAT_EXTENSIBLE) ||
        format->nChannels < 1 || format->nChannels > 2 ||
        (format->wBitsPerSample != 8 && format->wBitsPerSample != 16) ||
        format->nBlockAlign != format->nChannels * format->wBitsPerSample / 8 ||
        format->nSamplesPerSec < DSBFREQUENCY_MIN || format->nSamplesPerSec > DSBFREQUENCY_MAX) {
        result = DSERR_BADFORMAT;
        return nullptr;
    }
    // 3D sound places one channel.
    if ((description.dwFlags & DSBCAPS_CTRL3D) != 0 && format->nChannels != 1) {
        result = DSERR_INVALIDPARAM;
        return nullptr;
    }
    if ((description.dwFlags & DSBCAPS_LOCHARDWARE) != 0) {
        result = DSERR_CONTROLUNAVAIL;
        return nullptr;
    }
    const uint32_t bytes = description.dwBufferBytes - description.dwBufferBytes % format->nBlockAlign;
    if (bytes == 0 || !mixer->reserveBytes(bytes)) {
        result = bytes == 0 ? DSERR_INVALIDPARAM : E_OUTOFMEMORY;
        return nullptr;
    }
    DSBUFFERDESC own = description;
    own.dwBufferBytes = bytes;
    auto* buffer = new (std::nothrow) SoundBuffer(mixer, own);
    if (buffer == nullptr || !buffer->samples_ || buffer->size() != bytes) {
        if (buffer == nullptr || !buffer->samples_)
            mixer->releaseBytes(bytes);
        delete buffer;
        result = E_OUTOFMEMORY;
        return nullptr;
    }
    mixer->attach(buffer);
    result = S_OK;
    return buffer;
}

SoundBuffer::SoundBuffer(std::shared_ptr<SoundMixer> mixer, const DSBUFFERDESC& description)
    : mixer_(std::move(mixer)), flags_(description.dwFlags | DSBCAPS_LOCSOFTWARE)
{
    format_ = *description.lpwfxFormat;
    format_.wFormatTag = WAVE_FORMAT_PCM;
    format_.cbSize = 0;
    format_.nAvgBytesPerSec = format_.nSamplesPerSec * format_.nBlockAlign;
    try {
        samples_ = std::make_shared<Samples>();
        samples_->mixer = mixer_;
        samples_->bytes.assign(description.dwBufferBytes, format_.wBitsPerSample == 8 ? 0x80 : 0);
    } catch (const std::bad_alloc&) {
        samples_.reset();
    }
}

SoundBuffer::SoundBuffer(const SoundBuffer& original)
    : IDirectSoundBuffer8(), IDirectSound3DBuffer(), SoundVoice(), mixer_(original.mixer_), flags_(original.flags_),
      format_(original.format_), samples_(original.samples_), volume_(original.volume_), pan_(original.pan_),
      frequency_(original.frequency_), params_(original.params_), pending_(original.pending_)
{
}

SoundBuffer* SoundBuffer::duplicate(HRESULT& result)
{
    // Effects belong to one chain: a buffer with effect control is not shared.
    if ((flags_ & DSBCAPS_CTRLFX) != 0) {
        result = DSERR_INVALIDCALL;
        return nullptr;
    }
    std::lock_guard<std::recursive_mutex> hold(mixer_->mutex());
    auto* copy = new (std::nothrow) SoundBuffer(*this);
    if (copy == nullptr) {
        result = E_OUTOFMEMORY;
        return nullptr;
    }
    mixer_->attach(copy);
    result = S_OK;
    return copy;
}

SoundBuffer::~SoundBuffer()
{
    {
        std::lock_guard<std::recursive_mutex> hold(mixer_->mutex());
        SoundMixer::Current current(*mixer_);
        releaseSource();
        effects_.clear();
        effectRefs_.clear();
    }
    mixer_->detach(this);
}

uint32_t SoundBuffer::Release()
{
    const uint32_t left = refs_.release();
    if (left == 0)
        delete this;
    return left;
}

HRESULT SoundBuffer::QueryInterface(REFIID iid, void** object)
{
    if (object == nullptr)
        return E_POINTER;
    *object = nullptr;
    if (iid == IID_IUnknown || iid == IID_IDirectSoundBuffer || iid == IID_IDirectSoundBuffer8)
        return comHandOut(static_cast<IDirectSoundBuffer8*>(this), object);
    if (iid == IID_IDirectSound3DBuffer && (flags_ & DSBCAPS_CTRL3D) != 0)
        return comHandOut(static_cast<IDirectSound3DBuffer*>(this), object);
    if (iid == kSoundBufferSelf)
        return comHandOut(static_cast<IDirectSoundBuffer8*>(this), object);
    return E_NOINTERFACE;
}

HRESULT SoundBuffer::GetCaps(DSBCAPS* caps)
{
    if (caps == nullptr)
        return E_POINTER;
    caps->dwFlags = flags_;
    caps->dwBufferBytes = size();
    caps->dwUnlockTransferRate = 0;
    caps->dwPlayCpuOverhead = 0;
    return S_OK;
}

HRESULT SoundBuffer::GetCurrentPosition(uint32_t* play, uint32_t* write)
{
    std::lock_guard<std::recursive_mutex> hold(mixer_->mutex());
    if (play != nullptr)
        *play = play_;
    if (write != nullptr)
        *write = playing_ ? feed_ % size() : play_;
    return S_OK;
}

HRESULT SoundBuffer::GetFormat(WAVEFORMATEX* format, uint32_t bytes, uint32_t* written)
{
    return soundCopyFormat(format_, format, bytes, written);
}

HRESULT SoundBuffer::GetVolume(int32_t* volume)
{
    if (volume == nullptr)
        return E_POINTER;
    if ((flags_ & DSBCAPS_CTRLVOLUME) == 0)
        return DSERR_CONTROLUNAVAIL;
    std::lock_guard<std::recursive_mutex> hold(mixer_->mutex());
    *volume = volume_;
    return S_OK;
}

HRESULT SoundBuffer::GetPan(int32_t* pan)
{
    if (pan == nullptr)
        return E_POINTER;
    if ((flags_ & DSBCAPS_CTRLPAN) == 0)
        return DSERR_CONTROLUNAVAIL;
    std::lock_guard<std::recursive_mutex> hold(mixer_->mutex());
    *pan = pan_;
    return S_OK;
}

HRESULT SoundBuffer::GetFrequency(uint32_t* frequency)
{
    if (frequency == nullptr)
        return E_POINTER;
    if ((flags_ & DSBCAPS_CTRLFREQUENCY) == 0)
        return DSERR_CONTROLUNAVAIL;
    std::lock_guard<std::recursive_mutex> hold(mixer_->mutex());
    *frequency = frequency_ != 0 ? frequency_ : format_.nSamplesPerSec;
    return S_OK;
}

HRESULT SoundBuffer::GetStatus(uint32_t* status)
{
    if (status == nullptr)
        return E_POINTER;
    std::lock_guard<std::recursive_mutex> hold(mixer_->mutex());
    *status = playing_ ? DSBSTATUS_PLAYING | (looping_ ? DSBSTATUS_LOOPING : 0) : 0;
    return S_OK;
}

HRESULT SoundBuffer::Lock(uint32_t offset, uint32_t bytes, void** first, uint32_t* firstBytes, void** second,
                          uint32_t* secondBytes, uint32_t flags)
{
    if (first == nullptr || firstBytes == nullptr)
        return DSERR_INVALIDPARAM;
    std::lock_guard<std::recursive_mutex> hold(mixer_->mutex());
    if ((flags & DSBLOCK_FROMWRITECURSOR) != 0)
        offset = playing_ ? feed_ % size() : play_;
    if ((flags & DSBLOCK_ENTIREBUFFER) != 0)
        bytes = size();
    if (offset >= size() || bytes == 0 || bytes > size())
        return DSERR_INVALIDPARAM;
    const uint32_t head = std::min(bytes, size() - offset);
    *first = data() + offset;
    *firstBytes = head;
    if (second != nullptr)
        *second = head < bytes ? data() : nullptr;
    if (secondBytes != nullptr)
        *secondBytes = bytes - head;
    // A caller that cannot take the second part gets only the first.
    return S_OK;
}

HRESULT SoundBuffer::Unlock(void* first, uint32_t firstBytes, void* second, uint32_t secondBytes)
{
    const uint8_t* begin = data();
    const auto inside = [&](void* part, uint32_t bytes) {
        if (part == nullptr)
            return bytes == 0;
        const auto* at = static_cast<const uint8_t*>(part);
        return at >= begin && at <= begin + size() && bytes <= static_cast<uint32_t>(begin + size() - at);
    };
    return inside(first, firstBytes) && inside(second, secondBytes) ? S_OK : DSERR_INVALIDPARAM;
}

HRESULT SoundBuffer::Play(uint32_t, uint32_t, uint32_t flags)
{
    std::lock_guard<std::recursive_mutex> hold(mixer_->mutex());
    SoundMixer::Current current(*mixer_);
    looping_ = (flags & DSBPLAY_LOOPING) != 0;
    if (playing_) {
        if (looping_)
            endQueued_ = false;
        return S_OK;
    }
    if (!acquireSource())
        return E_OUTOFMEMORY;
    feed_ = play_;
    endQueued_ = false;
    playing_ = true;
    return S_OK;
}

HRESULT SoundBuffer::Stop()
{
    std::lock_guard<std::recursive_mutex> hold(mixer_->mutex());
    SoundMixer::Current current(*mixer_);
    if (playing_) {
        playing_ = false;
        releaseSource();
    }
    return S_OK;
}

HRESULT SoundBuffer::SetCurrentPosition(uint32_t position)
{
    std::lock_guard<std::recursive_mutex> hold(mixer_->mutex());
    if (position >= size())
        return DSERR_INVALIDPARAM;
    position -= position % format_.nBlockAlign;
    play_ = position;
    if (playing_) {
        SoundMixer::Current current(*mixer_);
        openAl().alSourceStop(source_);
        unqueueProcessed();
        feed_ = position;
        endQueued_ = false;
    }
    return S_OK;
}

HRESULT SoundBuffer::SetVolume(int32_t volume)
{
    if ((flags_ & DSBCAPS_CTRLVOLUME) == 0)
        return DSERR_CONTROLUNAVAIL;
    if (!validVolume(volume))
        return DSERR_INVALIDPARAM;
    std::lock_guard<std::recursive_mutex> hold(mixer_->mutex());
    volume_ = volume;
    applySource();
    return S_OK;
}

HRESULT SoundBuffer::SetPan(int32_t pan)
{
    if ((flags_ & DSBCAPS_CTRLPAN) == 0)
        return DSERR_CONTROLUNAVAIL;
    if (pan < DSBPAN_LEFT || pan > DSBPAN_RIGHT)
        return DSERR_INVALIDPARAM;
    std::lock_guard<std::recursive_mutex> hold(mixer_->mutex());
    pan_ = pan;
    applySource();
    return S_OK;
}

HRESULT SoundBuffer::SetFrequency(uint32_t frequency)
{
    if ((flags_ & DSBCAPS_CTRLFREQUENCY) == 0)
        return DSERR_CONTROLUNAVAIL;
    if (frequency != DSBFREQUENCY_ORIGINAL && (frequency < DSBFREQUENCY_MIN || frequency > DSBFREQUENCY_MAX))
        return DSERR_INVALIDPARAM;
    std::lock_guard<std::recursive_mutex> hold(mixer_->mutex());
    frequency_ = frequency;
    applySource();
    return S_OK;
}

HRESULT SoundBuffer::SetFX(uint32_t count, const DSEFFECTDESC* effects, uint32_t* results)
{
    if ((flags_ & DSBCAPS_CTRLFX) == 0)
        return DSERR_CONTROLUNAVAIL;
    if (count > 0 && effects == nullptr)
        return E_INVALIDARG;
    std::lock_guard<std::recursive_mutex> hold(mixer_->mutex());
    if (playing_)
        return DSERR_INVALIDCALL;
    if (count > static_cast<uint32_t>(mixer_->maxSends())) {
        for (uint32_t i = 0; results != nullptr && i < count; ++i)
            results[i] = DSFXR_FAILED;
        return DSERR_FXUNAVAILABLE;
    }
    std::vector<ComRef<IUnknown>> refs;
    std::vector<SoundEffect*> made;
    HRESULT failure = S_OK;
    for (uint32_t i = 0; i < count; ++i) {
        HRESULT hr = S_OK;
        SoundEffect* effect = createSoundEffect(mixer_, effects[i].guidDSFXClass, hr);
        if (results != nullptr)
            results[i] = effect != nullptr ? DSFXR_LOCSOFTWARE : hr == REGDB_E_CLASSNOTREG ? DSFXR_UNKNOWN : DSFXR_FAILED;
        if (effect == nullptr) {
            failure = hr;
            continue;
        }
        refs.emplace_back();
        refs.back().assign(effect->unknown());
        effect->unknown()->Release();
        made.push_back(effect);
    }
    if (FAILED(failure))
        return failure;
    effectRefs_ = std::move(refs);
    effects_ = std::move(made);
    return S_OK;
}

HRESULT SoundBuffer::AcquireResources(uint32_t, uint32_t count, uint32_t* results)
{
    std::lock_guard<std::recursive_mutex> hold(mixer_->mutex());
    if (count != effects_.size())
        return E_INVALIDARG;
    for (uint32_t i = 0; results != nullptr && i < count; ++i)
        results[i] = DSFXR_LOCSOFTWARE;
    return S_OK;
}

HRESULT SoundBuffer::GetObjectInPath(const GUID& object, uint32_t index, REFIID iid, void** result)
{
    if (result == nullptr)
        return E_POINTER;
    *result = nullptr;
    std::lock_guard<std::recursive_mutex> hold(mixer_->mutex());
    uint32_t seen = 0;
    for (SoundEffect* effect : effects_) {
        if (!(object == GUID_All_Objects) && !(object == effect->classId()))
            continue;
        if (seen++ == index)
            return effect->unknown()->QueryInterface(iid, result);
    }
    return DSERR_OBJECTNOTFOUND;
}

template <class Change>
HRESULT SoundBuffer::change3D(uint32_t apply, Change change)
{
    if (apply != DS3D_IMMEDIATE && apply != DS3D_DEFERRED)
        return DSERR_INVALIDPARAM;
    std::lock_guard<std::recursive_mutex> hold(mixer_->mutex());
    change(pending_);
    if (apply == DS3D_DEFERRED) {
        pending3D_ = true;
        return S_OK;
    }
    change(params_);
    applySource();
    return S_OK;
}

HRESULT SoundBuffer::GetConeAngles(uint32_t* inside, uint32_t* outside)
{
    std::lock_guard<std::recursive_mutex> hold(mixer_->mutex());
    if (inside != nullptr)
        *inside = params_.coneInside;
    if (outside != nullptr)
        *outside = params_.coneOutside;
    return S_OK;
}

HRESULT SoundBuffer::GetConeOrientation(D3DVECTOR* orientation)
{
    if (orientation == nullptr)
        return E_POINTER;
    std::lock_guard<std::recursive_mutex> hold(mixer_->mutex());
    *orientation = params_.coneOrientation;
    return S_OK;
}

HRESULT SoundBuffer::GetConeOutsideVolume(int32_t* volume)
{
    if (volume == nullptr)
        return E_POINTER;
    std::lock_guard<std::recursive_mutex> hold(mixer_->mutex());
    *volume = params_.coneOutsideVolume;
    return S_OK;
}

HRESULT SoundBuffer::GetMaxDistance(float* distance)
{
    if (distance == nullptr)
        return E_POINTER;
    std::lock_guard<std::recursive_mutex> hold(mixer_->mutex());
    *distance = params_.maxDistance;
    return S_OK;
}

HRESULT SoundBuffer::GetMinDistance(float* distance)
{
    if (distance == nullptr)
        return E_POINTER;
    std::lock_guard<std::recursive_mutex> hold(mixer_->mutex());
    *distance = params_.minDistance;
    return S_OK;
}

HRESULT SoundBuffer::GetMode(uint32_t* mode)
{
    if (mode == nullptr)
        return E_POINTER;
    std::lock_guard<std::recursive_mutex> hold(mixer_->mutex());
    *mode = params_.mode;
    return S_OK;
}

HRESULT SoundBuffer::GetPosition(D3DVECTOR* position)
{
    if (position == nullptr)
        return E_POINTER;
    std::lock_guard<std::recursive_mutex> hold(mixer_->mutex());
    *position = params_.position;
    return S_OK;
}

HRESULT SoundBuffer::GetVelocity(D3DVECTOR* velocity)
{
    if (velocity == nullptr)
        return E_POINTER;
    std::lock_guard<std::recursive_mutex> hold(mixer_->mutex());
    *velocity = params_.velocity;
    return S_OK;
}

HRESULT SoundBuffer::SetConeAngles(uint32_t inside, uint32_t outside, uint32_t apply)
{
    if (inside > 360 || outside > 360 || inside > outside)
        return DSERR_INVALIDPARAM;
    return change3D(apply, [&](Params3D& p) {
        p.coneInside = inside;
        p.coneOutside = outside;
    });
}

HRESULT SoundBuffer::SetConeOrientation(float x, float y, float z, uint32_t apply)
{
    return change3D(apply, [&](Params3D& p) { p.coneOrientation = {x, y, z}; });
}

HRESULT SoundBuffer::SetConeOutsideVolume(int32_t volume, uint32_t apply)
{
    if (!validVolume(volume))
        return DSERR_INVALIDPARAM;
    return change3D(apply, [&](Params3D& p) { p.coneOutsideVolume = volume; });
}

HRESULT SoundBuffer::SetMaxDistance(float distance, uint32_t apply)
{
    if (!(distance > 0.0f) || !std::isfinite(distance))
        return DSERR_INVALIDPARAM;
    return change3D(apply, [&](Params3D& p) { p.maxDistance = distance; });
}

HRESULT SoundBuffer::SetMinDistance(float distance, uint32_t apply)
{
    if (!(distance > 0.0f) || !std::isfinite(distance))
        return DSERR_INVALIDPARAM;
    return change3D(apply, [&](Params3D& p) { p.minDistance = distance; });
}

HRESULT SoundBuffer::SetMode(uint32_t mode, uint32_t apply)
{
    if (mode > DS3DMODE_DISABLE)
        return DSERR_INVALIDPARAM;
    return change3D(apply, [&](Params3D& p) { p.mode = mode; });
}

HRESULT SoundBuffer::SetPosition(float x, float y, float z, uint32_t apply)
{
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z))
        return DSERR_INVALIDPARAM;
    return change3D(apply, [&](Params3D& p) { p.position = {x, y, z}; });
}

HRESULT SoundBuffer::SetVelocity(float x, float y, float z, uint32_t apply)
{
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z))
        return DSERR_INVALIDPARAM;
    return change3D(apply, [&](Params3D& p) { p.velocity = {x, y, z}; });
}

void SoundBuffer::commitDeferred()
{
    if (!pending3D_)
        return;
    pending3D_ = false;
    params_ = pending_;
    applySource();
}

void SoundBuffer::listenerChanged() { applySource(); }

bool SoundBuffer::acquireSource()
{
    if (source_ != 0)
        return true;
    openAl().alGetError();
    openAl().alGenSources(1, &source_);
    if (openAl().alGetError() != AL_NO_ERROR) {
        source_ = 0;
        return false;
    }
    for (size_t i = 0; i < effects_.size(); ++i)
        openAl().alSource3i(source_, AL_AUXILIARY_SEND_FILTER, static_cast<ALint>(effects_[i]->slot()),
                            static_cast<ALint>(i), AL_FILTER_NULL);
    applySource();
    return true;
}

void SoundBuffer::releaseSource()
{
    if (source_ != 0) {
        openAl().alSourceStop(source_);
        openAl().alSourcei(source_, AL_BUFFER, 0);
        openAl().alDeleteSources(1, &source_);
        source_ = 0;
    }
    for (const Chunk& chunk : queue_)
        openAl().alDeleteBuffers(1, &chunk.id);
    queue_.clear();
}

void SoundBuffer::unqueueProcessed()
{
    ALint processed = 0;
    openAl().alGetSourcei(source_, AL_BUFFERS_PROCESSED, &processed);
    while (processed-- > 0 && !queue_.empty()) {
        ALuint id = 0;
        openAl().alSourceUnqueueBuffers(source_, 1, &id);
        openAl().alDeleteBuffers(1, &id);
        queue_.pop_front();
    }
}

float SoundBuffer::currentGain() const
{
    float gain = soundGainOf(volume_);
    if ((flags_ & DSBCAPS_CTRL3D) != 0 && (flags_ & DSBCAPS_MUTE3DATMAXDISTANCE) != 0 &&
        params_.mode != DS3DMODE_DISABLE) {
        D3DVECTOR d = params_.position;
        if (params_.mode == DS3DMODE_NORMAL) {
            const D3DVECTOR& l = mixer_->listener().position;
            d = {d.x - l.x, d.y - l.y, d.z - l.z};
        }
        if (d.x * d.x + d.y * d.y + d.z * d.z > params_.maxDistance * params_.maxDistance)
            gain = 0.0f;
    }
    return gain;
}

void SoundBuffer::applySource()
{
    if (source_ == 0)
        return;
    SoundMixer::Current current(*mixer_);
    openAl().alSourcef(source_, AL_GAIN, currentGain());
    openAl().alSourcef(source_, AL_PITCH,
              frequency_ != 0 ? static_cast<float>(frequency_) / static_cast<float>(format_.nSamplesPerSec) : 1.0f);
    if ((flags_ & DSBCAPS_CTRL3D) == 0 || params_.mode == DS3DMODE_DISABLE) {
        // Not placed: heard from the listener's place, a mono buffer turned by its pan.
        const double angle = (flags_ & DSBCAPS_CTRL3D) == 0 ? pan_ / 10000.0 * kPi / 2.0 : 0.0;
        openAl().alSourcei(source_, AL_SOURCE_RELATIVE, AL_TRUE);
        openAl().alSource3f(source_, AL_POSITION, static_cast<float>(std::sin(angle)), 0.0f,
                   static_cast<float>(-std::cos(angle)));
        openAl().alSource3f(source_, AL_VELOCITY, 0.0f, 0.0f, 0.0f);
        openAl().alSourcef(source_, AL_ROLLOFF_FACTOR, 0.0f);
        openAl().alSourcef(source_, AL_CONE_INNER_ANGLE, 360.0f);
        openAl().alSourcef(source_, AL_CONE_OUTER_ANGLE, 360.0f);
        return;
    }
    const Params3D& p = params_;
    openAl().alSourcei(source_, AL_SOURCE_RELATIVE, p.mode == DS3DMODE_HEADRELATIVE ? AL_TRUE : AL_FALSE);
    openAl().alSource3f(source_, AL_POSITION, p.position.x, p.position.y, -p.position.z);
    openAl().alSource3f(source_, AL_VELOCITY, p.velocity.x, p.velocity.y, -p.velocity.z);
    openAl().alSource3f(source_, AL_DIRECTION, p.coneOrientation.x, p.coneOrientation.y, -p.coneOrientation.z);
    openAl().alSourcef(source_, AL_CONE_INNER_ANGLE, static_cast<float>(p.coneInside));
    openAl().alSourcef(source_, AL_CONE_OUTER_ANGLE, static_cast<float>(p.coneOutside));
    openAl().alSourcef(source_, AL_CONE_OUTER_GAIN, soundGainOf(p.coneOutsideVolume));
    openAl().alSourcef(source_, AL_REFERENCE_DISTANCE, p.minDistance);
    openAl().alSourcef(source_, AL_MAX_DISTANCE, std::max(p.maxDistance, p.minDistance));
    openAl().alSourcef(source_, AL_ROLLOFF_FACTOR, mixer_->listener().rolloffFactor);
}

void SoundBuffer::feed(uint32_t frames)
{
    if (!playing_ || source_ == 0)
        return;
    unqueueProcessed();
    if ((flags_ & DSBCAPS_MUTE3DATMAXDISTANCE) != 0)
        openAl().alSourcef(source_, AL_GAIN, currentGain());
    ALint offset = 0;
    openAl().alGetSourcei(source_, AL_SAMPLE_OFFSET, &offset);
    uint64_t queued = 0;
    for (const Chunk& chunk : queue_)
        queued += chunk.frames;
    queued -= std::min<uint64_t>(queued, static_cast<uint64_t>(std::max(offset, 0)));
    const double pitch =
        frequency_ != 0 ? static_cast<double>(frequency_) / format_.nSamplesPerSec : 1.0;
    const auto need = static_cast<uint64_t>(
        std::ceil(frames * pitch * format_.nSamplesPerSec / mixer_->rate()) + kFeedMargin);
    const uint32_t align = format_.nBlockAlign;
    while (queued < need && !endQueued_) {
        if (feed_ >= size()) {
            if (!looping_) {
                endQueued_ = true;
                break;
            }
            feed_ = 0;
        }
        const auto chunkFrames =
            static_cast<uint32_t>(std::min<uint64_t>(need - queued, (size() - feed_) / align));
        ALuint id = 0;
        openAl().alGenBuffers(1, &id);
        openAl().alBufferData(id, alFormatOf(format_), data() + feed_, static_cast<ALsizei>(chunkFrames * align),
                     static_cast<ALsizei>(format_.nSamplesPerSec));
        openAl().alSourceQueueBuffers(source_, 1, &id);
        queue_.push_back({id, feed_, chunkFrames});
        feed_ += chunkFrames * align;
        queued += chunkFrames;
        if (feed_ >= size() && !looping_)
            endQueued_ = true;
    }
    ALint state = AL_STOPPED;
    openAl().alGetSourcei(source_, AL_SOURCE_STATE, &state);
    if (state != AL_PLAYING && !queue_.empty())
        openAl().alSourcePlay(source_);
}

void SoundBuffer::settle()
{
    if (!playing_ || source_ == 0)
        return;
    unqueueProcessed();
    if (!queue_.empty()) {
        ALint offset = 0;
        openAl().alGetSourcei(source_, AL_SAMPLE_OFFSET, &offset);
        play_ = static_cast<uint32_t>((queue_.front().start + static_cast<uint64_t>(std::max(offset, 0)) *
                                       format_.nBlockAlign) % size());
        return;
    }
    if (endQueued_) {
        // A buffer played once through stops at its start.
        playing_ = false;
        play_ = 0;
        releaseSource();
        return;
    }
    play_ = feed_ % size();
}
