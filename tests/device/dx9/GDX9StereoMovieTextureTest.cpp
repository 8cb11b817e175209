// StereoMovieTexture on the Direct3D 9 render state: per-view texture choice and layout matrices, a
// two-stream pair, and DDS recording below the host's dump folder.

#include "device/dx9/Dx9StateOnDevice.h"
#include "device/dx9/GDX9Texture.h"
#include "io/GFile.h"
#include "io/GTextEncoding.h"
#include "media/movie/DSPlayerTex.h"
#include "nodes/texturing/GvStereoMovieTexture.h"
#include "nodes/texturing/GvStereoTexture.h"
#include "platform/dshow/DirectShowClasses.h"
#include "support/FixedTextureServices.h"
#include "support/RecordingBrowserServices.h"
#include "support/RecordingReporter.h"
#include "support/TempFolder.h"
#include "traversal/GGvglRenderTraversal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

namespace {

class Dx9StereoMovie : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(s.initialized);
        installDirectShowClasses();
        addAllowedLocalRoot(utf8ToStdWide(std::string(TELVORA_TEST_DATA) + "/media").c_str());
        traversal.browser = &browser;
        traversal.loadLevel[kLoadMovieTextures] = 2;
        browser.reporter = &reporter;
        browser.textureServices = &services;
        browser.time = 100.0;
        services.dumpFolder = GString(utf8ToStdWide(folder.file("")).c_str());
    }
    void TearDown() override { resetAllowedLocalRoots(); }

    GvStereoMovieTexture& movie(const wchar_t* layout, const wchar_t* right = nullptr)
    {
        auto* node = new GvStereoMovieTexture;
        held.emplace_back(node);
        node->setBrowser(&browser);
        node->type.setValue(GString(layout));
        node->url.setValue(GString(clip.c_str()));
        if (right != nullptr)
            node->rightUrl.setValue(GString(right));
        return *node;
    }

    // Applies the node for view of views; answers the texture result.
    int32_t applyView(GvStereoMovieTexture& node, int32_t view, int32_t views)
    {
        traversal.stereoPass = view;
        traversal.stereoPassCount = views;
        traversal.textureNodeMatrix.setIdentity();
        return node.apply(traversal);
    }

    Dx9StateOnDevice s;
    GGvglRenderTraversal traversal{s.state.get()};
    testsupport::RecordingReporter reporter;
    RecordingBrowserServices browser;
    FixedTextureServices services;
    testsupport::TempFolder folder{"telvora-stereomovie"};
    std::vector<GvNodeHandle> held;
    const std::wstring clip = utf8ToStdWide(std::string(TELVORA_TEST_DATA) + "/media/red-blue.mp4");
};

TEST(StereoMovieView, LayoutsChooseTheEyeAndTheSourceView)
{
    GvMFInt32 none;
    GvMFInt32 swapped;
    const int32_t map[] = {1, 0};
    swapped.setValues(2, map);
    struct Case {
        const char* name;
        int32_t layout;
        int32_t view;
        int32_t views;
        const GvMFInt32& viewMap;
        int32_t texture;
        int32_t source;
    };
    const Case cases[] = {
        {"left-right, view 1", GvStereoTexture::kLeftRight, 1, 2, none, 1, 1},
        {"left-right, mapped", GvStereoTexture::kLeftRight, 0, 2, swapped, 1, 1},
        {"right-left, view 0", GvStereoTexture::kRightLeft, 0, 2, none, 1, 0},
        {"n views", GvStereoTexture::kViews, 3, 4, none, 3, 3},
        {"split, mapped", GvStereoTexture::kSplitHorizontal, 1, 2, swapped, 0, 0},
        {"left-right, negative map", GvStereoTexture::kLeftRight, 0, 1, swapped, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const GvStereoMovieTexture::ViewChoice choice =
            GvStereoMovieTexture::chooseView(c.layout, c.view, c.views, c.viewMap);
        EXPECT_EQ(choice.texture, c.texture);
        EXPECT_EQ(choice.source, c.source);
    }
}

TEST_F(Dx9StereoMovie, SplitHorizontalShowsTheLeftHalfInViewZeroAndTheRightHalfInViewOne)
{
    GvStereoMovieTexture& node = movie(L"SPLIT-HORIZONTAL");
    node.load(traversal);
    ASSERT_EQ(node.playerKind(), GvMovieTexture::kPlayerTexture) << reporter.errors().size();
    EXPECT_EQ(node.layout(), GvStereoTexture::kSplitHorizontal);
    for (int32_t view : {0, 1}) {
        SCOPED_TRACE(view);
        EXPECT_NE(applyView(node, view, 2) & GvTexture::kResultOwnMatrix, 0);
        // The half across, after the frame's own upside-down matrix.
        EXPECT_FLOAT_EQ(traversal.textureNodeMatrix.m[0][0], 0.5f);
        EXPECT_FLOAT_EQ(std::abs(traversal.textureNodeMatrix.m[1][1]), 1.0f);
        EXPECT_FLOAT_EQ(traversal.textureNodeMatrix.m[3][0], 0.5f * float(view));
    }
}

TEST_F(Dx9StereoMovie, LeftRightWithARightUrlPlaysTwoStreamsAndUnknownTypesActAsIt)
{
    GvStereoMovieTexture& pair = movie(L"LEFT-RIGHT", L"red-blue.mp4");
    pair.load(traversal);
    ASSERT_EQ(pair.playerKind(), GvMovieTexture::kPlayerTexture);
    ASSERT_NE(pair.texturePlayer(), nullptr);
    EXPECT_NE(pair.texturePlayer()->renderer(0), nullptr);
    EXPECT_NE(pair.texturePlayer()->renderer(1), nullptr);
    // Each view binds its eye's texture.
    IDirect3DBaseTexture9* bound[2] = {};
    for (int32_t view : {0, 1}) {
        EXPECT_GT(applyView(pair, view, 2), 0);
        ASSERT_EQ(s.state->d3dDevice()->GetTexture(0, &bound[view]), S_OK);
        if (bound[view] != nullptr)
            bound[view]->Release();
    }
    ASSERT_TRUE(pair.rightEye().isValid());
    EXPECT_EQ(bound[1], static_cast<GDX9Texture*>(pair.rightEye().texture())->deviceTexture());
    EXPECT_EQ(bound[0], static_cast<GDX9Texture*>(pair.handle.texture())->deviceTexture());
    EXPECT_NE(bound[0], bound[1]);

    GvStereoMovieTexture& unknown = movie(L"SOMETHING-ELSE");
    unknown.load(traversal);
    EXPECT_EQ(unknown.layout(), GvStereoTexture::kLeftRight);
    ASSERT_NE(unknown.texturePlayer(), nullptr);
    EXPECT_EQ(unknown.texturePlayer()->renderer(1), nullptr);
}

TEST_F(Dx9StereoMovie, RecordingWritesOnePairAFrameOnlyBelowTheHostsFolder)
{
    GvStereoMovieTexture& node = movie(L"LEFT-RIGHT", L"red-blue.mp4");
    node.parameter.setValues(2, std::vector<const wchar_t*>{L"recordFrames=TRUE", L"recordFileNamePrefix=shots\\"}.data());
    std::filesystem::create_directories(folder.file("shots"));
    node.load(traversal);
    ASSERT_EQ(node.playerKind(), GvMovieTexture::kPlayerTexture);
    for (int32_t frame = 0; frame < 2; ++frame) {
        browser.time = 100.0 + frame;
        applyView(node, 0, 2);
        applyView(node, 1, 2);
        EXPECT_EQ(node.onSaveTexture.getValue(), browser.time);
    }
    for (const char* name : {"0_L.dds", "0_R.dds", "1_L.dds", "1_R.dds"})
        EXPECT_TRUE(std::filesystem::exists(folder.file(std::string("shots/") + name))) << name;
    EXPECT_FALSE(std::filesystem::exists(folder.file("shots/2_L.dds")));
    EXPECT_EQ(node.recordCounter(), 2);

    // A prefix that leaves the folder records nothing.
    const std::string outside = folder.file("outside-");
    for (const std::string& prefix : {outside, std::string("../escaped-")}) {
        SCOPED_TRACE(prefix);
        GvStereoMovieTexture& escaping = movie(L"LEFT-RIGHT");
        const std::wstring word = L"recordFileNamePrefix=" + utf8ToStdWide(prefix);
        escaping.parameter.setValues(2, std::vector<const wchar_t*>{L"recordFrames=on", word.c_str()}.data());
        escaping.load(traversal);
        applyView(escaping, 0, 1);
        EXPECT_EQ(escaping.onSaveTexture.getValue(), -1.0);
    }
    EXPECT_FALSE(std::filesystem::exists(outside + "0_L.dds"));
}

}  // namespace
