#include "platform/dshow/Renderers.h"

#include <algorithm>
#include <cstring>

#include "platform/com/ComClassTable.h"

#include <new>
#include <utility>

namespace {

constexpr HRESULT E_PROP_ID_UNSUPPORTED = static_cast<HRESULT>(0x80070490u);

}  // namespace

RendererBase::RendererBase(const CLSID& clsid, const wchar_t* pinName)
    : FilterBase(clsid, AM_FILTER_MISC_FLAGS_IS_RENDERER), input_(addPin(PINDIR_INPUT, pinName))
{
}

void RendererBase::onStateChange(FILTER_STATE from, FILTER_STATE to)
{
    if (to == State_Stopped)
        endOfStream_ = false;
    if (to == State_Paused && from == State_Stopped)
        firstShown_ = false;
    // An end that came while paused is told once the graph runs.
    if (to == State_Running && from != State_Running && endOfStream_)
        notifyGraph(EC_COMPLETE, S_OK, 0);
}

HRESULT RendererBase::onReceive(PinBase&, IMediaSample* sample)
{
    std::unique_lock<std::mutex> hold(stateLock_);
    if (!waitUntilDue(hold, sample))
        return VFW_E_WRONG_STATE;
    present(sample);
    return S_OK;
}

bool RendererBase::waitUntilDue(std::unique_lock<std::mutex>& hold, IMediaSample* sample)
{
    REFERENCE_TIME start = 0;
    REFERENCE_TIME end = 0;
    const bool timed = clocked_ && SUCCEEDED(sample->GetTime(&start, &end));
    for (;;) {
        if (state_ == State_Stopped)
            return false;
        if (state_ == State_Paused) {
            if (!std::exchange(firstShown_, true))
                onReceiveFirstSample(sample);
            stateChanged_.wait(hold);
            continue;
        }
        if (!timed || waitForPresentation(hold, stateChanged_, state_, runStart_, start))
            return true;
    }
}

void RendererBase::setClocked(bool clocked)
{
    std::lock_guard<std::mutex> hold(stateLock_);
    clocked_ = clocked;
}

HRESULT RendererBase::onEndOfStream(PinBase&)
{
    bool tell = false;
    std::function<void()> hook;
    {
        std::lock_guard<std::mutex> hold(stateLock_);
        if (state_ == State_Stopped || endOfStream_)
            return S_OK;
        endOfStream_ = true;
        tell = state_ == State_Running;
        hook = endHook_;
    }
    if (tell)
        notifyGraph(EC_COMPLETE, S_OK, 0);
    if (hook)
        hook();
    return S_OK;
}

void RendererBase::setEndHook(std::function<void()> hook)
{
    std::lock_guard<std::mutex> hold(stateLock_);
    endHook_ = std::move(hook);
}

bool RendererBase::inputEnded() const
{
    std::lock_guard<std::mutex> hold(stateLock_);
    return endOfStream_ && input_.isConnected();
}

// Video.

VideoRenderer::VideoRenderer() : RendererBase(CLSID_VideoMixingRenderer9, L"VMR Input0") {}

HRESULT VideoRenderer::create(IUnknown* outer, REFIID iid, void** object)
{
    return handOutCreated(new (std::nothrow) VideoRenderer(), outer, iid, object);
}

HRESULT VideoRenderer::QueryInterface(REFIID iid, void** object)
{
    if (object == nullptr)
        return E_POINTER;
    *object = nullptr;
    if (iid == IID_IVMRFilterConfig9)
        return comHandOut(static_cast<IVMRFilterConfig9*>(this), object);
    if (iid == IID_IBasicVideo)
        return comHandOut(static_cast<IBasicVideo*>(this), object);
    if (iid == IID_IVideoWindow)
        return comHandOut(static_cast<IVideoWindow*>(this), object);
    return RendererBase::QueryInterface(iid, object);
}

HRESULT VideoRenderer::checkInput(PinBase&, const AM_MEDIA_TYPE& type)
{
    if (type.majortype != MEDIATYPE_Video || type.formattype != FORMAT_VideoInfo ||
        formatAs<VIDEOINFOHEADER>(type) == nullptr)
        return VFW_E_INVALIDMEDIATYPE;
    const bool known = type.subtype == MEDIASUBTYPE_RGB32 || type.subtype == MEDIASUBTYPE_RGB24 ||
                       type.subtype == MEDIASUBTYPE_YUY2 || type.subtype == MEDIASUBTYPE_YV12;
    return known ? S_OK : VFW_E_INVALIDMEDIATYPE;
}

HRESULT VideoRenderer::SetNumberOfStreams(uint32_t streams)
{
    if (streams == 0 || streams > 16)
        return E_INVALIDARG;
    streams_ = streams;
    return S_OK;
}

HRESULT VideoRenderer::GetNumberOfStreams(uint32_t* streams)
{
    if (streams == nullptr)
        return E_POINTER;
    *streams = streams_;
    return S_OK;
}

HRESULT VideoRenderer::SetRenderingMode(uint32_t) { return S_OK; }

HRESULT VideoRenderer::GetVideoSize(int32_t* width, int32_t* height)
{
    if (width == nullptr || height == nullptr)
        return E_POINTER;
    const VIDEOINFOHEADER* info =
        input_.isConnected() ? formatAs<VIDEOINFOHEADER>(input_.connectionType().get()) : nullptr;
    if (info == nullptr)
        return VFW_E_NOT_CONNECTED;
    *width = info->bmiHeader.biWidth;
    *height = info->bmiHeader.biHeight < 0 ? -info->bmiHeader.biHeight : info->bmiHeader.biHeight;
    return S_OK;
}

HRESULT VideoRenderer::get_AvgTimePerFrame(double* seconds)
{
    if (seconds == nullptr)
        return E_POINTER;
    const VIDEOINFOHEADER* info =
        input_.isConnected() ? formatAs<VIDEOINFOHEADER>(input_.connectionType().get()) : nullptr;
    if (info == nullptr)
        return VFW_E_NOT_CONNECTED;
    *seconds = static_cast<double>(info->AvgTimePerFrame) / kUnitsPerSecond;
    return S_OK;
}

HRESULT VideoRenderer::get_Visible(int32_t* visible)
{
    if (visible == nullptr)
        return E_POINTER;
    if (!input_.isConnected())
        return VFW_E_NOT_CONNECTED;
    *visible = visible_;
    return S_OK;
}

HRESULT VideoRenderer::put_Visible(int32_t visible)
{
    visible_ = visible != 0 ? -1 : 0;
    return S_OK;
}

HRESULT VideoRenderer::put_Owner(OAHWND) { return S_OK; }

void VideoRenderer::present(IMediaSample* sample)
{
    REFERENCE_TIME start = 0;
    REFERENCE_TIME end = 0;
    if (presented_.size() < kKeptTimes)
        presented_.push_back(SUCCEEDED(sample->GetTime(&start, &end)) ? start : -1);
    uint8_t* bytes = nullptr;
    if (SUCCEEDED(sample->GetPointer(&bytes)))
        lastFrame_.assign(bytes, bytes + sample->GetActualDataLength());
}

std::vector<REFERENCE_TIME> VideoRenderer::presentedTimes() const
{
    std::lock_guard<std::mutex> hold(stateLock_);
    return presented_;
}

std::vector<uint8_t> VideoRenderer::lastFrame() const
{
    std::lock_guard<std::mutex> hold(stateLock_);
    return lastFrame_;
}

// Audio.

AudioRenderer::AudioRenderer() : RendererBase(CLSID_DSoundRender, L"Audio Input pin (rendered)") {}

HRESULT AudioRenderer::create(IUnknown* outer, REFIID iid, void** object)
{
    return handOutCreated(new (std::nothrow) AudioRenderer(), outer, iid, object);
}

HRESULT AudioRenderer::QueryInterface(REFIID iid, void** object)
{
    if (object == nullptr)
        return E_POINTER;
    *object = nullptr;
    if (iid == IID_IBasicAudio)
        return comHandOut(static_cast<IBasicAudio*>(this), object);
    if (iid == IID_IAMDirectSound)
        return comHandOut(static_cast<IAMDirectSound*>(this), object);
    return RendererBase::QueryInterface(iid, object);
}

HRESULT AudioRenderer::checkInput(PinBase&, const AM_MEDIA_TYPE& type)
{
    const WAVEFORMATEX* wave = formatAs<WAVEFORMATEX>(type);
    return type.majortype == MEDIATYPE_Audio && type.subtype == MEDIASUBTYPE_PCM &&
                   type.formattype == FORMAT_WaveFormatEx && wave != nullptr && wave->nChannels != 0
               ? S_OK
               : VFW_E_INVALIDMEDIATYPE;
}

HRESULT AudioRenderer::put_Volume(int32_t volume)
{
    if (volume > 0 || volume < -10000)
        return E_INVALIDARG;
    std::lock_guard<std::mutex> hold(stateLock_);
    volume_ = volume;
    applyLevels();
    return S_OK;
}

HRESULT AudioRenderer::get_Volume(int32_t* volume)
{
    if (volume == nullptr)
        return E_POINTER;
    *volume = volume_;
    return S_OK;
}

HRESULT AudioRenderer::put_Balance(int32_t balance)
{
    if (balance > 10000 || balance < -10000)
        return E_PROP_ID_UNSUPPORTED;
    std::lock_guard<std::mutex> hold(stateLock_);
    balance_ = balance;
    applyLevels();
    return S_OK;
}

HRESULT AudioRenderer::get_Balance(int32_t* balance)
{
    if (balance == nullptr)
        return E_POINTER;
    *balance = balance_;
    return S_OK;
}

HRESULT AudioRenderer::GetDirectSoundInterface(IDirectSound8** device)
{
    if (device == nullptr)
        return E_POINTER;
    std::lock_guard<std::mutex> hold(stateLock_);
    *device = sound_.get();
    if (*device == nullptr)
        return E_FAIL;
    (*device)->AddRef();
    return S_OK;
}

HRESULT AudioRenderer::GetSecondaryBufferInterface(IDirectSoundBuffer** buffer)
{
    if (buffer == nullptr)
        return E_POINTER;
    std::lock_guard<std::mutex> hold(stateLock_);
    *buffer = output_.get();
    if (*buffer == nullptr)
        return E_FAIL;
    (*buffer)->AddRef();
    return S_OK;
}

bool AudioRenderer::openOutput()
{
    if (output_)
        return true;
    AM_MEDIA_TYPE type{};
    if (FAILED(input_.ConnectionMediaType(&type)))
        return false;
    const WAVEFORMATEX* wave = formatAs<WAVEFORMATEX>(type);
    WAVEFORMATEX format = wave != nullptr ? *wave : WAVEFORMATEX{};
    freeMediaType(type);
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.cbSize = 0;
    if (!sound_) {
        IDirectSound8* made = nullptr;
        if (FAILED(DirectSoundCreate8(nullptr, &made, nullptr)))
            return false;
        sound_.assign(made);
        made->Release();
        made->SetCooperativeLevel(nullptr, DSSCL_PRIORITY);
    }
    DSBUFFERDESC description;
    description.dwFlags = DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN |
                          (format.nChannels == 1 ? DSBCAPS_CTRL3D : 0);
    description.dwBufferBytes = format.nAvgBytesPerSec;
    description.lpwfxFormat = &format;
    IDirectSoundBuffer* buffer = nullptr;
    if (FAILED(sound_.get()->CreateSoundBuffer(&description, &buffer, nullptr)))
        return false;
    output_.assign(buffer);
    buffer->Release();
    outputBytes_ = description.dwBufferBytes;
    writeAt_ = 0;
    started_ = false;
    if (format.nChannels == 1) {
        // A mono movie sound plays where it is, not placed, unless a caller places it.
        ComRef<IDirectSound3DBuffer> placed = comQuery<IDirectSound3DBuffer>(buffer, IID_IDirectSound3DBuffer);
        if (placed)
            placed.get()->SetMode(DS3DMODE_DISABLE, DS3D_IMMEDIATE);
    }
    applyLevels();
    return true;
}

void AudioRenderer::applyLevels()
{
    if (!output_)
        return;
    output_.get()->SetVolume(volume_);
    output_.get()->SetPan(balance_);
}

void AudioRenderer::present(IMediaSample* sample)
{
    uint8_t* bytes = nullptr;
    if (!openOutput() || FAILED(sample->GetPointer(&bytes)) || bytes == nullptr)
        return;
    // At most a buffer's length of the newest bytes; the buffer plays them as a ring.
    uint32_t length = static_cast<uint32_t>(std::max(sample->GetActualDataLength(), int32_t{0}));
    if (length > outputBytes_) {
        bytes += length - outputBytes_;
        length = outputBytes_;
    }
    void* first = nullptr;
    void* second = nullptr;
    uint32_t firstBytes = 0;
    uint32_t secondBytes = 0;
    if (length == 0 ||
        FAILED(output_.get()->Lock(writeAt_, length, &first, &firstBytes, &second, &secondBytes, 0)))
        return;
    std::memcpy(first, bytes, firstBytes);
    if (second != nullptr)
        std::memcpy(second, bytes + firstBytes, secondBytes);
    output_.get()->Unlock(first, firstBytes, second, secondBytes);
    writeAt_ = (writeAt_ + length) % outputBytes_;
    if (!started_ && state_ == State_Running) {
        output_.get()->Play(0, 0, DSBPLAY_LOOPING);
        started_ = true;
    }
}

void AudioRenderer::onStateChange(FILTER_STATE from, FILTER_STATE to)
{
    RendererBase::onStateChange(from, to);
    if (!output_)
        return;
    if (to == State_Running && writeAt_ != 0) {
        output_.get()->Play(0, 0, DSBPLAY_LOOPING);
        started_ = true;
        return;
    }
    output_.get()->Stop();
    started_ = false;
    if (to == State_Stopped) {
        output_.get()->SetCurrentPosition(0);
        writeAt_ = 0;
    }
}
