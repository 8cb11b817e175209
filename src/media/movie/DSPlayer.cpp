#include "media/movie/DSPlayer.h"

#include "io/GFile.h"
#include "io/GFileStream.h"
#include "io/GReporter.h"
#include "media/image/GImageBuffer.h"
#include "media/movie/DSPlayerGraphSite.h"
#include "media/movie/DirectShowUtils.h"
#include "platform/com/ComCreate.h"
#include "platform/win32/Event.h"

#include <cstdarg>
#include <cwchar>
#include <new>
#include <vector>

namespace {

constexpr int32_t kFailureUnits = 512;
constexpr HRESULT E_ACCESSDENIED = static_cast<HRESULT>(0x80070005u);

// The text before the first ':' when that colon stands at index 2 or later; a drive letter is no scheme.
GString schemeOf(const wchar_t* url)
{
    const wchar_t* colon = std::wcschr(url, L':');
    return colon != nullptr && colon - url >= 2 ? GString(url, static_cast<int32_t>(colon - url)) : GString();
}

}  // namespace

DSPlayer::DSPlayer() : maxFrameBytes(GImageBuffer::kDefaultAllocationCap), sampleGrabber(*this)
{
    site_ = new DSPlayerGraphSite(this);
}

DSPlayer::~DSPlayer()
{
    closeGraph();
    site_->detach();
    site_->Release();
    if (sampleLockCreated)
        DeleteCriticalSection(&sampleLock);
}

HRESULT DSPlayer::QueryInterface(REFIID iid, void** object)
{
    if (object == nullptr)
        return E_POINTER;
    *object = nullptr;
    if (iid == IID_IUnknown || iid == IID_IAMGraphBuilderCallback)
        return comHandOut(static_cast<IAMGraphBuilderCallback*>(this), object);
    if (iid == IID_ISampleGrabberCB)
        return comHandOut(static_cast<ISampleGrabberCB*>(&sampleGrabber), object);
    if (iid == IID_IGraphBuilder)
        return graphBuilder ? graphBuilder.get()->QueryInterface(iid, object) : E_NOINTERFACE;
    return E_NOINTERFACE;
}

uint32_t DSPlayer::AddRef() { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }

uint32_t DSPlayer::Release()
{
    const uint32_t left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0)
        delete this;
    return left;
}

HRESULT DSPlayer::SelectedFilter(IMoniker* moniker)
{
    if (moniker == nullptr)
        return E_POINTER;
    GString name;
    getMonikerDisplayName(moniker, name);
    return S_OK;
}

HRESULT DSPlayer::CreatedFilter(IBaseFilter* filter)
{
    CLSID clsid{};
    if (filter != nullptr)
        filter->GetClassID(&clsid);
    return S_OK;
}

HRESULT DSPlayer::onSampleBuffer(double, uint8_t*, int32_t) { return E_NOTIMPL; }

HRESULT DSPlayer::onSample(double, IMediaSample* sample)
{
    if (!sampleLockCreated.exchange(true))
        InitializeCriticalSection(&sampleLock);
    EnterCriticalSection(&sampleLock);
    if (audioGrabberConnected && audioGrabberFilter) {
        ComRef<ISampleGrabber> grabber = comQuery<ISampleGrabber>(audioGrabberFilter.get(), IID_ISampleGrabber);
        AM_MEDIA_TYPE type{};
        if (grabber && SUCCEEDED(grabber.get()->GetConnectedMediaType(&type)))
            freeMediaType(type);
    }
    if (sample != nullptr) {
        REFERENCE_TIME start = 0;
        REFERENCE_TIME end = 0;
        uint8_t* data = nullptr;
        sample->GetTime(&start, &end);
        sample->GetPointer(&data);
        sample->GetActualDataLength();
        sample->IsSyncPoint();
    }
    LeaveCriticalSection(&sampleLock);
    return S_OK;
}

void DSPlayer::setVideoFormat(const wchar_t* format)
{
    if (format != nullptr && !videoFormat.equalsText(format))
        videoFormat = format;
}

void DSPlayer::setUserString1(const wchar_t* text)
{
    if (text != nullptr && !userString1.equalsText(text))
        userString1 = text;
}

void DSPlayer::setUserString2(const wchar_t* text) { userString2 = text; }

void DSPlayer::setUserString3(const wchar_t* text) { userString3 = text; }

void DSPlayer::setUserFlag1(bool flag) { userFlag1 = flag; }

void DSPlayer::setUserFlag2(bool flag) { userFlag2 = flag; }

HRESULT DSPlayer::addVideoRenderer(IBaseFilter** filter)
{
    if (filter != nullptr)
        *filter = nullptr;
    HRESULT hr = graphBuilder ? S_OK : createGraph();
    if (FAILED(hr))
        return hr;
    void* created = nullptr;
    hr = CoCreateInstance(CLSID_VideoMixingRenderer9, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, &created);
    if (FAILED(hr))
        return hr;
    vmr9Filter.assign(static_cast<IBaseFilter*>(created));
    static_cast<IBaseFilter*>(created)->Release();
    if (ComRef<IVMRFilterConfig9> config = comQuery<IVMRFilterConfig9>(vmr9Filter.get(), IID_IVMRFilterConfig9)) {
        config.get()->SetNumberOfStreams(1);
        if (vmrStreamCount != 0)
            config.get()->SetNumberOfStreams(vmrStreamCount);
    }
    hr = graphBuilder.get()->AddFilter(vmr9Filter.get(), L"Video Mixing Renderer 9");
    if (SUCCEEDED(hr) && filter != nullptr) {
        *filter = vmr9Filter.get();
        (*filter)->AddRef();
    }
    return hr;
}

void DSPlayer::addRendererFilters()
{
    IBaseFilter* renderer = nullptr;
    if (SUCCEEDED(addVideoRenderer(&renderer)) && renderer != nullptr) {
        addedRenderer_.assign(renderer);
        renderer->Release();
    }
}

HRESULT DSPlayer::resetNoVideo() { return S_OK; }

bool DSPlayer::update(bool* newFrame)
{
    if (newFrame != nullptr)
        *newFrame = false;
    return true;
}

HRESULT DSPlayer::createGraph()
{
    void* created = nullptr;
    const HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, &created);
    if (FAILED(hr)) {
        debugPrint(L"FAILED(0x%x) CoCreateInstance(CLSID_FilterGraph, NULL, CLSCTX_INPROC, IID_IGraphBuilder, "
                   L"(void **)&pGB)\n",
                   static_cast<unsigned>(hr));
        closeGraph();
        return hr;
    }
    graphBuilder.assign(static_cast<IGraphBuilder*>(created));
    static_cast<IGraphBuilder*>(created)->Release();
    if (ComRef<IObjectWithSite> withSite = comQuery<IObjectWithSite>(graphBuilder.get(), IID_IObjectWithSite))
        withSite.get()->SetSite(static_cast<IAMGraphBuilderCallback*>(site_));
    if (ComRef<IGraphHostSite> hostSite = comQuery<IGraphHostSite>(graphBuilder.get(), IID_IGraphHostSite))
        hostSite.get()->SetGraphHost(site_);
    queryGraphInterfaces();
    return S_OK;
}

HRESULT DSPlayer::queryGraphInterfaces()
{
    if (!graphBuilder)
        return E_POINTER;
    if (!mediaControl)
        mediaControl = comQuery<IMediaControl>(graphBuilder.get(), IID_IMediaControl);
    if (!mediaSeeking)
        mediaSeeking = comQuery<IMediaSeeking>(graphBuilder.get(), IID_IMediaSeeking);
    if (!mediaEvent)
        mediaEvent = comQuery<IMediaEventEx>(graphBuilder.get(), IID_IMediaEventEx);
    if (mediaSeeking) {
        int64_t preroll = 0;
        mediaSeeking.get()->GetPreroll(&preroll);
    }
    return S_OK;
}

void DSPlayer::closeGraph()
{
    if (graphBuilder) {
        if (ComRef<IObjectWithSite> withSite = comQuery<IObjectWithSite>(graphBuilder.get(), IID_IObjectWithSite))
            withSite.get()->SetSite(nullptr);
    }
    if (mediaControl) {
        mediaControl.get()->Stop();
        OAFilterState state = 0;
        mediaControl.get()->GetState(500, &state);
    }
    if (mediaEvent)
        mediaEvent.get()->SetNotifyWindow(0, 0, 0);
    if (rotCookie != 0) {
        removeGraphFromRot(rotCookie);
        rotCookie = 0;
    }
    if (videoWindow) {
        videoWindow.get()->put_Visible(0);
        videoWindow.get()->put_Owner(0);
    }
    if (audioGrabberFilter)
        if (ComRef<ISampleGrabber> grabber = comQuery<ISampleGrabber>(audioGrabberFilter.get(), IID_ISampleGrabber))
            grabber.get()->SetCallback(nullptr, 0);
    asfFileSource.reset();
    asfReader.reset();
    audioGrabberFilter.reset();
    audioCaptureFilter.reset();
    audioCaptureMoniker.reset();
    audioCapturePin.reset();
    for (ComRef<IPin>* pin : {&leftVideoPin, &rightVideoPin})
        pin->reset();
    for (ComRef<IBaseFilter>* filter : {&leftVideoFilter, &rightVideoFilter})
        filter->reset();
    for (ComRef<IMoniker>* moniker : {&leftVideoMoniker, &rightVideoMoniker})
        moniker->reset();
    mediaSeeking.reset();
    mediaControl.reset();
    mediaEvent.reset();
    basicVideo.reset();
    videoWindow.reset();
    basicAudio.reset();
    sourceFilter.reset();
    vmr9Filter.reset();
    addedRenderer_.reset();
    if (graphBuilder)
        if (ComRef<IGraphHostSite> hostSite = comQuery<IGraphHostSite>(graphBuilder.get(), IID_IGraphHostSite))
            hostSite.get()->SetGraphHost(nullptr);
    graphBuilder.reset();
    cachedState = 0;
    hasVideo = false;
    videoConnected = false;
}

void DSPlayer::dropDeviceObjects() {}

void DSPlayer::setUrl(const wchar_t* newUrl, int32_t newFileType)
{
    url = newUrl;
    fileType = newFileType;
}

HRESULT DSPlayer::openMediaStream(const wchar_t* location, IStream** stream)
{
    if (location == nullptr || stream == nullptr)
        return E_POINTER;
    *stream = nullptr;
    GString path;
    const GString scheme = schemeOf(location);
    if (scheme.isEmpty())
        path = location;
    else if (scheme.equalsText(L"file"))
        path = std::wcsncmp(location, L"file://", 7) == 0 ? location + 7 : location + 5;
    else if (!urlResolver || !urlResolver(location, path) || path.isEmpty())
        return E_ACCESSDENIED;
    if (!mayOpenLocalPath(path.text(), sessionFolder))
        return E_ACCESSDENIED;
    HRESULT hr = S_OK;
    auto* file = new (std::nothrow) GFileStream(path.text(), &hr);
    if (file == nullptr)
        return E_OUTOFMEMORY;
    if (FAILED(hr)) {
        file->Release();
        return hr;
    }
    *stream = file;
    return S_OK;
}

int32_t DSPlayer::getState(bool refresh, int32_t timeout)
{
    if (!mediaControl || !refresh)
        return cachedState;
    OAFilterState state = 0;
    const HRESULT hr = mediaControl.get()->GetState(timeout, &state);
    if (FAILED(hr))
        reportFailure(hr, L"Failed to read graph state!  hr=0x%x\r\n", static_cast<unsigned>(hr));
    else
        cachedState = state;
    return cachedState;
}

HRESULT DSPlayer::run()
{
    ended = false;
    if (completionEvent != nullptr)
        ResetEvent(static_cast<HANDLE>(completionEvent));
    if (cachedState == 2)
        return S_OK;
    if (!mediaControl)
        return E_NOINTERFACE;
    const HRESULT hr = mediaControl.get()->Run();
    if (FAILED(hr))
        return reportFailure(hr, L"\r\n*** Failed(%08lx) in Run()!\r\n", static_cast<unsigned long>(static_cast<uint32_t>(hr)));
    cachedState = 2;
    return hr;
}

HRESULT DSPlayer::stop(bool wait)
{
    ended = false;
    if (completionEvent != nullptr)
        ResetEvent(static_cast<HANDLE>(completionEvent));
    if (cachedState == 0)
        return S_OK;
    if (!mediaControl)
        return E_NOINTERFACE;
    const HRESULT hr = mediaControl.get()->Stop();
    if (FAILED(hr))
        return reportFailure(hr, L"\r\n*** Failed(%08lx) in Stop()!\r\n", static_cast<unsigned long>(static_cast<uint32_t>(hr)));
    if (wait) {
        OAFilterState state = 0;
        const HRESULT waited = mediaControl.get()->GetState(500, &state);
        if (FAILED(waited))
            reportFailure(waited, L"Failed to read graph state!  hr=0x%x\r\n", static_cast<unsigned>(waited));
    }
    cachedState = 0;
    return hr;
}

HRESULT DSPlayer::pause()
{
    if (cachedState == 1)
        return S_OK;
    if (!mediaControl)
        return E_NOINTERFACE;
    const HRESULT hr = mediaControl.get()->Pause();
    if (FAILED(hr))
        return reportFailure(hr, L"\r\n*** Failed(%08lx) in Pause()!\r\n", static_cast<unsigned long>(static_cast<uint32_t>(hr)));
    cachedState = 1;
    return hr;
}

HRESULT DSPlayer::stopWhenReady()
{
    if (!mediaControl)
        return E_NOINTERFACE;
    const HRESULT hr = mediaControl.get()->StopWhenReady();
    if (FAILED(hr))
        reportFailure(hr, L"\r\n*** Failed(%08lx) in StopWhenReady()!\r\n", static_cast<unsigned long>(static_cast<uint32_t>(hr)));
    return hr;
}

bool DSPlayer::getVideoSize(int32_t* width, int32_t* height)
{
    if (width == nullptr || height == nullptr)
        return false;
    lastResult = S_OK;
    if (!basicVideo) {
        *width = *height = -1;
        return false;
    }
    lastResult = basicVideo.get()->GetVideoSize(width, height);
    return SUCCEEDED(lastResult);
}

bool DSPlayer::getAspectRatio(float* aspect)
{
    if (aspect == nullptr || !basicVideo)
        return false;
    int32_t width = 0;
    int32_t height = 0;
    const HRESULT hr = basicVideo.get()->GetVideoSize(&width, &height);
    if (FAILED(hr))
        return false;
    if (height > 0)
        *aspect = static_cast<float>(width) / static_cast<float>(height);
    return true;
}

HRESULT DSPlayer::sendFailure(HRESULT hr, const wchar_t* format, va_list args, const wchar_t* errorFormat,
                              bool toReporter)
{
    GString message;
    // Longer output is cut at the limit.
    if (message.formatMaxV(kFailureUnits, format, args) < 0)
        message.truncate(kFailureUnits);
    GString errorText;
    getDirectShowErrorText(hr, errorText);
    debugPrint(L"%ls", message.text());
    debugPrint(L"%ls", errorText.text());
    // A modal box would hold the session's thread: the text goes to the reporter's error slot instead.
    if (toReporter && reporter != nullptr)
        reportError(reporter, errorFormat, message.text(), errorText.text(), static_cast<unsigned>(hr));
    return hr;
}

HRESULT DSPlayer::reportFailure(HRESULT hr, const wchar_t* format, ...)
{
    va_list args;
    va_start(args, format);
    sendFailure(hr, format, args, L"%s\n%s", showErrorBox);
    va_end(args);
    return hr;
}

bool DSPlayer::scanGraphFilters()
{
    if (!graphBuilder)
        return false;
    IEnumFilters* list = nullptr;
    if (FAILED(graphBuilder.get()->EnumFilters(&list)) || list == nullptr)
        return false;
    IBaseFilter* filter = nullptr;
    while (list->Next(1, &filter, nullptr) == S_OK) {
        void* directSound = nullptr;
        if (filter->QueryInterface(IID_IAMDirectSound, &directSound) == S_OK) {
            static_cast<IUnknown*>(directSound)->Release();
            if (!basicAudio)
                basicAudio = comQuery<IBasicAudio>(filter, IID_IBasicAudio);
        }
        filter->Release();
    }
    list->Release();
    return true;
}

HRESULT DSPlayer::addAudioSampleGrabber()
{
    if (!graphBuilder)
        return E_POINTER;
    void* created = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_SampleGrabber, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, &created);
    if (FAILED(hr))
        return hr;
    audioGrabberFilter.assign(static_cast<IBaseFilter*>(created));
    static_cast<IBaseFilter*>(created)->Release();
    if (ComRef<ISampleGrabber> grabber = comQuery<ISampleGrabber>(audioGrabberFilter.get(), IID_ISampleGrabber)) {
        grabber.get()->SetOneShot(0);
        grabber.get()->SetBufferSamples(0);
        grabber.get()->SetCallback(&sampleGrabber, 0);
    }
    return graphBuilder.get()->AddFilter(audioGrabberFilter.get(), L"AudioSampleGrabber");
}

HRESULT DSPlayer::processGraphEvents(GString& text)
{
    if (!mediaEvent)
        return S_OK;
    HRESULT result = S_OK;
    int32_t code = 0;
    LONG_PTR param1 = 0;
    LONG_PTR param2 = 0;
    while (SUCCEEDED(mediaEvent.get()->GetEvent(&code, &param1, &param2, 0))) {
        switch (code) {
        case EC_BUFFERING_DATA:
            if (param1 != 0)
                text.appendString(GString::fromFormat(64, L"Buffering %ld%% ...", static_cast<long>(param2)));
            else
                text.appendText(L"Buffering complete");
            break;
        case EC_OLE_EVENT:
            text.appendText(reinterpret_cast<const wchar_t*>(param1));
            text.appendText(reinterpret_cast<const wchar_t*>(param2));
            break;
        case EC_WMT_INDEX_EVENT:
            if (param1 == 11)
                text.appendText(L"Started ...");
            else if (param1 == 16)
                text.appendString(GString::fromFormat(64, L"%ld%%...", static_cast<long>(param2)));
            break;
        default:
            break;
        }
        result = mediaEvent.get()->FreeEventParams(code, param1, param2);
        // Sent verbatim: the text is never a format.
        if (!text.isEmpty() && reporter != nullptr)
            reporter->status(text.text());
        if (code == EC_USERABORT) {
            ended = true;
            break;
        }
        if (code == EC_COMPLETE) {
            ended = true;
            getState(true, 100);
            break;
        }
        if (code == EC_PAUSED) {
            getState(true, 100);
            break;
        }
        if (code == EC_GRAPH_CHANGED) {
            if (getState(true, 100) == 2 && mediaSeeking) {
                int64_t position = 0;
                mediaSeeking.get()->GetCurrentPosition(&position);
                mediaSeeking.get()->GetDuration(&duration);
            }
            break;
        }
    }
    return result;
}
