#include "media/movie/DSPlayer.h"

#include "platform/dshow/Renderers.h"
#include "support/FolderTestSupport.h"
#include "support/MediaGraphHost.h"
#include "support/RecordingReporter.h"
#include "support/SyntheticCapture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using testsupport::CaptureDeviceScope;
using testsupport::Held;
using testsupport::Level;
using testsupport::PatternCamera;
using testsupport::RecordingReporter;

namespace {

class DSPlayerCapture : public foldertest::CacheFolderTest {
protected:
    DSPlayerCapture() : CacheFolderTest("dshow-capture") {}
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(CacheFolderTest::SetUp());
        installDirectShowClasses();
    }
    Held<DSPlayer> player(RecordingReporter& reporter)
    {
        auto* created = new DSPlayer();
        created->reporter = &reporter;
        created->browserSettings = settings.get();
        return Held<DSPlayer>(created);
    }
    static std::function<PatternCamera*()> camera() { return [] { return PatternCamera::create(160, 120, 1280, 720, 8); }; }
    testsupport::CaptureSettingsStore settings;
};

}  // namespace

TEST(DSPlayerCaptureFormat, FitCaptureSizeTakesTheLargestStepNotAboveTheWantedSize)
{
    VIDEO_STREAM_CONFIG_CAPS caps{};
    caps.MinOutputSize = {160, 120};
    caps.MaxOutputSize = {1280, 720};
    caps.OutputGranularityX = caps.OutputGranularityY = 8;
    struct Case {
        int32_t width, height;
        int32_t fittedWidth, fittedHeight;
        bool within;
    };
    const Case cases[] = {
        {640, 480, 640, 480, true},    {645, 483, 640, 480, true},   {100, 100, 160, 120, false},
        {2000, 1000, 1280, 720, false}, {1280, 720, 1280, 720, true}, {161, 121, 160, 120, true},
    };
    for (const Case& c : cases) {
        SIZE size{};
        EXPECT_EQ(DSPlayer::fitCaptureSize(caps, size, c.width, c.height), c.within) << c.width;
        EXPECT_EQ(size.cx, c.fittedWidth) << c.width;
        EXPECT_EQ(size.cy, c.fittedHeight) << c.height;
    }
    caps.OutputGranularityX = caps.OutputGranularityY = 0;
    SIZE size{};
    EXPECT_TRUE(DSPlayer::fitCaptureSize(caps, size, 500, 400));
    EXPECT_EQ(size.cx, 160);
}

TEST(DSPlayerCaptureFormat, WiderOrTallerWinsNarrowerAndLowerLosesElseMoreBits)
{
    const auto header = [](int32_t width, int32_t height, uint16_t bits) {
        BITMAPINFOHEADER h{};
        h.biWidth = width;
        h.biHeight = height;
        h.biBitCount = bits;
        return h;
    };
    struct Case {
        BITMAPINFOHEADER candidate;
        bool better;
    };
    const BITMAPINFOHEADER current = header(320, 240, 24);
    const Case cases[] = {
        {header(640, 120, 16), true}, {header(160, -480, 16), true}, {header(160, 120, 32), false},
        {header(320, 240, 32), true}, {header(320, 240, 16), false}, {header(160, 240, 32), true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DSPlayer::captureFormatBetter(c.candidate, current), c.better) << c.candidate.biWidth;
}

TEST_F(DSPlayerCapture, AskedSizeIsSetOnTheCameraAndFramesReachTheRenderer)
{
    CaptureDeviceScope devices;
    devices.add(CLSID_VideoInputDeviceCategory, L"Pattern Camera", L"@device:pnp:pattern", camera());
    RecordingReporter reporter;
    Held<DSPlayer> p = player(reporter);
    p->setVideoFormat(L"640x480 30FPS");
    ASSERT_EQ(p->open(L"capture:", 0), S_OK) << reporter.all();
    ASSERT_EQ(devices.bound.size(), 1u);
    EXPECT_EQ(devices.bound[0]->width, 640);
    EXPECT_EQ(devices.bound[0]->height, 480);
    EXPECT_EQ(devices.bound[0]->formatsSet, 1);
    EXPECT_TRUE(p->videoConnected);
    ASSERT_EQ(p->run(), S_OK);
    auto* renderer = static_cast<VideoRenderer*>(p->vmr9Filter.get());
    const auto ceiling = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (renderer->presentedTimes().size() < 3 && std::chrono::steady_clock::now() < ceiling)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_GE(renderer->presentedTimes().size(), 3u);
    const std::vector<uint8_t> frame = renderer->lastFrame();
    ASSERT_EQ(frame.size(), 640u * 480u * 4u);
    EXPECT_EQ(frame[1], 200);
    p->closeGraph();
}

TEST_F(DSPlayerCapture, DeviceTextsPickTheirCamera)
{
    CaptureDeviceScope devices;
    devices.add(CLSID_VideoInputDeviceCategory, L"Camera A", L"@device:pnp:a", camera());
    devices.add(CLSID_VideoInputDeviceCategory, L"Camera B", L"@device:pnp:b", camera());
    devices.add(CLSID_VideoInputDeviceCategory, L"Camera C", L"@device:pnp:c", nullptr);
    devices.add(CLSID_VideoInputDeviceCategory, L"Camera D", L"@device:pnp:d", camera());
    struct Case {
        const wchar_t* url;
        const wchar_t* camera;
    };
    const Case cases[] = {
        {L"capture:", L"Camera A"},          {L"capture:Default", L"Camera A"}, {L"capture:@1", L"Camera B"},
        {L"capture:@2", L"Camera D"},        {L"capture:@device:pnp:b", L"Camera B"},
        {L"capture:@device:nothing", L"Camera A"}, {L"capture:era D", L"Camera D"},
    };
    for (const Case& c : cases) {
        devices.boundNames.clear();
        RecordingReporter reporter;
        Held<DSPlayer> p = player(reporter);
        EXPECT_EQ(p->open(c.url, 0), S_OK) << reporter.all();
        ASSERT_EQ(devices.boundNames.size(), 1u) << c.url;
        EXPECT_EQ(devices.boundNames[0], c.camera) << c.url;
    }
}

TEST_F(DSPlayerCapture, SettingsDecideTheDevices)
{
    CaptureDeviceScope devices;
    devices.add(CLSID_VideoInputDeviceCategory, L"Camera A", L"@device:pnp:a", camera());
    devices.add(CLSID_VideoInputDeviceCategory, L"Camera B", L"@device:pnp:b", camera());
    devices.add(CLSID_AudioInputDeviceCategory, L"Microphone", L"@device:cm:mic", camera());
    settings.set("Default", "audio", "None");
    settings.set("Default", "video", "Camera B");
    settings.set("Camera A", "other", "x");
    RecordingReporter reporter;
    Held<DSPlayer> p = player(reporter);
    EXPECT_EQ(p->open(L"avcapture:", 0), S_OK) << reporter.all();
    EXPECT_EQ(reporter.warnings(), std::vector<std::wstring>{L"Couldn't find capture device  hr=0x1\n"});
    EXPECT_EQ(devices.boundNames, std::vector<std::wstring>{L"Camera B"});

    RecordingReporter named;
    Held<DSPlayer> q = player(named);
    EXPECT_TRUE(FAILED(q->open(L"capture:Camera A", 0)));
    EXPECT_EQ(named.count(Level::Warning, L"Couldn't find capture device Camera A hr=0x80004005"), 1u)
        << named.all();
}

TEST_F(DSPlayerCapture, WithoutDevicesCaptureUrlsFailWithTheirMessages)
{
    struct Case {
        const wchar_t* url;
        const wchar_t* shown;
        size_t notFound;
    };
    const Case cases[] = {
        {L"capture:", L"capture:", 1},
        {L"capture:@device:x", L"capture:@device:x", 1},
        {L"avcapture:", L"avcapture:", 2},
        {L"videocaptureleft:cam", L"cam", 1},
    };
    for (const Case& c : cases) {
        RecordingReporter reporter;
        Held<DSPlayer> p = player(reporter);
        EXPECT_TRUE(FAILED(p->open(c.url, 0)));
        EXPECT_EQ(reporter.count(Level::Warning, L"Couldn't find capture device "), c.notFound) << reporter.all();
        EXPECT_EQ(reporter.count(Level::Warning, std::wstring(L"Can't open capture capture source:'") + c.shown + L"'"),
                  1u)
            << reporter.all();
        EXPECT_TRUE(reporter.errors().empty()) << reporter.all();
    }
}

TEST_F(DSPlayerCapture, ARefusedFormatIsReportedAndTheCameraStillOpens)
{
    CaptureDeviceScope devices;
    devices.add(CLSID_VideoInputDeviceCategory, L"Stubborn Camera", L"@device:pnp:stubborn",
                [] { return PatternCamera::create(160, 120, 1280, 720, 8, true); });
    RecordingReporter reporter;
    Held<DSPlayer> p = player(reporter);
    p->setVideoFormat(L"640x480 30FPS");
    EXPECT_EQ(p->open(L"capture:", 0), S_OK) << reporter.all();
    const std::vector<std::wstring> errors = reporter.errors();
    ASSERT_EQ(errors.size(), 1u) << reporter.all();
    EXPECT_EQ(errors[0], L"plugin/DirectShow/DSPlayer(7):DError : Call failed (-2147467259 80004005) Unspecified error.  \n");
    EXPECT_EQ(devices.bound[0]->width, 1280);
}

TEST_F(DSPlayerCapture, TunerCameraRoutesItsTunerAndTellsTheChannel)
{
    CaptureDeviceScope devices;
    devices.add(CLSID_VideoInputDeviceCategory, L"Tuner Camera", L"@device:pnp:tuner",
                [] { return PatternCamera::createTuner(64, 48); });
    devices.add(CLSID_VideoInputDeviceCategory, L"Plain Camera", L"@device:pnp:plain", camera());
    for (const wchar_t* text : {L"Tuner", L"Plain"}) {
        RecordingReporter reporter;
        Held<DSPlayer> p = player(reporter);
        ComRef<IMoniker> moniker;
        ComRef<IBaseFilter> filter;
        ComRef<IPin> pin;
        ASSERT_EQ(p->buildCaptureGraph(L"videocapture:", text, moniker, filter, pin, nullptr), S_OK);
        const bool tuner = std::wstring(text) == L"Tuner";
        EXPECT_EQ(reporter.count(Level::Warning,
                                 L"TV Tuner: Using channel 5, Freq=175250000, Channel Range is 2-69, SignalStrength=1"),
                  tuner ? 1u : 0u);
        if (tuner) {
            EXPECT_EQ(devices.bound.back()->routedInput, 2);
        }
        p->stop(false);
    }
}

TEST_F(DSPlayerCapture, StoredStreamFormatAndFilterStateAreUsedWithoutAnAskedSize)
{
    CaptureDeviceScope devices;
    devices.add(CLSID_VideoInputDeviceCategory, L"Pattern Camera", L"@device:pnp:pattern", camera());
    // The stored type record (60 bytes of fields, padded to 72 as saved) and its video-information block.
    const MediaType stored = MediaType::video(MEDIASUBTYPE_RGB32, 352, 288, kUnitsPerSecond / 15);
    std::vector<uint8_t> type(72, 0);
    std::memcpy(type.data(), &stored.get(), 60);
    const std::vector<uint8_t> format(stored.get().pbFormat, stored.get().pbFormat + stored.get().cbFormat);
    const std::vector<uint8_t> state = {1, 2, 3, 4};
    struct Case {
        bool withFormat;
        const wchar_t* asked;
        int32_t width;
    };
    // The asked size wins over the stored format; without the format value the type alone is not used.
    for (const Case& c : {Case{true, L"", 352}, Case{true, L"640x480 30FPS", 640}, Case{false, L"", 1280}}) {
        settings.remove("stored", "videoFilterStreamConfigFormat");
        settings.set("stored", "video", "Pattern Camera");
        settings.setBytes("stored", "videoFilterStreamConfigType", type);
        if (c.withFormat)
            settings.setBytes("stored", "videoFilterStreamConfigFormat", format);
        settings.setBytes("stored", "videoFilterData", state);

        RecordingReporter reporter;
        Held<DSPlayer> p = player(reporter);
        p->setVideoFormat(c.asked);
        ComRef<IMoniker> moniker;
        ComRef<IBaseFilter> filter;
        ComRef<IPin> pin;
        ASSERT_EQ(p->buildCaptureGraph(L"videocapture:", L"stored", moniker, filter, pin, nullptr), S_OK);
        EXPECT_EQ(devices.bound.back()->width, c.width) << c.asked;
        // The camera keeps no state: loading it is a failed call told on this player's reporter.
        EXPECT_EQ(reporter.count(Level::Error, L"DError : Call failed"), 1u);
        p->stop(false);
    }
}

TEST_F(DSPlayerCapture, MicrophoneIsSetToMonoPcmWithBuffersOfAThousandBlocks)
{
    CaptureDeviceScope devices;
    testsupport::ToneMicrophone* microphone = nullptr;
    devices.addMicrophone(L"Tone Microphone", L"@device:cm:tone", &microphone);
    devices.add(CLSID_VideoInputDeviceCategory, L"Pattern Camera", L"@device:pnp:pattern", camera());
    RecordingReporter reporter;
    Held<DSPlayer> p = player(reporter);
    ASSERT_EQ(p->openAVCapture(L"", nullptr), S_OK);
    ASSERT_NE(microphone, nullptr);
    EXPECT_EQ(microphone->rate, 22050u);
    EXPECT_EQ(microphone->channels, 1);
    EXPECT_EQ(microphone->suggestions, 1);
    EXPECT_EQ(microphone->suggested.cBuffers, -1);
    EXPECT_EQ(microphone->suggested.cbBuffer, 2048);
    EXPECT_EQ(microphone->suggested.cbAlign, 2);
    EXPECT_EQ(microphone->suggested.cbPrefix, 0);
    EXPECT_TRUE(p->audioGrabberConnected);
    EXPECT_EQ(devices.bound.size(), 1u);
    p->stop(false);
    // The grabber calls back into the player until the graph is closed.
    p->closeGraph();
}

