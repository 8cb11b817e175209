#include "media/sound/GDSSoundEmitter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "base/GString.h"
#include "media/sound/GDSSoundDevice.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

int32_t clampVolume(double value)
{
    return static_cast<int32_t>(std::clamp(value, static_cast<double>(DSBVOLUME_MIN), 0.0));
}

uint32_t wrap(int64_t value, uint32_t size)
{
    if (size == 0)
        return 0;
    const int64_t m = value % static_cast<int64_t>(size);
    return static_cast<uint32_t>(m < 0 ? m + size : m);
}

}  // namespace

// Each emitter holds its device: a node may keep its emitter after the browser shut the device down.
GDSSoundEmitter::GDSSoundEmitter(GDSSoundDevice* device) : device_(device) { device_->addRef(); }

GDSSoundEmitter::~GDSSoundEmitter()
{
    if (buffer_ != nullptr)
        buffer_->Release();
    device_->release();
}

uint32_t GDSSoundEmitter::release()
{
    const uint32_t left = references_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0)
        delete this;
    return left;
}

int64_t GDSSoundEmitter::now() const { return device_->nowMs(); }

void GDSSoundEmitter::setBuffer(IDirectSoundBuffer* buffer)
{
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (buffer_ != nullptr)
        buffer_->Release();
    buffer_ = buffer;
    buffer8_ = comQuery<IDirectSoundBuffer8>(buffer, IID_IDirectSoundBuffer8);
    buffer3D_ = comQuery<IDirectSound3DBuffer>(buffer, IID_IDirectSound3DBuffer);
    has3DBuffer = static_cast<bool>(buffer3D_);
}

uint32_t GDSSoundEmitter::bufferFlags(bool) const
{
    return device_->bufferFlags | extraFlags | DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_CTRLVOLUME | DSBCAPS_STATIC |
           (device_->frequencyControl != 0 ? DSBCAPS_CTRLFREQUENCY : 0);
}

bool GDSSoundEmitter::openFile(const wchar_t* fileName, bool spatialize, size_t limit)
{
    releaseBuffers();
    error = 0;
    volume = 0;
    intensity = 1.0f;
    refreshDistance();
    name = fileName != nullptr ? fileName : L"";
    const uint32_t flags = bufferFlags(spatialize);
    const bool spatial = spatialize && device_->has3D() && device_->quality > 0;
    const std::wstring key = name + L"|" + std::to_wstring(flags) + (spatial ? L"|3D" : L"");
    IDirectSoundBuffer* made = device_->sharedBuffer(key);
    sharesSamples_ = made != nullptr;
    if (made == nullptr && spatial)
        made = createSoundBuffer3DFromFile(flags, nullptr, &error, *device_, fileName, limit);
    else if (made == nullptr)
        made = createSoundBufferFromFile(device_->directSound(), fileName, flags, nullptr, &error, limit);
    if (made == nullptr)
        return false;
    if (!sharesSamples_ && (flags & DSBCAPS_CTRLFX) == 0)
        device_->keepShared(key, made);
    setBuffer(made);
    kind = kFile;
    finishOpen(spatialize);
    return true;
}

bool GDSSoundEmitter::openStream(int32_t sampleRate, int32_t channels, int32_t bits, double seconds, bool spatialize)
{
    releaseBuffers();
    device_->startSilencer();
    error = 0;
    volume = 0;
    intensity = 1.0f;
    refreshDistance();
    const bool spatial = spatialize && device_->has3D() && device_->quality > 0 && channels == 1;
    uint32_t flags = DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_CTRLVOLUME | (spatial ? DSBCAPS_CTRL3D : 0);
    IDirectSoundBuffer* made = createStreamingBuffer(device_->directSound(), static_cast<uint32_t>(sampleRate),
                                                     static_cast<uint32_t>(channels), static_cast<uint32_t>(bits),
                                                     seconds, nullptr, flags);
    if (made == nullptr)
        return false;
    setBuffer(made);
    kind = kStream;
    finishOpen(spatialize);
    std::lock_guard<std::recursive_mutex> hold(lock_);
    uint32_t write = 0;
    buffer_->GetCurrentPosition(nullptr, &write);
    writePosition_ = write;
    nothingWritten_ = true;
    writeValid_ = false;
    pendingUsed_ = 0;
    durationMs = 1000;
    secondsPerByte_ = bytesPerSecond > 0 ? 1.0 / bytesPerSecond : 0.0;
    return true;
}

bool GDSSoundEmitter::attachStream(IUnknown* stream, IDirectSoundBuffer* buffer, bool spatialize)
{
    if (buffer == nullptr)
        return false;
    releaseBuffers();
    mediaStream_.assign(stream);
    buffer->AddRef();
    setBuffer(buffer);
    kind = kMediaStream;
    finishOpen(spatialize);
    enabled = true;
    return true;
}

void GDSSoundEmitter::finishOpen(bool spatialize)
{
    buffer_->GetFormat(&format, sizeof(format), nullptr);
    DSBCAPS caps;
    buffer_->GetCaps(&caps);
    bufferSize = caps.dwBufferBytes;
    bytesPerSecond = format.nAvgBytesPerSec;
    const uint32_t frameBits = static_cast<uint32_t>(format.wBitsPerSample) * format.nChannels;
    // Under a millisecond of sound still lasts one: the resume arithmetic divides by it.
    durationMs = frameBits > 0 && format.nSamplesPerSec > 0
                     ? std::max<int64_t>(int64_t{bufferSize} * 8 / frameBits * 1000 / format.nSamplesPerSec, 1)
                     : 1;
    enabled = false;
    muted = false;
    startTime = now();
    mode = has3DBuffer ? 2 : mode;
    device_->addEmitter(this);
    if (buffer3D_) {
        buffer3D_.get()->SetConeAngles(360, 360, DS3D_DEFERRED);
        if (!spatialize)
            buffer3D_.get()->SetMode(DS3DMODE_DISABLE, DS3D_DEFERRED);
    }
}

void GDSSoundEmitter::releaseBuffers()
{
    if (enabled && buffer_ != nullptr)
        buffer_->Stop();
    buffer3D_.reset();
    {
        std::lock_guard<std::recursive_mutex> hold(lock_);
        buffer8_.reset();
        if (buffer_ != nullptr)
            buffer_->Release();
        buffer_ = nullptr;
        has3DBuffer = false;
        pendingUsed_ = 0;
    }
    mediaStream_.reset();
    if (listed_) {
        // The list's reference may be the last: nothing of this runs after it.
        addRef();
        device_->removeEmitter(this);
        release();
    }
}

void GDSSoundEmitter::refreshStatus()
{
    status = 0;
    if (buffer_ != nullptr)
        buffer_->GetStatus(&status);
}

void GDSSoundEmitter::refreshDistance()
{
    const float* l = device_->listenerPosition;
    const double dx = position.x - l[0];
    const double dy = position.y - l[1];
    const double dz = position.z - l[2];
    distanceSquared = dx * dx + dy * dy + dz * dz;
}

void GDSSoundEmitter::setBufferVolume(int32_t value)
{
    if (buffer8_)
        buffer8_.get()->SetVolume(value);
    else if (buffer_ != nullptr)
        buffer_->SetVolume(value);
}

void GDSSoundEmitter::attenuate()
{
    if (mode == 1)
        return;
    const double d = std::sqrt(distanceSquared);
    const double far = volume < farVolume ? DSBVOLUME_MIN : farVolume;
    double value = volume;
    if (mode == 0) {
        if (d > minDistance) {
            const double t = (d - minDistance) * inverseRange;
            value = volume * std::max(1.0 - t, 0.0) + far * t;
        }
    } else {
        const double g = std::max(d, static_cast<double>(minDistance));
        value = d > maxDistance ? DSBVOLUME_MIN : far * (g - minDistance) * inverseRange + volume;
    }
    currentVolume = clampVolume(value);
    setBufferVolume(currentVolume);
}

void GDSSoundEmitter::setIntensity(float x)
{
    if (x != intensity) {
        intensity = x;
        if (enabled)
            device_->listChanged = 1;
        volume = x <= 0.0f ? DSBVOLUME_MIN : x < 1.0f ? static_cast<int32_t>(-2000.0f * (1.0f - x)) : 0;
        currentVolume = volume;
        if (mode == 1)
            setBufferVolume(volume);
        attenuate();
    } else if (!has3DBuffer) {
        attenuate();
    }
}

void GDSSoundEmitter::setRange(float, float minFront, float, float maxFront, float newIntensity)
{
    maxDistanceSquared = static_cast<double>(maxFront) * maxFront;
    minDistance = minFront;
    maxDistance = std::max(maxFront, minFront);
    inverseRange = maxDistance > minDistance ? 1.0f / (maxDistance - minDistance) : 0.0f;
    if (newIntensity != intensity) {
        intensity = newIntensity;
        volume = newIntensity <= 0.000001f ? DSBVOLUME_MIN : clampVolume(2000.0 * std::log10(newIntensity));
        currentVolume = volume;
        if (mode == 1)
            setBufferVolume(volume);
        if (enabled)
            device_->listChanged = 1;
    }
    attenuate();
    if (buffer3D_) {
        const float low = mode == 1 ? minFront : 1000000.0f;
        const float high = mode == 1 ? std::max(maxFront, minFront) : 1000000.0f;
        buffer3D_.get()->SetMinDistance(std::max(low, 1e-6f), DS3D_DEFERRED);
        buffer3D_.get()->SetMaxDistance(std::max(high, 1e-6f), DS3D_DEFERRED);
        if (enabled)
            device_->commitPending = 1;
    }
}

void GDSSoundEmitter::enable(bool on)
{
    if (buffer_ != nullptr) {
        if (on) {
            buffer_->Play(0, 0, loop || kind == kStream ? DSBPLAY_LOOPING : 0);
            writeValid_ = false;
        } else {
            buffer_->Stop();
        }
    }
    enabled = on;
}

void GDSSoundEmitter::mute(bool on)
{
    if (muted == on || buffer_ == nullptr)
        return;
    const uint32_t align = std::max<uint32_t>(format.nBlockAlign, 1);
    refreshStatus();
    const bool playing = (status & DSBSTATUS_PLAYING) != 0;
    if (kind == kFile) {
        if (!on && enabled && !playing) {
            int64_t elapsed = now() - startTime;
            if (loop)
                elapsed = wrap(elapsed, static_cast<uint32_t>(durationMs));
            if (!loop && elapsed >= durationMs) {
                buffer_->Stop();
            } else {
                const auto at = static_cast<uint32_t>(elapsed * bytesPerSecond / 1000);
                buffer_->SetCurrentPosition(std::min(at - at % align, bufferSize > 0 ? bufferSize - align : 0));
                buffer_->Play(0, 0, loop ? DSBPLAY_LOOPING : 0);
            }
        } else if (on) {
            buffer_->Stop();
        }
    } else if (kind == kStream) {
        std::lock_guard<std::recursive_mutex> hold(lock_);
        if (!on && enabled && !playing) {
            const uint32_t back = bytesPerSecond / 10 - (bytesPerSecond / 10) % align;
            buffer_->SetCurrentPosition(wrap(int64_t{writePosition_} - back, bufferSize));
            buffer_->Play(0, 0, DSBPLAY_LOOPING);
            writeValid_ = false;
        } else if (on) {
            buffer_->Stop();
        }
    } else if (kind == kMediaStream) {
        setBufferVolume(on || !enabled ? DSBVOLUME_MIN : currentVolume);
    }
    muted = on;
}

void GDSSoundEmitter::start(bool looping, double offsetSeconds)
{
    refreshDistance();
    if (buffer_ == nullptr)
        return;
    const uint32_t align = std::max<uint32_t>(format.nBlockAlign, 1);
    if (kind == kFile) {
        loop = looping;
        if (intensity > 0.0001f && distanceSquared <= maxDistanceSquared + 0.001) {
            auto at = static_cast<uint32_t>(std::max(offsetSeconds, 0.0) * bytesPerSecond);
            at = at < bufferSize ? at - at % align : 0;
            buffer_->SetCurrentPosition(at);
            buffer_->Play(0, 0, looping ? DSBPLAY_LOOPING : 0);
            status |= DSBSTATUS_PLAYING;
            if (has3DBuffer)
                device_->commitPending = 1;
            muted = false;
            if (!enabled)
                device_->listChanged = 1;
        } else {
            muted = true;
        }
        enabled = true;
        startTime = now() - static_cast<int64_t>(offsetSeconds * 1000.0);
        return;
    }
    if (kind == kStream) {
        std::lock_guard<std::recursive_mutex> hold(lock_);
        loop = false;
        uint32_t at = 0;
        if (offsetSeconds < 0.0) {
            const auto back = static_cast<int64_t>(-offsetSeconds * bytesPerSecond);
            at = wrap(int64_t{writePosition_} - (back - back % align), bufferSize);
        } else {
            const auto forward = static_cast<uint32_t>(offsetSeconds * bytesPerSecond);
            at = forward < bufferSize ? forward - forward % align : 0;
        }
        queued_ = wrap(int64_t{writePosition_} - at, bufferSize);
        buffer_->SetCurrentPosition(at);
        buffer_->Play(0, 0, DSBPLAY_LOOPING);
        if (has3DBuffer)
            device_->commitPending = 1;
        if (!enabled)
            device_->listChanged = 1;
        enabled = true;
        muted = false;
        startTime = now();
        return;
    }
    enabled = true;
    startTime = now();
}

void GDSSoundEmitter::stop()
{
    device_->listChanged = 1;
    if (kind == kStream) {
        std::lock_guard<std::recursive_mutex> hold(lock_);
        if (enabled && buffer_ != nullptr) {
            buffer_->Stop();
            uint32_t write = 0;
            buffer_->GetCurrentPosition(nullptr, &write);
            writePosition_ = write;
        }
    } else if (kind == kFile && enabled && buffer_ != nullptr) {
        buffer_->Stop();
    }
    enabled = false;
}

void GDSSoundEmitter::getPlaybackInfo(bool* playing, double* time, double* duration, double* reserved, double* rate)
{
    refreshStatus();
    bool isPlaying = (status & DSBSTATUS_PLAYING) != 0;
    double at = 0.0;
    if (buffer_ != nullptr && bytesPerSecond > 0) {
        uint32_t play = 0;
        buffer_->GetCurrentPosition(&play, nullptr);
        at = static_cast<double>(play) / bytesPerSecond;
    }
    if (enabled && muted) {
        const int64_t elapsed = now() - startTime;
        isPlaying = loop || elapsed < durationMs;
        if (!loop)
            at = static_cast<double>(elapsed) / 1000.0;
    }
    if (playing != nullptr)
        *playing = isPlaying;
    if (time != nullptr)
        *time = at;
    if (duration != nullptr)
        *duration = static_cast<double>(durationMs) / 1000.0;
    if (reserved != nullptr)
        *reserved = -1.0;
    if (rate != nullptr)
        *rate = 1.0;
}

double GDSSoundEmitter::getPitch()
{
    uint32_t frequency = 0;
    if (buffer_ == nullptr || format.nSamplesPerSec == 0 || FAILED(buffer_->GetFrequency(&frequency)))
        return 1.0;
    return static_cast<double>(frequency) / format.nSamplesPerSec;
}

void GDSSoundEmitter::setPitch(double x)
{
    if (x == pitch)
        return;
    pitch = x;
    if (buffer_ == nullptr)
        return;
    const uint32_t frequency =
        x == 1.0 ? DSBFREQUENCY_ORIGINAL
                 : static_cast<uint32_t>(std::clamp(format.nSamplesPerSec * x, static_cast<double>(DSBFREQUENCY_MIN),
                                                    static_cast<double>(DSBFREQUENCY_MAX)));
    buffer_->SetFrequency(frequency);
    if (has3DBuffer && enabled)
        device_->commitPending = 1;
}

void GDSSoundEmitter::setLoop(bool on)
{
    if (kind != kFile)
        return;
    loop = on;
    if (buffer_ != nullptr) {
        if (!on)
            buffer_->Stop();
        else if (enabled && !muted)
            buffer_->Play(0, 0, DSBPLAY_LOOPING);
    }
    device_->listChanged = 1;
}

void GDSSoundEmitter::setPosition(float x, float y, float z)
{
    position = {x, y, z};
    if (buffer3D_)
        buffer3D_.get()->SetPosition(x, y, -z, DS3D_DEFERRED);
    refreshDistance();
}

void GDSSoundEmitter::setDirection(float x, float y, float z)
{
    direction = {x, y, z};
    if (buffer3D_)
        buffer3D_.get()->SetConeOrientation(x, y, -z, DS3D_DEFERRED);
}

void GDSSoundEmitter::setVelocity(float x, float y, float z)
{
    velocity = {x, y, z};
    if (buffer3D_)
        buffer3D_.get()->SetVelocity(x, y, -z, DS3D_DEFERRED);
}

void GDSSoundEmitter::setConeAngles(float inside, float outside)
{
    const auto degrees = [](float radians) {
        const double value = radians * 180.0 / kPi;
        return !(value >= 0.0) || value > 360.0 ? 360 : static_cast<int32_t>(value);
    };
    const int32_t in = degrees(inside);
    const int32_t out = degrees(outside);
    if (in == coneInside && out == coneOutside)
        return;
    coneInside = in;
    coneOutside = out;
    if (buffer3D_)
        buffer3D_.get()->SetConeAngles(static_cast<uint32_t>(std::min(in, out)), static_cast<uint32_t>(out),
                                       DS3D_DEFERRED);
}

void GDSSoundEmitter::setConeOutsideVolume(float x)
{
    const int32_t value = clampVolume(static_cast<double>(static_cast<int32_t>(100.0f * x + volume) + volume));
    if (value == coneOutsideVolume)
        return;
    coneOutsideVolume = value;
    if (buffer3D_)
        buffer3D_.get()->SetConeOutsideVolume(value, DS3D_DEFERRED);
}

HRESULT GDSSoundEmitter::setEffects(uint32_t count, const DSEFFECTDESC* effects, uint32_t* results)
{
    if (!buffer8_)
        return E_POINTER;
    return buffer8_.get()->SetFX(count, effects, results);
}

HRESULT GDSSoundEmitter::getEffectObject(const GUID& effectClass, uint32_t index, REFIID iid, void** object)
{
    if (!buffer8_)
        return E_POINTER;
    return buffer8_.get()->GetObjectInPath(effectClass, index, iid, object);
}

HRESULT GDSSoundEmitter::appendStreamData(double time, const uint8_t* data, uint32_t length)
{
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (data == nullptr && length > 0)
        return E_POINTER;
    const uint32_t room = kMaxPendingBytes - pendingUsed_;
    if (room == 0)
        return E_FAIL;
    if (length > room)
        length = room & ~3u;
    try {
        if (pending_.size() < pendingUsed_ + length)
            pending_.resize(std::max<size_t>(pendingUsed_ + length, pending_.size() * 2));
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    if (length > 0)
        std::memcpy(pending_.data() + pendingUsed_, data, length);
    pendingUsed_ += length;
    pendingEndTime_ = time + length * secondsPerByte_;
    return S_OK;
}

bool GDSSoundEmitter::catchUp(uint32_t writeCursor)
{
    if (!writeValid_ || bufferSize == 0)
        return false;
    const double sinceWrite = static_cast<double>(now() - lastWriteTime_) / 1000.0;
    const double ahead = wrap(int64_t{writePosition_} - lastWriteCursor_, bufferSize) * secondsPerByte_;
    if (sinceWrite <= ahead - 0.03)
        return false;
    const uint32_t margin = static_cast<uint32_t>(0.03 * bytesPerSecond) & ~3u;
    writePosition_ = wrap(int64_t{writeCursor} + margin, bufferSize);
    return true;
}

void GDSSoundEmitter::refill()
{
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (kind != kStream || buffer_ == nullptr || pendingUsed_ == 0)
        return;
    nothingWritten_ = false;
    uint32_t play = 0;
    uint32_t write = 0;
    buffer_->GetCurrentPosition(&play, &write);
    if (!writeValid_)
        writePosition_ = write;
    catchUp(write);
    // Only the room ahead of the play cursor takes data; the rest stays pending.
    const uint32_t align = std::max<uint32_t>(format.nBlockAlign, 1);
    const uint32_t queued = wrap(int64_t{writePosition_} - play, bufferSize);
    const uint32_t free = bufferSize > queued + align ? bufferSize - queued - align : 0;
    uint32_t amount = std::min(pendingUsed_, free);
    amount -= amount % align;
    if (amount == 0)
        return;
    void* first = nullptr;
    void* second = nullptr;
    uint32_t firstBytes = 0;
    uint32_t secondBytes = 0;
    if (FAILED(buffer_->Lock(writePosition_, amount, &first, &firstBytes, &second, &secondBytes, 0)))
        return;
    std::memcpy(first, pending_.data(), firstBytes);
    if (second != nullptr)
        std::memcpy(second, pending_.data() + firstBytes, secondBytes);
    buffer_->Unlock(first, firstBytes, second, secondBytes);
    writePosition_ = wrap(int64_t{writePosition_} + amount, bufferSize);
    dataEndTime_ = pendingEndTime_ - (pendingUsed_ - amount) * secondsPerByte_;
    lastWriteCursor_ = write;
    lastWriteTime_ = now();
    writeValid_ = true;
    refreshStatus();
    if ((status & DSBSTATUS_PLAYING) != 0)
        queued_ += amount;
    std::memmove(pending_.data(), pending_.data() + amount, pendingUsed_ - amount);
    pendingUsed_ -= amount;
}

void GDSSoundEmitter::silence()
{
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (!enabled || buffer_ == nullptr || bufferSize == 0)
        return;
    uint32_t play = 0;
    uint32_t write = 0;
    buffer_->GetCurrentPosition(&play, &write);
    catchUp(write);
    const uint32_t toWrite = wrap(int64_t{writePosition_} - play, bufferSize);
    const uint32_t toSilenced = wrap(int64_t{lastSilencedCursor_} - play, bufferSize);
    const uint32_t skip = std::max(toWrite, toSilenced);
    lastSilencedCursor_ = play;
    if (skip >= bufferSize)
        return;
    void* first = nullptr;
    void* second = nullptr;
    uint32_t firstBytes = 0;
    uint32_t secondBytes = 0;
    if (FAILED(buffer_->Lock(wrap(int64_t{play} + skip, bufferSize), bufferSize - skip, &first, &firstBytes, &second,
                             &secondBytes, 0)))
        return;
    const int zero = format.wBitsPerSample == 8 ? 0x80 : 0;
    std::memset(first, zero, firstBytes);
    if (second != nullptr)
        std::memset(second, zero, secondBytes);
    buffer_->Unlock(first, firstBytes, second, secondBytes);
}

uint32_t GDSSoundEmitter::queuedBytes()
{
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (buffer_ == nullptr)
        return 0;
    uint32_t play = 0;
    uint32_t write = 0;
    buffer_->GetCurrentPosition(&play, &write);
    return wrap(int64_t{nothingWritten_ ? write : writePosition_} - play, bufferSize);
}

double GDSSoundEmitter::queuedSeconds() { return queuedBytes() * secondsPerByte_; }

bool GDSSoundEmitter::getStreamTime(double* time)
{
    if (time != nullptr)
        *time = dataEndTime_ - queuedSeconds();
    return enabled;
}

int32_t GDSSoundEmitter::modeOfDistanceModel(const wchar_t* name)
{
    if (wideEqualsNoCase(name, L"DIRECTSOUND3D"))
        return 1;
    return wideEqualsNoCase(name, L"DEFAULT") ? 0 : 2;
}
