// DSPlayer: choosing the source and the decoder chain of a URL, and completing an open.
#include "media/movie/DSPlayer.h"

#include "io/GReporter.h"
#include "media/movie/DirectShowUtils.h"
#include "platform/com/ComCreate.h"

#include <cwchar>

namespace {

GString urlScheme(const wchar_t* url)
{
    const wchar_t* colon = std::wcschr(url, L':');
    return colon != nullptr && colon - url >= 2 ? GString(url, static_cast<int32_t>(colon - url)) : GString();
}

bool pinConnected(IPin* pin)
{
    IPin* peer = nullptr;
    const bool connected = pin->ConnectedTo(&peer) == S_OK;
    if (peer != nullptr)
        peer->Release();
    return connected;
}

}  // namespace

HRESULT DSPlayer::open(const wchar_t* newUrl, int32_t newFileType)
{
    if (newUrl == nullptr)
        return E_POINTER;
    const GString scheme = urlScheme(newUrl);
    HRESULT hr = S_OK;
    bool generalReport = true;
    if (scheme.equalsText(L"dvd")) {
        hr = openDvd(newUrl);
    } else if (scheme.equalsText(L"avcapture") || scheme.equalsText(L"capture") ||
               scheme.equalsText(L"audiocapture") || scheme.equalsText(L"stereocapture") ||
               scheme.equalsText(L"videocapture") || scheme.equalsText(L"videocaptureleft") ||
               scheme.equalsText(L"videocaptureright")) {
        setUrl(newUrl, newFileType);
        const wchar_t* device = newUrl + scheme.length() + 1;
        const bool wholeUrl = scheme.equalsText(L"avcapture") || scheme.equalsText(L"capture") ||
                              scheme.equalsText(L"audiocapture");
        const bool right = scheme.equalsText(L"videocaptureright");
        const wchar_t* shown = wholeUrl ? newUrl : device;
        reportStatus(reporter, right ? L"Opening right capture source:'%s' ...." : L"Opening capture source:'%s' ....",
                     shown);
        hr = openCapture(scheme, device);
        if (FAILED(hr)) {
            reportStatus(reporter, L"Can't open capture capture source:'%s'  HRESULT(0x%8.8X)", shown,
                         static_cast<unsigned>(hr));
            reportWarning(reporter, L"Can't open capture capture source:'%s'  HRESULT(0x%8.8X)", shown,
                          static_cast<unsigned>(hr));
            return hr;
        }
        generalReport = false;
    } else if (scheme.equalsText(L"mms") || scheme.equalsText(L"wmsource")) {
        setUrl(newUrl, newFileType);
        hr = openWindowsMediaStream(scheme.text());
        generalReport = false;
    } else if (scheme.equalsText(L"source")) {
        setUrl(newUrl, newFileType);
        hr = openCustomSource();
        generalReport = false;
    } else if (scheme.equalsText(L"rtsp")) {
        setUrl(newUrl, newFileType);
        hr = graphBuilder ? S_OK : createGraph();
        if (SUCCEEDED(hr)) {
            addRendererFilters();
            hr = openSourceChain(CLSID_RtspSource, L"RtspSource");
        }
    } else if (newFileType == 81) {
        hr = openDvd(newUrl);
    } else if (newFileType == 60 || newFileType == 61 || newFileType == 62 || newFileType == 66 ||
               newFileType == 67) {
        setUrl(newUrl, newFileType);
        addRendererFilters();
        hr = openAsfFile();
        if (hr == NS_E_UNRECOGNIZED_STREAM_TYPE && graphBuilder)
            hr = graphBuilder.get()->RenderFile(url.text(), nullptr);
    } else if (newFileType == 65) {
        setUrl(newUrl, newFileType);
        hr = graphBuilder ? S_OK : createGraph();
        IStream* probe = nullptr;
        // The saved graph is opened only where the session may open files; its filters load theirs
        // through the same check.
        if (SUCCEEDED(hr))
            hr = openMediaStream(newUrl, &probe);
        if (probe != nullptr)
            probe->Release();
        if (SUCCEEDED(hr)) {
            const wchar_t* path = std::wcsncmp(newUrl, L"file://", 7) == 0 ? newUrl + 7 : newUrl;
            hr = loadGraphFile(graphBuilder.get(), path);
        }
        if (SUCCEEDED(hr)) {
            std::vector<ComRef<IBaseFilter>> loaded;
            IEnumFilters* list = nullptr;
            if (SUCCEEDED(graphBuilder.get()->EnumFilters(&list)) && list != nullptr) {
                IBaseFilter* filter = nullptr;
                while (list->Next(1, &filter, nullptr) == S_OK) {
                    ComRef<IBaseFilter> held;
                    held.assign(filter);
                    filter->Release();
                    loaded.push_back(std::move(held));
                }
                list->Release();
            }
            addRendererFilters();
            for (const ComRef<IBaseFilter>& filter : loaded)
                renderOutputPins(graphBuilder.get(), filter.get());
        }
    } else {
        setUrl(newUrl, newFileType);
        hr = graphBuilder ? S_OK : createGraph();
        if (SUCCEEDED(hr)) {
            addRendererFilters();
            hr = openContainer();
        }
    }
    if (FAILED(hr)) {
        if (generalReport)
            reportOpenFailure(hr);
        return hr;
    }
    return completeOpen();
}

void DSPlayer::reportOpenFailure(HRESULT hr)
{
    reportFailure(hr, L"Failed to load media file %s ", shown());
    GString errorText;
    getDirectShowErrorText(hr, errorText);
    reportWarning(reporter, L"Opening Media Source:'%s' failed with '%s'", shown(), errorText.text());
}

HRESULT DSPlayer::openDvd(const wchar_t* path)
{
    setUrl(path, fileType);
    graphBuilder.reset();
    mediaControl.reset();
    mediaSeeking.reset();
    mediaEvent.reset();
    void* builder = nullptr;
    // No DVD graph builder is offered: the open fails here.
    return CoCreateInstance(CLSID_DvdGraphBuilder, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &builder);
}

HRESULT DSPlayer::openCapture(const GString& scheme, const wchar_t* device)
{
    HRESULT hr = graphBuilder ? S_OK : createGraph();
    if (FAILED(hr))
        return hr;
    const bool audioOnly = scheme.equalsText(L"audiocapture");
    if (!audioOnly)
        addRendererFilters();
    IBaseFilter* renderer = addedRenderer_.get();
    if (scheme.equalsText(L"avcapture"))
        hr = openAVCapture(device, renderer);
    else if (scheme.equalsText(L"capture") || audioOnly)
        hr = buildCaptureGraph(audioOnly ? L"audiocapture:" : L"capture:", device,
                               audioOnly ? audioCaptureMoniker : leftVideoMoniker,
                               audioOnly ? audioCaptureFilter : leftVideoFilter,
                               audioOnly ? audioCapturePin : leftVideoPin, renderer);
    else if (scheme.equalsText(L"videocaptureright"))
        hr = buildCaptureGraph(L"videocaptureright:", device, rightVideoMoniker, rightVideoFilter, rightVideoPin,
                               renderer);
    else {
        // "videocapture" is the one (left) camera of a plain movie.
        hr = buildCaptureGraph(scheme.equalsText(L"videocapture") ? L"videocapture:" : L"videocaptureleft:", device,
                               leftVideoMoniker, leftVideoFilter, leftVideoPin, renderer);
        if (SUCCEEDED(hr) && scheme.equalsText(L"stereocapture")) {
            IBaseFilter* second = nullptr;
            if (SUCCEEDED(addVideoRenderer(&second)) && second != nullptr) {
                hr = buildCaptureGraph(L"videocaptureright:", device, rightVideoMoniker, rightVideoFilter,
                                       rightVideoPin, second);
                second->Release();
            }
        }
    }
    // The "capture" and "audiocapture" opens take the renderer they added out again.
    if (FAILED(hr) && (scheme.equalsText(L"capture") || audioOnly) && addedRenderer_) {
        graphBuilder.get()->RemoveFilter(addedRenderer_.get());
        if (addedRenderer_.get() == vmr9Filter.get())
            vmr9Filter.reset();
        addedRenderer_.reset();
    }
    return hr;
}

HRESULT DSPlayer::openWindowsMediaStream(const wchar_t* scheme)
{
    ComRef<IBaseFilter> source;
    ComRef<IFileSourceFilter> loader;
    HRESULT hr = createWindowsMediaSource(source, loader);
    if (FAILED(hr))
        return hr;
    hr = graphBuilder ? S_OK : createGraph();
    if (FAILED(hr))
        return hr;
    if (FAILED(hr = graphBuilder.get()->AddFilter(source.get(), L"NetShowSource)")))
        return hr;
    const wchar_t* location = std::wcscmp(scheme, L"wmsource") == 0 ? url.text() + 9 : url.text();
    if (FAILED(hr = loader.get()->Load(location, nullptr)))
        return hr;
    sourceFilter = source;
    addRendererFilters();
    hr = renderOutputPins(graphBuilder.get(), source.get());
    return hr;
}

HRESULT DSPlayer::openCustomSource()
{
    // "source:" filter ":" location.
    const wchar_t* rest = url.text() + 7;
    const wchar_t* colon = std::wcschr(rest, L':');
    const GString filterPart = colon != nullptr ? GString(rest, static_cast<int32_t>(colon - rest)) : GString(rest);
    const wchar_t* location = colon != nullptr ? colon + 1 : L"";
    CLSID clsid{};
    HRESULT hr = S_OK;
    if (filterPart.equalsText(L"url"))
        clsid = CLSID_URLReader;
    else if (!filterPart.isEmpty() && filterPart.text()[0] == L'{')
        hr = CLSIDFromString(filterPart.text(), &clsid);
    else
        hr = CLSIDFromProgID(filterPart.text(), &clsid);
    void* created = nullptr;
    if (SUCCEEDED(hr))
        hr = CoCreateInstance(clsid, nullptr, CLSCTX_SERVER, IID_IBaseFilter, &created);
    if (FAILED(hr)) {
        GString errorText;
        getDirectShowErrorText(hr, errorText);
        reportWarning(reporter, L"Can't create DirectShow Source Filter:%s, %s HRESULT(0x%8.8X)", filterPart.text(),
                      errorText.text(), static_cast<unsigned>(hr));
        return hr;
    }
    ComRef<IBaseFilter> source;
    source.assign(static_cast<IBaseFilter*>(created));
    static_cast<IBaseFilter*>(created)->Release();
    ComRef<IFileSourceFilter> loader = comQuery<IFileSourceFilter>(source.get(), IID_IFileSourceFilter);
    if (!loader)
        return E_NOINTERFACE;
    hr = graphBuilder ? S_OK : createGraph();
    if (FAILED(hr))
        return hr;
    const GString name = GString::constructConcatTexts(L"Source:", location);
    if (FAILED(hr = graphBuilder.get()->AddFilter(source.get(), name.text())))
        return hr;
    if (FAILED(hr = loader.get()->Load(location, nullptr)))
        return hr;
    sourceFilter = source;
    addRendererFilters();
    return renderOutputPins(graphBuilder.get(), source.get());
}

HRESULT DSPlayer::openAsfFile()
{
    HRESULT hr = graphBuilder ? S_OK : createGraph();
    if (FAILED(hr))
        return hr;
    if (!useAsfReader) {
        hr = graphBuilder.get()->RenderFile(url.text(), nullptr);
        if (FAILED(hr))
            reportFailure(hr, L"Failed to load WM Media file %s !", url.text());
        return hr;
    }
    void* created = nullptr;
    hr = CoCreateInstance(CLSID_WMAsfReader, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, &created);
    if (FAILED(hr)) {
        reportFailure(hr, L"CreateFilter: Failed to create filter!  hr=0x%x\n", static_cast<unsigned>(hr));
        reportFailure(hr, L"Failed to create WMAsfReader filter!  hr=0x%x\n", static_cast<unsigned>(hr));
        hr = graphBuilder.get()->RenderFile(url.text(), nullptr);
        if (FAILED(hr))
            debugPrint(L"FAILED(0x%x) pGB->RenderFile(T2CW(fileName), NULL)\n", static_cast<unsigned>(hr));
        return hr;
    }
    asfReader.assign(static_cast<IBaseFilter*>(created));
    static_cast<IBaseFilter*>(created)->Release();
    hr = graphBuilder.get()->AddFilter(asfReader.get(), L"ASF Reader");
    if (FAILED(hr)) {
        reportFailure(hr, L"Failed to add ASF reader filter to graph!  hr=0x%x\n", static_cast<unsigned>(hr));
        asfReader.reset();
        return hr;
    }
    asfFileSource = comQuery<IFileSourceFilter>(asfReader.get(), IID_IFileSourceFilter);
    if (!asfFileSource) {
        debugPrint(L"FAILED(0x%x) m_pReader->QueryInterface(IID_IFileSourceFilter, (void **) &m_pFileSource)\n",
                   static_cast<unsigned>(E_NOINTERFACE));
        asfReader.reset();
        return E_NOINTERFACE;
    }
    hr = asfFileSource.get()->Load(url.text(), nullptr);
    if (FAILED(hr)) {
        reportFailure(hr, L"Failed to load WM Media file '%s' in source filter (pReader->Load())!", url.text());
        graphBuilder.get()->RemoveFilter(asfReader.get());
    } else {
        const HRESULT rendered = renderOutputPins(graphBuilder.get(), asfReader.get());
        if (FAILED(rendered))
            reportFailure(rendered, L"Failed RenderOutputPins ASF !  hr=0x%x\n", static_cast<unsigned>(rendered));
        hr = S_OK;
    }
    asfFileSource.reset();
    asfReader.reset();
    return hr;
}

HRESULT DSPlayer::addLoadedSource(const CLSID& clsid, const wchar_t* name, ComRef<IBaseFilter>& source,
                                  bool& added)
{
    IBaseFilter* created = nullptr;
    HRESULT hr = addFilterByClsid(graphBuilder.get(), clsid, name, &created);
    added = SUCCEEDED(hr);
    if (FAILED(hr))
        return hr;
    source.assign(created);
    created->Release();
    ComRef<IFileSourceFilter> loader = comQuery<IFileSourceFilter>(source.get(), IID_IFileSourceFilter);
    hr = loader ? loader.get()->Load(url.text(), nullptr) : E_NOINTERFACE;
    if (FAILED(hr)) {
        graphBuilder.get()->RemoveFilter(source.get());
        source.reset();
    }
    return hr;
}

void DSPlayer::addOptionalFilter(const CLSID& clsid, const wchar_t* name)
{
    IBaseFilter* filter = nullptr;
    if (SUCCEEDED(addFilterByClsid(graphBuilder.get(), clsid, name, &filter)))
        filter->Release();
}

HRESULT DSPlayer::renderSource(const ComRef<IBaseFilter>& source)
{
    sourceFilter = source;
    addOptionalFilter(CLSID_FfdshowVideo, L"FFDSHOW-VIDEO");
    addOptionalFilter(CLSID_FfdshowAudio, L"FFDSHOW-AUDIO");
    const HRESULT hr = renderOutputPins(graphBuilder.get(), source.get());
    if (FAILED(hr)) {
        graphBuilder.get()->RemoveFilter(source.get());
        sourceFilter.reset();
    }
    return hr;
}

HRESULT DSPlayer::openSourceChain(const CLSID& clsid, const wchar_t* name)
{
    ComRef<IBaseFilter> source;
    bool added = false;
    const HRESULT hr = addLoadedSource(clsid, name, source, added);
    if (FAILED(hr) && added) {
        reportFailure(hr, L"connect: Could not load file '%s' for source!", shown());
        return hr;
    }
    return FAILED(hr) ? hr : renderSource(source);
}

HRESULT DSPlayer::openMatroska()
{
    ComRef<IBaseFilter> source;
    bool added = false;
    HRESULT hr = addLoadedSource(CLSID_MKVSource, L"MKVSource", source, added);
    if (!added)
        return hr;
    if (FAILED(hr) && std::wcsncmp(url.text(), L"http://", 7) == 0) {
        hr = addLoadedSource(CLSID_URLReader, L"URLSource", source, added);
        if (SUCCEEDED(hr))
            addOptionalFilter(CLSID_MatroskaSplitter, L"Matroska Splitter");
    }
    if (FAILED(hr)) {
        reportFailure(hr, L"connect: Could not load file '%s' for source!", shown());
        return hr;
    }
    return renderSource(source);
}

HRESULT DSPlayer::connectMp4Splitter(const CLSID& clsid, bool withDecoders)
{
    IBaseFilter* created = nullptr;
    HRESULT hr = addFilterByClsid(graphBuilder.get(), clsid, L"MP4SplitterFilter", &created);
    if (FAILED(hr))
        return hr;
    ComRef<IBaseFilter> splitter;
    splitter.assign(created);
    created->Release();
    IPin* out = nullptr;
    IPin* in = nullptr;
    hr = findUnconnectedPin(sourceFilter.get(), PINDIR_OUTPUT, &out);
    if (hr == S_OK)
        hr = findUnconnectedPin(splitter.get(), PINDIR_INPUT, &in);
    if (hr == S_OK)
        hr = graphBuilder.get()->Connect(out, in);
    else if (SUCCEEDED(hr))
        hr = VFW_E_NOT_CONNECTED;
    if (out != nullptr)
        out->Release();
    if (in != nullptr)
        in->Release();
    if (SUCCEEDED(hr)) {
        struct Named {
            const CLSID* clsid;
            const wchar_t* name;
        };
        const Named ffdshow[] = {{&CLSID_FfdshowVideo, L"FFDSHOW-VIDEO"}, {&CLSID_FfdshowAudio, L"FFDSHOW-AUDIO"}};
        const Named decoders[] = {{&CLSID_VC1DecFilter, L"CLSID_VC1DecFilter"},
                                  {&CLSID_MPEG2DecFilter, L"CLSID_MPEG2DecFilter"},
                                  {&CLSID_H264DecFilter, L"H264DecFilter"},
                                  {&CLSID_AACDecFilter, L"CLSID_AACDecFilter"}};
        for (const Named& named : withDecoders ? std::vector<Named>(std::begin(decoders), std::end(decoders))
                                               : std::vector<Named>(std::begin(ffdshow), std::end(ffdshow)))
            addOptionalFilter(*named.clsid, named.name);
        hr = renderOutputPins(graphBuilder.get(), splitter.get());
    }
    if (FAILED(hr))
        graphBuilder.get()->RemoveFilter(splitter.get());
    return hr;
}

HRESULT DSPlayer::openContainer()
{
    HRESULT hr = E_FAIL;
    if (fileType >= 76 && fileType <= 79) {
        hr = openSourceChain(CLSID_MP4Source, L"MP4Source");
        if (SUCCEEDED(hr))
            return hr;
    } else if (fileType == 80) {
        hr = openMatroska();
        if (SUCCEEDED(hr))
            return hr;
    }
    hr = graphBuilder.get()->RenderFile(url.text(), nullptr);
    if (FAILED(hr) && fileType == 76) {
        IBaseFilter* source = nullptr;
        const HRESULT added = graphBuilder.get()->AddSourceFilter(url.text(), url.text(), &source);
        if (FAILED(added))
            return added;
        sourceFilter.assign(source);
        source->Release();
        hr = connectMp4Splitter(CLSID_MP4SplitterFilter, false);
        if (FAILED(hr))
            hr = connectMp4Splitter(CLSID_MP4SplitterFilterDecoders, true);
    }
    return hr;
}

HRESULT DSPlayer::completeOpen()
{
    hasDuration = false;
    canSeek = false;
    duration = 0;
    if (mediaSeeking) {
        uint32_t capabilities = 0;
        mediaSeeking.get()->GetCapabilities(&capabilities);
        uint32_t asked = AM_SEEKING_CanGetDuration;
        if (mediaSeeking.get()->CheckCapabilities(&asked) == S_OK)
            hasDuration = mediaSeeking.get()->GetDuration(&duration) == S_OK;
        asked = AM_SEEKING_CanSeekAbsolute;
        canSeek = mediaSeeking.get()->CheckCapabilities(&asked) == S_OK;
    }
    hasVideo = false;
    videoConnected = false;
    HRESULT result = S_OK;
    if (!basicVideo) {
        void* found = nullptr;
        if (SUCCEEDED(graphBuilder.get()->QueryInterface(IID_IBasicVideo, &found))) {
            basicVideo.assign(static_cast<IBasicVideo*>(found));
            static_cast<IBasicVideo*>(found)->Release();
        }
        videoWindow = comQuery<IVideoWindow>(graphBuilder.get(), IID_IVideoWindow);
        found = nullptr;
        result = graphBuilder.get()->QueryInterface(IID_IBasicAudio, &found);
        if (SUCCEEDED(result)) {
            basicAudio.assign(static_cast<IBasicAudio*>(found));
            static_cast<IBasicAudio*>(found)->Release();
        }
    }
    scanGraphFilters();
    if (!videoWindow || !basicVideo) {
        if (vmr9Filter) {
            const HRESULT removed = graphBuilder.get()->RemoveFilter(vmr9Filter.get());
            if (FAILED(removed))
                reportFailure(removed, L"Can't remove VMR ");
            result = SUCCEEDED(removed) ? removed : S_OK;
            if (addedRenderer_.get() == vmr9Filter.get())
                addedRenderer_.reset();
            vmr9Filter.reset();
        }
    } else {
        hasVideo = true;
    }
    if (basicAudio) {
        const HRESULT set = basicAudio.get()->put_Volume(muted ? -10000 : volume);
        if (FAILED(set))
            hasVideo = false;
        result = SUCCEEDED(set) ? set : S_OK;
    }
    if (videoWindow) {
        int32_t visible = 0;
        const HRESULT shown = videoWindow.get()->get_Visible(&visible);
        if (SUCCEEDED(shown))
            videoConnected = true;
        result = SUCCEEDED(shown) ? shown : S_OK;
    }
    if (addedRenderer_) {
        IPin* in = nullptr;
        if (SUCCEEDED(findFirstInputPin(addedRenderer_.get(), &in)) && in != nullptr) {
            if (!pinConnected(in)) {
                graphBuilder.get()->RemoveFilter(addedRenderer_.get());
                if (addedRenderer_.get() == vmr9Filter.get())
                    vmr9Filter.reset();
                addedRenderer_.reset();
            } else {
                AM_MEDIA_TYPE type{};
                if (SUCCEEDED(in->ConnectionMediaType(&type)))
                    freeMediaType(type);
                videoConnected = true;
            }
            in->Release();
        }
    }
    if (registerInRot && rotCookie == 0)
        addGraphToRot(graphBuilder.get(), &rotCookie);
    return result;
}
