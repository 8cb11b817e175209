#include "media/movie/DSPlayer.h"

#include "media/movie/DirectShowUtils.h"

#include "io/FileCache.h"
#include "io/GFile.h"
#include "media/image/GJpegWriter.h"
#include "platform/dshow/Renderers.h"
#include "platform/win32/CodePage.h"
#include "platform/loader/DynamicLibrary.h"
#include "support/FolderTestSupport.h"
#include "support/JpegDecode.h"
#include "support/MediaClips.h"
#include "support/MediaControlFakes.h"
#include "support/MediaGraphHost.h"
#include "support/RecordingReporter.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

using testsupport::Held;
using testsupport::Level;
using testsupport::RecordingReporter;

namespace {

bool startsWith(const std::wstring& text, std::wstring_view prefix) { return text.rfind(prefix, 0) == 0; }

class DSPlayerTest : public foldertest::CacheFolderTest {
protected:
    DSPlayerTest() : CacheFolderTest("dshow-player") {}
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(CacheFolderTest::SetUp());
        installDirectShowClasses();
        addAllowedLocalRoot(testsupport::widePath(testsupport::kMediaFixtures).c_str());
        std::filesystem::create_directories(path("in"));
        addAllowedLocalRoot(wide("in").c_str());
    }
    // A player reporting to reporter, its error box on (the texts go to the error slot).
    Held<DSPlayer> player(RecordingReporter& reporter)
    {
        auto* created = new DSPlayer();
        created->reporter = &reporter;
        return Held<DSPlayer>(created);
    }
};

bool hasFilter(IGraphBuilder* graph, const wchar_t* name)
{
    IBaseFilter* filter = nullptr;
    if (graph == nullptr || graph->FindFilterByName(name, &filter) != S_OK)
        return false;
    filter->Release();
    return true;
}

bool inputConnected(IGraphBuilder* graph, const wchar_t* name)
{
    IBaseFilter* filter = nullptr;
    if (graph->FindFilterByName(name, &filter) != S_OK)
        return false;
    bool connected = false;
    for (const ComRef<IPin>& pin : filterPins(filter)) {
        PIN_DIRECTION direction = PINDIR_OUTPUT;
        IPin* peer = nullptr;
        pin.get()->QueryDirection(&direction);
        if (direction == PINDIR_INPUT && pin.get()->ConnectedTo(&peer) == S_OK) {
            connected = true;
            peer->Release();
        }
    }
    filter->Release();
    return connected;
}

// Records which classes the player had made, by name, and makes them through the layer's table.
class SpyFactory final : public IClassFactory {
public:
    SpyFactory(const CLSID& clsid, const char* name, std::vector<std::string>& made)
        : clsid_(clsid), name_(name), made_(made)
    {
    }
    HRESULT QueryInterface(REFIID, void** object) override
    {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    uint32_t AddRef() override { return 2; }
    uint32_t Release() override { return 1; }
    HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override
    {
        made_.push_back(name_);
        return installDirectShowClasses().createInstance(clsid_, outer, CLSCTX_INPROC_SERVER, iid, object);
    }
    HRESULT LockServer(int32_t) override { return S_OK; }

private:
    CLSID clsid_;
    const char* name_;
    std::vector<std::string>& made_;
};

// A media control that counts its calls and answers Stop with a set result.
class CountingControl final : public IMediaControl {
public:
    HRESULT QueryInterface(REFIID, void** object) override
    {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    uint32_t AddRef() override { return 2; }
    uint32_t Release() override { return 1; }
    HRESULT Run() override { return ++calls, S_OK; }
    HRESULT Pause() override { return ++calls, S_OK; }
    HRESULT Stop() override { return ++calls, stopResult; }
    HRESULT GetState(int32_t, OAFilterState* state) override { return ++calls, *state = 0, S_OK; }
    HRESULT StopWhenReady() override { return ++calls, S_OK; }
    int calls = 0;
    HRESULT stopResult = S_OK;
};

class RecordingPlayer final : public DSPlayer {
public:
    HRESULT SelectedFilter(IMoniker* moniker) override
    {
        GString name;
        getMonikerDisplayName(moniker, name);
        selected.emplace_back(name.text());
        return DSPlayer::SelectedFilter(moniker);
    }
    HRESULT CreatedFilter(IBaseFilter* filter) override
    {
        created.push_back(filter);
        return DSPlayer::CreatedFilter(filter);
    }
    std::vector<std::wstring> selected;
    std::vector<IBaseFilter*> created;
};

}  // namespace

TEST_F(DSPlayerTest, MissingMatroskaFilesTryTheSourceThenRenderFileThenReport)
{
    std::vector<std::string> made;
    SpyFactory matroska(CLSID_MKVSource, "MKVSource", made);
    SpyFactory general(CLSID_MediaSource, "RenderFile source", made);
    ComClassTable host;
    host.registerClass(CLSID_MKVSource, nullptr, &matroska);
    host.registerClass(CLSID_MediaSource, nullptr, &general);
    ComHostScope scope(&host);
    for (const wchar_t* url : {L"c:\\x.mkv", L"xy:x.mkv"}) {
        made.clear();
        RecordingReporter reporter;
        Held<DSPlayer> p = player(reporter);
        EXPECT_TRUE(FAILED(p->open(url, 80)));
        EXPECT_EQ(made, (std::vector<std::string>{"MKVSource", "RenderFile source"}));
        const std::vector<std::wstring> errors = reporter.errors();
        ASSERT_EQ(errors.size(), 2u) << reporter.all();
        EXPECT_TRUE(startsWith(errors[0], std::wstring(L"connect: Could not load file '") + url + L"' for source!"));
        EXPECT_TRUE(startsWith(errors[1], std::wstring(L"Failed to load media file ") + url + L" \n"));
        const std::vector<std::wstring> warnings = reporter.warnings();
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_TRUE(startsWith(warnings[0], std::wstring(L"Opening Media Source:'") + url + L"' failed with '"));
        EXPECT_EQ(warnings[0].find(L"0x8"), std::wstring::npos) << warnings[0];
    }
}

TEST_F(DSPlayerTest, ContainersPlayThroughTheirNamedSources)
{
    struct Case {
        const char* clip;
        int32_t fileType;
        std::vector<const wchar_t*> filters;
        const wchar_t* decoding;
    };
    const Case cases[] = {
        {"clip.wmv", 61, {L"ASF Reader"}, nullptr},
        {"clip.mp4", 76, {L"MP4Source", L"FFDSHOW-VIDEO", L"FFDSHOW-AUDIO"}, L"FFDSHOW-VIDEO"},
        {"clip.mkv", 80, {L"MKVSource", L"FFDSHOW-VIDEO"}, L"FFDSHOW-VIDEO"},
        {"clip.avi", 49, {L"Video Mixing Renderer 9"}, nullptr},
    };
    for (const Case& c : cases) {
        RecordingReporter reporter;
        Held<DSPlayer> p = player(reporter);
        ASSERT_EQ(p->open(testsupport::widePath(testsupport::kMediaFixtures + c.clip).c_str(), c.fileType), S_OK) << c.clip << reporter.all();
        for (const wchar_t* name : c.filters)
            EXPECT_TRUE(hasFilter(p->graphBuilder.get(), name)) << c.clip;
        if (c.decoding != nullptr) {
            EXPECT_TRUE(inputConnected(p->graphBuilder.get(), c.decoding)) << c.clip;
        }
        EXPECT_TRUE(p->hasVideo && p->videoConnected && p->canSeek && p->hasDuration) << c.clip;
        EXPECT_NEAR(static_cast<double>(p->duration), 2.0e7, 2.0e6) << c.clip;
        int32_t width = 0, height = 0;
        EXPECT_TRUE(p->getVideoSize(&width, &height));
        EXPECT_EQ(width, 64);
        EXPECT_EQ(height, 48);
        EXPECT_TRUE(p->basicAudio) << c.clip;
        EXPECT_TRUE(reporter.records().empty()) << reporter.all();
    }
}

TEST_F(DSPlayerTest, AudioOnlyClipDropsTheVideoRenderer)
{
    RecordingReporter reporter;
    Held<DSPlayer> p = player(reporter);
    p->muted = true;
    ASSERT_EQ(p->open(testsupport::widePath(testsupport::kMediaFixtures + "tone.mkv").c_str(), 80), S_OK) << reporter.all();
    EXPECT_FALSE(p->videoConnected);
    EXPECT_FALSE(p->hasVideo);
    EXPECT_FALSE(p->vmr9Filter);
    EXPECT_FALSE(hasFilter(p->graphBuilder.get(), L"Video Mixing Renderer 9"));
    ASSERT_TRUE(p->basicAudio);
    int32_t volume = 0;
    p->basicAudio.get()->get_Volume(&volume);
    EXPECT_EQ(volume, -10000);
}

TEST_F(DSPlayerTest, StateCallsSkipTheGraphWhenAlreadyThereAndKeepTheStateOnFailure)
{
    RecordingReporter reporter;
    Held<DSPlayer> p = player(reporter);
    CountingControl control;
    p->mediaControl.assign(&control);
    p->cachedState = 2;
    EXPECT_EQ(p->run(), S_OK);
    p->cachedState = 1;
    EXPECT_EQ(p->pause(), S_OK);
    EXPECT_EQ(control.calls, 0);
    EXPECT_EQ(p->stopWhenReady(), S_OK);
    EXPECT_EQ(p->cachedState, 1);
    control.stopResult = E_FAIL;
    EXPECT_EQ(p->stop(true), E_FAIL);
    EXPECT_EQ(p->cachedState, 1);
    ASSERT_EQ(reporter.errors().size(), 1u);
    EXPECT_TRUE(startsWith(reporter.errors()[0], L"\r\n*** Failed(80004005) in Stop()!\r\n\n")) << reporter.all();
    control.stopResult = S_OK;
    EXPECT_EQ(p->stop(true), S_OK);
    EXPECT_EQ(p->cachedState, 0);
    p->mediaControl.reset();
}

TEST_F(DSPlayerTest, GraphEventsReachTheReporterVerbatim)
{
    RecordingReporter reporter;
    Held<DSPlayer> p = player(reporter);
    ASSERT_EQ(p->createGraph(), S_OK);
    ComRef<IMediaEventSink> sink = comQuery<IMediaEventSink>(p->graphBuilder.get(), IID_IMediaEventSink);
    sink.get()->Notify(EC_BUFFERING_DATA, 1, 50);
    GString text;
    p->processGraphEvents(text);
    sink.get()->Notify(EC_OLE_EVENT, reinterpret_cast<LONG_PTR>(SysAllocString(L"%s%n")),
                       reinterpret_cast<LONG_PTR>(SysAllocString(L" %d")));
    GString second;
    p->processGraphEvents(second);
    EXPECT_EQ(reporter.statuses(), (std::vector<std::wstring>{L"Buffering 50% ...", L"%s%n %d"}));
    EXPECT_FALSE(p->ended);
    sink.get()->Notify(EC_COMPLETE, S_OK, 0);
    GString third;
    p->processGraphEvents(third);
    EXPECT_TRUE(p->ended);
    p->closeGraph();
    EXPECT_EQ(p->cachedState, 0);
    EXPECT_FALSE(p->graphBuilder);
}

TEST_F(DSPlayerTest, SelectedFilterSeesEveryFilterTheGraphPicks)
{
    RecordingReporter reporter;
    Held<RecordingPlayer> p(new RecordingPlayer());
    p->reporter = &reporter;
    ASSERT_EQ(p->open(testsupport::widePath(testsupport::kMediaFixtures + "clip.avi").c_str(), 49), S_OK) << reporter.all();
    EXPECT_EQ(p->selected.size(), p->created.size());
    // Every filter in the graph but the source and the player's renderer was picked by the graph.
    size_t picked = 0;
    for (const ComRef<IBaseFilter>& filter : graphFilterList(p->graphBuilder.get())) {
        if (filter.get() == p->vmr9Filter.get())
            continue;
        CLSID clsid{};
        filter.get()->GetClassID(&clsid);
        if (clsid == CLSID_MediaSource)
            continue;
        ++picked;
        EXPECT_NE(std::find(p->created.begin(), p->created.end(), filter.get()), p->created.end());
    }
    EXPECT_EQ(picked, 3u);
    p->run();
    EXPECT_EQ(p->cachedState, 2);
    p->closeGraph();
    EXPECT_EQ(p->cachedState, 0);
}

TEST_F(DSPlayerTest, HostileInputFailsOnItsOwnPlayerWhileAnotherPlays)
{
    const std::string huge = path("in/huge.mkv");
    ASSERT_TRUE(testsupport::writeClaimedSizeClip(huge, 65536, 65536));
    const std::string concat = path("in/list.ffconcat");
    std::ofstream(concat) << "ffconcat version 1.0\nfile '" << testsupport::kMediaFixtures << "clip.mkv'\n";
    const GString otherFolder = FileCache::sessionFolder(GString(L"other-1"));
    ASSERT_FALSE(otherFolder.isEmpty());
    const std::string otherFile = stdWideToUtf8(otherFolder.text()) + "x.mkv";
    std::filesystem::create_directories(std::filesystem::path(otherFile).parent_path());
    std::filesystem::copy_file(testsupport::kMediaFixtures + "clip.mkv", otherFile);

    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    fcntl(listener, F_SETFL, O_NONBLOCK);
    const std::string http = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/x.mkv";

    RecordingReporter playingReporter;
    Held<DSPlayer> playing = player(playingReporter);
    ASSERT_EQ(playing->open(testsupport::widePath(testsupport::kMediaFixtures + "red-blue.mp4").c_str(), 76), S_OK);
    ASSERT_EQ(playing->run(), S_OK);

    struct Case {
        std::string url;
        int32_t fileType;
    };
    const Case cases[] = {{huge, 80}, {concat, 0}, {http, 80}, {otherFile, 80}};
    for (const Case& c : cases) {
        RecordingReporter reporter;
        Held<DSPlayer> hostile = player(reporter);
        hostile->sessionFolder = FileCache::sessionFolder(GString(L"mine-2"));
        EXPECT_TRUE(FAILED(hostile->open(testsupport::widePath(c.url).c_str(), c.fileType))) << c.url;
        EXPECT_EQ(reporter.count(Level::Error, testsupport::widePath("Failed to load media file " + c.url + " ")), 1u)
            << c.url << reporter.all();
        EXPECT_FALSE(hostile->sourceFilter);
    }
    EXPECT_LT(accept(listener, nullptr, nullptr), 0);
    close(listener);

    EXPECT_TRUE(testsupport::waitForGraphEvent(playing->graphBuilder.get(), EC_COMPLETE, 10000));
    EXPECT_TRUE(playingReporter.records().empty()) << playingReporter.all();
    auto* renderer = static_cast<VideoRenderer*>(playing->vmr9Filter.get());
    const std::vector<REFERENCE_TIME> times = renderer->presentedTimes();
    ASSERT_GE(times.size(), 15u);
    for (size_t i = 1; i < times.size(); ++i)
        EXPECT_LT(times[i - 1], times[i]);
}

// The first frame a sample grabber asking for subtype sees while file plays to its end, with the connected size.
struct GrabbedFrame {
    std::vector<uint8_t> bytes;
    int32_t width = 0;
    int32_t height = 0;
};

void grabFirstFrame(testsupport::MediaGraph& graph, const GUID& subtype, const std::string& file, GrabbedFrame& out)
{
    IBaseFilter* grabberFilter = nullptr;
    ASSERT_EQ(addFilterByClsid(graph.builder, CLSID_SampleGrabber, L"Grabber", &grabberFilter), S_OK);
    Held<IBaseFilter> grabberHeld(grabberFilter);
    ComRef<ISampleGrabber> grabber = comQuery<ISampleGrabber>(grabberFilter, IID_ISampleGrabber);
    AM_MEDIA_TYPE wanted{};
    wanted.majortype = MEDIATYPE_Video;
    wanted.subtype = subtype;
    grabber.get()->SetMediaType(&wanted);
    struct FirstFrame final : ISampleGrabberCB {
        HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
        uint32_t AddRef() override { return 2; }
        uint32_t Release() override { return 1; }
        HRESULT SampleCB(double, IMediaSample* sample) override
        {
            std::lock_guard<std::mutex> hold(lock);
            uint8_t* bytes = nullptr;
            sample->GetPointer(&bytes);
            if (first.empty())
                first.assign(bytes, bytes + sample->GetActualDataLength());
            return S_OK;
        }
        HRESULT BufferCB(double, uint8_t*, int32_t) override { return S_OK; }
        std::mutex lock;
        std::vector<uint8_t> first;
    } callback;
    grabber.get()->SetCallback(&callback, 0);
    ASSERT_EQ(graph.builder->RenderFile(testsupport::widePath(file).c_str(), nullptr), S_OK);
    AM_MEDIA_TYPE connected{};
    ASSERT_EQ(grabber.get()->GetConnectedMediaType(&connected), S_OK);
    const BITMAPINFOHEADER* header = getVideoBitmapHeader(&connected);
    ASSERT_NE(header, nullptr);
    out.width = header->biWidth;
    out.height = header->biHeight;
    freeMediaType(connected);
    ComRef<IMediaControl> control = comQuery<IMediaControl>(graph.builder, IID_IMediaControl);
    ASSERT_EQ(control.get()->Run(), S_OK);
    EXPECT_TRUE(testsupport::waitForGraphEvent(graph.builder, EC_COMPLETE, 10000));
    control.get()->Stop();
    grabber.get()->SetCallback(nullptr, 0);
    out.bytes = callback.first;
}

// The sample grabber's first frame of the red-then-blue clip, written as JPEG, is red at its centre; the
// renderer sees the frames in order to the end, the last one blue.
TEST_F(DSPlayerTest, RedThenBlueClipRunsToItsEndThroughTheSampleGrabber)
{
    testsupport::MediaGraph graph;
    GrabbedFrame grabbed;
    ASSERT_NO_FATAL_FAILURE(grabFirstFrame(graph, MEDIASUBTYPE_RGB24, testsupport::kMediaFixtures + "red-blue.mp4", grabbed));
    const int32_t width = grabbed.width;
    const int32_t height = grabbed.height;
    const std::vector<uint8_t>& first = grabbed.bytes;

    // RGB24 rows run bottom-up in blue, green, red order with rows padded to four bytes.
    const size_t pitch = (static_cast<size_t>(width) * 3 + 3) & ~size_t(3);
    ASSERT_EQ(first.size(), pitch * height);
    const std::string jpeg = path("first.jpg");
    GJpegWriter writer;
    ASSERT_EQ(writer.open(testsupport::widePath(jpeg).c_str(), width, height, 90, nullptr), S_OK);
    std::vector<uint8_t> row(static_cast<size_t>(width) * 3);
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* source = first.data() + pitch * (height - 1 - y);
        for (int32_t x = 0; x < width; ++x) {
            row[x * 3] = source[x * 3 + 2];
            row[x * 3 + 1] = source[x * 3 + 1];
            row[x * 3 + 2] = source[x * 3];
        }
        ASSERT_EQ(writer.writeRow(row.data()), S_OK);
    }
    ASSERT_EQ(writer.close(), S_OK);
    const jpegtest::Image image = jpegtest::decodeFile(jpeg);
    ASSERT_TRUE(image.ok);
    const uint8_t* centre = image.at(width / 2, height / 2);
    EXPECT_GT(centre[0], 200);
    EXPECT_LT(centre[1], 60);
    EXPECT_LT(centre[2], 60);

    IBaseFilter* found = nullptr;
    ASSERT_EQ(graph.builder->FindFilterByName(L"Video Mixing Renderer 9", &found), S_OK);
    Held<IBaseFilter> renderer(found);
    const std::vector<REFERENCE_TIME> times = static_cast<VideoRenderer*>(found)->presentedTimes();
    ASSERT_GE(times.size(), 15u);
    for (size_t i = 1; i < times.size(); ++i)
        EXPECT_LT(times[i - 1], times[i]);
    const std::vector<uint8_t> last = static_cast<VideoRenderer*>(found)->lastFrame();
    ASSERT_EQ(last.size(), pitch * height);
    const uint8_t* middle = last.data() + pitch * (height / 2) + (width / 2) * 3;
    EXPECT_GT(middle[0], 200);
    EXPECT_LT(middle[2], 60);
}

// Frames 30 pixels wide (the scaler stores past the end of such RGB rows) fill exact-size samples in each output
// layout without writing past them (checked under the address sanitizer), the first frame red at its centre.
TEST_F(DSPlayerTest, OddSizedFramesFillExactSamplesInEveryLayout)
{
    testsupport::ClipFormat format{"odd.mp4", "mp4", AV_CODEC_ID_MPEG4, AV_CODEC_ID_NONE, 30, 26};
    format.seconds = 0.3;
    const std::string file = path("in/odd.mp4");
    ASSERT_TRUE(testsupport::writeClip(file, format));
    struct Case {
        const char* name;
        GUID subtype;
    };
    const Case cases[] = {{"RGB32", MEDIASUBTYPE_RGB32}, {"RGB24", MEDIASUBTYPE_RGB24},
                          {"YUY2", MEDIASUBTYPE_YUY2}, {"YV12", MEDIASUBTYPE_YV12}};
    for (const Case& c : cases) {
        testsupport::MediaGraph graph;
        GrabbedFrame grabbed;
        ASSERT_NO_FATAL_FAILURE(grabFirstFrame(graph, c.subtype, file, grabbed)) << c.name;
        ASSERT_EQ(grabbed.width, format.width) << c.name;
        ASSERT_EQ(grabbed.bytes.size(), MediaType::frameBytes(c.subtype, format.width, format.height)) << c.name;
        const size_t x = format.width / 2;
        const size_t y = format.height / 2;
        if (c.subtype == MEDIASUBTYPE_RGB32 || c.subtype == MEDIASUBTYPE_RGB24) {
            const size_t pixel = c.subtype == MEDIASUBTYPE_RGB32 ? 4 : 3;
            const size_t pitch = MediaType::frameBytes(c.subtype, format.width, 1);
            const uint8_t* centre = grabbed.bytes.data() + pitch * y + x * pixel;
            EXPECT_GT(centre[2], 200) << c.name;
            EXPECT_LT(centre[0], 60) << c.name;
        } else {
            // Red: Cr well above neutral, Cb below it.
            const size_t luma = size_t(format.width) * format.height;
            const size_t half = size_t(format.width + 1) / 2;
            const size_t chroma = half * ((format.height + 1) / 2);
            uint8_t cr = 0;
            uint8_t cb = 0;
            if (c.subtype == MEDIASUBTYPE_YUY2) {
                const uint8_t* pair = grabbed.bytes.data() + half * 4 * y + (x / 2) * 4;
                cb = pair[1];
                cr = pair[3];
            } else {
                cr = grabbed.bytes[luma + half * (y / 2) + x / 2];
                cb = grabbed.bytes[luma + chroma + half * (y / 2) + x / 2];
            }
            EXPECT_GT(cr, 200) << c.name;
            EXPECT_LT(cb, 128) << c.name;
        }
    }
}

TEST_F(DSPlayerTest, SavedGraphPlaysThroughItsRenderedOutputs)
{
    const std::string saved = path("in/source.grf");
    {
        testsupport::MediaGraph graph;
        IBaseFilter* source = nullptr;
        ASSERT_EQ(graph.builder->AddSourceFilter(
                      testsupport::widePath(testsupport::kMediaFixtures + "red-blue.mp4").c_str(), L"source", &source),
                  S_OK);
        source->Release();
        ASSERT_EQ(testsupport::saveGraphFile(graph.builder, testsupport::widePath(saved)), S_OK);
    }
    RecordingReporter reporter;
    Held<DSPlayer> p = player(reporter);
    ASSERT_EQ(p->open(testsupport::widePath(saved).c_str(), 65), S_OK) << reporter.all();
    EXPECT_TRUE(p->hasVideo && p->videoConnected);
    ASSERT_EQ(p->run(), S_OK);
    EXPECT_TRUE(testsupport::waitForGraphEvent(p->graphBuilder.get(), EC_COMPLETE, 10000));
    // A saved graph outside what the session may open is not read.
    testsupport::TempFolder elsewhere("dshow-outside");
    const std::string outside = elsewhere.path() + "/source.grf";
    std::filesystem::copy_file(saved, outside);
    RecordingReporter refused;
    Held<DSPlayer> q = player(refused);
    q->sessionFolder = FileCache::sessionFolder(GString(L"mine-3"));
    EXPECT_TRUE(FAILED(q->open(testsupport::widePath(outside).c_str(), 65)));
    EXPECT_EQ(refused.count(Level::Error, L"Failed to load media file"), 1u) << refused.all();
}

TEST_F(DSPlayerTest, SchemesEndInTheirOwnMessages)
{
    struct Case {
        const wchar_t* url;
        const wchar_t* warning;  // the start of the one warning, or null for none
        size_t errors;
    };
    const Case cases[] = {
        {L"dvd:E:\\video_ts", L"Opening Media Source:'dvd:E:\\video_ts' failed with 'The class is not registered.'", 1},
        {L"source:{00000000-0000-0000-0000-000000000001}:x.mkv",
         L"Can't create DirectShow Source Filter:{00000000-0000-0000-0000-000000000001}, The class is not registered.",
         0},
        {L"source:url:http://127.0.0.1:1/x.mkv", nullptr, 0},
        {L"mms://127.0.0.1:1/x.asf", nullptr, 0},
        {L"rtsp://127.0.0.1:1/x", L"Opening Media Source:'rtsp://127.0.0.1:1/x' failed with 'Access is denied.'", 2},
    };
    for (const Case& c : cases) {
        RecordingReporter reporter;
        Held<DSPlayer> p = player(reporter);
        EXPECT_TRUE(FAILED(p->open(c.url, 0))) << reporter.all();
        const std::vector<std::wstring> warnings = reporter.warnings();
        ASSERT_EQ(warnings.size(), c.warning != nullptr ? 1u : 0u) << reporter.all();
        if (c.warning != nullptr) {
            EXPECT_TRUE(startsWith(warnings[0], c.warning)) << reporter.all();
        }
        EXPECT_EQ(reporter.errors().size(), c.errors) << reporter.all();
    }
}

TEST_F(DSPlayerTest, SeeksInWholeMillisecondsAndRefusesTimesThatCannotBeUnits)
{
    RecordingReporter reporter;
    Held<DSPlayer> p = player(reporter);
    EXPECT_EQ(p->seekTo(5), E_NOINTERFACE);
    EXPECT_EQ(p->seekSeconds(1.0), E_NOINTERFACE);
    double seconds = -1.0;
    EXPECT_EQ(p->currentPosition(&seconds), E_NOINTERFACE);

    testsupport::RecordingSeeking seeking;
    p->mediaSeeking.assign(&seeking);
    EXPECT_EQ(p->seekSeconds(1.2345), S_OK);
    EXPECT_EQ(p->seekSeconds(-0.0019), S_OK);
    EXPECT_EQ(seeking.positions, (std::vector<int64_t>{1234 * 10000, -10000}));
    EXPECT_EQ(seeking.positionFlags[0], AM_SEEKING_AbsolutePositioning);
    EXPECT_EQ(seeking.stopsGiven, 0) << "the stop position stays";

    // A world's set_seekTime is any double: these move nothing.
    constexpr double kInfinity = std::numeric_limits<double>::infinity();
    for (const double hostile : {std::nan(""), kInfinity, -kInfinity, 1e300, -1e300, 9.3e11})
        EXPECT_EQ(p->seekSeconds(hostile), E_INVALIDARG) << hostile;
    EXPECT_EQ(seeking.positions.size(), 2u);

    seeking.seekAnswer = E_FAIL;
    EXPECT_EQ(p->seekTo(7), E_FAIL);
    ASSERT_EQ(reporter.errors().size(), 1u);
    EXPECT_TRUE(startsWith(reporter.errors()[0], L"Failed to seek of media!  hr=0x80004005")) << reporter.all();

    seeking.current = 25'000'000;
    EXPECT_EQ(p->currentPosition(&seconds), S_OK);
    EXPECT_DOUBLE_EQ(seconds, 2.5);
    p->mediaSeeking.reset();
}

TEST_F(DSPlayerTest, MuteKeepsTheVolumeThatUnmuteAndSetVolumeRestore)
{
    RecordingReporter reporter;
    Held<DSPlayer> p = player(reporter);
    // Without audio the values are only kept.
    EXPECT_EQ(p->setVolume(-300), S_OK);
    EXPECT_EQ(p->volume, -300);
    EXPECT_EQ(p->mute(), S_OK);
    EXPECT_TRUE(p->muted);

    ASSERT_EQ(p->createGraph(), S_OK);
    testsupport::RecordingAudio audio;
    audio.volume = -200;
    p->basicAudio.assign(&audio);
    EXPECT_EQ(p->mute(), S_OK);
    EXPECT_TRUE(p->muted);
    EXPECT_EQ(p->volume, -200);
    EXPECT_EQ(audio.volume, -10000);
    EXPECT_EQ(p->unmute(), S_OK);
    EXPECT_FALSE(p->muted);
    EXPECT_EQ(audio.volume, -200);

    p->mute();
    EXPECT_EQ(p->setVolume(-700), S_OK);
    EXPECT_FALSE(p->muted);
    EXPECT_EQ(p->volume, -700);
    EXPECT_EQ(audio.volume, -700);
    EXPECT_TRUE(reporter.errors().empty()) << reporter.all();

    struct Failure {
        HRESULT getAnswer;
        HRESULT putAnswer;
        const wchar_t* message;  // null: none
    };
    const Failure failures[] = {
        {E_NOTIMPL, S_OK, nullptr},
        {E_FAIL, S_OK, L"Failed in pBA->get_Volume!  hr=0x80004005"},
        {S_OK, E_FAIL, L"Failed in pBA->put_Volume!  hr=0x80004005"},
    };
    for (const Failure& f : failures) {
        reporter.clear();
        audio.getAnswer = f.getAnswer;
        audio.putAnswer = f.putAnswer;
        audio.volume = -50;
        const int32_t kept = p->volume;
        EXPECT_TRUE(FAILED(p->mute()));
        EXPECT_EQ(p->volume, f.getAnswer == S_OK ? -50 : kept) << "a failed read keeps the saved volume";
        ASSERT_EQ(reporter.errors().size(), f.message != nullptr ? 1u : 0u) << reporter.all();
        if (f.message != nullptr) {
            EXPECT_TRUE(startsWith(reporter.errors()[0], f.message)) << reporter.all();
        }
    }
    p->basicAudio.reset();
}

TEST_F(DSPlayerTest, ErrorTextReplacesTheTextOnlyWhenTheLayerHasOne)
{
    RecordingReporter reporter;
    Held<DSPlayer> p = player(reporter);
    GString text(L"kept");
    p->errorText(VFW_E_NOT_CONNECTED, text);
    EXPECT_FALSE(text.equalsText(L"kept"));
    EXPECT_FALSE(text.isEmpty());

    setBuiltinModuleWithheld("quartz.dll", "AMGetErrorTextW", true);
    GString untouched(L"kept");
    p->errorText(VFW_E_NOT_CONNECTED, untouched);
    setBuiltinModuleWithheld("quartz.dll", "AMGetErrorTextW", false);
    EXPECT_TRUE(untouched.equalsText(L"kept"));
}
