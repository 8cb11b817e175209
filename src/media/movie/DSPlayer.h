#pragma once
// Plays one movie, network stream, DVD, saved filter graph or capture device through a graph of the movie
// layer: picks the source and decoder chain from the URL's scheme and file-type code, builds the graph,
// drives it through run, pause and stop, drains the graph's events and reports failures with the layer's
// error text to the reporter of the session it plays for. Local files open only where the file layer lets
// the session open them; other URLs only through the owner's resolver, never a connection of its own.
// The owner calls every operation on one thread at a time; the graph calls the callbacks.

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <functional>

#include "base/GString.h"
#include "media/movie/DSPlayerSampleGrabber.h"
#include "platform/com/ComRef.h"
#include "platform/dshow/DShowInterfaces.h"
#include "platform/win32/CriticalSection.h"

class GReporter;
class DSPlayerGraphSite;
struct CaptureSettings;

namespace Poco::Util {
class AbstractConfiguration;
}

class DSPlayer : public IAMGraphBuilderCallback {
public:
    using SampleGrabber = DSPlayerSampleGrabber;
    // Maps a URL that is not a local path to the local file the session's file layer holds for it; false
    // when there is none (yet).
    using UrlResolver = std::function<bool(const wchar_t* url, GString& localPath)>;

    // Created with one reference.
    DSPlayer();
    DSPlayer(const DSPlayer&) = delete;
    DSPlayer& operator=(const DSPlayer&) = delete;

    HRESULT QueryInterface(REFIID iid, void** object) override;
    uint32_t AddRef() override;
    uint32_t Release() override;
    HRESULT SelectedFilter(IMoniker* moniker) override;
    HRESULT CreatedFilter(IBaseFilter* filter) override;

    virtual HRESULT onSampleBuffer(double time, uint8_t* buffer, int32_t length);
    virtual HRESULT onSample(double time, IMediaSample* sample);
    virtual void setVideoFormat(const wchar_t* format);
    virtual void setUserString1(const wchar_t* text);
    virtual void setUserString2(const wchar_t* text);
    virtual void setUserString3(const wchar_t* text);
    virtual void setUserFlag1(bool flag);
    virtual void setUserFlag2(bool flag);
    virtual HRESULT addVideoRenderer(IBaseFilter** filter);
    virtual HRESULT resetNoVideo();
    virtual bool update(bool* newFrame);
    virtual HRESULT createGraph();
    virtual HRESULT queryGraphInterfaces();
    virtual void closeGraph();
    virtual HRESULT open(const wchar_t* url, int32_t fileType);
    virtual void dropDeviceObjects();
    virtual int32_t getState(bool refresh, int32_t timeout);
    virtual HRESULT run();
    virtual HRESULT stop(bool wait);
    virtual HRESULT pause();
    virtual HRESULT stopWhenReady();
    virtual bool getVideoSize(int32_t* width, int32_t* height);
    virtual bool getAspectRatio(float* aspect);
    virtual HRESULT reportFailure(HRESULT hr, const wchar_t* format, ...);
    virtual bool scanGraphFilters();

    // The layer's text of an error code; text stays as it was when the layer gives none.
    void errorText(HRESULT hr, GString& text);
    // An absolute seek in 100-ns units, the stop position kept; E_NOINTERFACE without seeking.
    HRESULT seekTo(int64_t position);
    // Whole milliseconds; E_INVALIDARG, nothing moved, for a time that is not finite or out of range.
    HRESULT seekSeconds(double seconds);
    HRESULT currentPosition(double* seconds);
    // Hundredths of a decibel; clears the muted mark and keeps the value for unmute.
    HRESULT setVolume(int32_t hundredths);
    HRESULT mute();
    HRESULT unmute();

    // Drains the graph's events, appending their texts to text and sending it as status.
    HRESULT processGraphEvents(GString& text);
    void setUrl(const wchar_t* url, int32_t fileType);
    HRESULT addAudioSampleGrabber();
    // Capture (devices registered with the movie layer): the device of a category named by text ("", "Default",
    // "@" and a number, an "@device:" name, or part of a friendly name).
    HRESULT findCaptureDevice(const GUID& category, const wchar_t* text, ComRef<IMoniker>& moniker,
                              ComRef<IBaseFilter>& filter);
    // prefix: "capture:", "videocapture:", "videocaptureleft:", "videocaptureright:" or "audiocapture:" (audio).
    HRESULT buildCaptureGraph(const wchar_t* prefix, const wchar_t* deviceText, ComRef<IMoniker>& monikerSlot,
                              ComRef<IBaseFilter>& filterSlot, ComRef<IPin>& pinSlot, IBaseFilter* renderer);
    HRESULT openAVCapture(const wchar_t* deviceText, IBaseFilter* renderer);
    // The largest size step of the capability not above the wanted size; true when both wanted values lie
    // within its range.
    static bool fitCaptureSize(const VIDEO_STREAM_CONFIG_CAPS& caps, SIZE& size, int32_t width, int32_t height);
    // Whether candidate is the better capture format than current.
    static bool captureFormatBetter(const BITMAPINFOHEADER& candidate, const BITMAPINFOHEADER& current);

    // The graph host's open: local paths the session may open, other URLs through the resolver.
    HRESULT openMediaStream(const wchar_t* location, IStream** stream);

    // Set by the owner.
    GReporter* reporter = nullptr;
    // The browser's settings, which hold the capture settings; none stores nothing.
    const Poco::Util::AbstractConfiguration* browserSettings = nullptr;
    GString sessionFolder;
    UrlResolver urlResolver;
    uint64_t maxFrameBytes;

    SampleGrabber sampleGrabber;
    CRITICAL_SECTION sampleLock;
    std::atomic<bool> sampleLockCreated{false};
    ComRef<IGraphBuilder> graphBuilder;
    ComRef<IMediaSeeking> mediaSeeking;
    ComRef<IMediaControl> mediaControl;
    ComRef<IMediaEventEx> mediaEvent;
    ComRef<IBasicVideo> basicVideo;
    ComRef<IVideoWindow> videoWindow;
    bool registerInRot = false;
    uint32_t rotCookie = 0;
    ComRef<IBaseFilter> sourceFilter;
    ComRef<IBasicAudio> basicAudio;
    ComRef<IBaseFilter> asfReader;
    ComRef<IFileSourceFilter> asfFileSource;
    ComRef<IMoniker> leftVideoMoniker;
    ComRef<IBaseFilter> leftVideoFilter;
    ComRef<IPin> leftVideoPin;
    ComRef<IMoniker> rightVideoMoniker;
    ComRef<IBaseFilter> rightVideoFilter;
    ComRef<IPin> rightVideoPin;
    ComRef<IMoniker> audioCaptureMoniker;
    ComRef<IPin> audioCapturePin;
    bool wants3DSound = false;
    ComRef<IBaseFilter> audioGrabberFilter;
    ComRef<IBaseFilter> audioCaptureFilter;
    bool audioGrabberConnected = true;
    GString url;
    // The name messages give the media: its address in the world, never the local copy it plays from; url
    // when empty.
    GString shownName;
    const wchar_t* shown() const { return shownName.isEmpty() ? url.text() : shownName.text(); }
    int32_t fileType = 0;
    GString videoFormat;
    GString userString1;
    GString userString2;
    GString userString3;
    bool userFlag1 = false;
    bool userFlag2 = false;
    bool ended = false;
    int32_t useAsfReader = 1;
    ComRef<IBaseFilter> vmr9Filter;
    uint32_t vmrStreamCount = 0;
    int32_t cachedState = 0;
    int64_t duration = 0;
    bool showErrorBox = true;
    bool muted = false;
    int32_t volume = 0;
    bool hasVideo = false;
    bool videoConnected = false;
    bool canSeek = false;
    bool hasDuration = false;
    // Handle of platform/win32/Event.h; null for none.
    void* completionEvent = nullptr;
    bool drainBeforeStop = false;
    bool showFirstFrame = false;
    HRESULT lastResult = S_OK;

protected:
    virtual ~DSPlayer();
    // Writes the failure's message (cut at the limit) and the layer's text of hr to the trace and, when
    // toReporter, sends both and hr through errorFormat to the reporter's error slot.
    HRESULT sendFailure(HRESULT hr, const wchar_t* format, va_list args, const wchar_t* errorFormat,
                        bool toReporter);

private:
    HRESULT openDvd(const wchar_t* path);
    HRESULT openCapture(const GString& scheme, const wchar_t* device);
    HRESULT setCaptureFormat(IPin* pin, IBaseFilter* filter, bool audio, const CaptureSettings& settings);
    // A failing call that does not stop a capture build: a "DError" line to the reporter (the trace without).
    void reportCallFailure(HRESULT hr, int32_t call);
    HRESULT openWindowsMediaStream(const wchar_t* scheme);
    HRESULT openCustomSource();
    HRESULT openAsfFile();
    HRESULT openContainer();
    HRESULT openSourceChain(const CLSID& clsid, const wchar_t* name);
    // Adds a source of the class loaded with the URL; on failure nothing of it stays in the graph. added
    // tells whether the filter was made and added before its load.
    HRESULT addLoadedSource(const CLSID& clsid, const wchar_t* name, ComRef<IBaseFilter>& source, bool& added);
    // Adds a filter of the class when it can be made.
    void addOptionalFilter(const CLSID& clsid, const wchar_t* name);
    // The source with the two decoders beside it, its outputs rendered; removed again on failure.
    HRESULT renderSource(const ComRef<IBaseFilter>& source);
    HRESULT openMatroska();
    HRESULT connectMp4Splitter(const CLSID& clsid, bool withDecoders);
    HRESULT completeOpen();
    void reportOpenFailure(HRESULT hr);
    void addRendererFilters();
    ComRef<IBaseFilter> addedRenderer_;

    std::atomic<uint32_t> refs_{1};
    DSPlayerGraphSite* site_ = nullptr;
};
