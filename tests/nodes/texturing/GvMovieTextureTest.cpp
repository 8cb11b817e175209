// MovieTexture on an off-screen OpenGL render state: the time window, GIF frames by world time, still
// images, the url list with its one report, movies through the stream player, and the world's budget.

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <thread>

#include "core/GWorldServices.h"
#include "io/GTextEncoding.h"
#include "media/image/GGifAnimation.h"
#include "media/image/GImageBuffer.h"
#include "media/image/GSurfaceImageCopy.h"
#include "media/image/GifFixtures.h"
#include "media/movie/GMediaStreamPlayer.h"
#include "media/sound/GDSSoundDevice.h"
#include "nodes/networking/GvLoadSensor.h"
#include "nodes/texturing/GlTextureFixture.h"
#include "nodes/texturing/GvMovieTexture.h"
#include "nodes/texturing/GvStereoMovieTexture.h"
#include "platform/d3d9/D3D9.h"
#include "platform/dshow/DirectShowClasses.h"
#include "platform/dshow/PatternCapture.h"
#include "platform/dsound/DSound.h"
#include "support/FixedTextureServices.h"
#include "support/SoundFixtures.h"
#include "support/TempFolder.h"
#include "support/WorldPlayer.h"
#include "traversal/GLoadInlinesTraversal.h"
#include "traversal/GTexture.h"
#include "vrml/GvMemoryBudget.h"
#include "vrml/GvTextureServices.h"

namespace {

using giftest::Image;
using giftest::Writer;

class MovieTexture : public GlTextureFixture {
protected:
    MovieTexture()
    {
        installDirectShowClasses();
        addAllowedLocalRoot(folder.wide("").c_str());
        addAllowedLocalRoot(utf8ToStdWide(std::string(TELVORA_TEST_DATA)).c_str());
        services.renderState = state;
        browser.textureServices = &services;
        browser.time = 100.0;
        // Three frames of 0.1 s: green, red, blue.
        Writer writer(4, 4, giftest::fourColours());
        for (uint8_t colour : {2, 1, 3}) {
            Image whole;
            whole.width = whole.height = 4;
            whole.pixels.assign(16, colour);
            writer.control(1, 10).image(whole);
        }
        save("three.gif", writer.finish());
    }

    void save(const std::string& name, const giftest::Bytes& bytes)
    {
        std::ofstream(folder.file(name), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    GvMovieTexture& movie(std::initializer_list<std::wstring> urls, bool looping = false)
    {
        GvMovieTexture& node = make<GvMovieTexture>();
        for (const std::wstring& entry : urls)
            node.url.appendWithoutTouch(GString(entry.c_str()));
        node.loop.setValue(looping);
        return node;
    }

    // Applies the node frame by frame (ticking it at the browser's time) until pred holds.
    template <class Pred>
    bool applyUntil(GvMovieTexture& node, Pred pred)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (std::chrono::steady_clock::now() < end) {
            node.tick(browser.time);
            node.apply(*traversal);
            if (pred())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    // The centre of the frame the stream player holds, as RGB; the device texture is made from it.
    static std::array<int, 3> streamCentre(GvMovieTexture& node)
    {
        GMediaStreamPlayer* player = node.streamPlayer();
        GImageBuffer image;
        if (player == nullptr || !copySurfaceToImage(image, player->surface.get(), player->palette.get(),
                                                     &player->surfaceDesc) || image.format != kPixelBGRX)
            return {-1, -1, -1};
        const uint8_t* bgrx = image.pixels + size_t(image.height / 2) * image.pitch + size_t(image.width / 2) * 4;
        return {bgrx[2], bgrx[1], bgrx[0]};
    }

    // The colour of the GIF frame the node shows.
    static std::array<int, 3> gifColour(GvMovieTexture& node)
    {
        const GImageBuffer& frame = *node.gifAnimation()->frames[static_cast<size_t>(node.lastUploadedFrame())];
        const uint8_t* entry = frame.palette.get() + size_t(frame.pixels[0]) * 4;
        return {entry[0], entry[1], entry[2]};
    }

    size_t errorsContaining(const wchar_t* text) const
    {
        size_t count = 0;
        for (const std::wstring& error : reporter.errors())
            count += error.find(text) != std::wstring::npos ? 1 : 0;
        return count;
    }

    const std::wstring redBlue = utf8ToStdWide(std::string(TELVORA_TEST_DATA) + "/media/red-blue.mp4");
    testsupport::TempFolder folder{"telvora-movietexture"};
    FixedTextureServices services;
};

TEST_F(MovieTexture, TimeWindowSetsIsActive)
{
    ASSERT_NE(state, nullptr);
    struct Case {
        const char* name;
        double start;
        double stop;
        bool looping;
        double time;
        bool active;
    };
    // The GIF lasts 0.3 s.
    const Case cases[] = {
        {"defaults, no loop: long past the end", -1, -1, false, 100.0, false},
        {"defaults, loop", -1, -1, true, 100.0, true},
        {"before the start", 200, -1, true, 100.0, false},
        {"within one run", 99.9, -1, false, 100.0, true},
        {"past the stop", 50, 99, true, 100.0, false},
        {"stop below start is no stop", 99.95, 10, false, 100.0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GvMovieTexture& node = movie({folder.wide("three.gif")}, c.looping);
        node.startTime.setValue(c.start);
        node.stopTime.setValue(c.stop);
        browser.time = c.time;
        node.apply(*traversal);
        ASSERT_EQ(node.playerKind(), GvMovieTexture::kPlayerGif);
        EXPECT_EQ(node.isActive.getValue() != 0, c.active);
        EXPECT_NEAR(node.duration.getValue(), 0.3, 1e-6);
    }
}

TEST_F(MovieTexture, StartAndStopWhilePlayingFollowTheirRules)
{
    ASSERT_NE(state, nullptr);
    GvMovieTexture& node = movie({folder.wide("three.gif")}, true);
    node.startTime.setValue(90.0);
    node.apply(*traversal);
    ASSERT_TRUE(node.isActive.getValue());

    // A start received while playing waits until the movie stops.
    GvSFTime value;
    value.setValue(95.0);
    node.onStartTime(&value);
    EXPECT_EQ(node.startTime.getValue(), 90.0);
    // A stop below the start while playing is ignored.
    value.setValue(80.0);
    node.onStopTime(&value);
    EXPECT_EQ(node.stopTime.getValue(), -1.0);
    // A stop above it ends the run.
    value.setValue(99.0);
    node.onStopTime(&value);
    EXPECT_EQ(node.stopTime.getValue(), 99.0);
    node.tick(browser.time);
    EXPECT_FALSE(node.isActive.getValue());
    // Now a start is taken at once.
    value.setValue(100.0);
    node.onStartTime(&value);
    EXPECT_EQ(node.startTime.getValue(), 100.0);
}

TEST_F(MovieTexture, GifFramesFollowWorldTimeAndUploadOnlyWhenTheFrameChanges)
{
    ASSERT_NE(state, nullptr);
    GvMovieTexture& node = movie({folder.wide("three.gif")}, true);
    node.startTime.setValue(100.0);
    EXPECT_GT(node.apply(*traversal), 0);
    EXPECT_EQ(node.lastUploadedFrame(), 0);
    EXPECT_EQ(node.imageSize.getValue().x, 4.0f);
    EXPECT_TRUE(node.handle.isValid());
    EXPECT_EQ(gifColour(node), (std::array<int, 3>{0, 255, 0}));

    const std::array<int, 3> kFrameColours[] = {{0, 255, 0}, {255, 0, 0}, {0, 0, 255}};
    struct Step {
        double time;
        float speed;
        int32_t frame;
        int32_t result;
    };
    // fmod((t - 100) x speed, 0.3): frames start at 0, 0.1 and 0.2 s.
    const Step steps[] = {
        {100.15, 1.0f, 1, 1},  {100.18, 1.0f, 1, 0},  {100.25, 1.0f, 2, 1},
        {100.35, 1.0f, 0, 1},  {100.1, 2.0f, 2, 1},   {100.0, std::numeric_limits<float>::infinity(), 0, 1},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.time);
        node.speed.setValue(s.speed);
        const int32_t uploaded = node.lastUploadedFrame();
        EXPECT_EQ(node.updateFrame(s.time), s.result);
        EXPECT_EQ(node.currentFrame(), s.frame);
        node.apply(*traversal);
        EXPECT_EQ(node.lastUploadedFrame(), s.result != 0 ? s.frame : uploaded);
        EXPECT_EQ(gifColour(node), kFrameColours[node.lastUploadedFrame()]);
    }
    // Infinity from an event: the first frame, which is green.
    node.speed.setValue(std::numeric_limits<float>::infinity());
    node.updateFrame(101.0);
    EXPECT_EQ(node.currentFrame(), 0);
}

TEST_F(MovieTexture, TheLoadingWalkFetchesAndTheRenderOpens)
{
    ASSERT_NE(state, nullptr);
    GvMovieTexture& node = movie({folder.wide("missing.gif"), folder.wide("three.gif")});
    GLoadInlinesTraversal preload;
    preload.loadLevel[kLoadMovieTextures] = 2;
    preload.browser = &browser;
    node.traverse(preload);
    EXPECT_EQ(node.loadState(), GvMovieTexture::kStateHere);
    EXPECT_EQ(node.playerKind(), GvMovieTexture::kPlayerNone);
    EXPECT_FALSE(node.isLoaded.getValue());
    EXPECT_GT(node.apply(*traversal), 0);
    EXPECT_EQ(node.playerKind(), GvMovieTexture::kPlayerGif);
    EXPECT_TRUE(node.isLoaded.getValue());
    EXPECT_TRUE(reporter.errors().empty());
}

TEST_F(MovieTexture, StillImageIsOneThirdOfASecond)
{
    ASSERT_NE(state, nullptr);
    std::ofstream(folder.file("still.ppm"), std::ios::binary) << std::string("P6\n3 2\n255\n") + std::string(18, '\x7f');
    GvMovieTexture& node = movie({folder.wide("still.ppm")});
    EXPECT_GT(node.apply(*traversal), 0);
    EXPECT_EQ(node.playerKind(), GvMovieTexture::kPlayerStill);
    EXPECT_NEAR(node.duration.getValue(), 1.0 / 3.0, 1e-4);
    EXPECT_EQ(node.imageSize.getValue().x, 3.0f);
    EXPECT_EQ(node.imageSize.getValue().y, 2.0f);
    EXPECT_TRUE(node.isLoaded.getValue());
}

TEST_F(MovieTexture, UrlListFallsThroughAndReportsOnceWhenAllFail)
{
    ASSERT_NE(state, nullptr);
    GvMovieTexture& good = movie({folder.wide("missing.gif"), folder.wide("three.gif")});
    good.apply(*traversal);
    EXPECT_TRUE(good.isLoaded.getValue());
    EXPECT_TRUE(reporter.errors().empty());

    GvMovieTexture& bad = movie({folder.wide("missing.gif"), folder.wide("missing.mp4")});
    for (int frame = 0; frame < 3; ++frame)
        EXPECT_EQ(bad.apply(*traversal), 0);
    EXPECT_EQ(errorsContaining(L"Error: File not found '"), 1u);
    EXPECT_EQ(reporter.errors().size(), 1u);
    EXPECT_FALSE(bad.isLoaded.getValue());
    EXPECT_EQ(bad.loadState(), GvMovieTexture::kStateGivenUp);

    // A file that arrived but holds no movie fails the same way, with its name.
    std::ofstream(folder.file("junk.mp4"), std::ios::binary) << std::string(64, 'x');
    GvMovieTexture& junk = movie({folder.wide("junk.mp4")});
    junk.apply(*traversal);
    EXPECT_EQ(errorsContaining(L"junk.mp4"), 1u);
    EXPECT_FALSE(junk.isLoaded.getValue());

    // A DASH manifest plays its WebM media; the rewritten list is sent before the load.
    GvMovieTexture& dash = movie({L"clip.mpd", L"a.b/c_d.mpd"});
    dash.loadMedia.setValue(false);
    dash.apply(*traversal);
    EXPECT_EQ(std::wstring(dash.url[0].text()), L"clip.webm");
    EXPECT_EQ(std::wstring(dash.url[1].text()), L"a.b/c_d.webm");
    EXPECT_FALSE(dash.url.isDefault());
}

TEST_F(MovieTexture, ClipOpensWithItsSizeAndShowsItsRedFirstFrameWhileWaiting)
{
    ASSERT_NE(state, nullptr);
    // Defaults and no loop: never active, yet the first frame shows.
    GvMovieTexture& waiting = movie({redBlue});
    ASSERT_TRUE(applyUntil(waiting, [&] { return waiting.handle.isValid() && streamCentre(waiting)[0] > 200; }))
        << reporter.errors().size();
    EXPECT_EQ(waiting.playerKind(), GvMovieTexture::kPlayerStream);
    EXPECT_FALSE(waiting.isActive.getValue());
    EXPECT_TRUE(waiting.isLoaded.getValue());
    EXPECT_NEAR(waiting.duration.getValue(), 2.0, 0.15);
    EXPECT_EQ(waiting.imageSize.getValue().x, 64.0f);
    EXPECT_EQ(waiting.imageSize.getValue().y, 48.0f);
    const std::array<int, 3> red = streamCentre(waiting);
    EXPECT_LT(red[1], 60);
    EXPECT_LT(red[2], 60);

    // Looping: active at once.
    GvMovieTexture& looping = movie({redBlue}, true);
    looping.apply(*traversal);
    EXPECT_TRUE(looping.isActive.getValue());
    EXPECT_EQ(looping.playerKind(), GvMovieTexture::kPlayerStream);
}

TEST_F(MovieTexture, SpeedZeroShowsTheFirstFramePausedAndUnloadLetsTheMediaGo)
{
    ASSERT_NE(state, nullptr);
    GvMovieTexture& node = movie({redBlue});
    node.speed.setValue(0.0f);
    node.startTime.setValue(100.0);
    ASSERT_TRUE(applyUntil(node, [&] { return node.handle.isValid(); }));
    EXPECT_TRUE(node.isActive.getValue());
    ASSERT_NE(node.streamPlayer(), nullptr);
    EXPECT_NE(node.streamPlayer()->streamState, STREAMSTATE_RUN);
    EXPECT_GT(streamCentre(node)[0], 200);

    node.setUnload.setValue(true);
    EXPECT_EQ(node.streamPlayer(), nullptr);
    EXPECT_EQ(node.playerKind(), GvMovieTexture::kPlayerNone);
    EXPECT_FALSE(node.isLoaded.getValue());
    EXPECT_FALSE(node.isActive.getValue());
    EXPECT_EQ(node.loadState(), GvMovieTexture::kStateStart);
    // The next render loads it again.
    node.apply(*traversal);
    EXPECT_EQ(node.playerKind(), GvMovieTexture::kPlayerStream);
    EXPECT_TRUE(node.isLoaded.getValue());
}

TEST_F(MovieTexture, PauseHoldsAPlayingMovieUntilItIsResumed)
{
    ASSERT_NE(state, nullptr);
    struct Case {
        const char* name;
        std::function<void(GvMovieTexture&, bool)> pause;
    };
    const Case cases[] = {
        {"set_pause", [](GvMovieTexture& node, bool on) { node.setPause.setValue(on); }},
        {"the browser's pause", [](GvMovieTexture& node, bool on) { node.setMediaOption(on ? L"TRUE" : L"FALSE"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GvMovieTexture& node = movie({redBlue}, true);
        node.apply(*traversal);
        ASSERT_TRUE(node.isActive.getValue());
        ASSERT_EQ(node.streamPlayer()->streamState, STREAMSTATE_RUN);
        c.pause(node, true);
        for (int frame = 0; frame < 3; ++frame) {
            node.tick(browser.time);
            node.apply(*traversal);
        }
        EXPECT_NE(node.streamPlayer()->streamState, STREAMSTATE_RUN);
        c.pause(node, false);
        node.tick(browser.time);
        EXPECT_EQ(node.streamPlayer()->streamState, STREAMSTATE_RUN);
    }
}

TEST_F(MovieTexture, StereoMovieOnOpenGlPlaysOneStreamSplitByItsLayout)
{
    ASSERT_NE(state, nullptr);
    GvStereoMovieTexture& node = make<GvStereoMovieTexture>();
    node.url.appendWithoutTouch(GString(redBlue.c_str()));
    node.type.setValue(GString(L"SPLIT-HORIZONTAL"));
    ASSERT_TRUE(applyUntil(node, [&] { return node.handle.isValid() && streamCentre(node)[0] > 200; }));
    EXPECT_EQ(node.playerKind(), GvMovieTexture::kPlayerStream);
    EXPECT_EQ(node.layout(), 3);
    EXPECT_EQ(node.onSaveTexture.getValue(), -1.0);
    EXPECT_EQ(node.imageSize.getValue().x, 64.0f);
    // Each view of a pair takes its half of the one stream's frame, as with two streams on Direct3D 9.
    for (int32_t view : {0, 1}) {
        SCOPED_TRACE(view);
        traversal->stereoPass = view;
        traversal->stereoPassCount = 2;
        traversal->textureNodeMatrix.setIdentity();
        EXPECT_NE(node.apply(*traversal) & GvTexture::kResultOwnMatrix, 0);
        EXPECT_FLOAT_EQ(traversal->textureNodeMatrix.m[0][0], 0.5f);
        EXPECT_FLOAT_EQ(traversal->textureNodeMatrix.m[3][0], 0.5f * float(view));
    }
}

TEST_F(MovieTexture, EndOfAClipKeepsItInactiveUntilANewStart)
{
    ASSERT_NE(state, nullptr);
    GvMovieTexture& node = movie({redBlue});
    node.startTime.setValue(100.0);
    node.apply(*traversal);
    ASSERT_TRUE(node.isActive.getValue());
    // World time runs on with the clip.
    const auto begun = std::chrono::steady_clock::now();
    ASSERT_TRUE(applyUntil(node, [&] {
        browser.time = 100.0 + std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
        return node.isEos.getValue() != 0;
    }));
    EXPECT_FALSE(node.isActive.getValue());
    node.tick(browser.time);
    EXPECT_FALSE(node.isActive.getValue());
    GvSFTime start;
    start.setValue(browser.time);
    node.onStartTime(&start);
    EXPECT_FALSE(node.isEos.getValue());
    node.tick(browser.time);
    EXPECT_TRUE(node.isActive.getValue());
    node.closeMedia();
    EXPECT_EQ(node.streamPlayer(), nullptr);
}

// The test-pattern camera's frames are the world's memory: a frame past the budget opens nothing and says so
// once; within it the camera plays, charged for as long as it plays.
TEST_F(MovieTexture, TheTestPatternCameraIsChargedToTheWorldsBudget)
{
    ASSERT_NE(state, nullptr);
    PatternCaptureLimits limits;
    limits.maxWidth = 64;
    limits.maxHeight = 48;
    const std::shared_ptr<void> offer = offerPatternCapture(limits);
    services.budget = std::make_shared<GvMemoryBudget>(int64_t{64} * 48 * 4 - 1);
    GvMovieTexture& refused = movie({L"videocapture:Test Pattern"}, true);
    refused.apply(*traversal);
    refused.apply(*traversal);
    EXPECT_EQ(refused.playerKind(), GvMovieTexture::kPlayerNone);
    EXPECT_EQ(errorsContaining(L"memory limit"), 1u);
    EXPECT_EQ(services.budget->charged(), 0);

    services.budget = std::make_shared<GvMemoryBudget>(int64_t{64} * 48 * 4);
    GvMovieTexture& played = movie({L"videocapture:Test Pattern"}, true);
    ASSERT_TRUE(applyUntil(played, [&] { return played.handle.isValid(); }));
    EXPECT_EQ(played.playerKind(), GvMovieTexture::kPlayerStream);
    EXPECT_EQ(services.budget->charged(), int64_t{64} * 48 * 4);
    played.closeMedia();
    EXPECT_EQ(services.budget->charged(), 0);
}

TEST_F(MovieTexture, HugeGifStopsAtTheWorldsBudgetAndKeepsDrawing)
{
    ASSERT_NE(state, nullptr);
    // A 4096 x 4096 screen with a thousand one-pixel frames: about 16 GB as composites.
    Image dot;
    dot.width = dot.height = 1;
    dot.pixels = {1};
    Writer writer(4096, 4096, giftest::fourColours());
    for (int i = 0; i < 1000; ++i)
        writer.control(1, 10).image(dot);
    save("huge.gif", writer.finish());
    services.budget = std::make_shared<GvMemoryBudget>(int64_t{48} << 20);
    GvMovieTexture& node = movie({folder.wide("huge.gif")}, true);
    node.apply(*traversal);
    ASSERT_EQ(node.playerKind(), GvMovieTexture::kPlayerGif);
    const size_t kept = node.gifAnimation()->frames.size();
    EXPECT_GE(kept, 1u);
    EXPECT_LT(kept, 1000u);
    EXPECT_LE(services.budget->charged(), services.budget->limit());
    EXPECT_EQ(errorsContaining(L"memory limit"), 1u);
    // Drawing goes on with the frames kept.
    browser.time = 100.05;
    node.tick(browser.time);
    node.apply(*traversal);
    node.apply(*traversal);
    EXPECT_EQ(errorsContaining(L"memory limit"), 1u);
    // Closing gives the charge back.
    node.closeMedia();
    EXPECT_EQ(services.budget->charged(), 0);
}

}  // namespace

namespace {

// Movie textures in a browser's world: the frame registers and ticks them, Sound nodes play their sound.
class MovieTextureWorld : public testsupport::WorldPlayer {
protected:
    void SetUp() override
    {
        installDirectShowClasses();
        addAllowedLocalRoot(utf8ToStdWide(std::string(TELVORA_TEST_DATA) + "/media").c_str());
        player->setReporter(&reporter);
        ASSERT_TRUE(attachDevice(40, 30));
    }

    // Reads body with "CLIP" standing for the path of the fixture clip of that name.
    ::testing::AssertionResult loadWith(std::string body, const std::string& clip)
    {
        const std::string path = std::string(TELVORA_TEST_DATA) + "/media/" + clip;
        body.replace(body.find("CLIP"), 4, path);
        return load(body);
    }
};

TEST_F(MovieTextureWorld, ASoundWhoseSourceIsTheMoviePlaysItsSoundTrack)
{
    ASSERT_TRUE(loadWith("Shape { appearance Appearance { texture DEF M MovieTexture { url \"CLIP\" loop TRUE } }\n"
                         "        geometry Box {} }\n"
                         "Sound { location 3 0 10 source USE M }",
                         "clip.avi"));
    ASSERT_TRUE(frames(3));
    auto* movie = named<GvMovieTexture>(L"M");
    ASSERT_NE(movie, nullptr);
    EXPECT_TRUE(movie->isActive.getValue());
    EXPECT_TRUE(movie->isLoaded.getValue());
    EXPECT_TRUE(movie->hasFlag(GvNode::kRegistered));
    GDSSoundDevice* device = player->worldServices().existingSoundDevice();
    ASSERT_NE(device, nullptr);
    ComRef<IDirectSoundLoopback> loopback =
        comQuery<IDirectSoundLoopback>(device->directSound(), IID_IDirectSoundLoopback);
    loopback.get()->SetPacing(false);
    std::vector<int16_t> mixed(4410 * 2);
    loopback.get()->Render(4410, mixed.data());
    // The clip's 440 Hz tone, placed right of the viewer.
    EXPECT_GT(testsupport::rms(mixed, 1), 100.0);
    EXPECT_GT(testsupport::rms(mixed, 1), 1.5 * testsupport::rms(mixed, 0));
    EXPECT_TRUE(reporter.texts(testsupport::Level::Error).empty());
}

TEST_F(MovieTextureWorld, ALoadSensorSeesTheMovieLoaded)
{
    ASSERT_TRUE(loadWith("Shape { appearance Appearance { texture DEF M MovieTexture { url \"CLIP\" } }\n"
                         "        geometry Box {} }\n"
                         "DEF LS LoadSensor { watchList USE M }",
                         "red-blue.mp4"));
    auto* sensor = named<GvLoadSensor>(L"LS");
    ASSERT_NE(sensor, nullptr);
    EXPECT_FALSE(sensor->isLoaded.getValue());
    ASSERT_TRUE(frames(3));
    EXPECT_TRUE(sensor->isLoaded.getValue());
}

// A device texture that answers one interface, as a back end's own texture object does.
class AnsweringTexture final : public GTexture {
public:
    void releaseDeviceTexture() override {}
    bool isValid() const override { return true; }
    HRESULT queryDeviceInterface(REFIID iid, void** object) const override
    {
        if (iid != IID_IDirect3DTexture9)
            return GTexture::queryDeviceInterface(iid, object);
        *object = answer;
        answer->AddRef();
        return S_OK;
    }
    IUnknown* answer = nullptr;
};

// Beside its own interfaces the node answers for its player's graph and for the interfaces of the device
// texture it holds.
TEST_F(MovieTextureWorld, TheNodeAnswersForItsGraphAndItsDeviceTexture)
{
    ASSERT_TRUE(loadWith("Shape { appearance Appearance { texture DEF M MovieTexture { url \"CLIP\" loop TRUE } }\n"
                         "        geometry Box {} }",
                         "red-blue.mp4"));
    auto* movie = named<GvMovieTexture>(L"M");
    ASSERT_NE(movie, nullptr);
    void* object = nullptr;
    EXPECT_EQ(movie->QueryInterface(IID_IGraphBuilder, &object), E_NOINTERFACE) << "no player yet";
    EXPECT_EQ(object, nullptr);
    ASSERT_TRUE(frames(3));
    ASSERT_EQ(movie->playerKind(), GvMovieTexture::kPlayerStream);

    ComRef<IGraphBuilder> graph = comQuery<IGraphBuilder>(static_cast<Node*>(movie), IID_IGraphBuilder);
    ASSERT_TRUE(graph);
    IEnumFilters* filters = nullptr;
    EXPECT_EQ(graph.get()->EnumFilters(&filters), S_OK);
    if (filters != nullptr)
        filters->Release();
    EXPECT_TRUE(comQuery<Node>(static_cast<Node*>(movie), IID_Node));
    // OpenGL's textures hand out no object of their own.
    EXPECT_EQ(movie->QueryInterface(IID_IDirect3DTexture9, &object), E_NOINTERFACE);
    EXPECT_EQ(movie->QueryInterface(IID_IGraphBuilder, nullptr), E_POINTER);

    AnsweringTexture texture;
    texture.answer = graph.get();
    const GTextureHandle shown = movie->handle;
    movie->handle.assign(&texture);
    EXPECT_EQ(movie->QueryInterface(IID_IDirect3DTexture9, &object), S_OK);
    EXPECT_EQ(object, graph.get());
    static_cast<IUnknown*>(object)->Release();
    EXPECT_EQ(movie->QueryInterface(IID_IDirectSound8, &object), E_NOINTERFACE);
    movie->handle = shown;
}

}  // namespace
