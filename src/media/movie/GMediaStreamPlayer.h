#pragma once
// The multimedia-stream movie back end: opens a movie, a Windows Media stream or a saved filter graph as a
// multimedia stream whose primary video decodes into a DirectDraw surface fitted to the render device, and
// whose sound goes to the default audio renderer. The owner (the movie texture) reads the public fields,
// calls update every frame while the stream runs and copies the surface after a new frame.

#include <cstdint>

#include "base/GString.h"
#include "platform/com/ComRef.h"
#include "platform/ddraw/DirectDraw.h"
#include "platform/dshow/MultiMediaStream.h"

class GReporter;
struct CaptureVideoFormat;

namespace Poco::Util {
class AbstractConfiguration;
}

// What the render device says about movie surfaces; set by the owner (media lies below the render state).
class GMovieSurfaceFit {
public:
    virtual ~GMovieSurfaceFit() = default;
    virtual void fitTextureSize(int32_t& width, int32_t& height, int32_t threshold) = 0;
    // At least 0 when chosen holds a format the device can texture from.
    virtual int32_t chooseSurfacePixelFormat(const DDPIXELFORMAT& wanted, DDPIXELFORMAT& chosen) = 0;
};

class GMediaStreamPlayer {
public:
    static constexpr int32_t kTextureThreshold = 256;
    static constexpr uint32_t kUrlDeadlineMs = 15000;
    static constexpr uint32_t kUrlBindMode = 0x20;

    GMediaStreamPlayer() = default;
    ~GMediaStreamPlayer();
    GMediaStreamPlayer(const GMediaStreamPlayer&) = delete;
    GMediaStreamPlayer& operator=(const GMediaStreamPlayer&) = delete;

    // Opens url (fileType is its file-type code); fit may be null.
    HRESULT open(int32_t fileType, const wchar_t* url, GMovieSurfaceFit* fit);
    // Runs (1) or stops (0) the stream; true when that succeeded.
    bool setState(int32_t state);
    // Every frame: false while no new frame is there (lastResult tells why), or once the stream ended
    // (lastResult MS_S_ENDOFSTREAM).
    bool update(bool* newFrame);
    void release();
    // Hundredths of a decibel on the stream's audio; E_NOTIMPL without audio.
    HRESULT setVolume(int32_t hundredths);
    // A completed outstanding update, looked at without waiting: the new frame flagged (and the stream stopped
    // when it was to pause after its first frame); false while none completed.
    bool pollFrame(bool* newFrame);
    // The same, waiting up to milliseconds for the outstanding update to complete.
    bool waitForFrame(bool* newFrame, uint32_t milliseconds);
    // Whole milliseconds; false with lastResult E_INVALIDARG, nothing moved, for a time that is not finite or
    // out of range.
    bool seekSeconds(double seconds);
    // The stream's time in whole milliseconds, as seconds.
    bool currentTime(double* seconds);
    // False without a seeking interface; lastResult tells how the rate was taken.
    bool setRate(double rate);
    // The movie layer's text for a result, else the system's.
    static void getErrorText(HRESULT result, GString& text);
    void scanGraphFilters(IGraphBuilder* graph);
    // Capture (devices registered with the movie layer): prefix "audiocapture:" or "videocapture:"; the device
    // is added to the graph as "Capture" and rendered into renderer (or the default renderers).
    HRESULT openCaptureSource(IGraphBuilder* graph, const wchar_t* prefix, const wchar_t* deviceText,
                              IBaseFilter* renderer);
    HRESULT openCaptureStreams(IGraphBuilder* graph, const wchar_t* deviceText, bool audio, bool video,
                               IBaseFilter* renderer);
    // Whether a capability's header has every value the settings ask for.
    static bool captureFormatMatches(const BITMAPINFOHEADER& header, const CaptureVideoFormat& wanted);
    // Whether a capability at its largest size is preferred to the current format without settings.
    static bool captureFormatPreferred(const BITMAPINFOHEADER& candidate, const BITMAPINFOHEADER& current);
    // Sets up the video surface from the primary video stream; the stream must be open.
    HRESULT openVideoSurface(GMovieSurfaceFit* fit);

    // Set by the owner. The graph host opens every location the stream reads (the session's file layer);
    // without one nothing opens.
    ComRef<IGraphHost> graphHost;
    ComRef<IDirectDraw> directDraw;
    GReporter* reporter = nullptr;
    // The browser's settings, which hold the capture settings; none stores nothing.
    const Poco::Util::AbstractConfiguration* browserSettings = nullptr;
    bool wants3DSound = false;
    bool stopAfterFirstFrame = false;
    int32_t savedVolume = 0;

    // Read by the owner.
    ComRef<IMoniker> urlMoniker;
    ComRef<IBindCtx> bindContext;
    ComRef<IBasicAudio> basicAudio;
    ComRef<IMediaSeeking> mediaSeeking;
    ComRef<IAMMultiMediaStream> stream;
    uint32_t streamFlags = 0;
    STREAM_TYPE streamType = STREAMTYPE_READ;
    int64_t duration = 0;
    HANDLE endOfStream = nullptr;  // owned by the stream
    bool endless = false;
    bool canSeek = true;
    HRESULT lastResult = S_OK;
    bool hasVideo = true;
    ComRef<IMediaStream> videoStream;
    ComRef<IDirectDrawMediaStream> drawStream;
    ComRef<IDirectDrawSurface> surface;
    ComRef<IDirectDrawStreamSample> sample;
    bool updatePending = false;
    ComRef<IDirectDrawPalette> palette;
    DDSURFACEDESC surfaceDesc = emptySurfaceDesc();
    RECT sampleRect{};
    int32_t textureWidth = 0;
    int32_t textureHeight = 0;
    bool addDefaultAudioRenderer = true;
    int32_t streamState = STREAMSTATE_STOP;

private:
    HRESULT openStream(int32_t fileType, const wchar_t* url);
    HRESULT openGraphSource(const wchar_t* url, int32_t fileType, ComRef<IGraphBuilder>& graph);
    HRESULT openWindowsMediaSource(IGraphBuilder* graph, const wchar_t* location);
    HRESULT initializeOnGraph(ComRef<IGraphBuilder>& graph);
    HRESULT addVideoStream();
    HRESULT openSource(const wchar_t* url);
    void releaseVideo();
    void lendGraphHost(IGraphBuilder* graph);
    void setCaptureFormat(IPin* pin, const CaptureVideoFormat& wanted);
    // The saved volume back on the audio renderer.
    void restoreVolume();
    // Stops and restores the volume once the first frame is there, when that was asked.
    void pauseAfterFirstFrame();

    HANDLE updateEvent_ = nullptr;
};
