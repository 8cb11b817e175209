#include "media/movie/DSPlayerTex.h"

#include "io/GFile.h"
#include "platform/d3d9/D3D9Gl.h"
#include "platform/d3d9/D3D9Recording.h"
#include "platform/d3d9/D3D9TestDevice.h"
#include "platform/dshow/DirectShowClasses.h"
#include "platform/dshow/FilterBase.h"
#include "support/FolderTestSupport.h"
#include "support/MediaGraphHost.h"
#include "support/RecordingReporter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

using testsupport::Held;
using testsupport::Level;
using testsupport::RecordingReporter;

namespace {

// What a device texture is told by fillTexture.
struct RecordedTarget : DSPlayerTexTarget {
    void takeMovieTexture(IDirect3DTexture9* given, const DSPlayerTexFrame& given_frame) override
    {
        texture.assign(given);
        frame = given_frame;
        ++calls;
    }
    ComRef<IDirect3DTexture9> texture;
    DSPlayerTexFrame frame;
    int calls = 0;
};

ComRef<MediaSample> solidSample(size_t bytes, uint8_t value)
{
    ComRef<MediaSample> sample = MediaSample::create(bytes);
    std::memset(sample.get()->bytes().data(), value, bytes);
    sample.get()->actualLength = bytes;
    return sample;
}

bool waitUntil(const std::function<bool()>& done, int milliseconds = 120000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

class DSPlayerTexTest : public foldertest::CacheFolderTest {
protected:
    DSPlayerTexTest() : CacheFolderTest("dshow-player-tex") {}
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(CacheFolderTest::SetUp());
        installDirectShowClasses();
        addAllowedLocalRoot(testsupport::widePath(testsupport::kMediaFixtures).c_str());
    }
    Held<DSPlayerTex> player(RecordingReporter& reporter, IDirect3DDevice9* device)
    {
        auto* created = new DSPlayerTex();
        created->reporter = &reporter;
        created->setDevice(device);
        return Held<DSPlayerTex>(created);
    }
    static void addRenderer(DSPlayerTex& p)
    {
        IBaseFilter* filter = nullptr;
        ASSERT_EQ(p.addVideoRenderer(&filter), S_OK);
        filter->Release();
    }
    // Adds the renderer of p's eye, negotiated to RGB32 of width x height.
    static CTextureRenderer* rgbRenderer(DSPlayerTex& p, int32_t width, int32_t height)
    {
        addRenderer(p);
        CTextureRenderer* renderer = p.renderer(p.eyeIndex);
        const MediaType type = MediaType::video(MEDIASUBTYPE_RGB32, width, height, 0);
        EXPECT_EQ(renderer->CheckMediaType(&type.get()), S_OK);
        EXPECT_EQ(renderer->SetMediaType(&type.get()), S_OK);
        return renderer;
    }
    std::wstring clip() const { return testsupport::widePath(testsupport::kMediaFixtures + "red-blue.mp4"); }
};

}  // namespace

TEST_F(DSPlayerTexTest, UpdateWithoutRendererAnswersFalseAndLeavesTheFlag)
{
    RecordingReporter reporter;
    Held<DSPlayerTex> p = player(reporter, nullptr);
    bool flag = true;
    EXPECT_FALSE(p->update(&flag));
    EXPECT_TRUE(flag);
    flag = false;
    EXPECT_FALSE(p->update(&flag));
    EXPECT_FALSE(flag);
    int32_t width = 0;
    int32_t height = 0;
    EXPECT_FALSE(p->getVideoSize(&width, &height));
}

TEST_F(DSPlayerTexTest, FirstFrameStopsTheGraphRestoresTheVolumeAndFillsTheTarget)
{
    D3D9TestDevice test;
    ASSERT_NE(test.device, nullptr);
    RecordingReporter reporter;
    Held<DSPlayerTex> p = player(reporter, test.device);
    ASSERT_EQ(p->open(clip().c_str(), 76), S_OK) << reporter.all();
    CTextureRenderer* renderer = p->renderer(0);
    ASSERT_NE(renderer, nullptr);
    // The device has YV12 surfaces: the decoder's first offer connects.
    EXPECT_EQ(renderer->storedMediaType().get().subtype, MEDIASUBTYPE_YV12);
    EXPECT_TRUE(renderer->yuvSource);
    p->showFirstFrame = true;
    p->volume = -700;
    p->muted = true;
    ASSERT_EQ(p->run(), S_OK);
    ASSERT_TRUE(waitUntil([&] { return renderer->framesRendered.load() > 0; }));
    bool fresh = false;
    EXPECT_TRUE(p->update(&fresh));
    EXPECT_TRUE(fresh);
    EXPECT_FALSE(p->showFirstFrame);
    EXPECT_FALSE(p->muted);
    EXPECT_EQ(p->volume, -700);
    EXPECT_EQ(p->getState(true, 60000), 0);

    RecordedTarget target;
    p->fillTexture(target, 0);
    ASSERT_EQ(target.calls, 1);
    EXPECT_EQ(target.texture.get(), renderer->currentTextureRef().get());
    EXPECT_EQ(target.frame.imageWidth, 64);
    EXPECT_EQ(target.frame.imageHeight, 48);
    EXPECT_EQ(target.frame.format, D3DFMT_X8R8G8B8);
    EXPECT_TRUE(target.frame.topDown);
    EXPECT_FALSE(target.frame.hasAlpha);
    int32_t width = 0;
    int32_t height = 0;
    EXPECT_TRUE(p->getVideoSize(&width, &height));
    EXPECT_EQ(width, 64);
    EXPECT_EQ(height, 48);
    // Nothing new: the target is left alone.
    p->fillTexture(target, 0);
    EXPECT_EQ(target.calls, 1);
    EXPECT_TRUE(reporter.errors().empty()) << reporter.all();
}

TEST_F(DSPlayerTexTest, APausedGraphShowsItsFirstFrame)
{
    D3D9TestDevice test;
    ASSERT_NE(test.device, nullptr);
    RecordingReporter reporter;
    Held<DSPlayerTex> p = player(reporter, test.device);
    ASSERT_EQ(p->open(clip().c_str(), 76), S_OK) << reporter.all();
    ASSERT_TRUE(SUCCEEDED(p->pause()));
    CTextureRenderer* renderer = p->renderer(0);
    // The first sample is rendered at once although the graph never runs.
    EXPECT_TRUE(waitUntil([&] { return renderer->framesRendered.load() == 1; }));
    EXPECT_EQ(p->getState(true, 60000), 1);
    // Stopping waits for the graph's streaming thread: whatever it rendered while paused is counted by then.
    ASSERT_TRUE(SUCCEEDED(p->stop(true)));
    EXPECT_EQ(renderer->framesRendered.load(), 1);
}

TEST_F(DSPlayerTexTest, WithoutYuvSurfacesTheGraphConnectsAnRgbType)
{
    D3D9Description description;
    std::erase_if(description.formats, [](const D3D9FormatEntry& entry) { return d3d9IsYuvFormat(entry.format); });
    D3D9RecordingScope scope(description);
    D3D9TestDevice test;
    ASSERT_NE(test.device, nullptr);
    RecordingReporter reporter;
    Held<DSPlayerTex> p = player(reporter, test.device);
    ASSERT_EQ(p->open(clip().c_str(), 76), S_OK) << reporter.all();
    CTextureRenderer* renderer = p->renderer(0);
    ASSERT_NE(renderer, nullptr);
    ASSERT_TRUE(renderer->inputConnected());
    EXPECT_EQ(renderer->pins()[0]->connectionType().get().subtype, MEDIASUBTYPE_RGB32);
    EXPECT_FALSE(renderer->yuvSource);
    EXPECT_FALSE(renderer->topDownTexture);
}

TEST_F(DSPlayerTexTest, DeviceLossRecreatesTheTexturesAndBindsWithoutANewFrame)
{
    D3D9TestDevice test;
    ASSERT_NE(test.device, nullptr);
    RecordingReporter reporter;
    Held<DSPlayerTex> p = player(reporter, test.device);
    CTextureRenderer* renderer = rgbRenderer(*p.get(), 8, 4);
    ASSERT_EQ(renderer->DoRenderSample(solidSample(8 * 4 * 4, 0x40).get()), S_OK);
    RecordedTarget target;
    p->fillTexture(target, 0);
    ASSERT_EQ(target.calls, 1);
    IDirect3DTexture9* before = target.texture.get();

    p->dropDeviceObjects();
    EXPECT_FALSE(p->device);
    EXPECT_FALSE(renderer->currentTextureRef());
    EXPECT_EQ(renderer->texturesReleased.load(), 1);
    bool fresh = false;
    EXPECT_TRUE(p->update(&fresh));
    EXPECT_TRUE(fresh);
    D3D9TestDevice second;
    ASSERT_NE(second.device, nullptr);
    p->setDevice(second.device);
    p->fillTexture(target, 0);
    ASSERT_EQ(target.calls, 2);
    ASSERT_TRUE(target.texture);
    EXPECT_NE(target.texture.get(), before);
    IDirect3DDevice9* owner = nullptr;
    target.texture.get()->GetDevice(&owner);
    EXPECT_EQ(owner, second.device);
    owner->Release();
    EXPECT_EQ(renderer->texturesReleased.load(), 0);
    EXPECT_EQ(renderer->texturesCreated.load(), 0);
}

TEST_F(DSPlayerTexTest, TwoEyesFillTwoTargetsFromOneGraph)
{
    D3D9TestDevice test;
    ASSERT_NE(test.device, nullptr);
    RecordingReporter reporter;
    Held<DSPlayerTex> p = player(reporter, test.device);
    RecordedTarget targets[2];
    for (int32_t eye : {0, 1}) {
        p->eyeIndex = eye;
        rgbRenderer(*p.get(), 4 + 4 * eye, 4);
    }
    EXPECT_EQ(graphFilterList(p->graphBuilder.get()).size(), 2u);
    bool fresh = false;
    EXPECT_TRUE(p->update(&fresh));
    EXPECT_TRUE(fresh);
    for (int32_t eye : {0, 1})
        p->fillTexture(targets[eye], eye);
    EXPECT_EQ(targets[0].frame.imageWidth, 4);
    EXPECT_EQ(targets[1].frame.imageWidth, 8);
    EXPECT_NE(targets[0].texture.get(), targets[1].texture.get());
    int32_t width = 0;
    int32_t height = 0;
    EXPECT_TRUE(p->getVideoSize(&width, &height));
    EXPECT_EQ(width, 4);
}

TEST_F(DSPlayerTexTest, TheEndAnswersEndOfStreamAndFailuresReachTheErrorSlot)
{
    D3D9TestDevice test;
    ASSERT_NE(test.device, nullptr);
    RecordingReporter reporter;
    Held<DSPlayerTex> p = player(reporter, test.device);
    ASSERT_EQ(p->open(clip().c_str(), 76), S_OK) << reporter.all();
    ASSERT_EQ(p->run(), S_OK);
    bool fresh = false;
    EXPECT_TRUE(waitUntil([&] { return !p->update(&fresh); }));
    EXPECT_EQ(p->lastResult, HRESULT(0x00040003));

    EXPECT_EQ(p->reportFailure(VFW_E_TYPE_NOT_ACCEPTED, L"Could not %s", L"play"), VFW_E_TYPE_NOT_ACCEPTED);
    const std::vector<std::wstring> errors = reporter.errors();
    ASSERT_EQ(errors.size(), 1u) << reporter.all();
    EXPECT_EQ(errors[0].rfind(L"Could not play\n", 0), 0u) << errors[0];
    EXPECT_EQ(errors[0].find(L"0x8004022A"), std::wstring::npos) << errors[0];
}

TEST_F(DSPlayerTexTest, AStreamPastTheLargestTextureFailsTheOpenWithOneReport)
{
    D3D9Description description;
    description.caps.MaxTextureWidth = description.caps.MaxTextureHeight = 32;
    D3D9RecordingScope scope(description);
    D3D9TestDevice test(16, 16);
    ASSERT_NE(test.device, nullptr);
    RecordingReporter reporter;
    Held<DSPlayerTex> p = player(reporter, test.device);
    // The 64 x 48 clip's every type is refused before any texture is made, so nothing connects.
    EXPECT_TRUE(FAILED(p->open(clip().c_str(), 76)));
    EXPECT_EQ(reporter.count(Level::Error, L"64 x 48 does not fit"), 1u) << reporter.all();
    EXPECT_EQ(reporter.count(Level::Error, L"Failed to load media file " + clip() + L" "), 1u) << reporter.all();
    EXPECT_TRUE(scope.log().callsNamed("CreateTexture").empty());
}

TEST_F(DSPlayerTexTest, AFailedTextureCreationIsReportedAndLaterSamplesAreSkipped)
{
    D3D9Description description;
    description.answers.push_back({"CreateTexture", "", D3DERR_OUTOFVIDEOMEMORY});
    D3D9RecordingScope scope(description);
    D3D9TestDevice test;
    ASSERT_NE(test.device, nullptr);
    RecordingReporter reporter;
    Held<DSPlayerTex> p = player(reporter, test.device);
    CTextureRenderer* renderer = rgbRenderer(*p.get(), 4, 4);
    EXPECT_EQ(renderer->DoRenderSample(solidSample(64, 0x10).get()), S_OK);
    EXPECT_EQ(renderer->framesRendered.load(), 0);
    bool fresh = false;
    p->update(&fresh);
    EXPECT_EQ(reporter.count(Level::Error, L"CreateTexture failed! Format = 0x16"), 2u) << reporter.all();
}

TEST_F(DSPlayerTexTest, AHugeStreamIsRefusedWithOneReportWhileAnotherPlayerKeepsFilling)
{
    D3D9TestDevice test;
    ASSERT_NE(test.device, nullptr);
    RecordingReporter hostileReporter;
    Held<DSPlayerTex> hostile = player(hostileReporter, test.device);
    RecordingReporter otherReporter;
    Held<DSPlayerTex> other = player(otherReporter, test.device);
    addRenderer(*hostile.get());
    CTextureRenderer* renderer = rgbRenderer(*other.get(), 4, 4);
    MediaType huge = MediaType::video(MEDIASUBTYPE_YV12, 65536, 65536, 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(hostile->renderer(0)->CheckMediaType(&huge.get()), VFW_E_TYPE_NOT_ACCEPTED);
    EXPECT_FALSE(hostile->renderer(0)->currentTextureRef());
    bool fresh = false;
    hostile->update(&fresh);
    hostile->update(&fresh);
    EXPECT_FALSE(fresh);
    EXPECT_EQ(hostileReporter.count(Level::Error, L"65536 x 65536"), 1u) << hostileReporter.all();

    RecordedTarget target;
    for (uint8_t value : {0x10, 0x20}) {
        ASSERT_EQ(renderer->DoRenderSample(solidSample(64, value).get()), S_OK);
        other->fillTexture(target, 0);
        D3DLOCKED_RECT locked{};
        ASSERT_EQ(target.texture.get()->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        EXPECT_EQ(*static_cast<uint32_t*>(locked.pBits), 0x01010101u * value);
        target.texture.get()->UnlockRect(0);
    }
    EXPECT_TRUE(otherReporter.errors().empty()) << otherReporter.all();
}
