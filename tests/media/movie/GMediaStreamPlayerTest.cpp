#include "media/image/GImageBuffer.h"
#include "media/image/GJpegWriter.h"
#include "media/image/GSurfaceImageCopy.h"
#include "media/movie/CaptureSettings.h"
#include "media/movie/DirectShowUtils.h"
#include "media/movie/GMediaStreamPlayer.h"
#include "platform/com/ComObject.h"
#include "platform/dshow/DirectShowClasses.h"
#include "platform/dshow/PatternCapture.h"
#include "support/FolderTestSupport.h"
#include "support/JpegDecode.h"
#include "support/MediaControlFakes.h"
#include "support/MediaGraphHost.h"
#include "support/RecordingReporter.h"
#include "support/SyntheticCapture.h"
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <array>
#include <limits>
#include <cmath>
#include <cstdlib>
#include <chrono>
#include <deque>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

// A stream sample whose Update answers scripted results; a pending one completes when the test says so.
class ScriptedSample final : public IDirectDrawStreamSample {
public:
    COM_REFERENCE_COUNT();
    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        return comQuerySingle(this, iid, IID_IDirectDrawStreamSample, object);
    }
    HRESULT GetMediaStream(IMediaStream**) override { return E_NOTIMPL; }
    HRESULT GetSampleTimes(STREAM_TIME*, STREAM_TIME*, STREAM_TIME*) override { return E_NOTIMPL; }
    HRESULT Update(uint32_t, HANDLE event, PAPCFUNC, uintptr_t) override
    {
        ++updates;
        lastEvent = event;
        const HRESULT hr = results.empty() ? S_OK : results.front();
        if (!results.empty())
            results.pop_front();
        return hr;
    }
    HRESULT CompletionStatus(uint32_t, uint32_t) override { return S_OK; }
    HRESULT GetSurface(IDirectDrawSurface** surface, RECT* rect) override
    {
        if (drawSurface == nullptr)
            return E_FAIL;
        drawSurface->AddRef();
        *surface = drawSurface;
        *rect = RECT{0, 0, 8, 8};
        return S_OK;
    }
    HRESULT SetRect(const RECT*) override { return S_OK; }

    std::deque<HRESULT> results;
    int updates = 0;
    HANDLE lastEvent = nullptr;
    IDirectDrawSurface* drawSurface = nullptr;
};

// The primary video stream: reports a current size and keeps the format it is given.
class RecordingVideoStream final : public IDirectDrawMediaStream {
public:
    COM_REFERENCE_COUNT();
    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        if (iid == IID_IMediaStream && object != nullptr)
            return comHandOut(static_cast<IMediaStream*>(this), object);
        return comQuerySingle(this, iid, IID_IDirectDrawMediaStream, object);
    }
    HRESULT GetMultiMediaStream(IMultiMediaStream**) override { return E_NOTIMPL; }
    HRESULT GetInformation(MSPID*, STREAM_TYPE*) override { return E_NOTIMPL; }
    HRESULT GetFormat(DDSURFACEDESC* current, IDirectDrawPalette**, DDSURFACEDESC* desired, uint32_t*) override
    {
        if (current != nullptr) {
            *current = set ? format : emptySurfaceDesc();
            if (!set) {
                current->dwWidth = width;
                current->dwHeight = height;
            }
        }
        if (desired != nullptr)
            *desired = emptySurfaceDesc();
        return S_OK;
    }
    HRESULT SetFormat(const DDSURFACEDESC* desc, IDirectDrawPalette*) override
    {
        format = *desc;
        set = true;
        return S_OK;
    }
    HRESULT CreateSample(IDirectDrawSurface*, const RECT*, uint32_t, IDirectDrawStreamSample** made) override
    {
        sample->AddRef();
        *made = sample;
        return S_OK;
    }

    uint32_t width = 0;
    uint32_t height = 0;
    DDSURFACEDESC format = emptySurfaceDesc();
    bool set = false;
    ScriptedSample* sample = nullptr;
};

// The stream object: state changes, seeks and the end-of-stream event.
class ScriptedStream final : public IAMMultiMediaStream {
public:
    COM_REFERENCE_COUNT();
    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        return comQuerySingle(this, iid, IID_IAMMultiMediaStream, object);
    }
    HRESULT GetInformation(uint32_t*, STREAM_TYPE*) override { return S_OK; }
    HRESULT GetMediaStream(const MSPID& purpose, IMediaStream** found) override
    {
        if (purpose != MSPID_PrimaryVideo || video == nullptr)
            return E_NOINTERFACE;
        video->AddRef();
        *found = video;
        return S_OK;
    }
    HRESULT GetState(STREAM_STATE* state) override
    {
        *state = state_;
        return S_OK;
    }
    HRESULT SetState(STREAM_STATE state) override
    {
        states.push_back(state);
        const HRESULT hr = setStateResults.empty() ? S_OK : setStateResults.front();
        if (!setStateResults.empty())
            setStateResults.pop_front();
        if (hr == S_OK)
            state_ = state;
        return hr;
    }
    HRESULT GetTime(STREAM_TIME* now) override
    {
        *now = time;
        return timeAnswer;
    }
    HRESULT GetDuration(STREAM_TIME* duration) override
    {
        *duration = 0;
        return S_OK;
    }
    HRESULT Seek(STREAM_TIME time) override
    {
        seeks.push_back(time);
        return S_OK;
    }
    HRESULT GetEndOfStreamEventHandle(HANDLE* event) override
    {
        *event = ended.get();
        return S_OK;
    }
    HRESULT Initialize(STREAM_TYPE, uint32_t, IGraphBuilder*) override { return S_OK; }
    HRESULT GetFilterGraph(IGraphBuilder**) override { return E_NOINTERFACE; }
    HRESULT AddMediaStream(IUnknown*, const MSPID*, uint32_t, IMediaStream**) override { return S_OK; }
    HRESULT OpenFile(const wchar_t*, uint32_t) override { return S_OK; }
    HRESULT OpenMoniker(IBindCtx*, IMoniker*, uint32_t) override { return S_OK; }

    std::deque<HRESULT> setStateResults;
    STREAM_TIME time = 0;
    HRESULT timeAnswer = E_NOTIMPL;
    std::vector<STREAM_STATE> states;
    std::vector<STREAM_TIME> seeks;
    EventHandle ended{true};
    RecordingVideoStream* video = nullptr;

private:
    STREAM_STATE state_ = STREAMSTATE_STOP;
};

// A device that fits sides to at most 1024 and records the threshold it was asked with.
class LimitFit final : public GMovieSurfaceFit {
public:
    void fitTextureSize(int32_t& width, int32_t& height, int32_t threshold) override
    {
        thresholds.push_back(threshold);
        width = std::min(width, 1024);
        height = std::min(height, 1024);
    }
    int32_t chooseSurfacePixelFormat(const DDPIXELFORMAT&, DDPIXELFORMAT& chosen) override
    {
        chosen = DDPIXELFORMAT{sizeof(DDPIXELFORMAT), DDPF_RGB, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0};
        return 0;
    }
    std::vector<int32_t> thresholds;
};

// A player holding a scripted stream with a video stream of the given size, its surface set up.
struct OpenedPlayer {
    explicit OpenedPlayer(uint32_t width = 64, uint32_t height = 48)
    {
        DirectDrawCreate(nullptr, &draw, nullptr);
        DDSURFACEDESC desc = emptySurfaceDesc();
        desc.dwFlags = DDSD_WIDTH | DDSD_HEIGHT;
        desc.dwWidth = 8;
        desc.dwHeight = 8;
        draw->CreateSurface(&desc, &surface, nullptr);
        sample->drawSurface = surface;
        video->width = width;
        video->height = height;
        video->sample = sample;
        stream->video = video;
        player.directDraw.assign(draw);
        player.stream.assign(stream);
        player.stream.get()->GetEndOfStreamEventHandle(&player.endOfStream);
        player.duration = 10'000'000;
        player.reporter = &reporter;
        opened = player.openVideoSurface(&fit);
    }
    ~OpenedPlayer()
    {
        player.release();
        stream->Release();
        video->Release();
        sample->Release();
        surface->Release();
        draw->Release();
    }
    IDirectDraw* draw = nullptr;
    IDirectDrawSurface* surface = nullptr;
    ScriptedSample* sample = new ScriptedSample;
    RecordingVideoStream* video = new RecordingVideoStream;
    ScriptedStream* stream = new ScriptedStream;
    LimitFit fit;
    testsupport::RecordingReporter reporter;
    GMediaStreamPlayer player;
    HRESULT opened = E_FAIL;
};

TEST(GMediaStreamPlayerTest, UpdateFollowsTheSampleResults)
{
    struct Step {
        HRESULT updateAnswer;
        bool completeBefore;  // signal the update event before the call
        bool returned;
        bool newFrame;
        HRESULT lastResult;
        bool pending;
        int updates;  // Update calls so far
    };
    // Busy reports a frame and waits; a pending update is not started again until its event comes.
    const Step steps[] = {
        {S_OK, false, true, true, S_OK, false, 1},
        {MS_E_BUSY, false, false, true, MS_E_BUSY, true, 2},
        {S_OK, false, true, false, S_OK, true, 2},
        {S_OK, true, true, true, S_OK, false, 2},
        {MS_S_PENDING, false, false, false, MS_S_PENDING, true, 3},
        {S_OK, false, true, false, S_OK, true, 3},
        {S_OK, true, true, true, S_OK, false, 3},
    };
    OpenedPlayer opened;
    ASSERT_EQ(opened.opened, S_OK);
    GMediaStreamPlayer& player = opened.player;
    int index = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(index++);
        opened.sample->results.push_back(step.updateAnswer);
        if (step.completeBefore)
            SetEvent(opened.sample->lastEvent);
        bool newFrame = false;
        EXPECT_EQ(player.update(&newFrame), step.returned);
        EXPECT_EQ(newFrame, step.newFrame);
        EXPECT_EQ(player.lastResult, step.lastResult);
        EXPECT_EQ(player.updatePending, step.pending);
        EXPECT_EQ(opened.sample->updates, step.updates);
        opened.sample->results.clear();
    }
}

TEST(GMediaStreamPlayerTest, EndOfStreamEndsUnlessEndless)
{
    for (const bool endless : {false, true}) {
        OpenedPlayer opened;
        opened.player.endless = endless;
        SetEvent(opened.stream->ended.get());
        for (int call = 0; call < 2; ++call) {
            bool newFrame = false;
            EXPECT_EQ(opened.player.update(&newFrame), endless);
            EXPECT_EQ(opened.player.lastResult, endless ? S_OK : MS_S_ENDOFSTREAM);
        }
    }
}

TEST(GMediaStreamPlayerTest, NoSeekingRestartsFromZero)
{
    OpenedPlayer opened;
    opened.stream->setStateResults = {MS_E_NOSEEKING, S_OK};
    EXPECT_TRUE(opened.player.setState(STREAMSTATE_RUN));
    EXPECT_EQ(opened.stream->seeks, std::vector<STREAM_TIME>{0});
    EXPECT_FALSE(opened.player.canSeek);
    EXPECT_EQ(opened.player.streamState, STREAMSTATE_RUN);

    // An update answering no seeking also seeks to 0.
    opened.sample->results = {MS_E_NOSEEKING};
    bool newFrame = false;
    EXPECT_FALSE(opened.player.update(&newFrame));
    EXPECT_EQ(opened.stream->seeks.size(), 2u);

    // Released while running: the stream is stopped first.
    opened.player.release();
    EXPECT_EQ(opened.stream->states.back(), STREAMSTATE_STOP);
}

TEST(GMediaStreamPlayerTest, StopAfterFirstFrameStopsOnce)
{
    OpenedPlayer opened;
    opened.player.setState(STREAMSTATE_RUN);
    opened.player.stopAfterFirstFrame = true;
    bool newFrame = false;
    EXPECT_TRUE(opened.player.update(&newFrame));
    EXPECT_TRUE(newFrame);
    EXPECT_FALSE(opened.player.stopAfterFirstFrame);
    EXPECT_EQ(opened.player.streamState, STREAMSTATE_STOP);
}

TEST(GMediaStreamPlayerTest, SurfaceFormatIsFittedToTheDevice)
{
    struct Case {
        uint32_t width, height;
        uint32_t surfaceWidth, surfaceHeight;
    };
    // A stream claiming 65536 x 65536 gets no more than the device's fit.
    for (const Case& c : {Case{320, 240, 320, 240}, Case{65536, 65536, 1024, 1024}, Case{2000, 100, 1024, 100}}) {
        OpenedPlayer opened(c.width, c.height);
        ASSERT_EQ(opened.opened, S_OK);
        const DDSURFACEDESC& set = opened.video->format;
        EXPECT_EQ(set.dwFlags, 0x1007u);
        EXPECT_EQ(set.ddsCaps.dwCaps, 0x1000u | 0x40u);
        EXPECT_EQ(set.dwWidth, c.surfaceWidth);
        EXPECT_EQ(set.dwHeight, c.surfaceHeight);
        EXPECT_EQ(set.ddpfPixelFormat.dwRGBBitCount, 32u);
        EXPECT_EQ(opened.fit.thresholds, std::vector<int32_t>{256});
        EXPECT_TRUE(opened.player.hasVideo);
        EXPECT_NE(opened.player.surface.get(), nullptr);
    }
    // No picture: no video, still a success.
    OpenedPlayer empty(0, 0);
    EXPECT_EQ(empty.opened, S_OK);
    EXPECT_FALSE(empty.player.hasVideo);
}

TEST(GMediaStreamPlayerTest, HostileOpensFailOnceOnTheirOwnReporter)
{
    installDirectShowClasses();
    testsupport::MediaGraphHost* host = new testsupport::MediaGraphHost();
    struct Case {
        const wchar_t* url;
        bool withHost;
    };
    // Without a graph host nothing opens; with one, only what the host opens (an http URL is not fetched).
    for (const Case& c : {Case{L"c:\\x.avi", false}, Case{L"c:\\x.avi", true},
                          Case{L"http://127.0.0.1:9/x.mpg", true}}) {
        testsupport::RecordingReporter reporter;
        testsupport::RecordingReporter other;
        GMediaStreamPlayer player;
        player.reporter = &reporter;
        if (c.withHost)
            player.graphHost.assign(host);
        EXPECT_TRUE(FAILED(player.open(0, c.url, nullptr)));
        EXPECT_EQ(reporter.count(testsupport::Level::Warning, L"Opening Media Source:'"), 1u);
        EXPECT_EQ(other.records().size(), 0u);
        EXPECT_FALSE(player.stream);
    }
    // No capture device is registered: each device kind asked for warns once.
    struct CaptureCase {
        const wchar_t* url;
        size_t warnings;
    };
    for (const CaptureCase& c : {CaptureCase{L"capture:", 2}, CaptureCase{L"videocapture:@device:x", 1},
                                 CaptureCase{L"audiocapture:", 1}}) {
        testsupport::RecordingReporter reporter;
        GMediaStreamPlayer player;
        player.reporter = &reporter;
        player.graphHost.assign(host);
        EXPECT_TRUE(FAILED(player.open(0, c.url, nullptr))) << c.url;
        EXPECT_EQ(reporter.count(testsupport::Level::Warning, L"Couldn't find capture device"), c.warnings) << c.url;
    }
    host->Release();
}

// A non-blocking listening socket on 127.0.0.1 (socket -1 when it cannot be made) that tells whether
// anything connected to it.
struct LoopbackListener {
    LoopbackListener()
    {
        socket = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (socket < 0 || bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(socket, 4) != 0 || getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            if (socket >= 0)
                close(socket);
            socket = -1;
            return;
        }
        port = ntohs(address.sin_port);
    }
    ~LoopbackListener()
    {
        if (socket >= 0)
            close(socket);
    }
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;
    bool wasConnected() const
    {
        const int accepted = accept(socket, nullptr, nullptr);
        if (accepted >= 0)
            close(accepted);
        return accepted >= 0;
    }
    int socket = -1;
    uint16_t port = 0;
};

TEST(GMediaStreamPlayerTest, HttpUrlOpensThroughAUrlMonikerAndTheGraphHostOnly)
{
    installDirectShowClasses();
    // A listening socket the URL names: the back end must not connect to it itself.
    const LoopbackListener listener;
    ASSERT_GE(listener.socket, 0);
    const std::wstring url = L"http://127.0.0.1:" + std::to_wstring(listener.port) + L"/x.mpg";

    auto* host = new testsupport::MediaGraphHost();
    testsupport::RecordingReporter reporter;
    GMediaStreamPlayer player;
    player.reporter = &reporter;
    player.graphHost.assign(host);
    EXPECT_TRUE(FAILED(player.open(0, url.c_str(), nullptr)));
    const std::vector<std::string> asked = host->openedPaths();
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.front(), std::string(url.begin(), url.end()));
    EXPECT_EQ(reporter.count(testsupport::Level::Warning, L"Opening Media Source:'" + url + L"' failed with"), 1u);
    EXPECT_FALSE(listener.wasConnected());
    host->Release();

    // The bind context the URL moniker is parsed with: mode 0x20 and a 15 s deadline.
    IBindCtx* context = nullptr;
    ASSERT_EQ(CreateBindCtx(0, &context), S_OK);
    const BIND_OPTS options{sizeof(BIND_OPTS), 0, GMediaStreamPlayer::kUrlBindMode, GMediaStreamPlayer::kUrlDeadlineMs};
    EXPECT_EQ(context->SetBindOptions(&options), S_OK);
    BIND_OPTS read{sizeof(BIND_OPTS), 0, 0, 0};
    EXPECT_EQ(context->GetBindOptions(&read), S_OK);
    EXPECT_EQ(read.grfMode, 0x20u);
    EXPECT_EQ(read.dwTickCountDeadline, 15000u);
    struct Case {
        const wchar_t* name;
        bool url;
    };
    for (const Case& c : {Case{L"http://h/x.avi", true}, Case{L"mms://h/x", true}, Case{L"c:\\x.avi", false},
                          Case{L"file:///x.avi", false}, Case{L"x.avi", false}, Case{L"ab:x", false}}) {
        IMoniker* moniker = nullptr;
        uint32_t eaten = 0;
        EXPECT_EQ(SUCCEEDED(MkParseDisplayNameEx(context, c.name, &eaten, &moniker)), c.url) << c.name;
        if (moniker != nullptr)
            moniker->Release();
    }
    context->Release();
}

// Blue, green, red of the surface's centre pixel.
std::array<uint8_t, 3> centreOf(IDirectDrawSurface* surface)
{
    DDSURFACEDESC desc = emptySurfaceDesc();
    EXPECT_EQ(surface->Lock(nullptr, &desc, 0, nullptr), S_OK);
    const uint32_t pixelBytes = desc.ddpfPixelFormat.dwRGBBitCount / 8;
    const uint8_t* pixel = static_cast<const uint8_t*>(desc.lpSurface) + (desc.dwHeight / 2) * desc.lPitch +
                           (desc.dwWidth / 2) * pixelBytes;
    std::array<uint8_t, 3> centre{pixel[0], pixel[1], pixel[2]};
    surface->Unlock(nullptr);
    return centre;
}

TEST(GMediaStreamPlayerTest, PollFrameLooksWithoutWaitingAndPausesAfterTheFirstFrame)
{
    OpenedPlayer opened;
    ASSERT_EQ(opened.opened, S_OK);
    GMediaStreamPlayer& player = opened.player;
    bool newFrame = false;
    EXPECT_FALSE(player.pollFrame(&newFrame)) << "nothing outstanding";
    EXPECT_FALSE(newFrame);
    EXPECT_EQ(opened.sample->updates, 0);

    testsupport::RecordingAudio audio;
    player.basicAudio.assign(&audio);
    player.savedVolume = -400;
    player.stopAfterFirstFrame = true;
    ASSERT_TRUE(player.setState(STREAMSTATE_RUN));
    opened.sample->results = {MS_S_PENDING};
    EXPECT_FALSE(player.update(&newFrame));
    ASSERT_TRUE(player.updatePending);
    // Nothing sets the update's event meanwhile: a poll that waited for it would not return.
    EXPECT_FALSE(player.pollFrame(&newFrame)) << "the update has not completed";
    EXPECT_FALSE(newFrame);

    SetEvent(opened.sample->lastEvent);
    EXPECT_TRUE(player.pollFrame(&newFrame));
    EXPECT_TRUE(newFrame);
    EXPECT_EQ(player.lastResult, S_OK);
    EXPECT_FALSE(player.updatePending);
    EXPECT_FALSE(player.stopAfterFirstFrame);
    EXPECT_EQ(opened.stream->states.back(), STREAMSTATE_STOP);
    EXPECT_EQ(audio.puts, std::vector<int32_t>{-400});
    EXPECT_EQ(player.setVolume(-900), S_OK);
    EXPECT_EQ(audio.volume, -900);
    player.basicAudio.reset();
    EXPECT_EQ(player.setVolume(0), E_NOTIMPL);
}

TEST(GMediaStreamPlayerTest, SeekTimeAndRateKeepTheStreamsResult)
{
    OpenedPlayer opened;
    GMediaStreamPlayer& player = opened.player;
    EXPECT_TRUE(player.seekSeconds(1.2345));
    EXPECT_EQ(opened.stream->seeks, std::vector<STREAM_TIME>{1234 * 10000});
    constexpr double kInfinity = std::numeric_limits<double>::infinity();
    for (const double hostile : {std::nan(""), kInfinity, -kInfinity, 1e300}) {
        player.lastResult = S_OK;
        EXPECT_FALSE(player.seekSeconds(hostile)) << hostile;
        EXPECT_EQ(player.lastResult, E_INVALIDARG);
    }
    EXPECT_EQ(opened.stream->seeks.size(), 1u) << "nothing moved";

    double seconds = -1.0;
    EXPECT_FALSE(player.currentTime(&seconds));
    EXPECT_EQ(player.lastResult, E_NOTIMPL);
    opened.stream->timeAnswer = S_OK;
    opened.stream->time = 12'349'999;
    EXPECT_TRUE(player.currentTime(&seconds));
    EXPECT_DOUBLE_EQ(seconds, 1.234) << "whole milliseconds";

    EXPECT_FALSE(player.setRate(2.0)) << "no seeking interface";
    testsupport::RecordingSeeking seeking;
    seeking.rateAnswer = E_NOTIMPL;
    player.mediaSeeking.assign(&seeking);
    EXPECT_TRUE(player.setRate(2.0));
    EXPECT_EQ(seeking.rates, std::vector<double>{2.0});
    EXPECT_EQ(player.lastResult, E_NOTIMPL);
    player.mediaSeeking.reset();
}

struct Played {
    int frames = 0;
    bool firstRed = false;
    bool sawRed = false;
    bool sawBlue = false;
};

// Runs the opened player and updates it until the stream ends (or a bound passes).
Played playToEnd(GMediaStreamPlayer& player)
{
    Played played;
    EXPECT_TRUE(player.setState(STREAMSTATE_RUN));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (std::chrono::steady_clock::now() < deadline) {
        bool newFrame = false;
        const bool going = player.update(&newFrame);
        if (newFrame && player.lastResult == S_OK) {
            const auto centre = centreOf(player.surface.get());
            const bool red = centre[2] > 200 && centre[0] < 60;
            played.firstRed |= played.frames == 0 && red;
            played.sawRed |= red;
            played.sawBlue |= centre[0] > 200 && centre[2] < 60;
            ++played.frames;
        }
        if (!going && player.lastResult == MS_S_ENDOFSTREAM)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return played;
}

// A player lent a recording host and a DirectDraw object.
void prepare(GMediaStreamPlayer& player, testsupport::RecordingReporter& reporter)
{
    auto* host = new testsupport::MediaGraphHost();
    player.graphHost.assign(host);
    host->Release();
    IDirectDraw* draw = nullptr;
    ASSERT_EQ(DirectDrawCreate(nullptr, &draw, nullptr), S_OK);
    player.directDraw.assign(draw);
    draw->Release();
    player.reporter = &reporter;
}

const std::wstring kRedBlue = testsupport::widePath(testsupport::kMediaFixtures + "red-blue.mp4");

TEST(GMediaStreamPlayerTest, ClipFillsTheSurfaceFrameByFrameUntilItsEnd)
{
    installDirectShowClasses();
    testsupport::RecordingReporter reporter;
    LimitFit fit;
    GMediaStreamPlayer player;
    prepare(player, reporter);
    ASSERT_EQ(player.open(0, kRedBlue.c_str(), &fit), S_OK) << reporter.records().size();
    EXPECT_TRUE(player.hasVideo);
    EXPECT_EQ(player.textureWidth, 64);
    EXPECT_EQ(player.textureHeight, 48);
    EXPECT_GT(player.duration, 0);
    ASSERT_NE(player.surface.get(), nullptr);
    const Played played = playToEnd(player);
    EXPECT_EQ(player.lastResult, MS_S_ENDOFSTREAM);
    EXPECT_GE(played.frames, 5);
    EXPECT_TRUE(played.firstRed);
    EXPECT_TRUE(played.sawBlue);
    player.release();
    EXPECT_FALSE(player.stream);
}

// The stream ends once every played stream has ended: sound alone, and sound with pictures.
TEST(GMediaStreamPlayerTest, StreamsWithSoundEndWhenAllTheirStreamsEnd)
{
    installDirectShowClasses();
    struct Case {
        const char* clip;
        bool video;
    };
    for (const Case& c : {Case{"tone.mkv", false}, Case{"clip.mkv", true}}) {
        SCOPED_TRACE(c.clip);
        testsupport::RecordingReporter reporter;
        GMediaStreamPlayer player;
        prepare(player, reporter);
        const std::wstring path = testsupport::widePath(testsupport::kMediaFixtures + c.clip);
        ASSERT_EQ(player.open(0, path.c_str(), nullptr), S_OK);
        EXPECT_EQ(player.hasVideo != 0, c.video);
        EXPECT_FALSE(player.endless);
        playToEnd(player);
        EXPECT_EQ(player.lastResult, MS_S_ENDOFSTREAM);
        // Stopped and run again, it plays to its end once more.
        ASSERT_TRUE(player.setState(STREAMSTATE_STOP));
        ASSERT_EQ(player.stream.get()->Seek(0), S_OK);
        playToEnd(player);
        EXPECT_EQ(player.lastResult, MS_S_ENDOFSTREAM);
    }
}

// Stands in for a Windows Media source class: the layer's container source, or a set failure; counts calls.
class StandInSource final : public IClassFactory {
public:
    explicit StandInSource(HRESULT result) : result_(result) {}
    HRESULT QueryInterface(REFIID, void** object) override
    {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    uint32_t AddRef() override { return 2; }
    uint32_t Release() override { return 1; }
    HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override
    {
        ++calls;
        if (FAILED(result_))
            return result_;
        return installDirectShowClasses().createInstance(CLSID_MediaSource, outer, CLSCTX_INPROC_SERVER, iid, object);
    }
    HRESULT LockServer(int32_t) override { return S_OK; }
    int calls = 0;

private:
    HRESULT result_;
};

// Windows Media streams load through the ASF reader, else the NetShow source, and only through the graph
// host: "wmsource:" hands on the text after the scheme, "mms:" the whole URL.
TEST(GMediaStreamPlayerTest, WindowsMediaStreamsFallBackToTheNetShowSourceThroughTheHost)
{
    installDirectShowClasses();
    const LoopbackListener listener;
    ASSERT_GE(listener.socket, 0);
    const std::wstring mms = L"mms://127.0.0.1:" + std::to_wstring(listener.port) + L"/x.asf";
    const std::wstring clip = testsupport::widePath(testsupport::kMediaFixtures + "clip.wmv");

    struct Case {
        bool readerMade;
        std::wstring url;
        std::wstring location;
        bool opens;
    };
    for (const Case& c : {Case{true, L"wmsource:" + clip, clip, true}, Case{false, L"wmsource:" + clip, clip, true},
                          Case{false, mms, mms, false}}) {
        SCOPED_TRACE(std::string(c.url.begin(), c.url.end()));
        StandInSource reader(c.readerMade ? S_OK : E_OUTOFMEMORY);
        StandInSource netShow(S_OK);
        ComClassTable table;
        table.registerClass(CLSID_WMAsfReader, nullptr, &reader);
        table.registerClass(CLSID_NetShowSource, nullptr, &netShow);
        ComHostScope scope(&table);
        testsupport::RecordingReporter reporter;
        GMediaStreamPlayer player;
        prepare(player, reporter);
        const HRESULT hr = player.open(0, c.url.c_str(), nullptr);
        EXPECT_EQ(SUCCEEDED(hr), c.opens) << std::hex << hr;
        EXPECT_EQ(reader.calls, 1);
        EXPECT_EQ(netShow.calls, c.readerMade ? 0 : 1);
        EXPECT_EQ(reporter.count(testsupport::Level::Status, L"Opening Windows Media Source:'" + c.location + L"' ...."),
                  1u);
        const std::vector<std::string> asked =
            static_cast<testsupport::MediaGraphHost*>(player.graphHost.get())->openedPaths();
        ASSERT_FALSE(asked.empty());
        EXPECT_EQ(asked.front(), std::string(c.location.begin(), c.location.end()));
        EXPECT_EQ(reporter.count(testsupport::Level::Warning, L"Opening Media Source:'" + c.url + L"' failed with"),
                  c.opens ? 0u : 1u);
        if (c.opens) {
            EXPECT_TRUE(player.hasVideo);
            EXPECT_NE(player.surface.get(), nullptr);
        }
    }
    EXPECT_FALSE(listener.wasConnected());
}

TEST(GMediaStreamPlayerTest, FirstFrameWrittenAsJpegIsRedAtTheCentre)
{
    installDirectShowClasses();
    testsupport::RecordingReporter reporter;
    GMediaStreamPlayer player;
    prepare(player, reporter);
    ASSERT_EQ(player.open(0, kRedBlue.c_str(), nullptr), S_OK);
    player.stopAfterFirstFrame = true;
    ASSERT_TRUE(player.setState(STREAMSTATE_RUN));
    bool newFrame = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!newFrame && std::chrono::steady_clock::now() < deadline) {
        player.update(&newFrame);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(newFrame);
    EXPECT_EQ(player.streamState, STREAMSTATE_STOP);

    DDSURFACEDESC desc = emptySurfaceDesc();
    ASSERT_EQ(player.surface.get()->Lock(nullptr, &desc, 0, nullptr), S_OK);
    uint8_t* encoded = nullptr;
    GJpegWriter writer;
    ASSERT_EQ(writer.open(nullptr, static_cast<int32_t>(desc.dwWidth), static_cast<int32_t>(desc.dwHeight), 90, &encoded),
              S_OK);
    std::vector<uint8_t> row(desc.dwWidth * 3);
    for (uint32_t y = 0; y < desc.dwHeight; ++y) {
        const uint8_t* pixels = static_cast<const uint8_t*>(desc.lpSurface) + static_cast<ptrdiff_t>(y) * desc.lPitch;
        for (uint32_t x = 0; x < desc.dwWidth; ++x)
            for (int c = 0; c < 3; ++c)
                row[x * 3 + c] = pixels[x * 4 + 2 - c];
        EXPECT_EQ(writer.writeRow(row.data()), S_OK);
    }
    player.surface.get()->Unlock(nullptr);
    ASSERT_EQ(writer.close(), S_OK);
    const jpegtest::Image image = jpegtest::decode(encoded, writer.outputSize);
    std::free(encoded);
    ASSERT_TRUE(image.ok);
    const size_t centre = (static_cast<size_t>(image.height / 2) * image.width + image.width / 2) * 3;
    EXPECT_GT(image.rgb[centre], 200);
    EXPECT_LT(image.rgb[centre + 1], 60);
    EXPECT_LT(image.rgb[centre + 2], 60);
}

// The clip's first frame, copied out of the stream's surface, is the clip's solid red at the clip's size; the
// copy is also written as JPEG into the test's temporary folder, where it stays for a person to look at.
TEST(GMediaStreamPlayerTest, FirstFrameCopiesIntoAnImageOfTheClip)
{
    installDirectShowClasses();
    testsupport::RecordingReporter reporter;
    GMediaStreamPlayer player;
    prepare(player, reporter);
    ASSERT_EQ(player.open(0, kRedBlue.c_str(), nullptr), S_OK);
    ASSERT_TRUE(player.setState(STREAMSTATE_RUN));
    bool newFrame = false;
    player.update(&newFrame);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!newFrame && std::chrono::steady_clock::now() < deadline) {
        if (!player.pollFrame(&newFrame) && !player.updatePending)
            player.update(&newFrame);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(newFrame);
    player.setState(STREAMSTATE_STOP);

    GImageBuffer image;
    ASSERT_TRUE(copySurfaceToImage(image, player.surface.get(), player.palette.get(), &player.surfaceDesc));
    EXPECT_EQ(image.width, 64);
    EXPECT_EQ(image.height, 48);
    ASSERT_EQ(image.format, kPixelBGRX);
    constexpr int kYuvRounding = 40;
    int off = 0;
    for (int32_t i = 0; i < image.width * image.height; ++i) {
        const uint8_t* bgrx = image.pixels + static_cast<size_t>(i) * 4;
        off += bgrx[0] > kYuvRounding || bgrx[1] > kYuvRounding || bgrx[2] < 255 - kYuvRounding || bgrx[3] != 0xFF;
    }
    EXPECT_EQ(off, 0) << "pixels away from the first frame's red";

    const std::string jpeg = ::testing::TempDir() + "media-stream-first-frame.jpg";
    GJpegWriter writer;
    ASSERT_EQ(writer.open(testsupport::widePath(jpeg).c_str(), image.width, image.height, 90, nullptr), S_OK);
    std::vector<uint8_t> row(static_cast<size_t>(image.width) * 3);
    for (int32_t y = image.height - 1; y >= 0; --y) {
        const uint8_t* source = image.pixels + static_cast<size_t>(y) * image.pitch;
        for (int32_t x = 0; x < image.width; ++x)
            for (int c = 0; c < 3; ++c)
                row[x * 3 + c] = source[x * 4 + 2 - c];
        ASSERT_EQ(writer.writeRow(row.data()), S_OK);
    }
    ASSERT_EQ(writer.close(), S_OK);
    ::testing::Test::RecordProperty("firstFrameJpeg", jpeg);
    EXPECT_TRUE(jpegtest::decodeFile(jpeg).ok);
}

TEST(GMediaStreamPlayerTest, TwoPlayersInOneProcessKeepTheirFrames)
{
    installDirectShowClasses();
    testsupport::RecordingReporter reporters[2];
    GMediaStreamPlayer players[2];
    for (int i = 0; i < 2; ++i) {
        prepare(players[i], reporters[i]);
        ASSERT_EQ(players[i].open(0, kRedBlue.c_str(), nullptr), S_OK);
    }
    std::thread other([&] { EXPECT_GE(playToEnd(players[1]).frames, 5); });
    const Played played = playToEnd(players[0]);
    other.join();
    EXPECT_GE(played.frames, 5);
    EXPECT_NE(players[0].surface.get(), players[1].surface.get());
    EXPECT_EQ(players[0].lastResult, MS_S_ENDOFSTREAM);
    EXPECT_EQ(players[1].lastResult, MS_S_ENDOFSTREAM);
}

class StreamGraphFile : public foldertest::CacheFolderTest {
protected:
    StreamGraphFile() : CacheFolderTest("stream-grf") {}
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(CacheFolderTest::SetUp());
        installDirectShowClasses();
    }
    // A saved graph of the clip's source beside renderers of the given names (and classes).
    std::wstring saveGraph(const std::vector<std::pair<const CLSID*, const wchar_t*>>& extra)
    {
        const std::wstring saved = wide("saved.grf");
        testsupport::MediaGraph graph;
        IBaseFilter* source = nullptr;
        EXPECT_EQ(graph.builder->AddSourceFilter(kRedBlue.c_str(), L"source", &source), S_OK);
        if (source != nullptr)
            source->Release();
        for (const auto& [clsid, name] : extra) {
            IBaseFilter* filter = nullptr;
            EXPECT_EQ(addFilterByClsid(graph.builder, *clsid, name, &filter), S_OK);
            if (filter != nullptr)
                filter->Release();
        }
        EXPECT_EQ(testsupport::saveGraphFile(graph.builder, saved), S_OK);
        return saved;
    }
};

TEST_F(StreamGraphFile, SavedGraphPlaysWithoutItsOwnRenderers)
{
    const std::wstring saved = saveGraph(
        {{&CLSID_VideoMixingRenderer9, L"Video Renderer"}, {&CLSID_DSoundRender, L"Default_DirectSound_Device"}});
    testsupport::RecordingReporter reporter;
    GMediaStreamPlayer player;
    prepare(player, reporter);
    ASSERT_EQ(player.open(65, saved.c_str(), nullptr), S_OK) << reporter.records().size();
    IGraphBuilder* graph = nullptr;
    ASSERT_EQ(player.stream.get()->GetFilterGraph(&graph), S_OK);
    for (const wchar_t* name : {L"Video Renderer", L"Default_DirectSound_Device"}) {
        IBaseFilter* found = nullptr;
        EXPECT_TRUE(FAILED(graph->FindFilterByName(name, &found))) << name;
        if (found != nullptr)
            found->Release();
    }
    graph->Release();
    const Played played = playToEnd(player);
    EXPECT_GE(played.frames, 5);
    EXPECT_TRUE(played.firstRed);
    EXPECT_EQ(player.lastResult, MS_S_ENDOFSTREAM);
}

TEST_F(StreamGraphFile, SavedGraphNamingAMissingFilterFailsOnce)
{
    // A filter of a class nobody offers cannot be added: write the graph by hand from a good one.
    const std::wstring saved = saveGraph({});
    testsupport::RecordingReporter reporter;
    GMediaStreamPlayer player;
    prepare(player, reporter);
    std::string bytes;
    {
        std::ifstream in(path("saved.grf"), std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // The class id of the source in the saved text becomes one no table offers.
    const std::string known = "{5D1E0208-7E1F-4C2B-916D-2F0A5B3E2008}";
    const size_t at = bytes.find(known);
    ASSERT_NE(at, std::string::npos);
    bytes.replace(at, known.size(), "{0BADF11E-0000-0000-0000-000000000009}");
    {
        std::ofstream out(path("missing.grf"), std::ios::binary);
        out << bytes;
    }
    EXPECT_TRUE(FAILED(player.open(65, wide("missing.grf").c_str(), nullptr)));
    EXPECT_EQ(reporter.count(testsupport::Level::Warning, L"Opening Media Source:'"), 1u);
    EXPECT_FALSE(player.stream);
}

TEST(GMediaStreamPlayerTest, SurfaceOfTheLayerTakesTheFittedSizeAndFormat)
{
    // The stream's own surface follows the format the player set: fitted size, 32-bit RGB.
    installDirectShowClasses();
    testsupport::MediaGraphHost* host = new testsupport::MediaGraphHost();
    testsupport::RecordingReporter reporter;
    struct HalfFit final : GMovieSurfaceFit {
        void fitTextureSize(int32_t& width, int32_t& height, int32_t) override
        {
            width /= 2;
            height /= 2;
        }
        int32_t chooseSurfacePixelFormat(const DDPIXELFORMAT&, DDPIXELFORMAT&) override { return -1; }
    } fit;
    GMediaStreamPlayer player;
    player.reporter = &reporter;
    player.graphHost.assign(host);
    host->Release();
    const std::wstring clip = testsupport::widePath(testsupport::kMediaFixtures + "red-blue.mp4");
    ASSERT_EQ(player.open(0, clip.c_str(), &fit), S_OK);
    DDSURFACEDESC desc = emptySurfaceDesc();
    ASSERT_EQ(player.surface.get()->GetSurfaceDesc(&desc), S_OK);
    EXPECT_EQ(desc.dwWidth, 32u);
    EXPECT_EQ(desc.dwHeight, 24u);
    EXPECT_EQ(desc.ddpfPixelFormat.dwRGBBitCount, 32u);
    EXPECT_EQ(player.sampleRect.right, 32);
    EXPECT_EQ(player.sampleRect.bottom, 24);
}

class StreamCapture : public foldertest::CacheFolderTest {
protected:
    StreamCapture() : CacheFolderTest("stream-capture") {}
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(CacheFolderTest::SetUp());
        installDirectShowClasses();
    }
    testsupport::CaptureSettingsStore settings;
};

TEST_F(StreamCapture, CameraFillsTheSurfaceWithItsPattern)
{
    testsupport::CaptureDeviceScope devices;
    devices.add(CLSID_VideoInputDeviceCategory, L"Pattern Camera", L"@device:pnp:pattern",
                [] { return testsupport::PatternCamera::create(32, 24, 64, 48, 8); });
    testsupport::RecordingReporter reporter;
    LimitFit fit;
    GMediaStreamPlayer player;
    player.reporter = &reporter;
    ASSERT_EQ(player.open(0, L"videocapture:", &fit), S_OK);
    EXPECT_EQ(player.textureWidth, 64);
    EXPECT_EQ(player.textureHeight, 48);
    ASSERT_TRUE(player.setState(STREAMSTATE_RUN));
    bool filled = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!filled && std::chrono::steady_clock::now() < deadline) {
        bool newFrame = false;
        player.update(&newFrame);
        if (newFrame && player.lastResult == S_OK) {
            const auto centre = centreOf(player.surface.get());
            filled = centre[0] == 0 && centre[1] == 200 && centre[2] == 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(filled);
    player.release();
}

// The test pattern the browser offers opens by its name, at no more than its limits, and shows its bars (one
// covered by the band) in place; two offers list it once, and it goes with the last.
TEST_F(StreamCapture, TheTestPatternOpensWithinItsLimitsAndShowsItsBars)
{
    PatternCaptureLimits limits;
    limits.maxWidth = 48;
    limits.maxHeight = 32;
    limits.maxFramesPerSecond = 5;
    std::shared_ptr<void> offer = offerPatternCapture(limits);
    std::shared_ptr<void> second = offerPatternCapture(PatternCaptureLimits{});
    ASSERT_TRUE(offer);
    EXPECT_EQ(second, offer);
    std::vector<ComRef<IMoniker>> cameras;
    enumerateCaptureDevices(CLSID_VideoInputDeviceCategory, cameras);
    EXPECT_EQ(cameras.size(), 1u);

    testsupport::RecordingReporter reporter;
    LimitFit fit;
    GMediaStreamPlayer player;
    player.reporter = &reporter;
    ASSERT_EQ(player.open(0, L"videocapture:Test Pattern", &fit), S_OK) << testing::PrintToString(reporter.all());
    EXPECT_EQ(player.textureWidth, 48);
    EXPECT_EQ(player.textureHeight, 32);
    ASSERT_TRUE(player.setState(STREAMSTATE_RUN));
    // The middle row, as 0xRRGGBB, matches the pattern of some frame.
    const auto rowMatchesAFrame = [&] {
        DDSURFACEDESC desc = emptySurfaceDesc();
        if (player.surface.get()->Lock(nullptr, &desc, 0, nullptr) != S_OK)
            return false;
        const uint32_t pixelBytes = desc.ddpfPixelFormat.dwRGBBitCount / 8;
        const auto* row = static_cast<const uint8_t*>(desc.lpSurface) + (desc.dwHeight / 2) * desc.lPitch;
        bool matched = false;
        for (int64_t frame = 0; frame < 8 && !matched; ++frame) {
            matched = true;
            for (uint32_t x = 0; x < desc.dwWidth && matched; ++x) {
                const uint8_t* pixel = row + x * pixelBytes;
                const uint32_t rgb = uint32_t{pixel[2]} << 16 | uint32_t{pixel[1]} << 8 | pixel[0];
                matched = rgb == patternCaptureColour(static_cast<int32_t>(x), static_cast<int32_t>(desc.dwWidth), frame);
            }
        }
        player.surface.get()->Unlock(nullptr);
        return matched;
    };
    bool shown = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!shown && std::chrono::steady_clock::now() < deadline) {
        bool newFrame = false;
        player.update(&newFrame);
        shown = newFrame && player.lastResult == S_OK && rowMatchesAFrame();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(shown);
    player.release();

    offer.reset();
    second.reset();
    cameras.clear();
    enumerateCaptureDevices(CLSID_VideoInputDeviceCategory, cameras);
    EXPECT_TRUE(cameras.empty());
}

TEST_F(StreamCapture, StoredVideoFormatPicksTheMatchingCapabilityAndFrameDuration)
{
    testsupport::CaptureDeviceScope devices;
    devices.add(CLSID_VideoInputDeviceCategory, L"Small Camera", L"@device:pnp:small",
                [] { return testsupport::PatternCamera::create(160, 120, 160, 120, 8); });
    devices.add(CLSID_VideoInputDeviceCategory, L"Camera 320", L"@device:pnp:camera320",
                [] { return testsupport::PatternCamera::create(320, 240, 320, 240, 8); });
    settings.set("cam", "videoFormat.width", "320");
    settings.set("cam", "videoFormat.height", "240");
    settings.set("cam", "video", "Camera 320");
    settings.set("cam", "videoFormat.fps", "25");
    testsupport::RecordingReporter reporter;
    GMediaStreamPlayer player;
    player.reporter = &reporter;
    player.browserSettings = settings.get();
    ASSERT_EQ(player.open(0, L"videocapture:cam", nullptr), S_OK);
    ASSERT_EQ(devices.bound.size(), 1u);
    EXPECT_EQ(devices.boundNames[0], L"Camera 320");
    EXPECT_EQ(devices.bound[0]->formatsSet, 1);
    EXPECT_EQ(devices.bound[0]->width, 320);
    EXPECT_EQ(devices.bound[0]->frameTimeSet, 400000);

    // A device whose settings name no device finds no camera by the device text.
    settings.set("Small", "other", "x");
    testsupport::RecordingReporter other;
    GMediaStreamPlayer second;
    second.reporter = &other;
    second.browserSettings = settings.get();
    EXPECT_TRUE(FAILED(second.open(0, L"videocapture:Small", nullptr)));
    EXPECT_EQ(other.count(testsupport::Level::Warning, L"Couldn't find capture device Small"), 1u);
}

TEST_F(StreamCapture, TunerIsOnlyToldWhenInputZeroIsOne)
{
    // The back end does not route: the tuner on input pin 2 stays unrouted and untold.
    testsupport::CaptureDeviceScope devices;
    devices.add(CLSID_VideoInputDeviceCategory, L"Tuner Camera", L"@device:pnp:tuner",
                [] { return testsupport::PatternCamera::createTuner(64, 48); });
    testsupport::RecordingReporter reporter;
    GMediaStreamPlayer player;
    player.reporter = &reporter;
    ASSERT_EQ(player.open(0, L"videocapture:", nullptr), S_OK);
    EXPECT_EQ(reporter.count(testsupport::Level::Warning, L"TV Tuner"), 0u);
    ASSERT_EQ(devices.bound.size(), 1u);
    EXPECT_EQ(devices.bound[0]->routedInput, -1);
}

TEST(GMediaStreamPlayerCaptureFormat, SettingsMatchOnlyWhatTheyAsk)
{
    BITMAPINFOHEADER header{};
    header.biWidth = 320;
    header.biHeight = -240;
    header.biBitCount = 24;
    header.biPlanes = 1;
    header.biCompression = 0x32595559;  // YUY2
    struct Case {
        CaptureVideoFormat wanted;
        bool matches;
    };
    const auto wanted = [](int32_t width, int32_t height, int32_t bits, bool compression, uint32_t code) {
        CaptureVideoFormat format;
        format.keyExists = true;
        format.width = width;
        format.height = height;
        format.bitCount = bits;
        format.compressionWanted = compression;
        format.compression = code;
        return format;
    };
    const Case cases[] = {
        {wanted(0, 0, 0, false, 0), true},          {wanted(320, 240, 0, false, 0), true},
        {wanted(320, 240, 32, false, 0), false},    {wanted(640, 0, 0, false, 0), false},
        {wanted(0, 0, 0, true, 0x32595559), true}, {wanted(0, 0, 0, true, 0), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GMediaStreamPlayer::captureFormatMatches(header, c.wanted), c.matches) << c.wanted.width;
    // Without settings, packed formats the texture path cannot take are never preferred.
    BITMAPINFOHEADER current = header;
    current.biWidth = 160;
    current.biHeight = 120;
    BITMAPINFOHEADER uyvy = header;
    uyvy.biCompression = 0x59565955;  // UYVY
    EXPECT_TRUE(GMediaStreamPlayer::captureFormatPreferred(header, current));
    EXPECT_FALSE(GMediaStreamPlayer::captureFormatPreferred(uyvy, current));
}

}  // namespace
