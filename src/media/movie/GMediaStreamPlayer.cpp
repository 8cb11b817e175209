#include "media/movie/GMediaStreamPlayer.h"

#include <algorithm>

#include "io/GReporter.h"
#include "io/GUrl.h"
#include "media/movie/CaptureSettings.h"
#include "media/movie/DSPlayer.h"
#include "media/movie/DirectShowUtils.h"
#include "platform/com/ComCreate.h"
#include "platform/dshow/CaptureDevices.h"
#include "platform/dshow/FilterBase.h"

#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

namespace {

constexpr int32_t kFileTypeXgr = 64;
constexpr int32_t kFileTypeGrf = 65;
constexpr int32_t kFileTypeXtl = 75;

bool isScheme(const GString& scheme, const wchar_t* name) { return scheme.equalsText(name); }

// The filter's name; empty when it tells none.
GString filterName(IBaseFilter* filter)
{
    FILTER_INFO info{};
    if (FAILED(filter->QueryFilterInfo(&info)))
        return GString();
    if (info.pGraph != nullptr)
        info.pGraph->Release();
    info.achName[127] = 0;
    return GString(info.achName);
}

void removeFilterNamed(IGraphBuilder* graph, const wchar_t* name, bool& removed)
{
    IBaseFilter* filter = nullptr;
    if (SUCCEEDED(graph->FindFilterByName(name, &filter)) && filter != nullptr) {
        graph->RemoveFilter(filter);
        filter->Release();
        removed = true;
    }
}

}  // namespace

GMediaStreamPlayer::~GMediaStreamPlayer() { release(); }

void GMediaStreamPlayer::getErrorText(HRESULT result, GString& text)
{
    text = GString();
    getDirectShowErrorText(result, text);
    if (text.isEmpty())
        text = GString::fromFormat(64, L"Unknown error 0x%08X", static_cast<unsigned>(result));
}

HRESULT GMediaStreamPlayer::initializeOnGraph(ComRef<IGraphBuilder>& graph)
{
    IGraphBuilder* made = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                  reinterpret_cast<void**>(&made));
    if (FAILED(hr)) {
        reportError(reporter, L"hr  failed with HRESULT(0x%8.8X)\n", static_cast<unsigned>(hr));
        return hr;
    }
    graph.assign(made);
    made->Release();
    lendGraphHost(graph.get());
    hr = stream.get()->Initialize(STREAMTYPE_READ, 0, graph.get());
    if (FAILED(hr))
        reportError(reporter, L"pAMStream->Initialize(STREAMTYPE_READ, 0, pGraphBuilder)  failed with HRESULT(0x%8.8X)\n",
                    static_cast<unsigned>(hr));
    return hr;
}

HRESULT GMediaStreamPlayer::addVideoStream()
{
    IMediaStream* added = nullptr;
    const HRESULT hr = stream.get()->AddMediaStream(directDraw.get(), &MSPID_PrimaryVideo, 0, &added);
    if (FAILED(hr)) {
        reportError(reporter, L"pAMStream->AddMediaStream(pDD, &MSPID_PrimaryVideo, 0, &pVideoStream)  failed with HRESULT(0x%8.8X)\n",
                    static_cast<unsigned>(hr));
        return hr;
    }
    if (added != nullptr) {
        videoStream.assign(added);
        added->Release();
    }
    return hr;
}

// The Windows Media reader, else the NetShow source, loads the location through the graph's host.
HRESULT GMediaStreamPlayer::openWindowsMediaSource(IGraphBuilder* graph, const wchar_t* location)
{
    ComRef<IBaseFilter> source;
    ComRef<IFileSourceFilter> loader;
    HRESULT hr = createWindowsMediaSource(source, loader);
    if (FAILED(hr))
        return hr;
    if (FAILED(hr = graph->AddFilter(source.get(), L"wmsource")))
        return hr;
    reportStatus(reporter, L"Opening Windows Media Source:'%s' ....", location);
    hr = loader.get()->Load(location, nullptr);
    if (FAILED(hr))
        graph->RemoveFilter(source.get());
    return hr;
}

HRESULT GMediaStreamPlayer::openGraphSource(const wchar_t* url, int32_t fileType, ComRef<IGraphBuilder>& graph)
{
    if (!graph)
        return E_FAIL;
    GString scheme;
    urlScheme(url, scheme);
    if (isScheme(scheme, L"wmsource:"))
        return openWindowsMediaSource(graph.get(), url + scheme.length());
    if (isScheme(scheme, L"mms:"))
        return openWindowsMediaSource(graph.get(), url);
    if (fileType != kFileTypeGrf)
        return graph.get()->RenderFile(url, nullptr);
    // A saved graph is read only where the graph host lets the session open it; its filters load their
    // files through the same host.
    IStream* probe = nullptr;
    HRESULT hr = graphHost ? graphHost.get()->OpenMedia(url, &probe) : HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
    if (probe != nullptr)
        probe->Release();
    if (FAILED(hr))
        return hr;
    return loadGraphFile(graph.get(), std::wcsncmp(url, L"file://", 7) == 0 ? url + 7 : url);
}

HRESULT GMediaStreamPlayer::openSource(const wchar_t* url)
{
    GString scheme;
    urlScheme(url, scheme);
    HRESULT hr = E_FAIL;
    if (scheme.length() > 3 && !isScheme(scheme, L"file:")) {
        IBindCtx* context = nullptr;
        hr = CreateBindCtx(0, &context);
        if (FAILED(hr)) {
            reportError(reporter, L"CreateBindCtx(0, &pBindCtx)  failed with HRESULT(0x%8.8X)\n", static_cast<unsigned>(hr));
            return hr;
        }
        bindContext.assign(context);
        context->Release();
        const BIND_OPTS options{sizeof(BIND_OPTS), 0, kUrlBindMode, kUrlDeadlineMs};
        bindContext.get()->SetBindOptions(&options);
        uint32_t eaten = 0;
        IMoniker* parsed = nullptr;
        hr = MkParseDisplayNameEx(bindContext.get(), url, &eaten, &parsed);
        if (SUCCEEDED(hr) && parsed != nullptr) {
            urlMoniker.assign(parsed);
            parsed->Release();
            reportStatus(reporter, L"Opening Media Source:'%s' ....", url);
            hr = stream.get()->OpenMoniker(bindContext.get(), urlMoniker.get(), AMMSF_RENDERALLSTREAMS);
        }
    }
    if (!urlMoniker || FAILED(hr)) {
        reportStatus(reporter, L"Opening Media Source:'%s' ....", url);
        hr = stream.get()->OpenFile(url, AMMSF_RENDERALLSTREAMS);
    }
    if (hr != S_OK) {
        GString text;
        getErrorText(hr, text);
        reportWarning(reporter, L"Opening Media Source:'%s' failed with '%s' (0x%8.8X)", url, text.text(),
                      static_cast<unsigned>(hr));
        return FAILED(hr) ? hr : E_FAIL;
    }
    return hr;
}

HRESULT GMediaStreamPlayer::openStream(int32_t fileType, const wchar_t* url)
{
    IAMMultiMediaStream* made = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_AMMultiMediaStream, nullptr, CLSCTX_INPROC_SERVER, IID_IAMMultiMediaStream,
                                  reinterpret_cast<void**>(&made));
    if (FAILED(hr) || made == nullptr) {
        reportError(reporter,
                    L"CoCreateInstance(CLSID_AMMultiMediaStream, NULL, CLSCTX_INPROC_SERVER, IID_IAMMultiMediaStream, (void **)&pAMStream)  failed with HRESULT(0x%8.8X)\n",
                    static_cast<unsigned>(hr));
        reportError(reporter, L"Could not create MultiMediaStream object\nPlease install Microsoft Windows Media Player from \n%s\n",
                    L"https://www.example.invalid/media-player");
        return FAILED(hr) ? hr : E_NOINTERFACE;
    }
    stream.assign(made);
    made->Release();

    GString scheme;
    urlScheme(url, scheme);
    const bool captureAudio = isScheme(scheme, L"capture:") || isScheme(scheme, L"audiocapture:");
    // A stereo camera gives the one stream this player plays; the texture splits it by its layout.
    const bool captureVideo = isScheme(scheme, L"capture:") || isScheme(scheme, L"videocapture:") ||
                              isScheme(scheme, L"stereocapture:");
    if (captureAudio || captureVideo) {
        ComRef<IGraphBuilder> graph;
        if (FAILED(hr = initializeOnGraph(graph)))
            return hr;
        ComRef<IBaseFilter> renderer;
        if (captureVideo) {
            hasVideo = true;
            if (FAILED(hr = addVideoStream()))
                return hr;
            const std::vector<ComRef<IBaseFilter>> filters = graphFilterList(graph.get());
            if (!filters.empty())
                renderer = filters.front();
        } else {
            hasVideo = false;
        }
        if (captureAudio &&
            FAILED(hr = stream.get()->AddMediaStream(nullptr, &MSPID_PrimaryAudio, AMMSF_ADDDEFAULTRENDERER, nullptr)))
            reportError(reporter, L"pAMStream->AddMediaStream(NULL, &MSPID_PrimaryAudio, AMMSF_ADDDEFAULTRENDERER, NULL)  failed with HRESULT(0x%8.8X)\n",
                        static_cast<unsigned>(hr));
        scanGraphFilters(graph.get());
        hr = openCaptureStreams(graph.get(), url + scheme.length(), captureAudio, captureVideo, renderer.get());
        scanGraphFilters(graph.get());
        return hr;
    }

    const bool graphMode = fileType == kFileTypeXgr || fileType == kFileTypeGrf || fileType == kFileTypeXtl ||
                     isScheme(scheme, L"wmsource:") || isScheme(scheme, L"mms:");
    ComRef<IGraphBuilder> graph;
    if (graphMode) {
        hr = initializeOnGraph(graph);
        if (FAILED(hr))
            return hr;
        if (hasVideo && FAILED(hr = addVideoStream()))
            return hr;
        scanGraphFilters(graph.get());
        if (SUCCEEDED(hr = openGraphSource(url, fileType, graph))) {
            bool removed = false;
            removeFilterNamed(graph.get(), L"Video_Renderer", removed);
            if (!removed)
                removeFilterNamed(graph.get(), L"Video Renderer", removed);
            removeFilterNamed(graph.get(), L"Default_DirectSound_Device", removed);
            if (addDefaultAudioRenderer &&
                FAILED(stream.get()->AddMediaStream(nullptr, &MSPID_PrimaryAudio, AMMSF_ADDDEFAULTRENDERER, nullptr)))
                addDefaultAudioRenderer = false;
            // What the removed renderers took now goes to the stream's video and sound.
            for (const ComRef<IBaseFilter>& filter : graphFilterList(graph.get()))
                renderOutputPins(graph.get(), filter.get());
        } else {
            // A stream is initialised once: a graph that does not load fails the open.
            GString text;
            getErrorText(hr, text);
            reportWarning(reporter, L"Opening Media Source:'%s' failed with '%s' (0x%8.8X)", url, text.text(),
                          static_cast<unsigned>(hr));
            return FAILED(hr) ? hr : E_FAIL;
        }
    } else {
        hr = stream.get()->Initialize(STREAMTYPE_READ, 0, nullptr);
        if (FAILED(hr)) {
            reportError(reporter, L"pAMStream->Initialize(STREAMTYPE_READ, 0, NULL)  failed with HRESULT(0x%8.8X)\n",
                        static_cast<unsigned>(hr));
            return hr;
        }
        IGraphBuilder* own = nullptr;
        if (SUCCEEDED(stream.get()->GetFilterGraph(&own)) && own != nullptr) {
            lendGraphHost(own);
            own->Release();
        }
    }

    if (hasVideo && !videoStream && FAILED(hr = addVideoStream()))
        return hr;
    IMediaStream* audio = nullptr;
    if (SUCCEEDED(stream.get()->GetMediaStream(MSPID_PrimaryAudio, &audio)) && audio != nullptr) {
        audio->Release();
    } else if (addDefaultAudioRenderer) {
        hr = stream.get()->AddMediaStream(nullptr, &MSPID_PrimaryAudio, AMMSF_ADDDEFAULTRENDERER, nullptr);
        if (FAILED(hr)) {
            reportWarning(reporter, L"Adding default AUDIO renderer failed with HRESULT(0x%8.8X)", static_cast<unsigned>(hr));
            addDefaultAudioRenderer = false;
        }
    }

    if (!graphMode && FAILED(hr = openSource(url)))
        return hr;

    IGraphBuilder* taken = nullptr;
    if (SUCCEEDED(stream.get()->GetFilterGraph(&taken)) && taken != nullptr) {
        scanGraphFilters(taken);
        if (!basicAudio)
            basicAudio = comQuery<IBasicAudio>(taken, IID_IBasicAudio);
        taken->Release();
    }
    return S_OK;
}

HRESULT GMediaStreamPlayer::open(int32_t fileType, const wchar_t* url, GMovieSurfaceFit* fit)
{
    HRESULT hr = openStream(fileType, url != nullptr ? url : L"");
    if (FAILED(hr)) {
        release();
        return hr;
    }
    stream.get()->GetInformation(&streamFlags, &streamType);
    stream.get()->GetDuration(&duration);
    stream.get()->GetEndOfStreamEventHandle(&endOfStream);
    if (duration == 0) {
        endless = true;
        canSeek = false;
    }
    if (hasVideo)
        hr = openVideoSurface(fit);
    return hr;
}

HRESULT GMediaStreamPlayer::openVideoSurface(GMovieSurfaceFit* fit)
{
    IMediaStream* primary = nullptr;
    if (!stream || FAILED(stream.get()->GetMediaStream(MSPID_PrimaryVideo, &primary)) || primary == nullptr) {
        hasVideo = false;
        return S_OK;
    }
    videoStream.assign(primary);
    primary->Release();
    drawStream = comQuery<IDirectDrawMediaStream>(primary, IID_IDirectDrawMediaStream);
    if (!drawStream) {
        reportError(reporter,
                    L"pPrimaryVidStream->QueryInterface(IID_IDirectDrawMediaStream, (void **)&pDDStream)  failed with HRESULT(0x%8.8X)\n",
                    static_cast<unsigned>(E_NOINTERFACE));
        releaseVideo();
        return E_NOINTERFACE;
    }
    DDSURFACEDESC current = emptySurfaceDesc();
    DDSURFACEDESC desired = emptySurfaceDesc();
    uint32_t flags = 0;
    drawStream.get()->GetFormat(&current, nullptr, &desired, &flags);
    if (current.dwWidth == 0 || current.dwHeight == 0) {
        hasVideo = false;
        return S_OK;
    }
    DDPIXELFORMAT chosen{};
    const bool haveFormat = fit != nullptr && fit->chooseSurfacePixelFormat(desired.ddpfPixelFormat, chosen) >= 0;
    // Sides above the surface limit cannot be made at all; the device's fit then takes them down further.
    textureWidth = static_cast<int32_t>(std::min<uint32_t>(current.dwWidth, kMaxDrawSurfaceSide));
    textureHeight = static_cast<int32_t>(std::min<uint32_t>(current.dwHeight, kMaxDrawSurfaceSide));
    if (fit != nullptr)
        fit->fitTextureSize(textureWidth, textureHeight, kTextureThreshold);
    surfaceDesc = current;
    surfaceDesc.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT;
    surfaceDesc.ddsCaps.dwCaps = (directDraw ? DDSCAPS_TEXTURE : 0) | DDSCAPS_OFFSCREENPLAIN;
    surfaceDesc.dwWidth = static_cast<uint32_t>(textureWidth);
    surfaceDesc.dwHeight = static_cast<uint32_t>(textureHeight);
    if (haveFormat)
        surfaceDesc.ddpfPixelFormat = chosen;
    drawStream.get()->SetFormat(&surfaceDesc, nullptr);

    IDirectDrawStreamSample* made = nullptr;
    HRESULT hr = drawStream.get()->CreateSample(nullptr, nullptr, 0, &made);
    if (FAILED(hr) || made == nullptr) {
        reportError(reporter, L"pDDStream->CreateSample(NULL, NULL, 0, &pSample)  failed with HRESULT(0x%8.8X)\n",
                    static_cast<unsigned>(hr));
        releaseVideo();
        return FAILED(hr) ? hr : E_FAIL;
    }
    sample.assign(made);
    made->Release();
    IDirectDrawSurface* drawn = nullptr;
    hr = sample.get()->GetSurface(&drawn, &sampleRect);
    if (FAILED(hr) || drawn == nullptr) {
        reportError(reporter, L"pSample->GetSurface(&pSurface, &rect)  failed with HRESULT(0x%8.8X)\n",
                    static_cast<unsigned>(hr));
        releaseVideo();
        return FAILED(hr) ? hr : E_FAIL;
    }
    surface.assign(drawn);
    drawn->Release();
    IDirectDrawPalette* readPalette = nullptr;
    surfaceDesc = emptySurfaceDesc();
    drawStream.get()->GetFormat(&surfaceDesc, &readPalette, nullptr, &flags);
    if (readPalette != nullptr) {
        palette.assign(readPalette);
        readPalette->Release();
    }
    if (updateEvent_ == nullptr)
        updateEvent_ = CreateEventW(nullptr, false, false, nullptr);
    return S_OK;
}

HRESULT GMediaStreamPlayer::openCaptureStreams(IGraphBuilder* graph, const wchar_t* deviceText, bool audio,
                                               bool video, IBaseFilter* renderer)
{
    HRESULT hr = S_OK;
    if (audio)
        hr = openCaptureSource(graph, L"audiocapture:", deviceText, nullptr);
    if (video)
        hr = openCaptureSource(graph, L"videocapture:", deviceText, renderer);
    return hr;
}

HRESULT GMediaStreamPlayer::openCaptureSource(IGraphBuilder* graph, const wchar_t* prefix, const wchar_t* deviceText,
                                              IBaseFilter* renderer)
{
    if (graph == nullptr || prefix == nullptr || deviceText == nullptr)
        return E_POINTER;
    try {
        const bool audio = std::wcscmp(prefix, L"audiocapture:") == 0;
        const CaptureSettings settings = readCaptureSettings(browserSettings, deviceText, false);
        const GUID& category = audio ? CLSID_AudioInputDeviceCategory : CLSID_VideoInputDeviceCategory;
        const std::wstring& storedMoniker = audio ? settings.audioMoniker : settings.videoMoniker;
        const std::wstring& storedName = audio ? settings.audio : settings.video;
        ComRef<IMoniker> moniker;
        ComRef<IBaseFilter> filter;
        HRESULT hr = E_FAIL;
        if (!storedMoniker.empty())
            hr = findCaptureDeviceByText(category, storedMoniker.c_str(), moniker, filter);
        if (FAILED(hr) && !storedName.empty())
            hr = findCaptureDeviceByText(category, storedName.c_str(), moniker, filter);
        else if (FAILED(hr) && !settings.keyExists)
            hr = findCaptureDeviceByText(category, deviceText, moniker, filter);
        if (hr != S_OK || !filter) {
            reportWarning(reporter, L"Couldn't find capture device %s hr=0x%x", deviceText, static_cast<unsigned>(hr));
            return FAILED(hr) ? hr : E_FAIL;
        }
        if (FAILED(hr = graph->AddFilter(filter.get(), L"Capture")))
            return hr;
        IPin* found = nullptr;
        if (findUnconnectedPin(filter.get(), PINDIR_OUTPUT, &found) != S_OK || found == nullptr)
            return VFW_E_NOT_FOUND;
        ComRef<IPin> out;
        out.assign(found);
        found->Release();
        if (!audio) {
            setCaptureFormat(out.get(), readCaptureVideoFormat(browserSettings, deviceText));
            // The back end only looks: input pin 0 decides whether the tuner is told.
            inspectAnalogVideo(filter.get(), 0, false, reporter);
        }
        return renderCaptureOutput(graph, out.get(), renderer, reporter);
    } catch (...) {
        return E_UNEXPECTED;
    }
}

void GMediaStreamPlayer::setCaptureFormat(IPin* pin, const CaptureVideoFormat& wanted)
{
    ComRef<IAMStreamConfig> config = comQuery<IAMStreamConfig>(pin, IID_IAMStreamConfig);
    if (!config) {
        PIN_INFO info{};
        if (SUCCEEDED(pin->QueryPinInfo(&info)) && info.pFilter != nullptr) {
            config = comQuery<IAMStreamConfig>(info.pFilter, IID_IAMStreamConfig);
            info.pFilter->Release();
        }
    }
    AM_MEDIA_TYPE* current = nullptr;
    int32_t count = 0;
    int32_t recordSize = 0;
    if (!config || FAILED(config.get()->GetFormat(&current)) || current == nullptr)
        return;
    if (FAILED(config.get()->GetNumberOfCapabilities(&count, &recordSize)) ||
        recordSize != static_cast<int32_t>(sizeof(VIDEO_STREAM_CONFIG_CAPS))) {
        deleteMediaType(current);
        return;
    }
    AM_MEDIA_TYPE* chosen = nullptr;
    for (int32_t i = 0; i < count; ++i) {
        VIDEO_STREAM_CONFIG_CAPS caps{};
        AM_MEDIA_TYPE* type = nullptr;
        if (FAILED(config.get()->GetStreamCaps(i, &type, reinterpret_cast<uint8_t*>(&caps))) || type == nullptr)
            continue;
        auto* header = const_cast<BITMAPINFOHEADER*>(type->cbFormat >= 88 ? getVideoBitmapHeader(type) : nullptr);
        const BITMAPINFOHEADER* currentHeader = getVideoBitmapHeader(current);
        bool take = false;
        if (type->majortype == MEDIATYPE_Video && header != nullptr) {
            if (wanted.keyExists) {
                take = captureFormatMatches(*header, wanted);
            } else if (type->majortype == current->majortype && type->formattype == current->formattype &&
                       currentHeader != nullptr) {
                header->biWidth = caps.MaxOutputSize.cx;
                header->biHeight = caps.MaxOutputSize.cy;
                take = captureFormatPreferred(*header, *currentHeader);
            }
        }
        if (!take) {
            deleteMediaType(type);
            continue;
        }
        if (wanted.keyExists && wanted.frameTime > 0 && type->formattype == FORMAT_VideoInfo)
            reinterpret_cast<VIDEOINFOHEADER*>(type->pbFormat)->AvgTimePerFrame = wanted.frameTime;
        deleteMediaType(chosen);
        chosen = type;
        // With settings the first match is taken; otherwise each preferred one becomes the current.
        if (wanted.keyExists)
            break;
        config.get()->SetFormat(chosen);
        deleteMediaType(current);
        current = chosen;
        chosen = nullptr;
    }
    if (chosen != nullptr)
        config.get()->SetFormat(chosen);
    deleteMediaType(chosen);
    deleteMediaType(current);
}

bool GMediaStreamPlayer::captureFormatMatches(const BITMAPINFOHEADER& header, const CaptureVideoFormat& wanted)
{
    return (wanted.width == 0 || header.biWidth == wanted.width) &&
           (wanted.height == 0 || std::abs(header.biHeight) == wanted.height) &&
           (wanted.bitCount == 0 || header.biBitCount == wanted.bitCount) &&
           (wanted.planes == 0 || header.biPlanes == wanted.planes) &&
           (!wanted.compressionWanted || header.biCompression == wanted.compression);
}

bool GMediaStreamPlayer::captureFormatPreferred(const BITMAPINFOHEADER& candidate, const BITMAPINFOHEADER& current)
{
    const auto fourCC = [](const char* code) {
        return static_cast<uint32_t>(code[0]) | static_cast<uint32_t>(code[1]) << 8 |
               static_cast<uint32_t>(code[2]) << 16 | static_cast<uint32_t>(code[3]) << 24;
    };
    for (const char* refused : {"Y411", "Y422", "Y444", "Y800", "UYVY"})
        if (candidate.biCompression == fourCC(refused))
            return false;
    return DSPlayer::captureFormatBetter(candidate, current);
}

void GMediaStreamPlayer::lendGraphHost(IGraphBuilder* graph)
{
    ComRef<IGraphHostSite> site = comQuery<IGraphHostSite>(graph, IID_IGraphHostSite);
    if (site && graphHost)
        site.get()->SetGraphHost(graphHost.get());
}

void GMediaStreamPlayer::scanGraphFilters(IGraphBuilder* graph)
{
    basicAudio.reset();
    if (graph == nullptr)
        return;
    IEnumFilters* filters = nullptr;
    if (SUCCEEDED(graph->EnumFilters(&filters)) && filters != nullptr) {
        IBaseFilter* filter = nullptr;
        uint32_t fetched = 0;
        while (filters->Next(1, &filter, &fetched) == S_OK && filter != nullptr) {
            const GString name = filterName(filter);
            if (name.findText(L"ASX v.2 file Parser") >= 0 || name.findText(L"XML Playlist") >= 0)
                endless = true;
            void* sound = nullptr;
            if (filter->QueryInterface(IID_IAMDirectSound, &sound) == S_OK && sound != nullptr) {
                static_cast<IUnknown*>(sound)->Release();
                if (!basicAudio)
                    basicAudio = comQuery<IBasicAudio>(filter, IID_IBasicAudio);
            }
            filter->Release();
            filter = nullptr;
        }
        filters->Release();
    }
    mediaSeeking = comQuery<IMediaSeeking>(graph, IID_IMediaSeeking);
}

bool GMediaStreamPlayer::setState(int32_t state)
{
    if (!stream)
        return false;
    HRESULT hr = stream.get()->SetState(static_cast<STREAM_STATE>(state));
    if (hr == MS_E_NOSEEKING) {
        stream.get()->Seek(0);
        canSeek = false;
        hr = stream.get()->SetState(static_cast<STREAM_STATE>(state));
    }
    STREAM_STATE read = STREAMSTATE_STOP;
    if (SUCCEEDED(stream.get()->GetState(&read)))
        streamState = read;
    lastResult = hr;
    return hr == S_OK;
}

void GMediaStreamPlayer::restoreVolume()
{
    if (basicAudio)
        basicAudio.get()->put_Volume(savedVolume);
}

void GMediaStreamPlayer::pauseAfterFirstFrame()
{
    if (!stopAfterFirstFrame)
        return;
    setState(STREAMSTATE_STOP);
    restoreVolume();
    stopAfterFirstFrame = false;
}

bool GMediaStreamPlayer::pollFrame(bool* newFrame)
{
    return waitForFrame(newFrame, 0);
}

bool GMediaStreamPlayer::waitForFrame(bool* newFrame, uint32_t milliseconds)
{
    if (!updatePending || updateEvent_ == nullptr || WaitForSingleObject(updateEvent_, milliseconds) != WAIT_OBJECT_0)
        return false;
    lastResult = S_OK;
    if (newFrame != nullptr)
        *newFrame = true;
    updatePending = false;
    pauseAfterFirstFrame();
    return true;
}

bool GMediaStreamPlayer::update(bool* newFrame)
{
    if (hasVideo && sample) {
        if (updatePending) {
            pollFrame(newFrame);
        } else {
            const HRESULT hr = sample.get()->Update(0, updateEvent_, nullptr, 0);
            if (hr != S_OK) {
                if (hr == MS_S_PENDING) {
                    updatePending = true;
                } else if (hr == MS_E_BUSY) {
                    if (newFrame != nullptr)
                        *newFrame = true;
                    updatePending = true;
                } else if (hr == MS_E_NOSEEKING) {
                    stream.get()->Seek(0);
                    canSeek = false;
                }
                lastResult = hr;
                return false;
            }
            if (newFrame != nullptr)
                *newFrame = true;
            pauseAfterFirstFrame();
        }
    }
    lastResult = S_OK;
    if (!endless && endOfStream != nullptr && WaitForSingleObject(endOfStream, 0) == WAIT_OBJECT_0) {
        // Looking must not consume the end: the event stays signalled.
        SetEvent(endOfStream);
        lastResult = MS_S_ENDOFSTREAM;
        return false;
    }
    return true;
}

HRESULT GMediaStreamPlayer::setVolume(int32_t hundredths)
{
    return basicAudio ? basicAudio.get()->put_Volume(hundredths) : E_NOTIMPL;
}

bool GMediaStreamPlayer::seekSeconds(double seconds)
{
    int64_t units = 0;
    if (!streamTimeOfSeconds(seconds, units)) {
        lastResult = E_INVALIDARG;
        return false;
    }
    lastResult = stream ? stream.get()->Seek(units) : E_NOINTERFACE;
    return SUCCEEDED(lastResult);
}

bool GMediaStreamPlayer::currentTime(double* seconds)
{
    if (seconds == nullptr)
        return false;
    STREAM_TIME time = 0;
    lastResult = stream ? stream.get()->GetTime(&time) : E_NOINTERFACE;
    if (FAILED(lastResult))
        return false;
    *seconds = static_cast<double>(time / 10000) * 0.001;
    return true;
}

bool GMediaStreamPlayer::setRate(double rate)
{
    if (!mediaSeeking)
        return false;
    lastResult = mediaSeeking.get()->SetRate(rate);
    return true;
}

void GMediaStreamPlayer::releaseVideo()
{
    sample.reset();
    surface.reset();
    palette.reset();
    drawStream.reset();
    videoStream.reset();
    updatePending = false;
}

void GMediaStreamPlayer::release()
{
    if (stream && streamState == STREAMSTATE_RUN) {
        stream.get()->SetState(STREAMSTATE_STOP);
        streamState = STREAMSTATE_STOP;
    }
    releaseVideo();
    basicAudio.reset();
    mediaSeeking.reset();
    stream.reset();
    urlMoniker.reset();
    bindContext.reset();
    endOfStream = nullptr;
    if (updateEvent_ != nullptr) {
        CloseHandle(updateEvent_);
        updateEvent_ = nullptr;
    }
}
