#include "platform/dshow/MultiMediaStream.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "platform/com/ComClassTable.h"
#include "platform/com/ComCreate.h"
#include "platform/dshow/MultiMediaStreamClass.h"
#include "platform/dshow/Renderers.h"

namespace {

constexpr HRESULT MS_E_NOSTREAM = static_cast<HRESULT>(0x80040401u);
constexpr HRESULT MS_E_PURPOSEID = static_cast<HRESULT>(0x80040402u);
constexpr HRESULT MS_E_NOTINIT = static_cast<HRESULT>(0x80040409u);

bool isPlainRgb(const DDPIXELFORMAT& format)
{
    return (format.dwFlags & DDPF_RGB) != 0 && (format.dwFlags & (DDPF_FOURCC | DDPF_PALETTEINDEXED8)) == 0 &&
           (format.dwRGBBitCount == 32 || format.dwRGBBitCount == 24) && format.dwRBitMask == 0xFF0000 &&
           format.dwGBitMask == 0xFF00 && format.dwBBitMask == 0xFF;
}

HRESULT readStreamInformation(const MSPID& id, MSPID* purpose, STREAM_TYPE* type)
{
    if (purpose != nullptr)
        *purpose = id;
    if (type != nullptr)
        *type = STREAMTYPE_READ;
    return S_OK;
}

DDPIXELFORMAT rgb32Format()
{
    return DDPIXELFORMAT{sizeof(DDPIXELFORMAT), DDPF_RGB, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0};
}

// Takes the decoded RGB32 frames of the primary video stream and hands them to stream samples: into the
// surface of a pending update when one waits, else kept (the latest only) for the next update.
class StreamVideoRenderer final : public RendererBase {
public:
    StreamVideoRenderer() : RendererBase(CLSID_AMMultiMediaStream, L"Video Input") {}

    HRESULT checkInput(PinBase&, const AM_MEDIA_TYPE& type) override
    {
        const VIDEOINFOHEADER* info = formatAs<VIDEOINFOHEADER>(type);
        if (type.majortype != MEDIATYPE_Video || type.subtype != MEDIASUBTYPE_RGB32 ||
            type.formattype != FORMAT_VideoInfo || info == nullptr || info->bmiHeader.biWidth <= 0 ||
            info->bmiHeader.biHeight == 0 || info->bmiHeader.biWidth > static_cast<int32_t>(kMaxDrawSurfaceSide) ||
            std::abs(info->bmiHeader.biHeight) > static_cast<int32_t>(kMaxDrawSurfaceSide))
            return VFW_E_INVALIDMEDIATYPE;
        return S_OK;
    }
    HRESULT onEndOfStream(PinBase& pin) override
    {
        {
            std::lock_guard<std::mutex> hold(stateLock_);
            if (state_ != State_Stopped)
                ended_ = true;
        }
        return RendererBase::onEndOfStream(pin);
    }

    // The decoded size; false before the input is connected.
    bool videoSize(int32_t& width, int32_t& height)
    {
        const VIDEOINFOHEADER* info =
            input_.isConnected() ? formatAs<VIDEOINFOHEADER>(input_.connectionType().get()) : nullptr;
        if (info == nullptr)
            return false;
        width = info->bmiHeader.biWidth;
        height = std::abs(info->bmiHeader.biHeight);
        return true;
    }

    HRESULT request(IDirectDrawSurface* surface, HANDLE event)
    {
        std::lock_guard<std::mutex> hold(stateLock_);
        if (pendingSurface_)
            return MS_E_BUSY;
        if (!waiting_.empty()) {
            copyFrame(waiting_.data(), waiting_.size(), surface);
            waiting_.clear();
            return S_OK;
        }
        if (ended_)
            return MS_S_ENDOFSTREAM;
        pendingSurface_.assign(surface);
        pendingEvent_ = event;
        return MS_S_PENDING;
    }

private:
    void present(IMediaSample* sample) override
    {
        uint8_t* bytes = nullptr;
        if (FAILED(sample->GetPointer(&bytes)) || bytes == nullptr)
            return;
        const size_t length = static_cast<size_t>(std::max(sample->GetActualDataLength(), 0));
        if (pendingSurface_) {
            copyFrame(bytes, length, pendingSurface_.get());
            pendingSurface_.reset();
            SetEvent(pendingEvent_);
            pendingEvent_ = nullptr;
            return;
        }
        waiting_.assign(bytes, bytes + length);
    }
    void onStateChange(FILTER_STATE from, FILTER_STATE to) override
    {
        RendererBase::onStateChange(from, to);
        if (to != State_Stopped)
            return;
        // A stopped stream starts over: its end and what waited are gone; a pending update stays pending.
        ended_ = false;
        waiting_.clear();
    }

    // Scales the bottom-up RGB32 frame onto the surface (nearest pixel), top row first.
    void copyFrame(const uint8_t* bytes, size_t length, IDirectDrawSurface* surface)
    {
        int32_t width = 0;
        int32_t height = 0;
        const VIDEOINFOHEADER* info =
            input_.isConnected() ? formatAs<VIDEOINFOHEADER>(input_.connectionType().get()) : nullptr;
        if (info == nullptr)
            return;
        width = info->bmiHeader.biWidth;
        height = std::abs(info->bmiHeader.biHeight);
        const bool bottomUp = info->bmiHeader.biHeight > 0;
        const size_t stride = static_cast<size_t>(width) * 4;
        if (length < stride * static_cast<size_t>(height))
            return;
        DDSURFACEDESC desc = emptySurfaceDesc();
        if (FAILED(surface->Lock(nullptr, &desc, 0, nullptr)))
            return;
        const uint32_t pixelBytes = desc.ddpfPixelFormat.dwRGBBitCount / 8;
        if (pixelBytes == 3 || pixelBytes == 4) {
            auto* target = static_cast<uint8_t*>(desc.lpSurface);
            for (uint32_t y = 0; y < desc.dwHeight; ++y) {
                const size_t sourceY = static_cast<size_t>(y) * static_cast<size_t>(height) / desc.dwHeight;
                const uint8_t* row =
                    bytes + (bottomUp ? static_cast<size_t>(height) - 1 - sourceY : sourceY) * stride;
                uint8_t* out = target + static_cast<ptrdiff_t>(y) * desc.lPitch;
                for (uint32_t x = 0; x < desc.dwWidth; ++x) {
                    const uint8_t* pixel = row + static_cast<size_t>(x) * static_cast<size_t>(width) / desc.dwWidth * 4;
                    std::memcpy(out + static_cast<size_t>(x) * pixelBytes, pixel, 3);
                    if (pixelBytes == 4)
                        out[static_cast<size_t>(x) * 4 + 3] = 0xFF;
                }
            }
        }
        surface->Unlock(nullptr);
    }

    ComRef<IDirectDrawSurface> pendingSurface_;
    HANDLE pendingEvent_ = nullptr;
    std::vector<uint8_t> waiting_;
    bool ended_ = false;
};

// A stream sample over a target (a surface, audio data) that its renderer fills. Asynchronous only: the
// event is signalled when the target is filled.
template <class Interface, const IID& SampleIid, class Renderer, class Target>
class StreamSample : public Interface {
public:
    StreamSample(IMediaStream* owner, Renderer* renderer, Target* target)
    {
        owner_.assign(owner);
        renderer_.assign(renderer);
        target_.assign(target);
    }
    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        if (iid == IID_IStreamSample && object != nullptr)
            return comHandOut(static_cast<IStreamSample*>(this), object);
        return comQuerySingle(this, iid, SampleIid, object);
    }
    COM_REFERENCE_COUNT();

    HRESULT GetMediaStream(IMediaStream** stream) override
    {
        if (stream == nullptr)
            return E_POINTER;
        owner_.get()->AddRef();
        *stream = owner_.get();
        return S_OK;
    }
    HRESULT GetSampleTimes(STREAM_TIME*, STREAM_TIME*, STREAM_TIME*) override { return E_NOTIMPL; }
    HRESULT Update(uint32_t, HANDLE event, PAPCFUNC completion, uintptr_t) override
    {
        if (event == nullptr || completion != nullptr)
            return E_INVALIDARG;
        return static_cast<Renderer*>(renderer_.get())->request(target_.get(), event);
    }
    HRESULT CompletionStatus(uint32_t, uint32_t) override { return E_NOTIMPL; }

protected:
    virtual ~StreamSample() = default;
    ComRef<IMediaStream> owner_;
    ComRef<IBaseFilter> renderer_;
    ComRef<Target> target_;
};

class DrawStreamSample final
    : public StreamSample<IDirectDrawStreamSample, IID_IDirectDrawStreamSample, StreamVideoRenderer, IDirectDrawSurface> {
public:
    DrawStreamSample(IMediaStream* owner, StreamVideoRenderer* renderer, IDirectDrawSurface* surface, RECT rect)
        : StreamSample(owner, renderer, surface), rect_(rect)
    {
    }
    HRESULT GetSurface(IDirectDrawSurface** surface, RECT* rect) override
    {
        if (surface != nullptr) {
            target_.get()->AddRef();
            *surface = target_.get();
        }
        if (rect != nullptr)
            *rect = rect_;
        return S_OK;
    }
    HRESULT SetRect(const RECT*) override { return E_NOTIMPL; }

private:
    ~DrawStreamSample() override = default;
    RECT rect_;
};

class DrawMediaStream final : public IDirectDrawMediaStream {
public:
    DrawMediaStream(IDirectDraw* draw, StreamVideoRenderer* renderer)
    {
        draw_.assign(draw);
        renderer_.assign(renderer);
    }
    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        if (iid == IID_IMediaStream && object != nullptr)
            return comHandOut(static_cast<IMediaStream*>(this), object);
        return comQuerySingle(this, iid, IID_IDirectDrawMediaStream, object);
    }
    COM_REFERENCE_COUNT();

    HRESULT GetMultiMediaStream(IMultiMediaStream**) override { return E_NOTIMPL; }
    HRESULT GetInformation(MSPID* purpose, STREAM_TYPE* type) override
    {
        return readStreamInformation(MSPID_PrimaryVideo, purpose, type);
    }
    HRESULT GetFormat(DDSURFACEDESC* current, IDirectDrawPalette** palette, DDSURFACEDESC* desired,
                      uint32_t* flags) override
    {
        DDSURFACEDESC decoded = emptySurfaceDesc();
        int32_t width = 0;
        int32_t height = 0;
        if (renderer()->videoSize(width, height)) {
            decoded.dwFlags = DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
            decoded.dwWidth = static_cast<uint32_t>(width);
            decoded.dwHeight = static_cast<uint32_t>(height);
            decoded.ddpfPixelFormat = rgb32Format();
        }
        if (current != nullptr)
            *current = formatSet_ ? format_ : decoded;
        if (desired != nullptr)
            *desired = decoded;
        if (palette != nullptr)
            *palette = nullptr;
        if (flags != nullptr)
            *flags = 0;
        return S_OK;
    }
    HRESULT SetFormat(const DDSURFACEDESC* format, IDirectDrawPalette*) override
    {
        if (format == nullptr)
            return E_POINTER;
        if ((format->dwFlags & (DDSD_WIDTH | DDSD_HEIGHT)) != (DDSD_WIDTH | DDSD_HEIGHT) || format->dwWidth == 0 ||
            format->dwHeight == 0 || format->dwWidth > kMaxDrawSurfaceSide || format->dwHeight > kMaxDrawSurfaceSide)
            return DDERR_INVALIDPARAMS;
        DDSURFACEDESC taken = *format;
        if ((taken.dwFlags & DDSD_PIXELFORMAT) == 0) {
            taken.ddpfPixelFormat = rgb32Format();
            taken.dwFlags |= DDSD_PIXELFORMAT;
        } else if (!isPlainRgb(taken.ddpfPixelFormat)) {
            return DDERR_INVALIDPIXELFORMAT;
        }
        taken.dwSize = sizeof(DDSURFACEDESC);
        taken.lpSurface = nullptr;
        format_ = taken;
        formatSet_ = true;
        return S_OK;
    }
    HRESULT CreateSample(IDirectDrawSurface* surface, const RECT* rect, uint32_t,
                         IDirectDrawStreamSample** sample) override
    {
        if (sample == nullptr)
            return E_POINTER;
        *sample = nullptr;
        ComRef<IDirectDrawSurface> target;
        target.assign(surface);
        if (!target) {
            DDSURFACEDESC desc = emptySurfaceDesc();
            GetFormat(&desc, nullptr, nullptr, nullptr);
            if (desc.dwWidth == 0 || desc.dwHeight == 0)
                return MS_E_NOSTREAM;
            desc.dwFlags = DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
            if (!draw_) {
                IDirectDraw* made = nullptr;
                if (FAILED(DirectDrawCreate(nullptr, &made, nullptr)))
                    return E_OUTOFMEMORY;
                draw_.assign(made);
                made->Release();
            }
            IDirectDrawSurface* made = nullptr;
            const HRESULT hr = draw_.get()->CreateSurface(&desc, &made, nullptr);
            if (FAILED(hr))
                return hr;
            target.assign(made);
            made->Release();
        }
        DDSURFACEDESC shape = emptySurfaceDesc();
        target.get()->GetSurfaceDesc(&shape);
        const RECT whole{0, 0, static_cast<int32_t>(shape.dwWidth), static_cast<int32_t>(shape.dwHeight)};
        auto* made = new (std::nothrow) DrawStreamSample(this, renderer(), target.get(), rect != nullptr ? *rect : whole);
        if (made == nullptr)
            return E_OUTOFMEMORY;
        *sample = made;
        return S_OK;
    }

private:
    ~DrawMediaStream() = default;
    StreamVideoRenderer* renderer() const { return static_cast<StreamVideoRenderer*>(renderer_.get()); }

    ComRef<IDirectDraw> draw_;
    ComRef<IBaseFilter> renderer_;
    DDSURFACEDESC format_ = emptySurfaceDesc();
    bool formatSet_ = false;
};

// Memory a stream sample fills with PCM: the caller's block or one of its own.
class AudioData final : public IAudioData {
public:
    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        if (iid == IID_IMemoryData && object != nullptr)
            return comHandOut(static_cast<IMemoryData*>(this), object);
        return comQuerySingle(this, iid, IID_IAudioData, object);
    }
    COM_REFERENCE_COUNT();

    HRESULT SetBuffer(uint32_t size, uint8_t* data, uint32_t flags) override
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (size == 0 || flags != 0)
            return E_INVALIDARG;
        if (data == nullptr) {
            try {
                owned_.assign(size, 0);
            } catch (const std::bad_alloc&) {
                return E_OUTOFMEMORY;
            }
            data = owned_.data();
        } else {
            owned_.clear();
        }
        data_ = data;
        length_ = size;
        actual_ = 0;
        return S_OK;
    }
    HRESULT GetInfo(uint32_t* length, uint8_t** data, uint32_t* actual) override
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (data_ == nullptr)
            return MS_E_NOTINIT;
        if (length != nullptr)
            *length = length_;
        if (data != nullptr)
            *data = data_;
        if (actual != nullptr)
            *actual = actual_;
        return S_OK;
    }
    HRESULT SetActual(uint32_t actual) override
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (actual > length_)
            return E_INVALIDARG;
        actual_ = actual;
        return S_OK;
    }
    HRESULT GetFormat(WAVEFORMATEX* format) override
    {
        if (format == nullptr)
            return E_POINTER;
        std::lock_guard<std::mutex> hold(lock_);
        *format = format_;
        return S_OK;
    }
    HRESULT SetFormat(const WAVEFORMATEX* format) override
    {
        if (format == nullptr)
            return E_POINTER;
        if (format->wFormatTag != 1 || format->nBlockAlign == 0)
            return E_INVALIDARG;
        std::lock_guard<std::mutex> hold(lock_);
        format_ = *format;
        format_.cbSize = 0;
        return S_OK;
    }

private:
    ~AudioData() = default;
    std::mutex lock_;
    std::vector<uint8_t> owned_;
    uint8_t* data_ = nullptr;
    uint32_t length_ = 0;
    uint32_t actual_ = 0;
    WAVEFORMATEX format_{1, 2, 22050, 88200, 4, 16, 0};
};

// Takes the PCM of the primary audio stream when the application reads it: the streaming thread waits
// until a sample asks for data and fills its block, which completes when full or when the stream ends.
class StreamAudioRenderer final : public RendererBase {
public:
    StreamAudioRenderer() : RendererBase(CLSID_AMMultiMediaStream, L"Audio Input") {}

    HRESULT checkInput(PinBase&, const AM_MEDIA_TYPE& type) override
    {
        const WAVEFORMATEX* wave = formatAs<WAVEFORMATEX>(type);
        return type.majortype == MEDIATYPE_Audio && type.subtype == MEDIASUBTYPE_PCM &&
                       type.formattype == FORMAT_WaveFormatEx && wave != nullptr && wave->nChannels != 0 &&
                       wave->nBlockAlign != 0
                   ? S_OK
                   : VFW_E_INVALIDMEDIATYPE;
    }
    HRESULT onReceive(PinBase&, IMediaSample* sample) override
    {
        uint8_t* bytes = nullptr;
        if (FAILED(sample->GetPointer(&bytes)) || bytes == nullptr)
            return S_OK;
        size_t left = static_cast<size_t>(std::max(sample->GetActualDataLength(), 0));
        std::unique_lock<std::mutex> hold(stateLock_);
        if (!waitUntilDue(hold, sample))
            return VFW_E_WRONG_STATE;
        while (left > 0) {
            stateChanged_.wait(hold, [this] { return state_ == State_Stopped || pendingData_; });
            if (state_ == State_Stopped)
                return VFW_E_WRONG_STATE;
            const size_t taken = std::min(left, static_cast<size_t>(pendingLength_ - pendingFilled_));
            std::memcpy(pendingBlock_ + pendingFilled_, bytes, taken);
            pendingFilled_ += static_cast<uint32_t>(taken);
            bytes += taken;
            left -= taken;
            if (pendingFilled_ == pendingLength_)
                completePending();
        }
        return S_OK;
    }
    HRESULT onEndOfStream(PinBase& pin) override
    {
        {
            std::lock_guard<std::mutex> hold(stateLock_);
            if (state_ != State_Stopped) {
                ended_ = true;
                if (pendingData_)
                    completePending();
            }
        }
        return RendererBase::onEndOfStream(pin);
    }

    // The connected format; false before the input is connected.
    bool format(WAVEFORMATEX& format)
    {
        const WAVEFORMATEX* wave =
            input_.isConnected() ? formatAs<WAVEFORMATEX>(input_.connectionType().get()) : nullptr;
        if (wave == nullptr)
            return false;
        format = *wave;
        format.cbSize = 0;
        return true;
    }
    HRESULT request(IAudioData* data, HANDLE event)
    {
        uint32_t length = 0;
        uint8_t* block = nullptr;
        if (FAILED(data->GetInfo(&length, &block, nullptr)) || length == 0 || block == nullptr)
            return MS_E_NOTINIT;
        std::lock_guard<std::mutex> hold(stateLock_);
        if (pendingData_)
            return MS_E_BUSY;
        if (ended_)
            return MS_S_ENDOFSTREAM;
        pendingData_.assign(data);
        pendingEvent_ = event;
        pendingBlock_ = block;
        pendingLength_ = length;
        pendingFilled_ = 0;
        stateChanged_.notify_all();
        return MS_S_PENDING;
    }

private:
    void present(IMediaSample*) override {}
    void onStateChange(FILTER_STATE from, FILTER_STATE to) override
    {
        RendererBase::onStateChange(from, to);
        // A stopped stream starts over; a pending request stays pending.
        if (to == State_Stopped)
            ended_ = false;
    }
    // With the state lock held.
    void completePending()
    {
        pendingData_.get()->SetActual(pendingFilled_);
        pendingData_.reset();
        SetEvent(pendingEvent_);
        pendingEvent_ = nullptr;
        pendingBlock_ = nullptr;
    }

    ComRef<IAudioData> pendingData_;
    HANDLE pendingEvent_ = nullptr;
    uint8_t* pendingBlock_ = nullptr;
    uint32_t pendingLength_ = 0;
    uint32_t pendingFilled_ = 0;
    bool ended_ = false;
};

class AudioStreamSample final
    : public StreamSample<IAudioStreamSample, IID_IAudioStreamSample, StreamAudioRenderer, IAudioData> {
public:
    using StreamSample::StreamSample;
    HRESULT GetAudioData(IAudioData** data) override
    {
        if (data == nullptr)
            return E_POINTER;
        target_.get()->AddRef();
        *data = target_.get();
        return S_OK;
    }

private:
    ~AudioStreamSample() override = default;
};

class ReadAudioStream final : public IAudioMediaStream {
public:
    explicit ReadAudioStream(StreamAudioRenderer* renderer) { renderer_.assign(renderer); }
    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        if (iid == IID_IMediaStream && object != nullptr)
            return comHandOut(static_cast<IMediaStream*>(this), object);
        return comQuerySingle(this, iid, IID_IAudioMediaStream, object);
    }
    COM_REFERENCE_COUNT();

    HRESULT GetMultiMediaStream(IMultiMediaStream**) override { return E_NOTIMPL; }
    HRESULT GetInformation(MSPID* purpose, STREAM_TYPE* type) override
    {
        return readStreamInformation(MSPID_PrimaryAudio, purpose, type);
    }
    HRESULT GetFormat(WAVEFORMATEX* format) override
    {
        if (format == nullptr)
            return E_POINTER;
        return renderer()->format(*format) ? S_OK : MS_E_NOSTREAM;
    }
    // The stream gives PCM as decoded; only that format is taken.
    HRESULT SetFormat(const WAVEFORMATEX* format) override
    {
        if (format == nullptr)
            return E_POINTER;
        WAVEFORMATEX current{};
        if (!renderer()->format(current))
            return MS_E_NOSTREAM;
        return format->wFormatTag == current.wFormatTag && format->nChannels == current.nChannels &&
                       format->nSamplesPerSec == current.nSamplesPerSec &&
                       format->wBitsPerSample == current.wBitsPerSample
                   ? S_OK
                   : E_INVALIDARG;
    }
    HRESULT CreateSample(IAudioData* data, uint32_t, IAudioStreamSample** sample) override
    {
        if (sample == nullptr)
            return E_POINTER;
        *sample = nullptr;
        if (data == nullptr)
            return E_POINTER;
        auto* made = new (std::nothrow) AudioStreamSample(this, renderer(), data);
        if (made == nullptr)
            return E_OUTOFMEMORY;
        *sample = made;
        return S_OK;
    }

private:
    ~ReadAudioStream() = default;
    StreamAudioRenderer* renderer() const { return static_cast<StreamAudioRenderer*>(renderer_.get()); }
    ComRef<IBaseFilter> renderer_;
};

// The primary audio stream when it plays through the default renderer: nothing to read from it.
class RenderedAudioStream final : public IMediaStream {
public:
    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        return comQuerySingle(this, iid, IID_IMediaStream, object);
    }
    COM_REFERENCE_COUNT();
    HRESULT GetMultiMediaStream(IMultiMediaStream**) override { return E_NOTIMPL; }
    HRESULT GetInformation(MSPID* purpose, STREAM_TYPE* type) override
    {
        return readStreamInformation(MSPID_PrimaryAudio, purpose, type);
    }

private:
    ~RenderedAudioStream() = default;
};

// The stream's end: signalled once every renderer of the stream whose input is connected has ended. Shared
// with the renderers' end hooks, which may run on streaming threads while the stream goes away.
class StreamEnd {
public:
    HANDLE event() { return event_.get(); }
    void watch(RendererBase* renderer)
    {
        std::lock_guard<std::mutex> hold(lock_);
        renderers_.push_back(renderer);
    }
    void forget()
    {
        std::lock_guard<std::mutex> hold(lock_);
        renderers_.clear();
    }
    void rendererEnded()
    {
        std::lock_guard<std::mutex> hold(lock_);
        bool any = false;
        for (RendererBase* renderer : renderers_) {
            if (!renderer->inputConnected())
                continue;
            if (!renderer->inputEnded())
                return;
            any = true;
        }
        if (any)
            SetEvent(event_.get());
    }

private:
    std::mutex lock_;
    std::vector<RendererBase*> renderers_;
    EventHandle event_{true};
};

class MultiMediaStream final : public IAMMultiMediaStream {
public:
    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        if (iid == IID_IMultiMediaStream && object != nullptr)
            return comHandOut(static_cast<IMultiMediaStream*>(this), object);
        return comQuerySingle(this, iid, IID_IAMMultiMediaStream, object);
    }
    COM_REFERENCE_COUNT();

    HRESULT GetInformation(uint32_t* flags, STREAM_TYPE* type) override
    {
        if (flags != nullptr)
            *flags = 0;
        if (type != nullptr)
            *type = STREAMTYPE_READ;
        return graph_ ? S_OK : MS_E_NOTINIT;
    }
    HRESULT GetMediaStream(const MSPID& purpose, IMediaStream** stream) override
    {
        if (stream == nullptr)
            return E_POINTER;
        *stream = nullptr;
        IMediaStream* found = purpose == MSPID_PrimaryVideo ? video_.get()
                              : purpose == MSPID_PrimaryAudio ? audio_.get()
                                                               : nullptr;
        if (found == nullptr)
            return MS_E_NOSTREAM;
        found->AddRef();
        *stream = found;
        return S_OK;
    }
    HRESULT GetState(STREAM_STATE* state) override
    {
        if (state == nullptr)
            return E_POINTER;
        *state = state_;
        return S_OK;
    }
    HRESULT SetState(STREAM_STATE state) override
    {
        ComRef<IMediaControl> control = comQuery<IMediaControl>(graph_.get(), IID_IMediaControl);
        if (!control)
            return MS_E_NOTINIT;
        const HRESULT hr = state == STREAMSTATE_RUN ? control.get()->Run() : control.get()->Stop();
        if (FAILED(hr))
            return hr;
        state_ = state;
        if (state == STREAMSTATE_STOP)
            ResetEvent(end_->event());
        return S_OK;
    }
    HRESULT GetTime(STREAM_TIME* time) override
    {
        ComRef<IMediaSeeking> seeking = comQuery<IMediaSeeking>(graph_.get(), IID_IMediaSeeking);
        return seeking ? seeking.get()->GetCurrentPosition(time) : MS_E_NOTINIT;
    }
    HRESULT GetDuration(STREAM_TIME* duration) override
    {
        if (duration == nullptr)
            return E_POINTER;
        *duration = 0;
        ComRef<IMediaSeeking> seeking = comQuery<IMediaSeeking>(graph_.get(), IID_IMediaSeeking);
        if (!seeking)
            return MS_E_NOTINIT;
        return SUCCEEDED(seeking.get()->GetDuration(duration)) ? S_OK : S_FALSE;
    }
    HRESULT Seek(STREAM_TIME time) override
    {
        ComRef<IMediaSeeking> seeking = comQuery<IMediaSeeking>(graph_.get(), IID_IMediaSeeking);
        if (!seeking)
            return MS_E_NOTINIT;
        ResetEvent(end_->event());
        return seeking.get()->SetPositions(&time, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
    }
    HRESULT GetEndOfStreamEventHandle(HANDLE* event) override
    {
        if (event == nullptr)
            return E_POINTER;
        *event = end_->event();
        return S_OK;
    }
    HRESULT Initialize(STREAM_TYPE type, uint32_t, IGraphBuilder* graph) override
    {
        if (type != STREAMTYPE_READ)
            return E_NOTIMPL;
        if (graph_)
            return E_UNEXPECTED;
        if (graph != nullptr) {
            graph_.assign(graph);
            return S_OK;
        }
        void* made = nullptr;
        const HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, &made);
        if (FAILED(hr))
            return hr;
        graph_.assign(static_cast<IGraphBuilder*>(made));
        static_cast<IGraphBuilder*>(made)->Release();
        return S_OK;
    }
    HRESULT GetFilterGraph(IGraphBuilder** graph) override
    {
        if (graph == nullptr)
            return E_POINTER;
        *graph = graph_.get();
        if (*graph != nullptr)
            (*graph)->AddRef();
        return S_OK;
    }
    HRESULT AddMediaStream(IUnknown* object, const MSPID* purpose, uint32_t flags, IMediaStream** stream) override
    {
        if (stream != nullptr)
            *stream = nullptr;
        if (purpose == nullptr)
            return E_POINTER;
        HRESULT hr = graph_ ? S_OK : Initialize(STREAMTYPE_READ, 0, nullptr);
        if (FAILED(hr))
            return hr;
        IMediaStream* added = nullptr;
        if (*purpose == MSPID_PrimaryVideo) {
            if (video_)
                return MS_E_PURPOSEID;
            ComRef<IDirectDraw> draw = comQuery<IDirectDraw>(object, IID_IDirectDraw);
            if (object != nullptr && !draw)
                return E_NOINTERFACE;
            auto* renderer = new (std::nothrow) StreamVideoRenderer();
            if (renderer == nullptr)
                return E_OUTOFMEMORY;
            ComRef<IBaseFilter> held;
            held.assign(renderer);
            renderer->Release();
            hr = graph_.get()->AddFilter(renderer, L"MediaStreamFilter Video");
            if (FAILED(hr))
                return hr;
            watchEnd(renderer);
            videoRenderer_ = held;
            auto* made = new (std::nothrow) DrawMediaStream(draw.get(), renderer);
            if (made == nullptr)
                return E_OUTOFMEMORY;
            video_.assign(made);
            made->Release();
            added = made;
        } else if (*purpose == MSPID_PrimaryAudio) {
            if (audio_)
                return MS_E_PURPOSEID;
            if (object != nullptr)
                return E_NOTIMPL;
            if ((flags & AMMSF_ADDDEFAULTRENDERER) == 0)
                return addReadAudioStream(stream);
            void* made = nullptr;
            hr = CoCreateInstance(CLSID_DSoundRender, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, &made);
            if (FAILED(hr))
                return hr;
            ComRef<IBaseFilter> renderer;
            renderer.assign(static_cast<IBaseFilter*>(made));
            static_cast<IBaseFilter*>(made)->Release();
            hr = graph_.get()->AddFilter(renderer.get(), L"Audio Renderer");
            if (FAILED(hr))
                return hr;
            // The default renderer is the layer's own; another one (a test's) only plays.
            if (auto* ours = dynamic_cast<RendererBase*>(renderer.get())) {
                watchEnd(ours);
                audioRenderer_ = renderer;
            }
            auto* audio = new (std::nothrow) RenderedAudioStream();
            if (audio == nullptr)
                return E_OUTOFMEMORY;
            audio_.assign(audio);
            audio->Release();
            added = audio;
        } else {
            return MS_E_PURPOSEID;
        }
        if (stream != nullptr) {
            added->AddRef();
            *stream = added;
        }
        return S_OK;
    }
    // The streams' renderers take their samples at the graph clock's pace, or without the clock as fast
    // as they are asked for.
    HRESULT OpenFile(const wchar_t* file, uint32_t flags) override
    {
        if (file == nullptr)
            return E_POINTER;
        HRESULT hr = graph_ ? S_OK : Initialize(STREAMTYPE_READ, 0, nullptr);
        if (FAILED(hr))
            return hr;
        for (IBaseFilter* renderer : {videoRenderer_.get(), audioRenderer_.get()})
            if (auto* ours = dynamic_cast<RendererBase*>(renderer))
                ours->setClocked((flags & AMMSF_NOCLOCK) == 0);
        hr = graph_.get()->RenderFile(file, nullptr);
        if (FAILED(hr))
            return hr;
        return (flags & AMMSF_RUN) != 0 ? SetState(STREAMSTATE_RUN) : S_OK;
    }
    // The moniker's display name renders as a file would: the graph host opens it.
    HRESULT OpenMoniker(IBindCtx* context, IMoniker* moniker, uint32_t flags) override
    {
        if (moniker == nullptr)
            return E_POINTER;
        wchar_t* name = nullptr;
        HRESULT hr = moniker->GetDisplayName(context, nullptr, &name);
        if (FAILED(hr) || name == nullptr)
            return FAILED(hr) ? hr : E_FAIL;
        hr = OpenFile(name, flags);
        CoTaskMemFree(name);
        return hr;
    }

    ~MultiMediaStream()
    {
        end_->forget();
        for (IBaseFilter* renderer : {videoRenderer_.get(), audioRenderer_.get()})
            if (auto* ours = dynamic_cast<RendererBase*>(renderer))
                ours->setEndHook(nullptr);
        ComRef<IMediaControl> control = comQuery<IMediaControl>(graph_.get(), IID_IMediaControl);
        if (control)
            control.get()->Stop();
    }

private:
    HRESULT addReadAudioStream(IMediaStream** stream)
    {
        auto* renderer = new (std::nothrow) StreamAudioRenderer();
        if (renderer == nullptr)
            return E_OUTOFMEMORY;
        ComRef<IBaseFilter> held;
        held.assign(renderer);
        renderer->Release();
        const HRESULT hr = graph_.get()->AddFilter(renderer, L"MediaStreamFilter Audio");
        if (FAILED(hr))
            return hr;
        auto* made = new (std::nothrow) ReadAudioStream(renderer);
        if (made == nullptr) {
            graph_.get()->RemoveFilter(renderer);
            return E_OUTOFMEMORY;
        }
        watchEnd(renderer);
        audioRenderer_ = held;
        audio_.assign(made);
        made->Release();
        if (stream != nullptr) {
            made->AddRef();
            *stream = made;
        }
        return S_OK;
    }

    void watchEnd(RendererBase* renderer)
    {
        end_->watch(renderer);
        renderer->setEndHook([end = end_] { end->rendererEnded(); });
    }

    ComRef<IGraphBuilder> graph_;
    ComRef<IBaseFilter> videoRenderer_;
    ComRef<IBaseFilter> audioRenderer_;
    ComRef<IMediaStream> video_;
    ComRef<IMediaStream> audio_;
    STREAM_STATE state_ = STREAMSTATE_STOP;
    std::shared_ptr<StreamEnd> end_ = std::make_shared<StreamEnd>();
};

}  // namespace

HRESULT createMultiMediaStream(IUnknown* outer, REFIID iid, void** object)
{
    return handOutCreated(new (std::nothrow) MultiMediaStream(), outer, iid, object);
}

HRESULT createAudioData(IUnknown* outer, REFIID iid, void** object)
{
    return handOutCreated(new (std::nothrow) AudioData(), outer, iid, object);
}
