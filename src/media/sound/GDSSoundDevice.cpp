#include "media/sound/GDSSoundDevice.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cwchar>
#include <vector>

#include "base/GString.h"
#include "media/sound/GDSSoundEmitter.h"
#include "platform/loader/DynamicLibrary.h"

RT_DEFINE_TYPE(GDSSoundDevice, GSoundDevice)

namespace {

using CreateFunction = HRESULT (*)(const GUID*, IDirectSound8**, IUnknown*);

// The extensible format of the primary buffer: the plain record and its 22 extra bytes.
#pragma pack(push, 1)
struct ExtensibleFormat {
    WAVEFORMATEX format;
    uint16_t validBits;
    uint32_t channelMask;
    GUID subFormat;
};
#pragma pack(pop)

constexpr GUID kPcmSubFormat = {0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

const wchar_t* speakerName(uint32_t kind)
{
    switch (kind) {
    case DSSPEAKER_HEADPHONE: return L"HEADPHONE";
    case DSSPEAKER_MONO: return L"MONO";
    case DSSPEAKER_QUAD: return L"QUAD";
    case DSSPEAKER_SURROUND: return L"SURROUND";
    case DSSPEAKER_5POINT1: return L"5POINT1";
    case DSSPEAKER_7POINT1: return L"7POINT1";
    default: return L"STEREO";
    }
}

}  // namespace

GDSSoundDevice::GDSSoundDevice()
{
    frequencyControl = 0;
    maxActiveSounds = -1;
}

GDSSoundDevice::~GDSSoundDevice() { shutdown(); }

int64_t GDSSoundDevice::nowMs() const
{
    if (clock_)
        return clock_();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool GDSSoundDevice::set3DAlgorithm(const std::wstring& name)
{
    if (name == L"High Quality (WDM only)")
        algorithm = DS3DALG_HRTF_FULL;
    else if (name == L"Light Quality (WDM only)")
        algorithm = DS3DALG_HRTF_LIGHT;
    else if (name == L"No Virtualization")
        algorithm = DS3DALG_NO_VIRTUALIZATION;
    else if (name == L"<Default>")
        algorithm = GUID{};
    else if (name == L"No 3D") {
        algorithm = GUID{};
        sound3D = 0;
    } else {
        return false;
    }
    return true;
}

bool GDSSoundDevice::init(HWND window)
{
    HMODULE library = LoadLibraryW(L"dsound.dll");
    auto create = library != nullptr ? reinterpret_cast<CreateFunction>(reinterpret_cast<void (*)()>(
                                           GetProcAddress(library, "DirectSoundCreate8")))
                                     : nullptr;
    IDirectSound8* made = nullptr;
    const bool created = create != nullptr && SUCCEEDED(create(nullptr, &made, nullptr));
    if (library != nullptr)
        FreeLibrary(library);
    if (!created)
        return false;
    directSound_.assign(made);
    made->Release();

    DSCAPS caps;
    made->GetCaps(&caps);
    maxActiveSounds = caps.dwFreeHw3DStaticBuffers != 0 ? static_cast<int32_t>(caps.dwFreeHw3DStaticBuffers) : maxActiveSounds;
    if (maxActiveSounds < 1)
        maxActiveSounds = 8;
    max3DBuffers = static_cast<int32_t>(caps.dwMaxHw3DAllBuffers);

    uint32_t speakers = DSSPEAKER_STEREO;
    made->GetSpeakerConfig(&speakers);
    uint32_t wanted = speakers;
    if (speakerConfig >= 0)
        wanted = (wanted & ~0xFFu) | (static_cast<uint32_t>(speakerConfig) & 0xFF);
    if (speakerGeometry >= 0)
        wanted = (wanted & ~0xFF0000u) | ((static_cast<uint32_t>(speakerGeometry) & 0xFF) << 16);
    if (wanted != speakers && SUCCEEDED(made->SetSpeakerConfig(wanted)))
        made->GetSpeakerConfig(&speakers);

    uint32_t count = 2;
    channelMask = 0x3;
    switch (speakers & 0xFF) {
    case DSSPEAKER_MONO: count = 1; channelMask = 0x4; break;
    case DSSPEAKER_QUAD: count = 4; channelMask = 0x33; break;
    case DSSPEAKER_SURROUND: count = 4; channelMask = 0x107; break;
    case DSSPEAKER_5POINT1: count = 6; channelMask = 0x3F; break;
    case DSSPEAKER_7POINT1: count = 8; channelMask = 0xFF; break;
    default: break;
    }
    if (channels >= 1)
        count = static_cast<uint32_t>(channels);
    const uint32_t rate = sampleRate >= 8 ? static_cast<uint32_t>(sampleRate) : quality < 3 ? 22050 : 44100;
    uint16_t bits = (caps.dwFlags & DSCAPS_PRIMARY16BIT) != 0 ? 16 : (caps.dwFlags & DSCAPS_PRIMARY8BIT) != 0 ? 8 : 16;
    if (bitsPerSample >= 8)
        bits = static_cast<uint16_t>(bitsPerSample);

    if (FAILED(made->SetCooperativeLevel(window, DSSCL_PRIORITY)) &&
        FAILED(made->SetCooperativeLevel(window, DSSCL_NORMAL))) {
        releaseDirectSound();
        return false;
    }
    DSBUFFERDESC primaryDescription;
    primaryDescription.dwFlags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN |
                                 (sound3D != 0 && quality > 0 ? DSBCAPS_CTRL3D : 0);
    IDirectSoundBuffer* primary = nullptr;
    HRESULT hr = made->CreateSoundBuffer(&primaryDescription, &primary, nullptr);
    if (FAILED(hr) && (primaryDescription.dwFlags & DSBCAPS_CTRL3D) != 0) {
        primaryDescription.dwFlags &= ~DSBCAPS_CTRL3D;
        hr = made->CreateSoundBuffer(&primaryDescription, &primary, nullptr);
    }
    if (FAILED(hr)) {
        releaseDirectSound();
        return false;
    }
    primary_.assign(primary);
    primary->Release();

    const auto plain = [&](uint32_t n) {
        WAVEFORMATEX format{};
        format.wFormatTag = WAVE_FORMAT_PCM;
        format.nChannels = static_cast<uint16_t>(n);
        format.nSamplesPerSec = rate;
        format.wBitsPerSample = bits;
        format.nBlockAlign = static_cast<uint16_t>(n * bits / 8);
        format.nAvgBytesPerSec = rate * format.nBlockAlign;
        return format;
    };
    hr = E_FAIL;
    extensibleFormat = false;
    if (count >= 3) {
        ExtensibleFormat extensible{plain(count), bits, channelMask, kPcmSubFormat};
        extensible.format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
        extensible.format.cbSize = 22;
        hr = primary->SetFormat(&extensible.format);
        extensibleFormat = SUCCEEDED(hr);
    }
    if (FAILED(hr)) {
        WAVEFORMATEX format = plain(count);
        hr = primary->SetFormat(&format);
        if (hr == DSERR_BADFORMAT && count != 2) {
            format = plain(2);
            primary->SetFormat(&format);
        }
    }

    listener_ = comQuery<IDirectSound3DListener>(primary, IID_IDirectSound3DListener);
    if (listener_) {
        listener_.get()->SetPosition(listenerPosition[0], listenerPosition[1], -listenerPosition[2], DS3D_DEFERRED);
        listener_.get()->SetOrientation(listenerFront[0], listenerFront[1], -listenerFront[2], listenerTop[0],
                                        listenerTop[1], -listenerTop[2], DS3D_DEFERRED);
        listener_.get()->SetDopplerFactor(0.0f, DS3D_DEFERRED);
    }
    WAVEFORMATEX actual{};
    primary->GetFormat(&actual, sizeof(actual), nullptr);
    channels = actual.nChannels;
    sampleRate = static_cast<int32_t>(actual.nSamplesPerSec);
    bitsPerSample = actual.wBitsPerSample;
    wchar_t text[128];
    std::swprintf(text, 128, L"Channels:%d HZ: %d Bits: %d Speakers:%ls Angle:%d 3D:%d MAX3D Buffers :%d", channels,
                  sampleRate, bitsPerSample, speakerName(speakers & 0xFF), static_cast<int32_t>((speakers >> 16) & 0xFF),
                  has3D() ? 1 : 0, max3DBuffers);
    info = text;
    std::wcsncpy(description, text, 127);
    return true;
}

void GDSSoundDevice::shutdown()
{
    {
        std::lock_guard<std::mutex> hold(silencerMutex_);
        stopSilencer_ = true;
    }
    silencerWake_.notify_all();
    if (silencer_.joinable())
        silencer_.join();
    removeAllEmitters();
    releaseDirectSound();
}

void GDSSoundDevice::releaseDirectSound()
{
    releaseAllBuffers();
    shared_.clear();
    listener_.reset();
    primary_.reset();
    directSound_.reset();
}

int32_t GDSSoundDevice::update()
{
    if (listChanged != 0 || !listener_) {
        prioritize();
        listChanged = 0;
    } else if (commitPending != 0 && listener_) {
        listener_.get()->CommitDeferredSettings();
    }
    commitPending = 0;
    return 0;
}

void GDSSoundDevice::setListener(const float position[3], const float direction[3], const float up[3], int32_t time)
{
    lastListenerTime = time;
    const bool moved = !std::equal(position, position + 3, listenerPosition);
    const bool turned = !std::equal(direction, direction + 3, listenerFront) || !std::equal(up, up + 3, listenerTop);
    if (!moved && !turned)
        return;
    std::copy(position, position + 3, listenerPosition);
    std::copy(direction, direction + 3, listenerFront);
    std::copy(up, up + 3, listenerTop);
    if (listener_) {
        listener_.get()->SetPosition(position[0], position[1], -position[2], DS3D_DEFERRED);
        listener_.get()->SetOrientation(direction[0], direction[1], -direction[2], up[0], up[1], -up[2], DS3D_DEFERRED);
        listenerChanged = 1;
    }
    commitPending = 1;
}

void GDSSoundDevice::setDopplerFactor(float factor)
{
    if (listener_) {
        listener_.get()->SetDopplerFactor(factor, DS3D_DEFERRED);
        commitPending = 1;
    }
}

void GDSSoundDevice::setRolloffFactor(float factor)
{
    if (listener_) {
        listener_.get()->SetRolloffFactor(factor, DS3D_DEFERRED);
        commitPending = 1;
    }
}

bool GDSSoundDevice::setVolume(int32_t value)
{
    return primary_ && SUCCEEDED(primary_.get()->SetVolume(value));
}

bool GDSSoundDevice::setPan(int32_t pan)
{
    if (!primary_ || FAILED(primary_.get()->SetPan(pan)))
        return false;
    commitPending = 1;
    return true;
}

bool GDSSoundDevice::playBackground(const wchar_t* url)
{
    if (background_ != nullptr) {
        GDSSoundEmitter* old = background_;
        background_ = nullptr;
        old->releaseBuffers();
        old->release();
    }
    if (url == nullptr || url[0] == 0 || !directSound_)
        return false;
    background_ = createEmitter();
    if (!background_->openFile(url, false)) {
        background_->release();
        background_ = nullptr;
        return false;
    }
    background_->start(false, 0.0);
    return true;
}

GDSSoundEmitter* GDSSoundDevice::createEmitter() { return new GDSSoundEmitter(this); }

void GDSSoundDevice::dumpSoundList(const std::function<void(const std::string&)>& sink)
{
    std::lock_guard<std::recursive_mutex> hold(listLock_);
    DSCAPS caps;
    if (!directSound_ || FAILED(directSound_.get()->GetCaps(&caps)))
        caps = DSCAPS{};
    sink("Soundlist");
    char line[512];
    std::snprintf(line, sizeof(line), "Soundlist maxActive:%d freeHWBuffers:%d  dwFreeHwMemBytes:%d dwTotalHwMemBytes:%d",
                  maxActiveSounds, static_cast<int32_t>(caps.dwFreeHw3DStaticBuffers),
                  static_cast<int32_t>(caps.dwFreeHwMemBytes), static_cast<int32_t>(caps.dwTotalHwMemBytes));
    sink(line);
    int32_t index = 0;
    for (GDSSoundEmitter* e = emitters_; e != nullptr; e = e->next_) {
        const uint32_t frameBytes = std::max<uint32_t>(e->format.nBlockAlign, 1);
        std::snprintf(line, sizeof(line),
                      " #%d Enabled:%d Muted:%d 3d:%d File:%s loop:%d channels:%d samples:%d bits:%d duration:%d "
                      "volume:%d curVolume:%d dist=%f (%f - %f)",
                      index++, e->enabled ? 1 : 0, e->muted ? 1 : 0, e->has3DBuffer ? 1 : 0,
                      stringToUtf8(e->name.c_str()).c_str(), e->loop ? 1 : 0, e->format.nChannels,
                      static_cast<int32_t>(e->bufferSize / frameBytes), e->format.wBitsPerSample,
                      static_cast<int32_t>(e->durationMs / 1000), e->volume, e->currentVolume,
                      std::sqrt(e->distanceSquared), static_cast<double>(e->minDistance),
                      static_cast<double>(e->maxDistance));
        sink(line);
    }
}

void GDSSoundDevice::addEmitter(GDSSoundEmitter* emitter)
{
    std::lock_guard<std::recursive_mutex> hold(listLock_);
    if (emitter->listed_)
        return;
    emitter->addRef();
    emitter->next_ = emitters_;
    emitter->listed_ = true;
    emitters_ = emitter;
    listChanged = 1;
}

void GDSSoundDevice::removeEmitter(GDSSoundEmitter* emitter)
{
    {
        std::lock_guard<std::recursive_mutex> hold(listLock_);
        if (!emitter->listed_)
            return;
        for (GDSSoundEmitter** link = &emitters_; *link != nullptr; link = &(*link)->next_) {
            if (*link == emitter) {
                *link = emitter->next_;
                break;
            }
        }
        emitter->next_ = nullptr;
        emitter->listed_ = false;
        listChanged = 1;
    }
    emitter->release();
}

void GDSSoundDevice::removeAllEmitters()
{
    std::vector<GDSSoundEmitter*> taken;
    {
        std::lock_guard<std::recursive_mutex> hold(listLock_);
        for (GDSSoundEmitter* e = emitters_; e != nullptr; e = e->next_)
            taken.push_back(e);
        emitters_ = nullptr;
        for (GDSSoundEmitter* e : taken) {
            e->next_ = nullptr;
            e->listed_ = false;
        }
        activeCount = 0;
    }
    for (GDSSoundEmitter* e : taken) {
        e->releaseBuffers();
        e->release();
    }
    if (background_ != nullptr) {
        background_->releaseBuffers();
        background_->release();
        background_ = nullptr;
    }
}

void GDSSoundDevice::releaseAllBuffers()
{
    std::vector<GDSSoundEmitter*> listed;
    {
        std::lock_guard<std::recursive_mutex> hold(listLock_);
        for (GDSSoundEmitter* e = emitters_; e != nullptr; e = e->next_) {
            e->addRef();
            listed.push_back(e);
        }
    }
    for (GDSSoundEmitter* e : listed) {
        e->releaseBuffers();
        e->release();
    }
    if (background_ != nullptr)
        background_->releaseBuffers();
}

void GDSSoundDevice::releaseUnusedBuffers()
{
    std::vector<GDSSoundEmitter*> unused;
    {
        std::lock_guard<std::recursive_mutex> hold(listLock_);
        for (GDSSoundEmitter* e = emitters_; e != nullptr; e = e->next_) {
            if (e->keep == 0) {
                e->addRef();
                unused.push_back(e);
            }
        }
    }
    for (GDSSoundEmitter* e : unused) {
        e->releaseBuffers();
        e->release();
    }
    // Kept files that no emitter plays any more go too.
    for (auto it = shared_.begin(); it != shared_.end();) {
        it->second.get()->AddRef();
        if (it->second.get()->Release() == 1)
            it = shared_.erase(it);
        else
            ++it;
    }
}

IDirectSoundBuffer* GDSSoundDevice::sharedBuffer(const std::wstring& key)
{
    const auto found = shared_.find(key);
    IDirectSoundBuffer* copy = nullptr;
    if (found == shared_.end() || !directSound_ ||
        FAILED(directSound_.get()->DuplicateSoundBuffer(found->second.get(), &copy)))
        return nullptr;
    return copy;
}

void GDSSoundDevice::keepShared(const std::wstring& key, IDirectSoundBuffer* buffer)
{
    if (buffer != nullptr)
        shared_[key].assign(buffer);
}

void GDSSoundDevice::clearKeep()
{
    for (GDSSoundEmitter* e = emitters_; e != nullptr; e = e->next_)
        e->keep = 0;
}

int32_t GDSSoundDevice::prioritize()
{
    std::lock_guard<std::recursive_mutex> hold(listLock_);
    std::vector<GDSSoundEmitter*> candidates;
    for (GDSSoundEmitter* e = emitters_; e != nullptr; e = e->next_) {
        if (!e->enabled)
            continue;
        e->refreshStatus();
        e->refreshDistance();
        if (e->intensity <= 0.0001f || (e->mode != 2 && e->distanceSquared > 4.0 * e->maxDistanceSquared + 0.001)) {
            if (muteInaudible != 0)
                e->mute(true);
            else
                candidates.push_back(e);
            continue;
        }
        e->attenuate();
        if (e->currentVolume <= DSBVOLUME_MIN)
            e->mute(true);
        else
            candidates.push_back(e);
    }
    activeCount = static_cast<int32_t>(candidates.size());
    const size_t voices = static_cast<size_t>(std::max(maxActiveSounds, 0));
    if (candidates.size() > voices) {
        std::stable_sort(candidates.begin(), candidates.end(), [](const GDSSoundEmitter* a, const GDSSoundEmitter* b) {
            if (a->priority != b->priority)
                return a->priority > b->priority;
            if (a->priority > 0.5f && a->startTime != b->startTime)
                return a->startTime > b->startTime;
            return a->priorityKey() > b->priorityKey();
        });
    }
    for (size_t i = 0; i < candidates.size(); ++i)
        candidates[i]->mute(i >= voices);
    if (listener_)
        listener_.get()->CommitDeferredSettings();
    commitPending = 0;
    return static_cast<int32_t>(candidates.size());
}

HRESULT GDSSoundDevice::createSecondaryBuffer(const DSBUFFERDESC& description, IDirectSoundBuffer** buffer)
{
    if (!directSound_)
        return DSERR_UNINITIALIZED;
    if (!(algorithm == GUID{})) {
        DSBUFFERDESC withAlgorithm = description;
        withAlgorithm.dwSize = kDSBufferDescSize;
        withAlgorithm.guid3DAlgorithm = algorithm;
        if (SUCCEEDED(directSound_.get()->CreateSoundBuffer(&withAlgorithm, buffer, nullptr)))
            return S_OK;
    }
    return directSound_.get()->CreateSoundBuffer(&description, buffer, nullptr);
}

void GDSSoundDevice::startSilencer()
{
    std::lock_guard<std::mutex> hold(silencerMutex_);
    if (silencer_.joinable() || stopSilencer_)
        return;
    silencerPhase_ = (silencerPhase_ + 1) % 3;
    silencer_ = std::thread([this] { silencerLoop(); });
}

void GDSSoundDevice::silencerLoop()
{
    uint64_t visits = 0;
    std::unique_lock<std::mutex> hold(silencerMutex_);
    while (!silencerWake_.wait_for(hold, std::chrono::milliseconds(30), [this] { return stopSilencer_; })) {
        hold.unlock();
        {
            std::lock_guard<std::recursive_mutex> list(listLock_);
            for (GDSSoundEmitter* e = emitters_; e != nullptr; e = e->next_) {
                ++visits;
                if (e->kind != GDSSoundEmitter::kStream)
                    continue;
                e->refill();
                if ((visits + static_cast<uint64_t>(silencerPhase_)) % 3 == 0)
                    e->silence();
            }
        }
        hold.lock();
    }
}
