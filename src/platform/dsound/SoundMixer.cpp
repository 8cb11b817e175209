#include "platform/dsound/SoundMixer.h"

#include "platform/dsound/OpenAlApi.h"

#include <algorithm>
#include <cmath>

namespace {

// All buffer memory of one device: far above what worlds play, small beside the service's memory.
constexpr uint64_t kMaxDeviceBytes = uint64_t{256} << 20;
constexpr uint32_t kMaxRenderFrames = 4096;
constexpr auto kPaceInterval = std::chrono::milliseconds(10);

ALCint channelLayout(uint32_t channels)
{
    switch (channels) {
    case 1: return ALC_MONO_SOFT;
    case 2: return ALC_STEREO_SOFT;
    case 4: return ALC_QUAD_SOFT;
    case 6: return ALC_5POINT1_SOFT;
    case 8: return ALC_7POINT1_SOFT;
    default: return 0;
    }
}

}  // namespace

HRESULT soundCopyFormat(const WAVEFORMATEX& format, WAVEFORMATEX* out, uint32_t bytes, uint32_t* written)
{
    if (out == nullptr && written == nullptr)
        return E_POINTER;
    if (out != nullptr && bytes < sizeof(WAVEFORMATEX))
        return DSERR_INVALIDPARAM;
    if (out != nullptr)
        *out = format;
    if (written != nullptr)
        *written = sizeof(WAVEFORMATEX);
    return S_OK;
}

float soundGainOf(int32_t volume)
{
    if (volume <= DSBVOLUME_MIN)
        return 0.0f;
    return static_cast<float>(std::pow(10.0, std::min(volume, 0) / 2000.0));
}

std::shared_ptr<SoundMixer> SoundMixer::create()
{
    if (openAlApi() == nullptr)
        return nullptr;
    std::shared_ptr<SoundMixer> mixer(new SoundMixer());
    if (!mixer->open())
        return nullptr;
    mixer->setRealTime(true);
    return mixer;
}

bool SoundMixer::open()
{
    device_ = openAl().alcLoopbackOpenDeviceSOFT(nullptr);
    if (device_ == nullptr)
        return false;
    if (!openAl().alcIsRenderFormatSupportedSOFT(device_, static_cast<ALCsizei>(rate_), ALC_STEREO_SOFT,
                                                 ALC_FLOAT_SOFT))
        return false;
    const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_FLOAT_SOFT,
                                 ALC_FREQUENCY, static_cast<ALCint>(rate_), ALC_MAX_AUXILIARY_SENDS, 4,
                                 ALC_HRTF_SOFT, ALC_FALSE, ALC_OUTPUT_LIMITER_SOFT, ALC_FALSE, 0};
    context_ = openAl().alcCreateContext(device_, attributes);
    if (context_ == nullptr)
        return false;
    std::lock_guard<std::recursive_mutex> hold(mutex_);
    Current current(*this);
    ALCint sends = 1;
    openAl().alcGetIntegerv(device_, ALC_MAX_AUXILIARY_SENDS, 1, &sends);
    maxSends_ = std::max(sends, 1);
    openAl().alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
    applyListener();
    return true;
}

SoundMixer::~SoundMixer()
{
    {
        std::unique_lock<std::mutex> hold(paceMutex_);
        stopPacing(hold);
    }
    if (context_ != nullptr) {
        if (openAl().alcGetThreadContext() == context_)
            openAl().alcSetThreadContext(nullptr);
        openAl().alcDestroyContext(context_);
    }
    if (device_ != nullptr)
        openAl().alcCloseDevice(device_);
}

SoundMixer::Current::Current(SoundMixer& mixer) : previous_(openAl().alcGetThreadContext())
{
    if (previous_ != mixer.context_)
        openAl().alcSetThreadContext(mixer.context_);
}

SoundMixer::Current::~Current()
{
    if (openAl().alcGetThreadContext() != previous_)
        openAl().alcSetThreadContext(previous_);
}

HRESULT SoundMixer::setFormat(uint32_t rate, uint32_t channels)
{
    const ALCint layout = channelLayout(channels);
    if (layout == 0 || rate < 8000 || rate > 192000 ||
        !openAl().alcIsRenderFormatSupportedSOFT(device_, static_cast<ALCsizei>(rate), layout, ALC_FLOAT_SOFT))
        return DSERR_BADFORMAT;
    if (rate == rate_ && channels == channels_)
        return S_OK;
    const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT, layout, ALC_FORMAT_TYPE_SOFT, ALC_FLOAT_SOFT,
                                 ALC_FREQUENCY, static_cast<ALCint>(rate), ALC_MAX_AUXILIARY_SENDS, 4,
                                 ALC_HRTF_SOFT, ALC_FALSE, ALC_OUTPUT_LIMITER_SOFT, ALC_FALSE, 0};
    if (!openAl().alcResetDeviceSOFT(device_, attributes))
        return DSERR_BADFORMAT;
    rate_ = rate;
    channels_ = channels;
    return S_OK;
}

void SoundMixer::attach(SoundVoice* voice)
{
    std::lock_guard<std::recursive_mutex> hold(mutex_);
    voices_.push_back(voice);
}

void SoundMixer::detach(SoundVoice* voice)
{
    std::lock_guard<std::recursive_mutex> hold(mutex_);
    voices_.erase(std::remove(voices_.begin(), voices_.end(), voice), voices_.end());
}

bool SoundMixer::reserveBytes(uint64_t bytes)
{
    std::lock_guard<std::recursive_mutex> hold(mutex_);
    if (bytes > kMaxDeviceBytes - reservedBytes_)
        return false;
    reservedBytes_ += bytes;
    return true;
}

void SoundMixer::releaseBytes(uint64_t bytes)
{
    std::lock_guard<std::recursive_mutex> hold(mutex_);
    reservedBytes_ -= std::min(bytes, reservedBytes_);
}

void SoundMixer::render(uint32_t frames, int16_t* samples)
{
    std::lock_guard<std::recursive_mutex> hold(mutex_);
    Current current(*this);
    while (frames > 0) {
        const uint32_t step = std::min(frames, kMaxRenderFrames);
        for (SoundVoice* voice : voices_)
            voice->feed(step);
        scratch_.resize(static_cast<size_t>(step) * channels_);
        openAl().alcRenderSamplesSOFT(device_, scratch_.data(), static_cast<ALCsizei>(step));
        for (SoundVoice* voice : voices_)
            voice->settle();
        if (samples != nullptr) {
            applyMasterPan();
            for (const float value : scratch_)
                *samples++ = static_cast<int16_t>(std::lrint(std::clamp(value, -1.0f, 1.0f) * 32767.0f));
        }
        frames -= step;
    }
}

// Layouts interleave left and right channels, with the centre and LFE at 2 and 3 from 5.1 on.
void SoundMixer::applyMasterPan()
{
    if (masterPan_ == 0 || channels_ < 2)
        return;
    const float left = masterPan_ > 0 ? soundGainOf(-masterPan_) : 1.0f;
    const float right = masterPan_ < 0 ? soundGainOf(masterPan_) : 1.0f;
    for (size_t i = 0; i < scratch_.size(); ++i) {
        const uint32_t channel = static_cast<uint32_t>(i % channels_);
        if (channels_ >= 6 && (channel == 2 || channel == 3))
            continue;
        scratch_[i] *= channel % 2 == 0 ? left : right;
    }
}

void SoundMixer::setRealTime(bool realTime)
{
    std::unique_lock<std::mutex> hold(paceMutex_);
    if (!realTime) {
        stopPacing(hold);
        return;
    }
    if (pacer_.joinable())
        return;
    stopping_ = false;
    pacer_ = std::thread([this] { pace(); });
}

void SoundMixer::stopPacing(std::unique_lock<std::mutex>& hold)
{
    if (!pacer_.joinable())
        return;
    stopping_ = true;
    wake_.notify_all();
    hold.unlock();
    pacer_.join();
    hold.lock();
}

void SoundMixer::pace()
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    uint64_t rendered = 0;
    std::unique_lock<std::mutex> hold(paceMutex_);
    while (!wake_.wait_for(hold, kPaceInterval, [this] { return stopping_; })) {
        hold.unlock();
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        const auto due = static_cast<uint64_t>(elapsed * rate_);
        // A mixer that fell far behind (a stopped process) skips ahead instead of racing to catch up.
        if (due > rendered + rate_)
            rendered = due - rate_ / 10;
        if (due > rendered) {
            render(static_cast<uint32_t>(due - rendered), nullptr);
            rendered = due;
        }
        hold.lock();
    }
}

void SoundMixer::setListener(const SoundListenerState& state, bool deferred)
{
    pending_ = state;
    if (deferred) {
        listenerPending_ = true;
        return;
    }
    listener_ = state;
    Current current(*this);
    applyListener();
}

void SoundMixer::commitDeferred()
{
    Current current(*this);
    if (listenerPending_) {
        listenerPending_ = false;
        listener_ = pending_;
        applyListener();
    }
    for (SoundVoice* voice : voices_)
        voice->commitDeferred();
}

void SoundMixer::setMasterVolume(int32_t volume)
{
    Current current(*this);
    openAl().alListenerf(AL_GAIN, soundGainOf(volume));
}

// DirectSound's coordinates are left-handed: z turns round on the way to OpenAL.
void SoundMixer::applyListener()
{
    const SoundListenerState& l = listener_;
    openAl().alListener3f(AL_POSITION, l.position.x, l.position.y, -l.position.z);
    openAl().alListener3f(AL_VELOCITY, l.velocity.x, l.velocity.y, -l.velocity.z);
    const ALfloat orientation[] = {l.front.x, l.front.y, -l.front.z, l.top.x, l.top.y, -l.top.z};
    openAl().alListenerfv(AL_ORIENTATION, orientation);
    openAl().alDopplerFactor(std::max(l.dopplerFactor, 0.0f));
    openAl().alSpeedOfSound(343.3f / std::max(l.distanceFactor, 1e-6f));
    for (SoundVoice* voice : voices_)
        voice->listenerChanged();
}
